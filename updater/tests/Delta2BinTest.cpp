/*
 * Checks the application of binary patches from two sides: patches made by a separate generator
 * must give back the target byte for byte, and patches put together by hand reach single commands
 * and defects. Apply writes patch and source into the scratch directory, runs them through TPatch
 * and TPatchFile and returns the target, while both objects log into one list that ErrorLines
 * filters. Exceptions pass through Apply to the test, which compares their type and mostly their
 * German text. Crc, Le32, Be and MakePatch build the bytes, with header fields little-endian and
 * command operands big-endian.
 */
#include "updater/UnitDelta2Bin.h"

#include "UpdaterTestSupport.h"

#include <zlib.h>

using namespace zv::test;

namespace {

// The checksum of an empty string is 0, which the test with an empty target relies on.
std::uint32_t Crc(const std::string& s)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Lowest byte first, as the header holds its sums: 0x01020304 becomes 04 03 02 01.
std::string Le32(std::uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Highest byte first, as the commands hold their operands: Be(2, 2) gives 00 02 and Be(10, 4)
// gives 00 00 00 0A. A value too large for the given width loses its upper bytes.
std::string Be(std::uint32_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i)
        s += char(v >> (8 * i));
    return s;
}

// A patch with the smallest header (H = 12, no free part) around the given GDIFF commands.
std::string MakePatch(std::uint32_t sourceCrc, std::uint32_t targetCrc, const std::string& commands,
                      std::uint8_t version = 4)
{
    // Four bytes of lengths and two sums of four make up H = 12. The magic number follows at
    // offsets 12 to 15 and the version at 16, so the first command is at offset 17, the number
    // that error messages below contain. The leading part is an initializer list because a string
    // literal would end at its first zero byte.
    return std::string{12, 0, 0, 0} + Le32(sourceCrc) + Le32(targetCrc) + "\xD1\xFF\xD1\xFF" + char(version) + commands;
}

class Delta2BinTest : public ScratchDirTest {
protected:
    // Applies the patch file to `source` (written to "source") and gives the written target.
    std::string Apply(const std::string& patchBytes, const std::string& source)
    {
        // Positions start again with each patch. log_ is not emptied, so ErrorLines covers all
        // calls made so far in a test.
        lastProgress_ = 0;
        WriteWholeFile(Path("p.pch"), patchBytes);
        WriteWholeFile(Path("source"), source);
        TPatch patch;
        patch.FileName = Path("p.pch");
        patch.OnLog = [this](TPatchBase*, const std::string& m, bool isError) { log_.push_back({m, isError}); };
        TPatchFile file;
        file.OnLog = patch.OnLog;
        // The position may stand still but may neither go back nor pass the announced maximum.
        file.OnProgress = [this](TPatchFile*, std::int64_t max, std::int64_t pos) {
            EXPECT_LE(pos, max);
            EXPECT_GE(pos, lastProgress_);
            lastProgress_ = pos;
        };
        // When this throws, the two lines below are skipped and the caller gets the exception.
        file.Execute(Path("source"), Path("target"), patch);
        EXPECT_FALSE(patch.Data) << "patch left open";
        return ReadWholeFile(Path("target"));
    }
    // Keeps the order of the log and ends each line with a newline, so a test can compare the
    // whole sequence of errors at once.
    std::string ErrorLines() const
    {
        std::string s;
        for (const auto& [m, e] : log_)
            if (e)
                s += m + "\n";
        return s;
    }

    // Text and error flag of each line, in the order in which the patch and the patch runner
    // reported them.
    std::vector<std::pair<std::string, bool>> log_;
    std::int64_t lastProgress_ = 0;
};

// The same seed gives the same bytes on every run, so a failure can be repeated. The state wraps
// at 2^32, and its top byte is used because the low bits of such a generator repeat after short
// periods.
std::string Pseudo(std::size_t n, std::uint32_t seed)
{
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1664525 + 1013904223;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// The generator is independent of the code under test, so a misreading of the format can't cancel
// itself out as it might if one implementation wrote and read the patch.
TEST_F(Delta2BinTest, PatchesFromTheIndependentGeneratorGiveTheTargetExactly)
{
    const std::string base = Pseudo(150000, 1);
    std::string edited = base;
    // The insertion, the deletion and the replacement each shift what follows, so copies must come
    // from positions that differ from those in the target. The replacement brings 70500 new bytes,
    // too many for a count of two bytes.
    edited.insert(500, "eingefügt");
    edited.erase(20000, 3000);
    edited.replace(40000, 10, Pseudo(70500, 2));  // one data run longer than 65535 bytes
    edited += "Ende";
    struct Case {
        const char* what;
        std::string source, target;
        int freeLength;
    } cases[] = {
        {"edits in a large binary", base, edited, 0},
        {"with a free part in the header", "Hallo Welt, hallo Patch", "Hallo schöne Welt, hallo Patch!", 40},
        {"identical files", base.substr(0, 1000), base.substr(0, 1000), 0},
        {"empty source", "", "ganz neu", 0},
        {"empty target", "alt", "", 0},
        {"nothing in common", Pseudo(700, 3), Pseudo(900, 4), 0},
    };
    for (const auto& c : cases) {
        WriteWholeFile(Path("gen.src"), c.source);
        WriteWholeFile(Path("gen.tgt"), c.target);
        Generate({"patch", Path("gen.pch"), Path("gen.src"), Path("gen.tgt"), "--free", std::to_string(c.freeLength)});
        // The edited file has 150000 + 10 - 3000 - 10 + 70500 + 4 = 217504 bytes, so the patch
        // must stay below 108752. The 70500 new bytes fit into that; the whole file carried as
        // data would not.
        if (c.source.size() > 10000) {  // the big case must really be carried by copies from the source
            EXPECT_LT(fs::file_size(Path("gen.pch")), c.target.size() / 2) << c.what;
        }
        EXPECT_EQ(Apply(ReadWholeFile(Path("gen.pch")), c.source), c.target) << c.what;
        EXPECT_EQ(ErrorLines(), "") << c.what;
    }
}

// Each command form appears once. The counts 03, F7 and F8 carry the data "xyz", "AB" and "C". F9,
// FA and FB copy two bytes each from positions 1, 3 and 5, giving "123456"; FC, FD and FE use
// positions of four bytes and copy "a" from 10, "bc" from 11 and "ij" from 18. The closing zero
// byte is the end command, built by length since a literal would lose it.
TEST_F(Delta2BinTest, EveryCommandFormIsUnderstood)
{
    const std::string source = "0123456789abcdefghij";
    const std::string cmds = std::string("\x03xyz") + "\xF7" + Be(2, 2) + "AB" + "\xF8" + Be(1, 4) + "C" +
                             "\xF9" + Be(1, 2) + Be(2, 1) + "\xFA" + Be(3, 2) + Be(2, 2) + "\xFB" + Be(5, 2) + Be(2, 4) +
                             "\xFC" + Be(10, 4) + Be(1, 1) + "\xFD" + Be(11, 4) + Be(2, 2) + "\xFE" + Be(18, 4) + Be(2, 4) +
                             std::string(1, '\0');
    const std::string expected = "xyzABC123456abcij";
    EXPECT_EQ(Apply(MakePatch(Crc(source), Crc(expected), cmds), source), expected);
}

TEST_F(Delta2BinTest, PatchOfOnlyTheEndCommandGivesAnEmptyTarget)
{
    // The target sum is 0 because nothing is written, and that is the CRC-32 of no bytes.
    EXPECT_EQ(Apply(MakePatch(Crc("abc"), 0, std::string(1, '\0')), "abc"), "");
}

TEST_F(Delta2BinTest, LogsEachStageOfASuccessfulRun)
{
    // Copies one byte from position 2 of "abc", so the target is "c". The length 4 is given
    // because the command contains a zero byte.
    Apply(MakePatch(Crc("abc"), Crc("c"), std::string("\xF9\x00\x02\x01", 4) + std::string(1, '\0')), "abc");
    std::vector<std::string> lines;
    for (const auto& l : log_)
        lines.push_back(l.first);
    // An assertion that ends the test, as the lines below index the vector.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "--------- Starte Patch \"" + Path("p.pch") + "\" (Quelldatei: " + Path("source") +
                            " / Zieldatei: " + Path("target") + ") ----------");
    EXPECT_EQ(lines[1], "Öffne betroffene Dateien");
    EXPECT_EQ(lines[2], "Überprüfe CRC der Quelldatei (" + std::to_string(Crc("abc")) + ")");
    EXPECT_EQ(lines[3], "Starte Einspielen der Patchdaten");
    EXPECT_EQ(lines[4], "Einspielen der Patchdaten abgeschlossen");
    EXPECT_EQ(lines[5], "Überprüfe CRC der Zieldatei (" + std::to_string(Crc("c")) + ")");
    EXPECT_EQ(lines[6], "Schliesse betroffene Dateien");
    EXPECT_EQ(lines[7], "--------- Patch erfolgreich eingespielt ----------");
}

TEST_F(Delta2BinTest, DefectiveHeadersAreRefusedWithTheirOwnErrors)
{
    // A valid patch that copies the single byte of the source "s". The cases built from it differ
    // in one respect only, so the error can be traced to that.
    const std::string good = MakePatch(Crc("s"), Crc("s"), "\xF9" + Be(0, 2) + Be(1, 1) + std::string(1, '\0'));
    struct Case {
        const char* what;
        std::string bytes;
        // A dynamic_cast in each predicate tests the type, so a class derived from the expected
        // one would be accepted too.
        std::function<bool(const std::exception&)> isExpected;
        std::string message;
    } cases[] = {
        {"three bytes", "\x0C\x00\x00", [](auto& e) { return !!dynamic_cast<const EExceptionPatchNoHeader*>(&e); },
         "Patchdatei enthält keinen Header."},
        {"free part larger than the header", std::string{12, 0, 1, 0} + good.substr(4),
         [](auto& e) { return !!dynamic_cast<const EExceptionPatchHeaderCorrupted*>(&e); }, "Patchdatei Header defekt."},
        {"header length past the end", std::string{char(0xF0), 0x7F, 0, 0} + good.substr(4),
         [](auto& e) { return !!dynamic_cast<const EExceptionPatchHeaderCorrupted*>(&e); }, "Patchdatei Header defekt."},
        {"no room for the version byte", good.substr(0, 16), 
         [](auto& e) { return !!dynamic_cast<const EExceptionPatchHeaderCorrupted*>(&e); }, "Patchdatei Header defekt."},
        {"wrong magic number", [&] { auto s = good; s[13] = 0; return s; }(),
         [](auto& e) { return !!dynamic_cast<const EExceptionPatchMagicNumber*>(&e); }, ""},
        {"version 5", MakePatch(Crc("s"), Crc("s"), std::string(1, '\0'), 5),
         [](auto& e) { return !!dynamic_cast<const EExceptionPatchUnsupportedVersion*>(&e); },
         "Version von Patch nicht unterstützt. [Version: $05]"},
    };
    for (const auto& c : cases) {
        try {
            Apply(c.bytes, "s");
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.isExpected(e)) << c.what << ": " << ExceptionClassName(e);
            // An empty message means that only the type is checked; for the wrong magic number the
            // text contains the path of the scratch directory.
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message) << c.what;
            }
        }
    }
    EXPECT_EQ(std::string(ExceptionClassName(EExceptionPatchMagicNumber("x"))), "EExceptionPatchMagicNumber");
}

TEST_F(Delta2BinTest, RaisedErrorsAreLoggedAsTheirGermanTextWithoutClassNames)
{
    std::string bad = MakePatch(0, 0, std::string(1, '\0'));
    // Offset 12 is the first byte of the magic number. The sums of 0 do not fit the source "s"
    // either, so the expected exception also shows that the magic number is checked before the
    // source is.
    bad[12] = 'X';
    EXPECT_THROW(Apply(bad, "s"), EExceptionPatchMagicNumber);
    EXPECT_EQ(ErrorLines(), Path("p.pch") + " ist kein gültiger Patch.\n" +
                                "--------- Patch mit Fehler abgebrochen -----------\n");
}

// Calls Open directly, because Apply would create the patch file first.
TEST_F(Delta2BinTest, MissingPatchFile)
{
    TPatch patch;
    patch.FileName = Path("none.pch");
    try {
        patch.Open();
        ADD_FAILURE();
    } catch (const EExceptionPatchFileExists& e) {
        EXPECT_EQ(e.Message(), "Datei nicht gefunden: " + Path("none.pch"));
    }
}

TEST_F(Delta2BinTest, CommandErrors)
{
    // Ten bytes, so a copy is allowed as long as position plus count is at most 10.
    const std::string src = "0123456789";
    const auto end = std::string(1, '\0');
    using Check = std::function<bool(const std::exception&)>;
    // The argument is a typed null pointer that only tells the lambda which class E is; it is
    // never dereferenced.
    auto is = []<class E>(E*) -> Check { return [](const std::exception& e) { return !!dynamic_cast<const E*>(&e); }; };
    // Copying 2 bytes from 8 ends exactly at 10 and gets as far as the target checksum, while 3
    // bytes reach 11 and are refused at the command itself, 249 being F9. The operand 0xFFFFFFFF
    // is read as -1. Twice 0x7FFFFFF0 would wrap to -32 in 32 bits and so look smaller than 10. In
    // the last case the data "a" is complete at offset 18, and "b" at 19 stands where the end
    // command has to be.
    struct Case {
        const char* what;
        std::string commands;
        Check expected;
        std::string message;
    } cases[] = {
        {"copy exactly to the end of the source is fine, target CRC differs", "\xF9" + Be(8, 2) + Be(2, 1) + end,
         is((EExceptionPatchInvalidCRC*)nullptr), "Zieldatei Checksum falsch. [gefunden: " +
             std::to_string(static_cast<std::int32_t>(Crc("89"))) + " / erwartet: 0]"},
        {"copy one byte beyond the source", "\xF9" + Be(8, 2) + Be(3, 1) + end,
         is((EExceptionPatchBeyondSourceEnd*)nullptr),
         "Position überschreitet die Länge der Quelldatei. [Instruction = 249 / Offset = 17]"},
        {"negative copy position", "\xFC" + Be(0xFFFFFFFF, 4) + Be(2, 1) + end, is((EExceptionPatchBeyondSourceEnd*)nullptr), ""},
        {"position and count overflowing 32 bits", "\xFE" + Be(0x7FFFFFF0, 4) + Be(0x7FFFFFF0, 4) + end,
         is((EExceptionPatchBeyondSourceEnd*)nullptr), ""},
        {"negative data count", "\xF8" + Be(0xFFFFFFFE, 4) + "ab" + end, is((ERangeError*)nullptr), ""},
        {"negative copy count", "\xFB" + Be(0, 2) + Be(0x80000000, 4) + end, is((ERangeError*)nullptr), ""},
        {"64-bit copy", "\xFF" + std::string(12, '\0') + end, is((EExceptionPatch64BitNotSupported*)nullptr),
         "64-bit Dateigröße in dieser Version nicht unterstützt. [Instruction = 255]"},
        {"end command in the middle", "\x01" "a" + end + "\x01" "b" + end, is((EExceptionPatchUnexpectedStop*)nullptr),
         "Unerwarteter \"Stop\" -Befehl vor Ende der Patchdatei."},
        {"data running into the last byte", std::string("\x03" "ab"), is((EExceptionPatchUnexpectedEnd*)nullptr),
         "Unerwartetes Ende der Patchdatei. [Instruction = 3 / Offset = 17]"},
        {"count operand cut", std::string("\xF7\x00"), is((EExceptionPatchUnexpectedEnd*)nullptr), ""},
        {"no command at all, not even the end", std::string(), is((EExceptionPatchStopCheckFailed*)nullptr),
         "Fehler beim Überprüfen des \"Stop\" -Befehls."},
        {"last byte is not the end command", std::string("\x01" "ab"), is((EExceptionPatchUnexpectedEnd*)nullptr),
         "Unerwartetes Ende der Patchdatei. [Instruction = -1 / Offset = 19]"},
    };
    for (const auto& c : cases) {
        try {
            // The target sum is given as 0, which matters only to the first case; the others stop
            // before the target is checked.
            Apply(MakePatch(Crc(src), 0, c.commands), src);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.expected(e)) << c.what << ": " << ExceptionClassName(e) << " " << e.what();
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message) << c.what;
            }
        }
    }
}

// The one data command would write "z" if it were reached, so an empty target shows that the
// source sum is compared before the commands run.
TEST_F(Delta2BinTest, WrongSourceFailsBeforeAnythingIsWritten)
{
    try {
        Apply(MakePatch(Crc("erwartet"), 0, "\x01z" + std::string(1, '\0')), "anders");
        ADD_FAILURE();
    } catch (const EExceptionPatchInvalidCRC& e) {
        // Both sums as the unsigned numbers the update description holds (the second is above 2^31).
        ASSERT_GT(Crc("erwartet"), 0x80000000u);
        // The sums appear unsigned. Read as signed 32-bit number, 3917959532 would be printed as
        // -377007764; the literal in the next check keeps the test from depending on its own
        // conversion.
        EXPECT_EQ(e.Message(), "Quelldatei Checksum falsch. [gefunden: " + std::to_string(Crc("anders")) +
                                   " / erwartet: " + std::to_string(Crc("erwartet")) + "]");
        EXPECT_NE(ErrorLines().find("Quelldatei Checksum falsch. [gefunden: " + std::to_string(Crc("anders")) +
                                    " / erwartet: 3917959532]\n"),
                  std::string::npos)
            << ErrorLines();
    }
    // The target is opened before the source is checked, so the file exists but has no content.
    EXPECT_TRUE(fs::exists(Path("target")));
    EXPECT_EQ(fs::file_size(Path("target")), 0u);
}

TEST_F(Delta2BinTest, EveryTruncationOfAPatchFailsCleanly)
{
    const std::string source = "Der alte Text der Datei, etwas länger.";
    const std::string target = "Der neue Text der Datei, etwas länger und anders.";
    WriteWholeFile(Path("gen.src"), source);
    WriteWholeFile(Path("gen.tgt"), target);
    Generate({"patch", Path("gen.pch"), Path("gen.src"), Path("gen.tgt")});
    const std::string whole = ReadWholeFile(Path("gen.pch"));
    // The complete patch has to work first, otherwise the failures in the loop would prove nothing
    // about the cuts.
    ASSERT_EQ(Apply(whole, source), target);
    // Runs from an empty file to one that lacks only its last byte, the end command. An exception
    // of a type outside EExceptionPatchBase also fails the test.
    for (std::size_t len = 0; len < whole.size(); ++len) {
        EXPECT_THROW(Apply(whole.substr(0, len), source), EExceptionPatchBase) << "length " << len;
    }
}

} // namespace
