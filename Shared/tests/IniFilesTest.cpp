#include "Shared/IniFiles.h"

#include "Shared/Exceptions.h"

#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>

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
