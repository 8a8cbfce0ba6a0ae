/*
 * Exercises unpacking of a package that holds a 32-bit entry count and then, for each entry, a
 * name length, the name, a data length and a zlib stream. The tests build or damage such a
 * package, extract all of it or one entry, and compare the target directory with what it held
 * before, because a failed unpack must leave it unchanged. An interrupted unpack leaves a private
 * directory in the target, with its entries under d and a file named ready once they are complete;
 * the last tests lay these out by hand and have them finished or removed. Size bounds and the
 * progress hook are static, so helper objects set and reset them.
 */
#include "updater/UnitStream.h"

#include "updater/UnitConfinedPath.h"

#include "Shared/Streams.h"
#include "Shared/StringList.h"

#include "UpdaterTestSupport.h"

#include <cstring>
#include <functional>
#include <unistd.h>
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
            // Sources are named by index and not by entry, so a package can carry names such as
            // "../evil" or "" that could not be used for the source files. Both these files and
            // the default p.zvz are overwritten by the next Build, so a caller that needs several
            // packages must read each one before building another.
            const std::string file = Path("src/" + std::to_string(i++));
            WriteWholeFile(file, content);
            args.push_back(entry);
            args.push_back(file);
        }
        Generate(args);
        return Path(name);
    }
    // Gives the same bytes on each run, from a linear congruential generator whose unsigned
    // overflow wraps by definition. The bytes compress poorly, so a package made from them stays
    // long enough to cut and damage.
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
    // The list must be emptied by the unpack: this old name may not survive in the result.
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
    // The execute bits in 0755 are not what a newly created file normally gets, so the check fails
    // unless the mode is taken over from the replaced file.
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
    // Both spellings match and their contents are joined in package order: "eins " and "zwei" give
    // "eins zwei".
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
        // The good entry comes first, so an empty out shows that the names are checked before the
        // first write. Seen from out, both "../evil" and "sub/../../evil" lead to evil in the
        // scratch directory, which is looked up below.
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
    // Unpacking does not create sub-directories; the caller must have them in place.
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
    // Each prefix is tried, from no bytes at all, where even the count is missing, to one byte
    // short of the end. Since b is the last entry, looking it up must run into each of these cuts
    // too.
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
    // The offsets follow the layout: 4 bytes of count, 4 of name length and 1 for the name "a" put
    // the data length at 9 and the start of the zlib stream at 13.
    const std::size_t dataLenAt = 4 + 4 + 1;
    const std::size_t dataAt = dataLenAt + 4;
    auto put32 = [](std::string s, std::size_t at, std::int32_t v) {
        std::memcpy(&s[at], &v, 4);
        return s;
    };
    // In the case cut short inside its length, the stored length of 100 matches the bytes present,
    // so only the early end of the deflate stream gives it away. In the last case 2 entries are
    // promised and one is there, so reading the second runs past the end.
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
        // Either of two exception types will do, which a single EXPECT_THROW does not express;
        // another type escapes and fails the test.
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

namespace {

// Low bounds for one test, the usual ones again afterwards.
class LowBounds {
public:
    // The initialisers run before the body, so the old bounds are saved before they are replaced.
    // The default for entries is read at the call and leaves that bound as it is.
    LowBounds(std::int64_t entry, std::int64_t package, std::int32_t entries = TFileCompression::MaxEntries)
        : entry_(TFileCompression::MaxEntrySize),
          package_(TFileCompression::MaxPackageSize),
          entries_(TFileCompression::MaxEntries)
    {
        TFileCompression::MaxEntrySize = entry;
        TFileCompression::MaxPackageSize = package;
        TFileCompression::MaxEntries = entries;
    }
    // Runs also when a test ends early through a failed ASSERT or an exception, so the low bounds
    // do not reach later tests.
    ~LowBounds()
    {
        TFileCompression::MaxEntrySize = entry_;
        TFileCompression::MaxPackageSize = package_;
        TFileCompression::MaxEntries = entries_;
    }

private:
    std::int64_t entry_, package_;
    std::int32_t entries_;
};

// Counts the entries ExtractPackage has written to the disk (into its private directory or in place).
class WrittenEntries {
public:
    WrittenEntries()
    {
        // The hook holds a pointer to this object, so the destructor must clear it. It is cleared
        // and not set back to an earlier handler, so two of these objects must not be alive at
        // once.
        TFileCompression::OnProgress = [this](int, int, int) { ++count; };
    }
    ~WrittenEntries() { TFileCompression::OnProgress = nullptr; }
    int count = 0;
};

TEST_F(PackageTest, EntryPastItsBoundFailsTheWholePackageAndTakesNoMoreThanTheBound)
{
    constexpr std::int64_t kMiB = 1 << 20;
    // The bounds are 1 MiB for an entry, 3 MiB for a package and 6 entries. Each half is 0.75 MiB
    // and fits alone; four of them make exactly 3 MiB, so the fifth, at 3.75 MiB, breaks the
    // package bound.
    const LowBounds bounds(kMiB, 3 * kMiB, 6);
    const std::string big(3 * kMiB, '\0');  // a few KiB packed
    const std::string half(kMiB / 2 + kMiB / 4, 'z');
    const std::vector<std::pair<std::string, std::string>> six = {{"a", "A"}, {"b", "B"}, {"c", "C"},
                                                                  {"d", "D"}, {"e", "E"}, {"f", "F"}};
    std::vector<std::pair<std::string, std::string>> seven = six;
    seven.emplace_back("g", "G");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        bool fits;
        bool tooLarge;  // else too many entries
    } cases[] = {
        {"a late entry past the entry bound", {{"a", "A"}, {"b", big}}, false, true},
        {"entries within their bound, together past the package bound",
         {{"a", half}, {"b", half}, {"c", half}, {"d", half}, {"e", half}},
         false,
         true},
        {"one entry more than allowed", seven, false, false},
        {"an entry of exactly the bound", {{"a", "A"}, {"b", std::string(kMiB, 'x')}}, true, false},
        {"exactly as many entries as allowed", six, true, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        WriteWholeFile(Path("out/a"), "vorher");
        const auto pkg = Build(c.entries);
        TStringList names;
        WrittenEntries written;
        if (c.fits) {
            TFileCompression::ExtractPackage(pkg, Path("out"), names);
            EXPECT_EQ(names.Count(), static_cast<int>(c.entries.size())) << c.what;
            EXPECT_EQ(fs::file_size(Path("out/b")), c.entries[1].second.size()) << c.what;
            continue;
        }
        if (c.tooLarge)
            EXPECT_THROW(TFileCompression::ExtractPackage(pkg, Path("out"), names), EPackageEntryTooLarge) << c.what;
        else
            EXPECT_THROW(TFileCompression::ExtractPackage(pkg, Path("out"), names), ERangeError) << c.what;
        // Nothing of the package was written, not even the entries before the one past the bound.
        EXPECT_EQ(written.count, 0) << c.what;
        EXPECT_EQ(ReadWholeFile(Path("out/a")), "vorher") << c.what;
        EXPECT_EQ(Listing("out"), (std::vector<std::string>{"a"})) << c.what;
    }
    // Taken out alone, an entry of a package of too many entries is refused at the count.
    TMemoryStream none;
    EXPECT_THROW(TFileCompression::ExtractPackageEntry(Build(seven), "a", none), ERangeError);
    EXPECT_EQ(none.Size(), 0);

    // Taken out alone, the entry stops at its bound instead of growing in memory.
    const auto pkg = Build({{"b", big}, {"B", std::string(kMiB / 2, 'y')}, {"small", "x"}});
    TMemoryStream entry;
    EXPECT_THROW(TFileCompression::ExtractPackageEntry(pkg, "b", entry), EPackageEntryTooLarge);
    EXPECT_LE(entry.Size(), kMiB);
    TMemoryStream small;
    // This lookup passes over 3.5 MiB of other entries, one of them larger than the entry bound,
    // so skipped entries count toward neither bound.
    EXPECT_TRUE(TFileCompression::ExtractPackageEntry(pkg, "small", small));
    EXPECT_EQ(small.DataString(), "x");
}

TEST_F(PackageTest, LateEntryThatFailsLeavesTheTargetDirectoryAsItWas)
{
    WriteWholeFile(Path("out/a"), "vorher a");
    fs::create_directory(Path("out/sub"));
    const auto damaged = [&] {
        auto s = ReadWholeFile(Build({{"a", "neu a"}, {"sub/b", "neu b"}, {"c", Binary(5000)}}));
        // The zlib stream ends with its checksum, so the data of c inflates completely and the
        // failure shows only at the very end, after a and sub/b.
        s[s.size() - 1] ^= 0x5a;  // the checksum of the last entry
        return s;
    }();
    // Each package starts with a good a, so an unpack that replaced files one by one would be
    // caught by the new content in out/a.
    struct Case {
        const char* what;
        std::string package;
    } cases[] = {
        {"missing sub-directory", ReadWholeFile(Build({{"a", "neu a"}, {"sub/b", "neu b"}, {"fehlt/c", "c"}}))},
        {"damaged checksum of the last entry", damaged},
        {"last entry where a directory stands", ReadWholeFile(Build({{"a", "neu a"}, {"sub", "c"}}))},
    };
    for (const auto& c : cases) {
        WriteWholeFile(Path("bad.zvz"), c.package);
        TStringList names;
        EXPECT_THROW(TFileCompression::ExtractPackage(Path("bad.zvz"), Path("out"), names), EStreamError) << c.what;
        EXPECT_EQ(ReadWholeFile(Path("out/a")), "vorher a") << c.what;
        EXPECT_EQ(Listing("out"), (std::vector<std::string>{"a", "sub"})) << c.what;
        EXPECT_TRUE(fs::is_empty(Path("out/sub"))) << c.what;
    }
}

// A private directory as an unpack of ours leaves it: `top` and every level below it down to
// `top`/`below` with mode 0700.
void MakePrivate(const std::string& top, const std::string& below)
{
    // New directories get a mode that depends on the umask, so each level is set to 0700
    // afterwards. For below "d/sub" the loop handles top/d and then top/d/sub. Existing
    // directories are kept, so a second call can deepen a tree.
    fs::create_directories(top + "/" + below);
    chmod(top.c_str(), 0700);
    std::string level = top;
    for (const auto& step : fs::path(below)) {
        level += "/" + step.string();
        chmod(level.c_str(), 0700);
    }
}

TEST_F(PackageTest, UnpackCutOffWhileMovingIntoPlaceIsFinishedAndOneNotYetCompleteIsRemoved)
{
    // What a run killed in the middle leaves: a private directory with every entry complete and
    // marked so, one file already moved; and one whose entries were still being written.
    MakePrivate(Path("out/.zvunpack-AAAAAA"), "d/sub");
    fs::create_directories(Path("out/sub"));
    WriteWholeFile(Path("out/.zvunpack-AAAAAA/ready"), "");
    WriteWholeFile(Path("out/.zvunpack-AAAAAA/d/sub/b"), "neu b");
    WriteWholeFile(Path("out/a"), "neu a");
    WriteWholeFile(Path("out/sub/b"), "alt b");
    // Without a ready mark the half-written a must not replace "neu a"; the whole directory just
    // goes.
    MakePrivate(Path("out/.zvunpack-BBBBBB"), "d");
    WriteWholeFile(Path("out/.zvunpack-BBBBBB/d/a"), "halb");
    TFileCompression::CompleteInterruptedUnpacks(Path("out"));
    EXPECT_EQ(ReadWholeFile(Path("out/a")), "neu a");
    EXPECT_EQ(ReadWholeFile(Path("out/sub/b")), "neu b");
    EXPECT_EQ(Listing("out"), (std::vector<std::string>{"a", "sub"}));
}

// Anyone who can create names in the program directory can leave a folder that looks like an
// interrupted unpack. Only one the update program made itself is finished; any other is removed
// without following a link into it, and nothing it holds or leads to reaches the directory.
TEST_F(PackageTest, LeftoverUnpackFolderThatIsNotOursIsRemovedWithoutFollowingItsLinks)
{
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool needsRoot;
    };
    // Lays out a leftover with the marks of a finished unpack: directories of mode 0700, the
    // running user as owner and a plain ready file. The cases that start from it then spoil one
    // property, so a refusal can be traced to that property.
    const auto complete = [&] {
        MakePrivate(Path("out/.zvunpack-AAAAAA"), "d");
        WriteWholeFile(Path("out/.zvunpack-AAAAAA/ready"), "");
    };
    const Case cases[] = {
        {"data folder a link to another folder",
         [&] {
             complete();
             fs::remove(Path("out/.zvunpack-AAAAAA/d"));
             fs::create_directory_symlink(Path("outside"), Path("out/.zvunpack-AAAAAA/d"));
         },
         false},
        {"the folder itself a link",
         [&] {
             // The target of the link is itself private and marked ready, so the difference shows
             // only when the link is examined and not what it leads to.
             MakePrivate(Path("planted"), "d");
             WriteWholeFile(Path("planted/ready"), "");
             chmod(Path("planted").c_str(), 0700);
             fs::create_directory_symlink(Path("outside"), Path("planted/d/sub"));
             fs::create_directory_symlink(Path("planted"), Path("out/.zvunpack-AAAAAA"));
         },
         false},
        {"a link to a file inside",
         [&] {
             complete();
             fs::create_symlink(Path("outside/secret"), Path("out/.zvunpack-AAAAAA/d/geheim"));
         },
         false},
        {"a link to a folder deeper inside",
         [&] {
             complete();
             // Adds sub to the folder that complete() made. The link inside it is found only if
             // the tree is examined below its first level.
             MakePrivate(Path("out/.zvunpack-AAAAAA"), "d/sub");
             fs::create_directory_symlink(Path("outside"), Path("out/.zvunpack-AAAAAA/d/sub/tief"));
         },
         false},
        {"open to others (0755)",
         [&] {
             complete();
             WriteWholeFile(Path("out/.zvunpack-AAAAAA/d/geheim"), "fremd");
             chmod(Path("out/.zvunpack-AAAAAA").c_str(), 0755);
         },
         false},
        {"the ready mark a link",
         [&] {
             complete();
             fs::remove(Path("out/.zvunpack-AAAAAA/ready"));
             // Followed, this link leads to a regular file and could pass for the mark, so the
             // link itself must be judged.
             fs::create_symlink(Path("outside/secret"), Path("out/.zvunpack-AAAAAA/ready"));
             WriteWholeFile(Path("out/.zvunpack-AAAAAA/d/geheim"), "fremd");
         },
         false},
        {"a file with a second name elsewhere",
         [&] {
             complete();
             // A hard link looks like any regular file; only its link count of 2 tells it apart.
             fs::create_hard_link(Path("outside/secret"), Path("out/.zvunpack-AAAAAA/d/geheim"));
         },
         false},
        {"another user's folder",
         [&] {
             complete();
             WriteWholeFile(Path("out/.zvunpack-AAAAAA/d/geheim"), "fremd");
             // A failed ASSERT_EQ in here returns only from the lambda, so the test would still go
             // on to its checks. The parts are handed over one by one because lchown does not
             // descend into a directory.
             for (const char* p : {"out/.zvunpack-AAAAAA", "out/.zvunpack-AAAAAA/d", "out/.zvunpack-AAAAAA/ready",
                                   "out/.zvunpack-AAAAAA/d/geheim"})
                 ASSERT_EQ(lchown(Path(p).c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        // Giving files to another user normally needs root, so this case is skipped for other
        // users.
        if (c.needsRoot && geteuid() != 0)
            continue;
        fs::remove_all(Path("out"));
        fs::remove_all(Path("outside"));
        fs::remove_all(Path("planted"));
        fs::create_directories(Path("out"));
        fs::create_directories(Path("outside"));
        WriteWholeFile(Path("outside/secret"), "geheim");
        WriteWholeFile(Path("outside/geheim"), "geheim");
        // The mode is compared again below, since a cleanup that changed modes through a link
        // would alter it.
        chmod(Path("outside/secret").c_str(), 0600);
        c.plant();
        std::vector<std::string> logged;
        TFileCompression::CompleteInterruptedUnpacks(Path("out"), [&](const std::string& l) { logged.push_back(l); });
        // An empty out shows two things: the leftover is gone, and no file was moved out of it
        // into the target.
        EXPECT_EQ(Listing("out"), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(Listing("outside"), (std::vector<std::string>{"geheim", "secret"})) << c.what;
        EXPECT_EQ(ReadWholeFile(Path("outside/secret")), "geheim") << c.what;
        EXPECT_EQ(ReadWholeFile(Path("outside/geheim")), "geheim") << c.what;
        struct stat st {};
        ASSERT_EQ(stat(Path("outside/secret").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
        // One leftover must yield one message, not one for each file in it. ASSERT stops here
        // otherwise, because the next check reads logged[0].
        ASSERT_EQ(logged.size(), 1u) << c.what;
        EXPECT_NE(logged[0].find("wird nicht übernommen"), std::string::npos) << c.what;
    }
}

} // namespace
