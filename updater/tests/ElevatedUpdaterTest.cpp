// The update program as the main program starts it with root rights: through pkexec, which clears
// the environment, on an X server that lets in only clients with the user's cookie.
#include "Patch/tests/ElevatedStartSupport.h"
#include "UpdaterTestSupport.h"

#include "Shared/UnitLinuxUtils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zv::test;

namespace {

class ElevatedUpdater : public ProgramDirTest {};

TEST_F(ElevatedUpdater, ReachesTheUsersDisplayFromItsCommandLineAndRestartsTheMainProgram)
{
    fs::copy_file(std::string(ZV_BIN_DIR) + "/ZandrovikUpdater", App("ZandrovikUpdater"));
    WriteWholeFile(App("Zandrovik"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv.tmp\"\n"
                                     "mv \"$(dirname \"$0\")/argv.tmp\" \"$(dirname \"$0\")/argv.txt\"\n");
    chmod(App("Zandrovik").c_str(), 0755);
    CookieXServer x(Path(""));
    // The server turns away a client without the cookie and lets in one with the user's file.
    ASSERT_FALSE(x.LetsIn(""));
    ASSERT_TRUE(x.LetsIn(x.AuthFile()));

    fs::create_directory(Path("bin"));
    fs::create_directory(Path("home"));
    WriteStandInPkexec(Path("bin/"), 0, Path("home/"), SanitizerOptions());
    EXPECT_EQ(RunProgram({Path("bin/pkexec"), App("ZandrovikUpdater"), "-display", x.Display(), "-xauth", x.AuthFile()}),
              0);
    EXPECT_EQ(WaitForFile(App("argv.txt")), "\n");
}

TEST_F(ElevatedUpdater, PutsTheUsersFileIntoTheUsersHomeAsTheUsersAndComesBackAsTheUser)
{
    // Started with root rights through pkexec for the user nobody: $(USERDIR) is nobody's home as the
    // user's instance passed it on (and pkexec confirms), not root's; the file taken out of a pack
    // there belongs to nobody; the main program comes back as nobody.
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the account nobody";
    const std::string uid = std::to_string(nobody->pw_uid);
    chmod(Path("").c_str(), 0755);
    fs::copy_file(std::string(ZV_BIN_DIR) + "/ZandrovikUpdater", App("ZandrovikUpdater"));
    fs::create_directories(Path("out"));
    chmod(Path("out").c_str(), 0777);
    WriteWholeFile(App("Zandrovik"), "#!/bin/sh\n{ id -u; printf '%s\\n' \"$@\"; } > " + Path("out/argv.tmp") +
                                         "\nmv " + Path("out/argv.tmp") + " " + Path("out/argv.txt") + "\n");
    chmod(App("Zandrovik").c_str(), 0755);
    const std::string home = Path("home");
    fs::create_directories(home + "/.zandrovik");
    for (const std::string& dir : {home, home + "/.zandrovik"})
        ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    Pack("pack.zvz", {{"notes.txt", "Hinweise"}});
    WriteWholeFile(App("currenttasks.xml"),
                   "<UPDATE><TASKS><TASK TASKACTION=\"RENAME\"><FILENAME>notes.txt</FILENAME>"
                   "<FILEPATH>/$(USERDIR)/.zandrovik</FILEPATH><VERSION_DESTINATION>1.0</VERSION_DESTINATION>"
                   "<PACKFILENAME>pack.zvz</PACKFILENAME></TASK></TASKS></UPDATE>");

    fs::create_directory(Path("bin"));
    fs::create_directory(Path("roothome"));
    std::vector<std::string> keep = SanitizerOptions();
    keep.push_back("QT_QPA_PLATFORM=offscreen");
    WriteStandInPkexec(Path("bin/"), 0, Path("roothome/"), keep, nobody->pw_uid);
    // Waited for by its file: a run that fails keeps its window open with the message.
    PeerProcess updater({Path("bin/pkexec"), App("ZandrovikUpdater"), "-user", "nobody", "-userid", uid, "-userhome",
                         home},
                        false);
    const std::string file = home + "/.zandrovik/notes.txt";
    EXPECT_EQ(WaitForFile(file), "Hinweise") << ReadWholeFile(App("patch.log"));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_FALSE(fs::exists(Path("roothome/.zandrovik/notes.txt")));
    // The way back runs a program as nobody, which a machine whose root directory only root may
    // enter does not allow.
    if (RunProgram({"setpriv", "--reuid=nobody", "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                    "/bin/true"}) == 0)
        EXPECT_EQ(WaitForFile(Path("out/argv.txt")), uid + "\n-display\n\n-xauth\n" + GetXAuthorityFile() + "\n");
}

} // namespace
