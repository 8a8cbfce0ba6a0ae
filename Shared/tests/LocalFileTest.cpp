/*
 * Runs the reader for local files and the renaming of a bad file against real files in a scratch
 * directory. The read tests build one kind of name at a time and compare the result code and the
 * size of the data handed back. The set-aside tests rename a file to the first free name in the
 * row .defekt, .defekt1, .defekt2 and so on, and check both the returned name and what is left on
 * disk. The hooks that steer the renaming are shared by the whole process, so the fixture resets
 * them after each test.
 */
#include "Shared/UnitFileUtils.h"

#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zv::TLocalFileRead;

namespace {

class LocalFileTest : public zv::test::ScratchDirTest {
protected:
    // A hook set by a test holds references to that test's local variables, so it must be gone
    // before the next test sets a file aside.
    void TearDown() override { zv::SetSetFileAsideTestHooks({}); }
};

TEST_F(LocalFileTest, ReadsOnlyARegularFileWithinTheLimit)
{
    // Being constexpr, the limit can be used in the lambdas below without a capture, which lets
    // them stay plain functions of the scratch directory.
    constexpr std::size_t limit = 1000;
    struct Case {
        const char* what;
        std::function<std::string(const zv::test::ScratchDir&)> make;  // gives the name to read
        TLocalFileRead result;
        std::size_t size;  // of the data read
    };
    // The cases mark the borders between the results. A path below a regular file counts as
    // missing, while a link that points to itself exists but cannot be followed and so is
    // unreadable. A link is judged by its target, so /dev/zero is refused for its kind and not for
    // its endless length. The FIFO has no writer, so an open that waits for one would hang the
    // test here.
    const std::vector<Case> cases = {
        {"empty", [](const zv::test::ScratchDir& t) { return t.WriteFile("a", ""); }, TLocalFileRead::Read, 0},
        {"exactly the limit", [](const zv::test::ScratchDir& t) { return t.WriteFile("a", std::string(limit, 'x')); },
         TLocalFileRead::Read, limit},
        {"one byte beyond", [](const zv::test::ScratchDir& t) { return t.WriteFile("a", std::string(limit + 1, 'x')); },
         TLocalFileRead::TooLarge, 0},
        {"link to a file", [](const zv::test::ScratchDir& t) {
             t.WriteFile("target", "abc");
             fs::create_symlink(t.Path("target"), t.Path("a"));
             return t.Path("a");
         }, TLocalFileRead::Read, 3},
        {"missing", [](const zv::test::ScratchDir& t) { return t.Path("a"); }, TLocalFileRead::Missing, 0},
        {"below a file", [](const zv::test::ScratchDir& t) { return t.WriteFile("a", "x") + "/b"; }, TLocalFileRead::Missing, 0},
        {"directory", [](const zv::test::ScratchDir& t) { fs::create_directory(t.Path("a")); return t.Path("a"); },
         TLocalFileRead::NotAFile, 0},
        {"FIFO without writer", [](const zv::test::ScratchDir& t) { EXPECT_EQ(mkfifo(t.Path("a").c_str(), 0600), 0); return t.Path("a"); },
         TLocalFileRead::NotAFile, 0},
        {"link to /dev/zero", [](const zv::test::ScratchDir& t) { fs::create_symlink("/dev/zero", t.Path("a")); return t.Path("a"); },
         TLocalFileRead::NotAFile, 0},
        {"link loop", [](const zv::test::ScratchDir& t) { fs::create_symlink(t.Path("a"), t.Path("a")); return t.Path("a"); },
         TLocalFileRead::Unreadable, 0},
        // A regular file that fstat calls empty and that delivers more than the limit: the same as
        // one that grew while it was read.
        {"grows past the limit while read", [](const zv::test::ScratchDir&) { return std::string("/proc/self/maps"); },
         TLocalFileRead::TooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nearly every case uses the name "a" again. Without the clearing, "missing" would find
        // the link made by the case before it, and creating a link over an existing name would
        // throw.
        for (const auto& name : Listing())
            fs::remove_all(Path(name));
        const std::string file = c.make(scratch_);
        // Starts filled, so the expected size 0 of the failing cases shows that old content is
        // dropped and not left for the caller.
        std::string data = "old";
        EXPECT_EQ(zv::ReadLocalFile(file, limit, data), c.result);
        EXPECT_EQ(data.size(), c.size);
    }
}

TEST_F(LocalFileTest, AFileThatCannotBeOpenedIsUnreadable)
{
    // The permission bits do not stop root, so the read would succeed and the expectation below
    // would not hold.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    const std::string file = WriteFile("a", "x");
    fs::permissions(file, fs::perms::none);
    std::string data;
    EXPECT_EQ(zv::ReadLocalFile(file, 10, data), TLocalFileRead::Unreadable);
}

TEST_F(LocalFileTest, SetAsideTakesTheFirstFreeName)
{
    const std::string file = WriteFile("x.ini", "first");
    EXPECT_EQ(zv::SetFileAside(file), file + ".defekt");
    EXPECT_FALSE(fs::exists(file));
    // The first rename freed the original name, so a second bad file can take it.
    WriteFile("x.ini", "second");
    // A dangling link holds its name as much as a file does.
    fs::create_symlink(Path("nowhere"), file + ".defekt1");
    // The plain suffix is taken by the first file and number 1 by the link, so number 2 is the
    // first free one.
    EXPECT_EQ(zv::SetFileAside(file), file + ".defekt2");
    EXPECT_EQ(ReadFile("x.ini.defekt"), "first");
    EXPECT_EQ(ReadFile("x.ini.defekt2"), "second");
    // A directory is set aside as well.
    fs::create_directory(file);
    EXPECT_EQ(zv::SetFileAside(file), file + ".defekt3");
    EXPECT_TRUE(fs::is_directory(file + ".defekt3"));
}

TEST_F(LocalFileTest, SetAsideWithEveryNameTakenReplacesNothing)
{
    const std::string file = WriteFile("x.ini", "bad");
    // Takes every name the search may try: n = 0 gives the bare suffix, n = 1 to 99 give .defekt1
    // to .defekt99, a hundred names in all.
    for (int n = 0; n < 100; ++n)
        WriteFile("x.ini.defekt" + (n == 0 ? std::string() : std::to_string(n)), "kept " + std::to_string(n));
    // Cleared first, so that the value checked below must come from the call itself.
    errno = 0;
    EXPECT_EQ(zv::SetFileAside(file), "");
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile("x.ini"), "bad");
    EXPECT_EQ(ReadFile("x.ini.defekt"), "kept 0");
    EXPECT_EQ(ReadFile("x.ini.defekt99"), "kept 99");
    // The hundred kept files plus x.ini: nothing was added and nothing was lost.
    EXPECT_EQ(Listing().size(), 101u);
}

TEST_F(LocalFileTest, SetAsideOfAMissingFileFails)
{
    errno = 0;
    EXPECT_EQ(zv::SetFileAside(Path("x.ini")), "");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(Listing().empty());
}

// Another process makes the free name just after it was found free: that file stays, and the one
// set aside takes the next name. Both with RENAME_NOREPLACE and with link and unlink.
TEST_F(LocalFileTest, SetAsideNeverReplacesANameThatAppearsMeanwhile)
{
    for (const bool withoutRenameNoReplace : {false, true}) {
        SCOPED_TRACE(withoutRenameNoReplace ? "link and unlink" : "RENAME_NOREPLACE");
        // The second round expects the same names as the first, so the first round's .defekt files
        // must go.
        for (const auto& name : Listing())
            fs::remove_all(Path(name));
        const std::string file = WriteFile("x.ini", "bad");
        std::vector<std::string> tried;
        // The hook gets each candidate once it was found free and before it is taken. It creates
        // the file on the first call only, so .defekt is lost to the other side and .defekt1 is
        // still to be had.
        zv::SetSetFileAsideTestHooks({[&](const std::string& candidate) {
                                          tried.push_back(candidate);
                                          if (tried.size() == 1)
                                              zv::test::WriteWholeFile(candidate, "theirs");
                                      },
                                      withoutRenameNoReplace});
        EXPECT_EQ(zv::SetFileAside(file), file + ".defekt1");
        // Exactly two tries: the lost name is not tried again, and the search stops at the first
        // success.
        EXPECT_EQ(tried, (std::vector<std::string>{file + ".defekt", file + ".defekt1"}));
        EXPECT_EQ(ReadFile("x.ini.defekt"), "theirs");
        EXPECT_EQ(ReadFile("x.ini.defekt1"), "bad");
        EXPECT_FALSE(fs::exists(file));
    }
}

} // namespace
