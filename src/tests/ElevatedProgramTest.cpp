// The main program as it restarts itself with root rights: through pkexec, which clears the
// environment, on an X server that lets in only clients with the user's cookie.
#include "Patch/tests/ElevatedStartSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace zv::test;

TEST(ElevatedProgram, ReachesTheUsersDisplayFromItsCommandLine)
{
    ScratchDir dir;
    CookieXServer x(dir.Path());
    // The server turns away a client without the cookie and lets in one with the user's file.
    ASSERT_FALSE(x.LetsIn(""));
    ASSERT_TRUE(x.LetsIn(x.AuthFile()));

    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "home");
    std::vector<std::string> keep = SanitizerOptions();
    keep.push_back("ZV_START_TRACE=1");
    WriteStandInPkexec(dir / "bin/", 0, dir / "home/", keep);
    // A user name no account has: the data directory falls back to HOME, in the scratch directory.
    PeerProcess program({dir / "bin/pkexec", std::string(ZV_BIN_DIR) + "/Zandrovik", "-display", x.Display(), "-xauth",
                         x.AuthFile(), "-user", "zv-no-such-user"},
                        false);
    std::string output;
    bool connected = false;
    for (std::string line; !connected && !(line = program.NextLine()).empty();) {
        output += line + "\n";
        connected = line.find("toolkit and display connected") != std::string::npos;
    }
    EXPECT_TRUE(connected) << output;
    // Only the way in is asked about here; the program is ended without its shutdown, wherever
    // its start has got to.
    kill(program.Pid(), SIGKILL);
    program.Stop();
}
