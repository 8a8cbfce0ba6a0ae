/*
 * Table-driven tests of how an update's target path is put together, which targets may be written
 * and how versions are ordered. ExpandUpdatePath joins directory and name, IsSafeUpdateTarget
 * judges a path that is already expanded, and IsPlainFileName judges a bare name. Table rows do
 * not depend on each other, and a failing row prints its input.
 */
#include "Patch/UnitAutoUpdatePaths.h"

#include <gtest/gtest.h>

TEST(ExpandUpdatePath, FollowsTheProgramAndHomeDirectoryRules)
{
    const std::string app = "/opt/zv/";
    const std::string home = "/home/anna";
    // Only a leading slash makes a directory absolute: $(USERDIR)/.x without one lands below the
    // program directory, as /opt/zv/home/anna/.x.
    const struct {
        const char* name;
        const char* path;
        const char* expected;
    } cases[] = {
        {"a.txt", "", "/opt/zv/a.txt"},
        {"a.txt", "sub", "/opt/zv/sub/a.txt"},
        {" a.txt ", " sub/ ", "/opt/zv/sub/a.txt"},
        {"a.txt", "/$(USERDIR)/.x", "/home/anna/.x/a.txt"},
        {"a.txt", "$(USERDIR)/.x", "/opt/zv/home/anna/.x/a.txt"},
        {"a.txt", "$(APPDIR)/lib", "/opt/zv/opt/zv/lib/a.txt"},
        {"a.txt", "/$(APPDIR)/lib", "/opt/zv/lib/a.txt"},
        {"a.txt", "/usr/share", "/usr/share/a.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zv::ExpandUpdatePath(app, home, c.name, c.path), c.expected) << c.name << " in " << c.path;
}

TEST(ExpandUpdatePath, TargetsOutsideTheProgramAndHomeDirectoriesAreUnsafe)
{
    const std::string app = "/opt/zv/";
    const std::string home = "/home/anna/";
    // A directory matches only up to its slash, so /opt/zvother/a is refused. Dot segments and a
    // missing file name are refused even below the program directory.
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"/opt/zv/a.txt", true},
        {"/opt/zv/sub/a.txt", true},
        {"/home/anna/.x/a.txt", true},
        {"/opt/zv/../../etc/passwd", false},
        {"/opt/zv/sub/./a", false},
        {"/opt/zvother/a", false},
        {"/usr/share/a.txt", false},
        {"/opt/zv/", false},
        {"/opt/zv/sub/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zv::IsSafeUpdateTarget(c.path, app, home), c.safe) << c.path;
    // Without a home directory nothing more is allowed; an empty prefix would match /etc/a.
    EXPECT_FALSE(zv::IsSafeUpdateTarget("/etc/a", app, ""));
    EXPECT_TRUE(zv::IsPlainFileName("zv-1.0-1.1.zvp"));
    for (const char* bad : {"", "..", "../x.zvp", "sub/x.zvp", " "})
        EXPECT_FALSE(zv::IsPlainFileName(bad)) << bad;
}

TEST(CompareVersions, ComparesFourNumericParts)
{
    // Missing and non-numeric parts count as 0, and a fifth part is ignored. The last row spans
    // the 32-bit range, where comparing by subtraction would overflow.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.2", "1.2.0.0", 0},
        {"1.10", "1.9", 1},
        {"1.2.3.4.9", "1.2.3.4", 0},
        {"", "0.0.0.0", 0},
        {"1.x", "1.0", 0},
        {"2", "10", -1},
        {"1.0.0.1", "1.0.0.0", 1},
        {"-2147483648", "2147483647", -1},
    };
    for (const auto& c : cases) {
        const int r = CompareVersions(c.a, c.b);
        // Only the sign is promised, so the result is reduced to -1, 0 or 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}
