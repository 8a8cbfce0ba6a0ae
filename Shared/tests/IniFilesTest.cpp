/*
 * Exercises TMemIniFile and TIniFile on real files in a scratch directory: parsing, typed reads,
 * which files are refused on loading, and what is put on disk. Constructing an object loads the
 * file, and LoadResult tells how that went. Changes stay in memory until UpdateFile; TIniFile also
 * writes when released, TMemIniFile does not, and the inner scopes in the tests exist to bring
 * that release about. Several tests load the saved file a second time to show that it reads back
 * the same.
 */
#include "Shared/IniFiles.h"

#include "Shared/Exceptions.h"

#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class IniFilesTest : public zv::test::ScratchDirTest {
protected:
    void Write(const std::string& text) { WriteFile("test.ini", text); }
    std::string Read() const { return ReadFile("test.ini"); }
    // Set while the test object is constructed, before SetUp runs, so the base class must be able
    // to name the path by then.
    const std::string file_ = Path("test.ini");
};

}  // namespace

TEST_F(IniFilesTest, ReadsSectionsAndKeysWithoutRegardToCase)
{
    // The text mixes both kinds of line break and repeats a section in other capitals. A line is
    // split at its first equals sign, blanks around the key are dropped and those around the value
    // are kept. The repeated header continues the first one, so Later is found in Main, and the
    // lists show the spelling met first.
    Write("; written by hand\r\n[Main]\r\nName=Wert mit = drin\r\n  Spaced  =  kept  \r\n\r\n[other]\nKey=1\n[MAIN]\nLater=2\n");
    TMemIniFile ini(file_);
    EXPECT_EQ(ini.ReadString("main", "NAME", "x"), "Wert mit = drin");
    EXPECT_EQ(ini.ReadString("Main", "Spaced", "x"), "  kept  ");
    EXPECT_EQ(ini.ReadString("Main", "Later", "x"), "2");
    EXPECT_EQ(ini.ReadString("Main", "Missing", "default"), "default");
    EXPECT_EQ(ini.ReadString("Nowhere", "Key", "default"), "default");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "other"}));
    EXPECT_EQ(ini.ReadSection("MAIN"), (std::vector<std::string>{"Name", "Spaced", "Later"}));
    EXPECT_TRUE(ini.ValueExists("OTHER", "key"));
    EXPECT_FALSE(ini.ValueExists("other", "nokey"));
}

TEST_F(IniFilesTest, IntegersAndBooleans)
{
    struct Case {
        const char* text;
        int integer;   // read with default 50
        bool boolean;  // read with default false
    };
    // Text counts as a number only as a whole and within 32 bits, in decimal or in hexadecimal
    // after 0x: 0x1F gives 31, while 12abc, a bare 0x and 99999999999 give the default of 50. A
    // boolean is true for a number other than zero, and text that is no number gives its default,
    // here false.
    const Case cases[] = {
        {"42", 42, true},   {"0", 0, false},          {"-7", -7, true},       {"0x1F", 31, true},
        {"0X1f", 31, true}, {"abc", 50, false},       {"", 50, false},        {"12abc", 50, false},
        {"0x", 50, false},  {"99999999999", 50, false}, {"2147483647", 2147483647, true},
    };
    // No file exists here: the object starts empty and works in memory. One key is enough, since
    // each write replaces the value before.
    TMemIniFile ini(file_);
    for (const auto& c : cases) {
        ini.WriteString("S", "K", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "K", 50), c.integer) << c.text;
        EXPECT_EQ(ini.ReadBool("S", "K", false), c.boolean) << c.text;
    }
    EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
    ini.WriteBool("S", "T", true);
    ini.WriteBool("S", "F", false);
    ini.WriteInteger("S", "N", -123);
    EXPECT_EQ(ini.ReadString("S", "T", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "F", ""), "0");
    EXPECT_EQ(ini.ReadString("S", "N", ""), "-123");
}

// Follows four changes into the file: z joins its section ahead of the blank line, the new section
// C goes to the end, and B disappears with its key although it is erased under another spelling.
// The comment at the top and the line x=1 stay where they were.
TEST_F(IniFilesTest, WritesTheWholeFileOnlyWhenAsked)
{
    Write("; Kommentar\n[A]\nx=1\n\n[B]\ny=2\n");
    {
        TMemIniFile ini(file_);
        ini.WriteString("A", "z", "3");
        ini.WriteString("C", "neu", "4");
        ini.DeleteKey("B", "y");
        ini.EraseSection("b");
        EXPECT_EQ(Read(), "; Kommentar\n[A]\nx=1\n\n[B]\ny=2\n");  // memory only so far
        // Needed explicitly, as releasing a TMemIniFile would drop the changes.
        ini.UpdateFile();
    }
    EXPECT_EQ(Read(), "; Kommentar\n[A]\nx=1\nz=3\n\n[C]\nneu=4\n\n");
    TMemIniFile again(file_);
    EXPECT_EQ(again.ReadString("C", "neu", ""), "4");
    EXPECT_FALSE(again.SectionExists("B"));

    // Nothing but the file is left in the directory.
    EXPECT_EQ(Listing().size(), 1u);
}

// The same write is made through both classes, and each object is released before the check. The
// first leaves no file behind, the second creates it.
TEST_F(IniFilesTest, ReleasingAnIniFileWritesIt)
{
    {
        TMemIniFile mem(file_);
        mem.WriteString("A", "x", "1");
    }
    EXPECT_FALSE(fs::exists(file_));
    {
        TIniFile ini(file_);
        ini.WriteString("A", "x", "1");
    }
    EXPECT_EQ(Read(), "[A]\nx=1\n\n");
}

TEST_F(IniFilesTest, AFileThatCannotBeWrittenRaisesAndKeepsTheOldOne)
{
    // The directory does not exist, and saving must not create it; the last check makes sure of
    // that for both objects.
    TMemIniFile nowhere((dir_ / "missing" / "x.ini").string());
    nowhere.WriteString("A", "x", "1");
    EXPECT_THROW(nowhere.UpdateFile(), EFCreateError);
    {
        // Releasing one that cannot be written does not raise.
        TIniFile ini((dir_ / "missing" / "y.ini").string());
        // Gives the release something to write. The failure has to be swallowed there, because an
        // exception leaving a destructor normally ends the whole program.
        ini.WriteString("A", "x", "1");
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

namespace {

// Creates the ini file (in `dir`, as `name`) in one of the forms the reader must refuse or take.
enum class Entry { Text, Fifo, LinkToDevZero, Directory };

// The assertion for the FIFO makes this a void function, and when it fails it leaves just this
// function; the calling test goes on.
void MakeEntry(const fs::path& path, Entry kind, const std::string& text)
{
    switch (kind) {
    case Entry::Text:
        zv::test::WriteWholeFile(path.string(), text);
        break;
    case Entry::Fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
    case Entry::LinkToDevZero:
        // A link has to be judged by what it leads to: reading this device never reaches an end.
        fs::create_symlink("/dev/zero", path);
        break;
    case Entry::Directory:
        fs::create_directory(path);
        break;
    }
}

// Creates the ini file object on another thread. When that has not come back after 20 s (a FIFO
// open waiting for a writer), a writer opens the FIFO so that it does come back, and the test fails.
TIniLoadResult LoadWithWatchdog(const std::string& file)
{
    // The future of std::async waits for its thread when destroyed, so a blocked load could not
    // simply be abandoned; it has to be freed first.
    auto loading = std::async(std::launch::async, [file] { return TMemIniFile(file).LoadResult(); });
    if (loading.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        ADD_FAILURE() << "opening " << file << " blocked";
        // Without O_NONBLOCK this open could itself wait for a reader. With it the call returns at
        // once: it succeeds when the blocked reader is there, which releases that reader, and
        // fails otherwise.
        const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    }
    return loading.get();
}

}  // namespace

// Text in any code set the program can tell is read and held as UTF-8; only what is no text at all
// (NUL bytes, broken UTF-16), no regular file, or too long is refused.
TEST_F(IniFilesTest, OnlyARegularFileOfTextWithinTheLimitIsRead)
{
    const std::string head = "[A]\nx=1\n";
    // Builds a file of exactly n bytes: the 8 bytes of head, then n - 9 letters, then the line
    // break. This lets the limit be tested to the byte.
    const auto ofLength = [&](std::size_t n) { return head + std::string(n - head.size() - 1, 'y') + "\n"; };
    // Widens ASCII letters to two bytes by adding a zero byte before or after, behind the matching
    // byte order mark. Rows that join two such pieces cut the second mark off with substr(2).
    const auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii)
            out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    struct Case {
        const char* what;
        Entry kind;
        std::string text;
        TIniLoadResult result;
        std::string ort;  // the value of [A] ort as read
    };
    // Bytes that are not valid UTF-8 are read as Windows-1252, line by line, so one file may mix
    // both. Overlong forms, surrogates and a cut sequence are thus not refused but become one
    // letter per byte: C0 AF turns into two. UTF-16 is recognised by its mark alone; without it
    // the zero bytes make the file no text. Texts holding zero bytes are given with their length,
    // since a plain literal would end at the first one.
    const std::vector<Case> cases = {
        {"plain text", Entry::Text, head, TIniLoadResult::Read, ""},
        {"UTF-8 umlauts and a four-byte letter", Entry::Text, head + "ort=Köln \xF0\x9F\x98\x80\n", TIniLoadResult::Read,
         "Köln \xF0\x9F\x98\x80"},
        {"UTF-8 with byte order mark", Entry::Text, "\xEF\xBB\xBF" + head + "ort=Köln\n", TIniLoadResult::Read, "Köln"},
        {"exactly the limit", Entry::Text, ofLength(TMemIniFile::MaxFileBytes), TIniLoadResult::Read, ""},
        {"one byte beyond", Entry::Text, ofLength(TMemIniFile::MaxFileBytes + 1), TIniLoadResult::TooLarge, ""},
        {"a 100 MB line", Entry::Text, head + std::string(100 << 20, 'z'), TIniLoadResult::TooLarge, ""},
        {"Latin-1 umlaut", Entry::Text, head + "ort=K\xF6ln\n", TIniLoadResult::Read, "Köln"},
        {"Windows-1252 euro and quotes", Entry::Text, head + "ort=\x80 \x84x\x93\n", TIniLoadResult::Read,
         "\xE2\x82\xAC \xE2\x80\x9Ex\xE2\x80\x9C"},
        {"a byte Windows-1252 leaves free", Entry::Text, head + "ort=\x81\n", TIniLoadResult::Read, "\xC2\x81"},
        {"UTF-8 lines beside a Latin-1 line", Entry::Text, "[A]\nx=1\nort=Köln\nb=K\xF6ln\n", TIniLoadResult::Read,
         "Köln"},
        {"overlong slash", Entry::Text, head + "ort=\xC0\xAF\n", TIniLoadResult::Read, "\xC3\x80\xC2\xAF"},
        {"surrogate", Entry::Text, head + "ort=\xED\xA0\x80\n", TIniLoadResult::Read, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"cut sequence at the end", Entry::Text, head + "ort=\xC3", TIniLoadResult::Read, "\xC3\x83"},
        {"UTF-16 little-endian with byte order mark", Entry::Text,
         utf16("[A]\nx=1\nort=K", false) + std::string("\xF6\0", 2) + utf16("ln\n", false).substr(2),
         TIniLoadResult::Read, "Köln"},
        {"UTF-16 big-endian with a surrogate pair", Entry::Text,
         utf16("[A]\nx=1\nort=", true) + std::string("\xD8\x3D\xDE\x00", 4), TIniLoadResult::Read, "\xF0\x9F\x98\x80"},
        {"UTF-16 with an unpaired surrogate", Entry::Text, utf16("[A]\nx=1\n", false) + std::string("\x3D\xD8", 2),
         TIniLoadResult::BadUtf16, ""},
        {"UTF-16 of odd length", Entry::Text, utf16("[A]\nx=1\n", false) + "x", TIniLoadResult::BadUtf16, ""},
        {"UTF-16 holding U+0000", Entry::Text, utf16("[A]\nx=1\n", false) + std::string("\0\0", 2),
         TIniLoadResult::NotText, ""},
        {"UTF-16 without byte order mark", Entry::Text, std::string("[\0A\0]\0\n\0", 8), TIniLoadResult::NotText, ""},
        {"a NUL byte", Entry::Text, head + std::string(1, '\0') + "\n", TIniLoadResult::NotText, ""},
        {"random bytes", Entry::Text, std::string("\x8f\x13\xfe\x00\x42\xc7\x99\x01", 8), TIniLoadResult::NotText, ""},
        {"FIFO without writer", Entry::Fifo, "", TIniLoadResult::NotAFile, ""},
        {"link to /dev/zero", Entry::LinkToDevZero, "", TIniLoadResult::NotAFile, ""},
        {"directory", Entry::Directory, "", TIniLoadResult::NotAFile, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A name of its own for each row, because a FIFO, link or directory left by one row would
        // be in the way of the next.
        const fs::path path = dir_ / ("case" + std::to_string(n++) + ".ini");
        MakeEntry(path, c.kind, c.text);
        // The guarded load comes first, so an open that blocks is reported before the same file is
        // opened on this thread.
        EXPECT_EQ(LoadWithWatchdog(path.string()), c.result);
        TMemIniFile ini(path.string());
        if (c.result == TIniLoadResult::Read) {
            EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
            EXPECT_EQ(ini.ReadString("A", "ort", ""), c.ort);
            // Rows without the key b pass through the default; the row that mixes code sets has
            // it, and there the Latin-1 byte must have become the same UTF-8 text.
            EXPECT_EQ(ini.ReadString("A", "b", "Köln"), "Köln");
            // Saved, it is UTF-8, and reads back the same.
            EXPECT_TRUE(zv::IsUtf8Text(ini.Text()));
            // Whatever code set the file had, it is saved as UTF-8. Loading it again shows that
            // the converted text is not converted a second time.
            ini.UpdateFile();
            TMemIniFile again(path.string());
            EXPECT_EQ(again.LoadResult(), TIniLoadResult::Read);
            EXPECT_EQ(again.ReadString("A", "ort", ""), c.ort);
        } else {
            // A refused file leaves the object empty instead of holding the part that was
            // readable.
            EXPECT_TRUE(ini.ReadSections().empty());
        }
    }
}

// What was read comes back no longer than it was: a file an editor wrote at the read limit is
// still read after the program has written it.
TEST_F(IniFilesTest, AFileReadAndWrittenBackDoesNotGrow)
{
    // Fills a text up to exactly MaxFileBytes with numbered sections. The 12 reserves room for two
    // brackets and up to ten digits, so the last section added cannot overrun and the subtraction
    // below cannot go under zero. The rest becomes a line of semicolons, a comment, followed by
    // the wished ending.
    const auto fill = [](const std::string& unit, const std::string& end = "") {
        std::string text;
        for (int i = 0; text.size() + unit.size() + 12 + end.size() <= TMemIniFile::MaxFileBytes; ++i)
            text += "[" + std::to_string(i) + "]" + unit;
        text += std::string(TMemIniFile::MaxFileBytes - text.size() - end.size(), ';') + end;
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
    };
    // At the limit one added byte is enough to have the file refused next time, so saving may not
    // add blank lines between sections, a line break at the end, or CRs. The small rows check the
    // same for details that do not need a full file.
    const std::vector<Case> cases = {
        {"sections without blank lines between", fill("\nk=v\n", "\n")},
        {"empty sections", fill("\n", "\n")},
        {"no line break at the end", fill("\nk=v\n")},
        {"CR LF", fill("\r\nk=v\r\n", "\r\n")},
        {"blanks around names and keys", fill(" \n  k  =v\n[ 1 ]\n", "\n")},
        {"small, no line break at the end", "[A]\nx=1"},
        {"CRs before the line break", "[A]\r\r\nx=1\r\r\r\n"},
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[A]\nx=1\n"},
        {"UTF-16 whose text begins with a byte order mark", std::string("\xFE\xFF\xFE\xFF\0[\0A\0]\0\n", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.text);
        {
            TMemIniFile ini(file_);
            // Fatal, because a refused file leaves an empty text, which would pass the size check
            // below for the wrong reason.
            ASSERT_EQ(ini.LoadResult(), TIniLoadResult::Read);
            EXPECT_LE(ini.Text().size(), c.text.size());
            ini.UpdateFile();
        }
        const std::string written = Read();
        TMemIniFile again(file_);
        EXPECT_EQ(again.LoadResult(), TIniLoadResult::Read);
        // Written once, the file is what the program writes: it stays as it is.
        EXPECT_EQ(again.Text(), written);
    }
    Write("[A]\nx=1");
    TMemIniFile ini(file_);
    ini.WriteString("A", "y", "2");
    ini.WriteString("B", "z", "3");
    // The loaded file had no blank lines between its sections, so the added section gets none
    // either; in a file that starts out empty, a blank line follows the section.
    EXPECT_EQ(ini.Text(), "[A]\nx=1\ny=2\n[B]\nz=3\n");
}

// Rather than a file its reader refuses, nothing is written; and a file that was there but could not
// be read is never replaced, only a file in its place once it has gone.
TEST_F(IniFilesTest, NeverWritesWhatItWouldRefuseNorOverAFileItCouldNotRead)
{
    Write("[A]\nx=1\n");
    {
        TMemIniFile ini(file_);
        // The value alone has the size of the limit, so header and key name push the text over it.
        // With 64 bytes less there is room for them, and the same object can be saved after the
        // failed attempt.
        ini.WriteString("A", "long", std::string(TMemIniFile::MaxFileBytes, 'y'));
        EXPECT_THROW(ini.UpdateFile(), EFCreateError);
        ini.WriteString("A", "long", std::string(TMemIniFile::MaxFileBytes - 64, 'y'));
        EXPECT_NO_THROW(ini.UpdateFile());
    }
    EXPECT_EQ(TMemIniFile(file_).LoadResult(), TIniLoadResult::Read);

    // The length is given because the second byte is zero, where a plain literal would end.
    const std::string binary("\x8f\0\xfe[A]\n", 7);
    Write(binary);
    {
        // A TIniFile on purpose: both the explicit UpdateFile and the write on release must leave
        // the unreadable file alone, and the scope makes the release happen before the next check.
        TIniFile ini(file_);
        ASSERT_EQ(ini.LoadResult(), TIniLoadResult::NotText);
        ini.WriteString("A", "x", "2");
        EXPECT_THROW(ini.UpdateFile(), EFCreateError);
        EXPECT_EQ(Read(), binary);
    }
    // Nor on its release.
    EXPECT_EQ(Read(), binary);
    // The refused attempts leave no other file behind either.
    EXPECT_EQ(Listing(), std::vector<std::string>{"test.ini"});

    // Loaded while the unreadable file is still in place, so the object remembers the refusal.
    // After the rename the path is free and saving may create a file there.
    TMemIniFile ini(file_);
    fs::rename(file_, file_ + ".aside");
    ini.WriteString("A", "x", "2");
    ini.UpdateFile();
    // The second save meets a file at the path again, this time the object's own, and must replace
    // it instead of refusing it.
    ini.WriteString("A", "x", "3");
    ini.UpdateFile();
    EXPECT_EQ(Read(), "[A]\nx=3\n\n");
    EXPECT_EQ(ReadFile("test.ini.aside"), binary);
}

TEST_F(IniFilesTest, SectionLookupFollowsAddingErasingAndClearing)
{
    // Many sections, found by any case, written back in their own order.
    std::string text;
    // The extra header at the end repeats Sec7 in lower case, so 2001 headers make 2000 sections.
    for (int i = 0; i < 2000; ++i)
        text += "[Sec" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    text += "[sec7]\nlater=x\n";
    Write(text);
    TMemIniFile ini(file_);
    EXPECT_EQ(ini.ReadSections().size(), 2000u);
    EXPECT_EQ(ini.ReadString("SEC1999", "k", ""), "1999");
    EXPECT_EQ(ini.ReadString("Sec7", "later", ""), "x");  // a repeated header continues its section

    // Erasing the first section and one in the middle shifts those behind them. Sec1, Sec1001 and
    // Sec1999 lie behind one or both gaps, so a lookup still holding old positions would return a
    // neighbour's value.
    ini.EraseSection("sec0");
    ini.EraseSection("Sec1000");
    EXPECT_FALSE(ini.SectionExists("Sec0"));
    EXPECT_EQ(ini.ReadString("Sec1", "k", ""), "1");
    EXPECT_EQ(ini.ReadString("Sec1001", "k", ""), "1001");
    EXPECT_EQ(ini.ReadString("Sec1999", "k", ""), "1999");
    ini.WriteString("Neu", "a", "b");
    // The erased section does not come back in its old place: it is added at the end under the
    // spelling used now. Two erased and two added leave 2000, with Sec1 at the front.
    ini.WriteString("SEC1000", "k", "wieder");
    const std::vector<std::string> sections = ini.ReadSections();
    ASSERT_EQ(sections.size(), 2000u);
    EXPECT_EQ(sections.front(), "Sec1");
    EXPECT_EQ(sections[sections.size() - 2], "Neu");
    EXPECT_EQ(sections.back(), "SEC1000");
    EXPECT_EQ(ini.ReadString("sec1000", "k", ""), "wieder");

    // Clearing must empty the lookup along with the sections; otherwise the write to Sec5 below
    // would follow an entry whose section is gone.
    ini.Clear();
    EXPECT_FALSE(ini.SectionExists("Sec5"));
    ini.WriteString("Sec5", "k", "5");
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"Sec5"});
}
