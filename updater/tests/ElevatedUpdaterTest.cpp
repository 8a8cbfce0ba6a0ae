// The update program as the main program starts it with root rights: through pkexec, which clears
// the environment, on an X server that lets in only clients with the user's cookie.
#include "Patch/tests/ElevatedStartSupport.h"
#include "UpdaterTestSupport.h"

#include <sys/stat.h>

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

} // namespace
