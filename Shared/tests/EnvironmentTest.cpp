/*
 * Checks which file names TEnvironmentParameter builds from a program and a home directory, and
 * how the shared Environment() object finds the home: from the user named on the command line,
 * else from the current user, with the HOME variable standing in for an unknown login. The shared
 * object is created on first use and then kept, so a test sets its arguments before the first
 * call, and the fixture frees the object and drops the arguments afterwards.
 */
#include "Shared/UnitEnvironment.h"

#include "Shared/UnitCmdLineOptions.h"
#include "Shared/UnitLinuxUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

class EnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        zv::ResetCmdLineArgs();
        FreeEnvironment();
    }
};

// A login of the user database other than the one running the tests.
std::string OtherUser()
{
    // The user running the tests is skipped, because a home that is also the process's own could
    // not show that the option was obeyed. An empty result means that no candidate fitted.
    for (const char* name : {"daemon", "root", "nobody", "bin"}) {
        passwd* p = getpwnam(name);
        if (p && p->pw_uid != getuid())
            return name;
    }
    return {};
}

TEST_F(EnvironmentTest, FileNamesAreBuiltFromTheProgramAndDataDirectories)
{
    TEnvironmentParameter env("/opt/zv/", "/home/anna/");
    EXPECT_EQ(env.Browser, "konqueror");
    const std::string data = "/home/anna/.zandrovik/";
    EXPECT_EQ(env.GetAppDir(), "/opt/zv/");
    EXPECT_EQ(env.GetDataDir(), data);
    EXPECT_EQ(env.GetPreferencesFileName(), data + "Preferences.ini");
    EXPECT_EQ(env.GetRemindListFileName(), data + "Remindlist.xml");
    EXPECT_EQ(env.GetProxyDatFileName(), data + "proxy.dat");
    EXPECT_EQ(env.GetSearchExcludeExprFileName(), data + "SearchExcludeExpr.txt");
    EXPECT_EQ(env.GetSearchExprFileName(), data + "Searchexpr.txt");
    EXPECT_EQ(env.GetSearchRegExpressionsFileName(), "/opt/zv/SearchRegExpressions2.dat");
    EXPECT_EQ(env.GetZandrovikDatFileName(), "/opt/zv/Zandrovik.dat");
    EXPECT_EQ(env.GetTimesFileName(), "/opt/zv/times.txt");
    const TPicturePaths& pics = env.GetPicturePaths();
    EXPECT_EQ(pics.GetNoPictureFileName(), "/opt/zv/bilder/kein_bild.bmp");
    EXPECT_EQ(pics.GetCancelPictureFileName(), "/opt/zv/bilder/abbrechen.bmp");
    EXPECT_EQ(pics.GetSearchPictureFileName(), "/opt/zv/bilder/suchen.bmp");
    EXPECT_EQ(pics.GetIconFileName(), "/opt/zv/bilder/icon.ico");
    EXPECT_EQ(pics.GetPreviewSearchFileName(), data + "previewSearch.jpg");
}

TEST_F(EnvironmentTest, DirectoriesGetExactlyOneTrailingSlash)
{
    TEnvironmentParameter withSlash("/opt/zv/", "/home/anna/");
    TEnvironmentParameter without("/opt/zv", "/home/anna");
    EXPECT_EQ(without.AppDir, "/opt/zv/");
    EXPECT_EQ(without.HomeDir, "/home/anna/");
    EXPECT_EQ(withSlash.GetDataDir(), without.GetDataDir());
}

TEST_F(EnvironmentTest, DataDirectoryFollowsHomeButPicturePathsKeepTheirDirectories)
{
    TEnvironmentParameter env("/opt/zv/", "/home/anna/");
    env.HomeDir = "/home/bert/";
    EXPECT_EQ(env.GetDataDir(), "/home/bert/.zandrovik/");
    EXPECT_EQ(env.GetPicturePaths().GetPreviewSearchFileName(), "/home/anna/.zandrovik/previewSearch.jpg");
}

TEST_F(EnvironmentTest, OptionUserSelectsThatUsersHomeWhoeverRunsTheProcess)
{
    const std::string other = OtherUser();
    ASSERT_FALSE(other.empty());
    std::string home = getpwnam(other.c_str())->pw_dir;
    // HomeDir ends in a slash but the user database need not, so the expected value is brought
    // into the same form.
    if (home.back() != '/')
        home += '/';
    zv::SetCmdLineArgs({"Zandrovik", "/USER", other});
    EXPECT_EQ(Environment().GetDataDir(), home + ".zandrovik/");
}

TEST_F(EnvironmentTest, WithoutOptionTheCurrentUsersHomeIsUsed)
{
    zv::SetCmdLineArgs({"Zandrovik"});
    std::string home = getpwuid(getuid())->pw_dir;
    if (home.back() != '/')
        home += '/';
    EXPECT_EQ(Environment().HomeDir, home);
}

TEST_F(EnvironmentTest, UnknownUserFallsBackToTheProcessHome)
{
    const char* savedHome = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards savedHome
    // serves only to tell whether HOME was set at all, so that it is either restored or removed.
    const std::string saved = savedHome ? savedHome : "";
    setenv("HOME", "/tmp/zv-home-fallback", 1);
    zv::SetCmdLineArgs({"Zandrovik", "-user", "no-such-login-zv"});
    EXPECT_EQ(Environment().GetDataDir(), "/tmp/zv-home-fallback/.zandrovik/");
    if (savedHome)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(EnvironmentTest, AccessorCreatesOnceUntilFreed)
{
    zv::SetCmdLineArgs({"Zandrovik"});
    TEnvironmentParameter* first = &Environment();
    EXPECT_EQ(&Environment(), first);
    first->HomeDir = "/changed/";
    FreeEnvironment();
    // Comparing addresses would prove nothing, since a new object may be given the old one's
    // memory; the lost change does.
    EXPECT_NE(Environment().HomeDir, "/changed/");
}

} // namespace
