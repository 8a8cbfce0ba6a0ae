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
    const std::string file_ = Path("test.ini");
};

}  // namespace

TEST_F(IniFilesTest, ReadsSectionsAndKeysWithoutRegardToCase)
{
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
    const Case cases[] = {
        {"42", 42, true},   {"0", 0, false},          {"-7", -7, true},       {"0x1F", 31, true},
        {"0X1f", 31, true}, {"abc", 50, false},       {"", 50, false},        {"12abc", 50, false},
        {"0x", 50, false},  {"99999999999", 50, false}, {"2147483647", 2147483647, true},
    };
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
        ini.UpdateFile();
    }
    EXPECT_EQ(Read(), "; Kommentar\n[A]\nx=1\nz=3\n\n[C]\nneu=4\n\n");
    TMemIniFile again(file_);
    EXPECT_EQ(again.ReadString("C", "neu", ""), "4");
    EXPECT_FALSE(again.SectionExists("B"));

    // Nothing but the file is left in the directory.
    EXPECT_EQ(Listing().size(), 1u);
}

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
    TMemIniFile nowhere((dir_ / "missing" / "x.ini").string());
    nowhere.WriteString("A", "x", "1");
    EXPECT_THROW(nowhere.UpdateFile(), EFCreateError);
    {
        // Releasing one that cannot be written does not raise.
        TIniFile ini((dir_ / "missing" / "y.ini").string());
        ini.WriteString("A", "x", "1");
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

namespace {

// Creates the ini file (in `dir`, as `name`) in one of the forms the reader must refuse or take.
enum class Entry { Text, Fifo, LinkToDevZero, Directory };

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
    auto loading = std::async(std::launch::async, [file] { return TMemIniFile(file).LoadResult(); });
    if (loading.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        ADD_FAILURE() << "opening " << file << " blocked";
        const int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    }
    return loading.get();
}

}  // namespace

TEST_F(IniFilesTest, OnlyARegularFileOfTextWithinTheLimitIsRead)
{
    const std::string head = "[A]\nx=1\n";
    const auto ofLength = [&](std::size_t n) { return head + std::string(n - head.size() - 1, 'y') + "\n"; };
    struct Case {
        const char* what;
        Entry kind;
        std::string text;
        TIniLoadResult result;
    };
    const std::vector<Case> cases = {
        {"plain text", Entry::Text, head, TIniLoadResult::Read},
        {"UTF-8 umlauts and a four-byte letter", Entry::Text, head + "ort=Köln \xF0\x9F\x98\x80\n", TIniLoadResult::Read},
        {"exactly the limit", Entry::Text, ofLength(TMemIniFile::MaxFileBytes), TIniLoadResult::Read},
        {"one byte beyond", Entry::Text, ofLength(TMemIniFile::MaxFileBytes + 1), TIniLoadResult::TooLarge},
        {"a 100 MB line", Entry::Text, head + std::string(100 << 20, 'z'), TIniLoadResult::TooLarge},
        {"a NUL byte", Entry::Text, head + std::string(1, '\0') + "\n", TIniLoadResult::NotText},
        {"UTF-16 with byte order mark", Entry::Text, std::string("\xFF\xFE[\0A\0]\0\n\0", 10), TIniLoadResult::NotText},
        {"UTF-16 without one", Entry::Text, std::string("[\0A\0]\0\n\0", 8), TIniLoadResult::NotText},
        {"Latin-1 umlaut", Entry::Text, head + "ort=K\xF6ln\n", TIniLoadResult::NotText},
        {"lone continuation byte", Entry::Text, head + "\x80\n", TIniLoadResult::NotText},
        {"overlong slash", Entry::Text, head + "\xC0\xAF\n", TIniLoadResult::NotText},
        {"overlong three bytes", Entry::Text, head + "\xE0\x80\xAF\n", TIniLoadResult::NotText},
        {"surrogate", Entry::Text, head + "\xED\xA0\x80\n", TIniLoadResult::NotText},
        {"beyond U+10FFFF", Entry::Text, head + "\xF4\x90\x80\x80\n", TIniLoadResult::NotText},
        {"cut sequence at the end", Entry::Text, head + "\xC3", TIniLoadResult::NotText},
        {"random bytes", Entry::Text, std::string("\x8f\x13\xfe\x00\x42\xc7\x99\x01", 8), TIniLoadResult::NotText},
        {"FIFO without writer", Entry::Fifo, "", TIniLoadResult::NotAFile},
        {"link to /dev/zero", Entry::LinkToDevZero, "", TIniLoadResult::NotAFile},
        {"directory", Entry::Directory, "", TIniLoadResult::NotAFile},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir_ / ("case" + std::to_string(n++) + ".ini");
        MakeEntry(path, c.kind, c.text);
        EXPECT_EQ(LoadWithWatchdog(path.string()), c.result);
        TMemIniFile ini(path.string());
        if (c.result == TIniLoadResult::Read) {
            EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
        } else {
            EXPECT_TRUE(ini.ReadSections().empty());
        }
    }
}

TEST_F(IniFilesTest, SectionLookupFollowsAddingErasingAndClearing)
{
    // Many sections, found by any case, written back in their own order.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "[Sec" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    text += "[sec7]\nlater=x\n";
    Write(text);
    TMemIniFile ini(file_);
    EXPECT_EQ(ini.ReadSections().size(), 2000u);
    EXPECT_EQ(ini.ReadString("SEC1999", "k", ""), "1999");
    EXPECT_EQ(ini.ReadString("Sec7", "later", ""), "x");  // a repeated header continues its section

    ini.EraseSection("sec0");
    ini.EraseSection("Sec1000");
    EXPECT_FALSE(ini.SectionExists("Sec0"));
    EXPECT_EQ(ini.ReadString("Sec1", "k", ""), "1");
    EXPECT_EQ(ini.ReadString("Sec1001", "k", ""), "1001");
    EXPECT_EQ(ini.ReadString("Sec1999", "k", ""), "1999");
    ini.WriteString("Neu", "a", "b");
    ini.WriteString("SEC1000", "k", "wieder");
    const std::vector<std::string> sections = ini.ReadSections();
    ASSERT_EQ(sections.size(), 2000u);
    EXPECT_EQ(sections.front(), "Sec1");
    EXPECT_EQ(sections[sections.size() - 2], "Neu");
    EXPECT_EQ(sections.back(), "SEC1000");
    EXPECT_EQ(ini.ReadString("sec1000", "k", ""), "wieder");

    ini.Clear();
    EXPECT_FALSE(ini.SectionExists("Sec5"));
    ini.WriteString("Sec5", "k", "5");
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"Sec5"});
}
