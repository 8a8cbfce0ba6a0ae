/*
 * Runs TFileFind over a small tree that SetUp builds in the scratch directory for each test, and
 * compares the names it collected. Found turns the finder's lines into sorted paths relative to
 * that directory, so the expectations can be plain lists. Results pile up in a finder from one
 * Find to the next, so each test makes its own.
 */
#include "Shared/UnitFileUtils.h"

#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class FileFind : public zv::test::ScratchDirTest {
protected:
    void SetUp() override
    {
        // top: a.txt .hidden.txt b.dat link.txt -> a.txt  sub.txt/ (directory)
        // sub.txt/c.txt  .hid.d/d.txt  nodot/e.txt  x.y/deep.z/f.txt
        Touch("a.txt");
        Touch(".hidden.txt");
        Touch("b.dat");
        fs::create_symlink(dir_ / "a.txt", dir_ / "link.txt");
        // sub.txt matches the pattern *.txt by its name yet is a directory, so it must be missing
        // from the results itself while its c.txt may appear.
        for (const char* d : {"sub.txt", ".hid.d", "nodot", "x.y/deep.z"})
            fs::create_directories(dir_ / d);
        Touch("sub.txt/c.txt");
        Touch(".hid.d/d.txt");
        Touch("nodot/e.txt");
        Touch("x.y/deep.z/f.txt");
    }
    void Touch(const std::string& name) { WriteFile(name, "x"); }

    // The found names relative to the test directory, sorted (the directory's order is its own).
    std::vector<std::string> Found(TFileFind& finder)
    {
        std::vector<std::string> names;
        const std::string base = dir_.string() + "/";
        for (const auto& f : finder.Files().Lines()) {
            // A fatal assertion cannot stand in a function that returns a value, so a wrong prefix
            // is reported here and the loop goes on.
            EXPECT_EQ(f.compare(0, base.size(), base), 0) << f;
            names.push_back(f.substr(base.size()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileFind, TakesFilesHiddenFilesAndLinksButNoDirectories)
{
    TFileFind finder;
    finder.Find(dir_.string(), "*.txt", false);
    EXPECT_EQ(Found(finder), (std::vector<std::string>{".hidden.txt", "a.txt", "link.txt"}));
}

TEST_F(FileFind, RecursionEntersOnlyDottedNonHiddenDirectories)
{
    TFileFind finder;
    // The trailing slash must not be doubled: Found would then return "/a.txt" instead of "a.txt".
    finder.Find(dir_.string() + "/", "*.txt", true);
    EXPECT_EQ(Found(finder),
              (std::vector<std::string>{".hidden.txt", "a.txt", "link.txt", "sub.txt/c.txt", "x.y/deep.z/f.txt"}));
}

TEST_F(FileFind, RepeatedSearchesAccumulateAndMissingDirectoriesAddNothing)
{
    TFileFind finder;
    finder.Find(dir_.string(), "a*", false);
    finder.Find(dir_.string(), "a*", false);
    finder.Find((dir_ / "missing").string(), "*", true);
    EXPECT_EQ(Found(finder), (std::vector<std::string>{"a.txt", "a.txt"}));
}

} // namespace
