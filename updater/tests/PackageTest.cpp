#include "updater/UnitStream.h"

#include "updater/UnitConfinedPath.h"

#include "Shared/Streams.h"
#include "Shared/StringList.h"

#include "UpdaterTestSupport.h"

#include <cstring>
#include <sys/stat.h>

using namespace zv::test;

namespace {

class PackageTest : public ScratchDirTest {
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        fs::create_directory(Path("src"));
        fs::create_directory(Path("out"));
    }
    // Builds a package with python's zlib from (entry name, content) pairs.
    std::string Build(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& name = "p.zvz")
    {
        std::vector<std::string> args = {"package", Path(name)};
        int i = 0;
        for (const auto& [entry, content] : entries) {
            const std::string file = Path("src/" + std::to_string(i++));
            WriteWholeFile(file, content);
            args.push_back(entry);
            args.push_back(file);
        }
        Generate(args);
        return Path(name);
    }
    static std::string Binary(std::size_t n)
    {
        std::string s(n, '\0');
        std::uint32_t x = 12345;
        for (auto& c : s) {
            x = x * 1103515245 + 12345;
            c = static_cast<char>(x >> 16);
        }
        return s;
    }
};

TEST_F(PackageTest, UnpacksEveryEntryInPackageOrderWithItsContent)
{
    const std::string big = Binary(300000);  // many 4096-byte pieces
    fs::create_directory(Path("out/sub"));
    const auto pkg = Build({{"b.txt", "zwei"}, {"a.bin", big}, {"sub/c", ""}, {"Umlaut-\xc3\xa4.txt", "x"}});
    TStringList names;
    names.Add("left over");
    TFileCompression::ExtractPackage(pkg, Path("out"), names);  // no trailing slash
    ASSERT_EQ(names.Count(), 4);
    EXPECT_EQ(names[0], Path("out/b.txt"));
    EXPECT_EQ(names[1], Path("out/a.bin"));
    EXPECT_EQ(names[2], Path("out/sub/c"));
    EXPECT_EQ(ReadWholeFile(Path("out/b.txt")), "zwei");
    EXPECT_EQ(ReadWholeFile(Path("out/a.bin")), big);
    EXPECT_EQ(ReadWholeFile(Path("out/sub/c")), "");
    EXPECT_EQ(ReadWholeFile(Path("out/Umlaut-\xc3\xa4.txt")), "x");
}

TEST_F(PackageTest, EmptyPackageUnpacksNothing)
{
    WriteWholeFile(Path("empty.zvz"), std::string(4, '\0'));
    TStringList names;
    names.Add("x");
    TFileCompression::ExtractPackage(Path("empty.zvz"), Path("out"), names);
    EXPECT_EQ(names.Count(), 0);
    EXPECT_TRUE(fs::is_empty(Path("out")));
}

TEST_F(PackageTest, ReplacedFileKeepsItsPermissionBits)
{
    WriteWholeFile(Path("out/tool"), "old");
    chmod(Path("out/tool").c_str(), 0755);
    const auto pkg = Build({{"tool", "new"}});
    TStringList names;
    TFileCompression::ExtractPackage(pkg, Path("out"), names);
    struct stat st{};
    stat(Path("out/tool").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(ReadWholeFile(Path("out/tool")), "new");
}

TEST_F(PackageTest, EntryLookupIgnoresCaseAndAppendsEveryMatch)
{
    const auto pkg = Build({{"Readme.TXT", "eins "}, {"other", "nein"}, {"README.txt", "zwei"}});
    TMemoryStream target;
    EXPECT_TRUE(TFileCompression::ExtractPackageEntry(pkg, "readme.txt", target));
    EXPECT_EQ(target.DataString(), "eins zwei");
    TMemoryStream none;
    EXPECT_FALSE(TFileCompression::ExtractPackageEntry(pkg, "missing", none));
    EXPECT_EQ(none.Size(), 0);
}

TEST_F(PackageTest, NamesThatLeaveTheTargetDirectoryAreRefusedBeforeAnythingIsWritten)
{
    const std::vector<std::string> bad = {"../evil", "sub/../../evil", "/tmp/evil", "", "a/", "./x", "a//b"};
    for (const auto& name : bad) {
        const auto pkg = Build({{"harmless", "ok"}, {name, "evil"}});
        TStringList names;
        EXPECT_THROW(TFileCompression::ExtractPackage(pkg, Path("out"), names), EPackageEntryNameError)
            << "name " << name;
        EXPECT_TRUE(fs::is_empty(Path("out"))) << "name " << name;
        EXPECT_FALSE(fs::exists(Path("evil")));
    }
}

TEST_F(PackageTest, MissingSubdirectoryMakesTheWriteFail)
{
    const auto pkg = Build({{"nodir/x", "1"}});
    TStringList names;
    EXPECT_THROW(TFileCompression::ExtractPackage(pkg, Path("out"), names), zv::updater::EConfinedPathError);
    EXPECT_THROW(TFileCompression::ExtractPackage(Path("nope.zvz"), Path("out"), names), EFOpenError);
}

TEST_F(PackageTest, EveryTruncationFailsAndNeverLeavesAPartFile)
{
    WriteWholeFile(Path("out/a"), "previous a");
    WriteWholeFile(Path("out/b"), "previous b");
    const auto pkg = Build({{"a", Binary(300)}, {"b", "second entry"}});
    const std::string whole = ReadWholeFile(pkg);
    for (std::size_t len = 0; len < whole.size(); ++len) {
        WriteWholeFile(Path("cut.zvz"), whole.substr(0, len));
        TStringList names;
        EXPECT_THROW(TFileCompression::ExtractPackage(Path("cut.zvz"), Path("out"), names), EStreamError) << len;
        TMemoryStream entry;
        EXPECT_THROW(TFileCompression::ExtractPackageEntry(Path("cut.zvz"), "b", entry), EStreamError) << len;
        // Truncation is found before any file is touched: both keep their previous content.
        EXPECT_EQ(ReadWholeFile(Path("out/a")), "previous a") << len;
        EXPECT_EQ(ReadWholeFile(Path("out/b")), "previous b") << len;
        ASSERT_EQ(Listing(), (std::vector<std::string>{"cut.zvz", "out", "p.zvz", "src"})) << len;
        ASSERT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 2) << len;
    }
}

TEST_F(PackageTest, CorruptDataOrLengthsRaiseAndKeepTheOldFile)
{
    WriteWholeFile(Path("out/a"), "previous");
    const auto pkg = Build({{"a", Binary(3000)}});
    const std::string whole = ReadWholeFile(pkg);
    const std::size_t dataLenAt = 4 + 4 + 1;
    const std::size_t dataAt = dataLenAt + 4;
    auto put32 = [](std::string s, std::size_t at, std::int32_t v) {
        std::memcpy(&s[at], &v, 4);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"flipped byte in the deflate data", [&] { auto s = whole; s[dataAt + 40] ^= 0x55; return s; }()},
        {"wrong zlib header", [&] { auto s = whole; s[dataAt] = 0x12; return s; }()},
        {"data cut short inside its length", put32(whole.substr(0, dataAt + 100), dataLenAt, 100)},
        {"negative count", put32(whole, 0, -1)},
        {"negative name length", put32(whole, 4, -5)},
        {"name length past the end", put32(whole, 4, 0x7fffffff)},
        {"data length past the end", put32(whole, dataLenAt, 0x7fffffff)},
        {"count larger than the entries", put32(whole, 0, 2)},
    };
    for (const auto& c : cases) {
        WriteWholeFile(Path("bad.zvz"), c.bytes);
        TStringList names;
        try {
            TFileCompression::ExtractPackage(Path("bad.zvz"), Path("out"), names);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const EStreamError&) {
        } catch (const ERangeError&) {
        }
        EXPECT_EQ(ReadWholeFile(Path("out/a")), "previous") << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 1) << c.what;
    }
}

} // namespace
