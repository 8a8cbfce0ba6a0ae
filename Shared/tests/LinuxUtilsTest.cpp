/*
 * Tests helpers that ask the system about users, environment variables, programs on the search
 * path and command output. Expected values come from the same system where possible, such as the
 * user database, and otherwise from files laid out in a scratch directory. Environment and working
 * directory belong to the whole process, so each test that changes them has to put them back:
 * EnvGuard does it for variables, the search path test by hand for the directory.
 */
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitUtils.h"

#include "Shared/StringList.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
public:
    // A null value removes the variable, which is not the same as setting it to an empty text.
    void Set(const char* name, const char* value)
    {
        // Only the first Set of a name saves the old value. A later one, as in the XAUTHORITY
        // loop, would save the test's own value and restore that.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // Copied into a string because setenv may invalidate the pointer from getenv. nullopt
            // records that the variable did not exist.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Runs as well when an ASSERT leaves the test early.
    ~EnvGuard()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// The temporary stream is closed at the end of its statement, then the mode is set outright,
// whatever the umask made of it. The default has no execute bit, which the file access test relies
// on.
void Touch(const fs::path& p, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    std::ofstream(p) << "x";
    fs::permissions(p, perms);
}

TEST(GetAppDir, IsTheDirectoryOfTheRunningExecutable)
{
    // The result ends in a slash, so a file name can be appended directly.
    EXPECT_EQ(GetAppDir(), fs::canonical(ZV_BIN_DIR).string() + "/");
}

TEST(RunCommand, ExecReplacesTheShellUnlessTheCommandAlreadyStartsWithIt)
{
    struct Case {
        std::string command;
        bool useExec;
        std::string output;
    };
    // With "exec " in front the shell becomes the first command, so a second one never runs.
    const std::vector<Case> cases = {
        {"echo a; echo b", false, "a\nb\n"},
        {"echo a; echo b", true, "a\n"},
        {"exec echo a; echo b", true, "a\n"},
        // Only the exact lower-case word counts; "EXEC" gets "exec " in front and fails to run.
        {"EXEC echo a 2>/dev/null; echo b", true, ""},
        {"true", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // RunCommand has to replace old text, not append to it; the case "true", which prints
        // nothing, shows that best.
        std::string out = "stale";
        RunCommand(c.command, c.useExec, out);
        EXPECT_EQ(out, c.output);
    }
}

TEST(RunCommand, LongAndMultiLineOutputComesBackWhole)
{
    std::string out;
    // 3000 characters in one line without a break: output read in pieces must be joined again
    // without cuts or extra line ends.
    RunCommand("head -c 3000 /dev/zero | tr '\\0' x; echo; echo second; echo third", false, out);
    EXPECT_EQ(out, std::string(3000, 'x') + "\nsecond\nthird\n");
}

TEST(UserInfo, NamesAndHomesComeFromTheUserDatabase)
{
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(GetCurrentUserName(), me->pw_name);
    std::string home = me->pw_dir;
    // Home directories are reported with exactly one slash at the end; an entry that already has
    // one, such as "/", stays as it is.
    if (home.back() != '/')
        home += '/';
    EXPECT_EQ(GetHomeDir(), home);
    EXPECT_EQ(GetHomeDirOf(me->pw_name), home);
}

TEST(UserInfo, UnknownOrEmptyUserHasNoHome)
{
    // An empty text, not "/", tells the caller that there is no such user.
    EXPECT_EQ(GetHomeDirOf("no-such-login-zv"), "");
    EXPECT_EQ(GetHomeDirOf(""), "");
}

TEST(DisplayVariables, OnlyTheExactVariableIsRead)
{
    EnvGuard env;
    // The blanks around the value must be trimmed. WAYLAND_DISPLAY and MY_XAUTHORITY end in the
    // names looked for, so a search by part of a name would pick the wrong line.
    env.Set("DISPLAY", " :7 ");
    env.Set("WAYLAND_DISPLAY", "wayland-0");
    env.Set("XAUTHORITY", "/tmp/xauth-zv");
    env.Set("MY_XAUTHORITY", "/elsewhere");
    EXPECT_EQ(GetDisplayVar(), ":7");
    EXPECT_EQ(GetXAuthorityFile(), "/tmp/xauth-zv");
}

TEST(DisplayVariables, MissingOrEmptyXAuthorityMeansTheFileInTheHome)
{
    EnvGuard env;
    // The cast gives all three elements one type; a bare nullptr beside string literals would not
    // compile here. Unset, empty and blank have to act alike.
    for (const char* value : {static_cast<const char*>(nullptr), "", "  "}) {
        env.Set("XAUTHORITY", value);
        EXPECT_EQ(GetXAuthorityFile(), GetHomeDir() + ".Xauthority");
    }
    env.Set("DISPLAY", nullptr);
    EXPECT_EQ(GetDisplayVar(), "");
}

TEST(SearchPath, FindsAFileInAnyDirectoryButNotADirectoryOrTheWorkingDirectory)
{
    zv::test::ScratchDir dir;
    fs::create_directories(dir.Dir() / "first");
    fs::create_directories(dir.Dir() / "second");
    Touch(dir.Dir() / "second" / "gksu");
    fs::create_directories(dir.Dir() / "first" / "kdesu");
    // Only the second entry ends in a slash; both spellings must work.
    const std::string path = (dir.Dir() / "first").string() + ":" + (dir.Dir() / "second").string() + "/";
    EXPECT_TRUE(zv::IsOnSearchPath("gksu", path));
    EXPECT_FALSE(zv::IsOnSearchPath("kdesu", path));
    EXPECT_FALSE(zv::IsOnSearchPath("gksudo", path));
    EXPECT_FALSE(zv::IsOnSearchPath("gksu", ""));

    const fs::path old = fs::current_path();
    fs::current_path(dir.Dir() / "second");
    // Shells take an empty entry in the search path for the working directory. Here it must find
    // nothing, although gksu lies right there.
    EXPECT_FALSE(zv::IsOnSearchPath("gksu", "::" + (dir.Dir() / "first").string()));
    // Reached even after a failed check, since EXPECT carries on. The scratch directory should not
    // stay the working directory when it is removed.
    fs::current_path(old);

    EnvGuard env;
    env.Set("PATH", path.c_str());
    EXPECT_TRUE(IsOnPath("gksu"));
    // Without PATH there is no fallback to default directories.
    env.Set("PATH", nullptr);
    EXPECT_FALSE(IsOnPath("gksu"));
}

TEST(SuFrontEnds, OnlyCandidatesFoundOnThePathAreAppendedInCandidateOrder)
{
    zv::test::ScratchDir dir;
    fs::create_directories(dir.Dir() / "bin1");
    fs::create_directories(dir.Dir() / "bin2");
    Touch(dir.Dir() / "bin2" / "gksu");
    Touch(dir.Dir() / "bin2" / "kdesu");
    Touch(dir.Dir() / "bin1" / "gksudo");
    Touch(dir.Dir() / "bin1" / "mysu");
    // bin1 comes first on the path, yet its gksudo ends up last in the result: the candidate order
    // decides, not the directory order. mysu is found only once su.txt names it.
    const std::string path = (dir.Dir() / "bin1").string() + ":" + (dir.Dir() / "bin2").string();
    const std::string suFile = (dir.Dir() / "su.txt").string();

    TStringList list;
    list.Add("kept");
    zv::FindSuFrontEnds(list, suFile, path);  // no su.txt: the built-in list
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"kept", "kdesu", "gksu", "gksudo"}));

    // A su.txt makes its lines the only candidates, in its order.
    std::ofstream(suFile) << "mysu\r\nmissing\ngksu\nkdesu\n";
    list.Clear();
    // The carriage return after mysu must be stripped or the file would not be found. "missing"
    // drops out because no directory has it.
    zv::FindSuFrontEnds(list, suFile, path);
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"mysu", "gksu", "kdesu"}));

    list.Clear();
    zv::FindSuFrontEnds(list, suFile, "");
    EXPECT_EQ(list.Count(), 0);

    EnvGuard env;
    env.Set("PATH", (dir.Dir() / "bin2").string().c_str());
    EXPECT_EQ(GetSuFrontEnd(), "kdesu");  // no su.txt beside the test program: the first built-in one
    env.Set("PATH", "/nonexistent-zv");
    EXPECT_EQ(GetSuFrontEnd(), "");
}

TEST(CheckFileAccess, TestsTheRequestedModesForTheEffectiveUser)
{
    zv::test::ScratchDir dir;
    const fs::path file = dir.Dir() / "plain";
    Touch(file);
    const std::string name = file.string();
    // With no mode requested only existence is tested, so the same call fails for the missing file
    // below.
    EXPECT_TRUE(CheckFileAccess(name, false, false, false));
    EXPECT_TRUE(CheckFileAccess(name, true, false, false));
    EXPECT_TRUE(CheckFileAccess(name, true, true, false));
    // Not even root may execute a file without any execute bit.
    EXPECT_FALSE(CheckFileAccess(name, false, false, true));
    EXPECT_FALSE(CheckFileAccess((dir.Dir() / "missing").string(), false, false, false));
    EXPECT_FALSE(CheckFileAccess((dir.Dir() / "missing").string(), true, false, false));
}

} // namespace
