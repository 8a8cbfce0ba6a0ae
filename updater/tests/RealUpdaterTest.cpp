// The real update program in a program directory of its own: killed at every point of a patch,
// given a package with entries named like installed files, bad tasks, a program to run once that
// never ends, and SIGTERM in the middle of its work.
#include "Patch/tests/PatchTestUtil.h"
#include "UpdaterTestSupport.h"

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

using namespace zv::test;

namespace {

// A stand-in main program of about 1.5 MB (more than one write of the patch's output): a script
// writing its mark to argv.txt, followed by comment lines that differ between the versions.
std::string Program(const std::string& mark, unsigned seed)
{
    std::string s = "#!/bin/sh\nd=\"$(dirname \"$0\")\"\necho " + mark + " > \"$d/argv.tmp\"\nmv \"$d/argv.tmp\" \"$d/argv.txt\"\n"
                    "exit 0\n";
    unsigned x = 12345;
    for (int line = 0; line < 30000; ++line) {
        s += "# ";
        for (int i = 0; i < 48; ++i) {
            x = x * 1103515245u + 12345u;
            // Every 97th line differs between the versions, the rest is shared.
            s += static_cast<char>('a' + ((x >> 16) + (line % 97 == 0 ? seed : 0)) % 26);
        }
        s += '\n';
    }
    return s;
}

// The fake main program of the tests that do not patch it: writes its arguments to argv.txt.
std::string FakeProgram()
{
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv.tmp\"\n"
           "mv \"$(dirname \"$0\")/argv.tmp\" \"$(dirname \"$0\")/argv.txt\"\n";
}

class RealUpdaterTest : public ProgramDirTest {
protected:
    void SetUp() override
    {
        ProgramDirTest::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        fs::copy_file(std::string(ZV_BIN_DIR) + "/ZandrovikUpdater", App("ZandrovikUpdater"));
        WriteWholeFile(App("Zandrovik"), FakeProgram());
        chmod(App("Zandrovik").c_str(), 0755);
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        ProgramDirTest::TearDown();
    }
    void WriteTasks(const std::string& tasks)
    {
        WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS>" + tasks + "</TASKS></UPDATE>");
    }
    // Starts the update program in the background with extra arguments.
    void Start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {App("ZandrovikUpdater")};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    }
    // Waits until patch.log holds `text`.
    std::string WaitForLog(const std::string& text)
    {
        std::string log;
        for (int i = 0; i < 400 && (log = ReadWholeFile(App("patch.log"))).find(text) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return log;
    }
    // Sends SIGTERM and gives the exit code (-1 when the program did not exit normally).
    int Terminate()
    {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = 0;
};

TEST_F(RealUpdaterTest, PatchPackageEntriesNamedLikeInstalledFilesStayInTheirPrivateDirectory)
{
    const std::string v1 = "Daten in der ersten Fassung, lang genug", v2 = "Daten in der zweiten Fassung, lang genug!";
    WriteWholeFile(App("file.dat"), v1);
    WriteWholeFile(App("Zandrovik.dat"), "die installierten Daten");
    WriteWholeFile(App("localupdate.xml"), "<UPDATE><FILES><FILE><CLIENTFILENAME>Zandrovik.dat</CLIENTFILENAME>"
                                           "<UPDATEINFO><VERSION_DESTINATION>1.0</VERSION_DESTINATION></UPDATEINFO>"
                                           "</FILE></FILES></UPDATE>");
    WriteWholeFile(Path("gen/src"), v1);
    WriteWholeFile(Path("gen/tgt"), v2);
    Generate({"patch", Path("gen/pch"), Path("gen/src"), Path("gen/tgt")});
    WriteWholeFile(Path("gen/nfo"), "2.0\r\nx\r\nfile.dat\r\n");
    WriteWholeFile(Path("gen/other"), "aus dem Paket");
    Generate({"package", App("p.zvp"), "p.nfo", Path("gen/nfo"), "p.pch", Path("gen/pch"), "Zandrovik.dat",
              Path("gen/other"), "localupdate.xml", Path("gen/other"), "Zandrovik", Path("gen/other")});
    WriteTasks("<TASK TASKACTION=\"PATCH\"><FILENAME>p.zvp</FILENAME><FILETOPATCH>file.dat</FILETOPATCH>"
               "<VERSION_DESTINATION>2.0</VERSION_DESTINATION></TASK>");
    EXPECT_EQ(RunProgram({App("ZandrovikUpdater")}), 0);
    EXPECT_EQ(ReadWholeFile(App("file.dat")), v2);
    EXPECT_EQ(ReadWholeFile(App("Zandrovik.dat")), "die installierten Daten");
    EXPECT_EQ(ReadWholeFile(App("Zandrovik")), FakeProgram());
    const std::string local = ReadWholeFile(App("localupdate.xml"));
    EXPECT_NE(local.find("Zandrovik.dat"), std::string::npos) << local;
    EXPECT_NE(local.find("file.dat"), std::string::npos) << local;
    EXPECT_EQ(WaitForFile(App("argv.txt")), "\n");
    for (const auto& e : fs::directory_iterator(App()))
        EXPECT_NE(e.path().filename().string().rfind(".patch", 0), 0u) << e.path();
}

TEST_F(RealUpdaterTest, BadPackFailsOnlyItsTaskTheMainProgramComesBackAndTheNextRunIsFree)
{
    WriteWholeFile(Path("gen/x"), "x");
    Generate({"package", App("up.zvz"), "../oben.txt", Path("gen/x")});
    WriteWholeFile(App("data.zvd"), "frisch");
    WriteTasks("<TASK TASKACTION=\"UNPACK\"><FILENAME>up.zvz</FILENAME></TASK>"
               "<TASK TASKACTION=\"RENAME\"><FILENAME>data</FILENAME><VERSION_DESTINATION>7</VERSION_DESTINATION>"
               "<TEMPDOWNLOADEXTENSION>.zvd</TEMPDOWNLOADEXTENSION></TASK>");
    Start();
    // The main program is back while the window names the failed task.
    EXPECT_EQ(WaitForFile(App("argv.txt")), "\n");
    const std::string log = WaitForLog("Fehlgeschlagene Tasks: up.zvz");
    EXPECT_NE(log.find("Task (up.zvz) fehlgeschlagen: "), std::string::npos) << log;
    EXPECT_EQ(ReadWholeFile(App("data")), "frisch");
    EXPECT_FALSE(fs::exists(Path("oben.txt")));
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    EXPECT_EQ(Terminate(), 0);

    // The next run has tasks of its own and ends by itself.
    fs::remove(App("argv.txt"));
    WriteWholeFile(App("more.zvd"), "mehr");
    WriteTasks("<TASK TASKACTION=\"RENAME\"><FILENAME>more</FILENAME><TEMPDOWNLOADEXTENSION>.zvd"
               "</TEMPDOWNLOADEXTENSION></TASK>");
    EXPECT_EQ(RunProgram({App("ZandrovikUpdater")}), 0);
    EXPECT_EQ(ReadWholeFile(App("more")), "mehr");
    EXPECT_EQ(WaitForFile(App("argv.txt")), "\n");
}

TEST_F(RealUpdaterTest, LockFileThatIsALinkIsNotFollowed)
{
    // As root, following it would create any file the link names (an /etc/nologin, say).
    fs::create_directory(Path("outside"));
    fs::create_symlink(Path("outside/nologin"), App("ZvMUTEX"));
    EXPECT_EQ(RunProgram({App("ZandrovikUpdater")}), 0);
    EXPECT_FALSE(fs::exists(Path("outside/nologin")));
    EXPECT_EQ(WaitForFile(App("argv.txt")), "\n");
}

TEST_F(RealUpdaterTest, ProgramRunOnceThatNeverEndsIsEndedAtTheTimeOutAndTheMainProgramComesBack)
{
    WriteWholeFile(App("hangs.sh"), "#!/bin/sh\nexec sleep 600\n");
    WriteTasks("<TASK TASKACTION=\"RUNONCE\"><FILENAME>hangs.sh</FILENAME></TASK>");
    Start({"-runoncetimeout", "0.01"});
    EXPECT_EQ(WaitForFile(App("argv.txt")), "\n");
    const std::string log = WaitForLog("Fehlgeschlagene Tasks: hangs.sh");
    EXPECT_NE(log.find("Minuten ohne Ende abgebrochen"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    EXPECT_EQ(Terminate(), 0);
}

TEST_F(RealUpdaterTest, SigtermWhileTasksRunEndsTheProgramAndTheNextRunResumes)
{
    WriteWholeFile(App("hangs.sh"), "#!/bin/sh\ntouch \"" + App("started") + "\"\nexec sleep 600\n");
    WriteWholeFile(App("data.zvd"), "frisch");
    WriteTasks("<TASK TASKACTION=\"RENAME\"><FILENAME>data</FILENAME><CRC_DOWNLOAD>" + std::to_string(Crc("frisch")) +
               "</CRC_DOWNLOAD><TEMPDOWNLOADEXTENSION>.zvd</TEMPDOWNLOADEXTENSION></TASK>"
               "<TASK TASKACTION=\"RUNONCE\"><FILENAME>hangs.sh</FILENAME></TASK>");
    Start();
    WaitForFile(App("started"));
    EXPECT_EQ(Terminate(), 0);
    EXPECT_TRUE(fs::exists(App("currenttasks.xml")));
    EXPECT_FALSE(fs::exists(App("ZvMUTEX")));
    EXPECT_NE(ReadWholeFile(App("patch.log")).find("Update wird beendet"), std::string::npos);
    EXPECT_FALSE(fs::exists(App("argv.txt")));  // ended, not restarted

    // The next run finds the rename done and runs the program to its end.
    WriteWholeFile(App("hangs.sh"), "#!/bin/sh\ntouch \"" + App("ran") + "\"\n");
    EXPECT_EQ(RunProgram({App("ZandrovikUpdater")}), 0);
    EXPECT_TRUE(fs::exists(App("ran")));
    EXPECT_EQ(ReadWholeFile(App("data")), "frisch");
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    EXPECT_EQ(ReadWholeFile(App("patch.log")).find("Fehlgeschlagene Tasks"), std::string::npos);
    EXPECT_EQ(WaitForFile(App("argv.txt")), "\n");
}

class UpdaterKillTest : public ProgramDirTest {
protected:
    void SetUp() override
    {
        ProgramDirTest::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        WriteWholeFile(Path("gen/src"), old_);
        WriteWholeFile(Path("gen/tgt"), new_);
        Generate({"patch", Path("gen/pch"), Path("gen/src"), Path("gen/tgt")});
        WriteWholeFile(Path("gen/nfo"), "2.0\r\nNeue Version\r\nZandrovik\r\n");
        Generate({"package", Path("gen/zv.zvp"), "zv.nfo", Path("gen/nfo"), "zv.pch", Path("gen/pch")});
        fs::copy_file(std::string(ZV_BIN_DIR) + "/ZandrovikUpdater", Path("gen/ZandrovikUpdater"));
    }

    // The installation as the main program leaves it for the update program.
    void Install()
    {
        fs::remove_all(App());
        fs::create_directory(App());
        WriteWholeFile(App("Zandrovik"), old_);
        chmod(App("Zandrovik").c_str(), 0755);
        fs::copy_file(Path("gen/zv.zvp"), App("zv.zvp"));
        fs::copy_file(Path("gen/ZandrovikUpdater"), App("ZandrovikUpdater"));
        WriteWholeFile(App("currenttasks.xml"),
                       "<UPDATE><TASKS><TASK TASKACTION=\"PATCH\"><FILENAME>zv.zvp</FILENAME>"
                       "<FILETOPATCH>Zandrovik</FILETOPATCH><VERSION_DESTINATION>2.0</VERSION_DESTINATION>"
                       "<CRC_DESTINATION>" + std::to_string(Crc(new_)) + "</CRC_DESTINATION></TASK></TASKS></UPDATE>");
    }

    // Starts the update program so that it stops itself at every pause point.
    pid_t StartPausing()
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.emplace_back("ZV_UPDATER_PAUSE_POINTS=1");
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = App("ZandrovikUpdater");
        char* argv[] = {program.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        return pid;
    }

    // Waits for the next stop; false when the program has ended instead (its exit code in `rc`).
    static bool NextStop(pid_t pid, int& rc)
    {
        int status = 0;
        while (waitpid(pid, &status, WUNTRACED) < 0)
            if (errno != EINTR)
                return false;
        if (WIFSTOPPED(status))
            return true;
        rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }

    // Starts the update program and kills it at its `at`-th stop; false when it ended before.
    bool KillAt(int at)
    {
        const pid_t pid = StartPausing();
        int rc = -1;
        bool stopped = true;
        for (int n = 0; n < at && stopped; ++n) {
            if (n > 0)
                kill(pid, SIGCONT);
            stopped = NextStop(pid, rc);
        }
        if (stopped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return stopped;
    }

    // The main program under its name is one of the two versions, never missing or half written.
    void ExpectWhole(const std::string& where)
    {
        ASSERT_TRUE(fs::exists(App("Zandrovik"))) << where;
        const std::string now = ReadWholeFile(App("Zandrovik"));
        EXPECT_TRUE(now == old_ || now == new_) << where << ": " << now.size() << " bytes";
    }

    // What a finished run leaves: the new version, recorded, and nothing of the run itself.
    // A completed run starts the (fake) main program, which writes argv.txt as its last act: waited
    // for, so that the next installation does not empty the directory while that program still
    // writes into it.
    void WaitForRestartedProgram() { WaitForFile(App("argv.txt")); }

    void ExpectCompleted(const std::string& where)
    {
        WaitForRestartedProgram();
        EXPECT_EQ(ReadWholeFile(App("Zandrovik")), new_) << where;
        EXPECT_FALSE(fs::exists(App("currenttasks.xml"))) << where;
        EXPECT_NE(ReadWholeFile(App("localupdate.xml")).find("2.0"), std::string::npos) << where;
        for (const auto& e : fs::directory_iterator(App())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "Zandrovik" || name == "ZandrovikUpdater" || name == "localupdate.xml" ||
                        name == "patch.log" || name == "argv.txt" || name == "argv.tmp" || name == "ZvMUTEX")
                << where << ": " << name;
        }
    }

    const std::string old_ = Program("v1", 0);
    const std::string new_ = Program("v2", 7);
};

TEST_F(UpdaterKillTest, KilledAtAnyPointOfAPatchTheProgramIsWholeAndTheNextRunCompletes)
{
    // Once through, looking at the directory at every stop, to learn the points.
    Install();
    const pid_t first = StartPausing();
    int points = 0, rc = -1;
    while (NextStop(first, rc)) {
        ++points;
        ExpectWhole("Punkt " + std::to_string(points));
        kill(first, SIGCONT);
    }
    ASSERT_EQ(rc, 0);
    ExpectCompleted("ohne Abbruch");
    ASSERT_GE(points, 20);

    // Twenty kills spread over all the points, the first and the last among them.
    for (int i = 0; i < 20; ++i) {
        const int at = 1 + i * (points - 1) / 19;
        const std::string where = "Abbruch an Punkt " + std::to_string(at) + " von " + std::to_string(points);
        Install();
        ASSERT_TRUE(KillAt(at)) << where;
        ExpectWhole(where);
        EXPECT_EQ(RunProgram({App("ZandrovikUpdater")}), 0) << where;
        ExpectCompleted(where);
    }
}

TEST_F(UpdaterKillTest, KilledAtAnyPointOfAnUnpackEveryFileIsWholeAndTheNextRunCompletes)
{
    WriteWholeFile(Path("gen/a"), "neu a");
    WriteWholeFile(Path("gen/b"), "neu b");
    WriteWholeFile(Path("gen/c"), "neu c");
    Generate({"package", Path("gen/up.zvz"), "a.txt", Path("gen/a"), "sub/b.txt", Path("gen/b"), "c.txt", Path("gen/c")});
    const auto install = [&] {
        fs::remove_all(App());
        fs::create_directories(App("sub"));
        WriteWholeFile(App("a.txt"), "alt a");
        WriteWholeFile(App("sub/b.txt"), "alt b");
        WriteWholeFile(App("Zandrovik"), FakeProgram());
        chmod(App("Zandrovik").c_str(), 0755);
        fs::copy_file(Path("gen/up.zvz"), App("up.zvz"));
        fs::copy_file(Path("gen/ZandrovikUpdater"), App("ZandrovikUpdater"));
        WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS><TASK TASKACTION=\"UNPACK\"><FILENAME>up.zvz</FILENAME>"
                                                "<VERSION_DESTINATION>3.0</VERSION_DESTINATION></TASK></TASKS></UPDATE>");
    };
    // "alt" or "neu" as a whole; "gemischt" when every file is whole but some are new; else "defekt".
    const auto state = [&]() -> std::string {
        const std::string a = ReadWholeFile(App("a.txt")), b = ReadWholeFile(App("sub/b.txt"));
        const bool hasC = fs::exists(App("c.txt"));
        if (a == "alt a" && b == "alt b" && !hasC)
            return "alt";
        if (a == "neu a" && b == "neu b" && ReadWholeFile(App("c.txt")) == "neu c")
            return "neu";
        const bool whole = (a == "alt a" || a == "neu a") && (b == "alt b" || b == "neu b") &&
                           (!hasC || ReadWholeFile(App("c.txt")) == "neu c");
        return whole ? "gemischt" : "defekt";
    };
    // The moves into place have begun only once every entry is complete: the next run finishes them.
    const auto movesPending = [&] {
        for (const auto& e : fs::directory_iterator(App()))
            if (e.path().filename().string().rfind(".zvunpack-", 0) == 0 && fs::exists(e.path() / "ready"))
                return true;
        return false;
    };

    install();
    const pid_t first = StartPausing();
    int points = 0, rc = -1;
    while (NextStop(first, rc)) {
        ++points;
        const std::string now = state();
        EXPECT_TRUE(now == "alt" || now == "neu" || (now == "gemischt" && movesPending()))
            << "Punkt " << points << ": " << now;
        kill(first, SIGCONT);
    }
    ASSERT_EQ(rc, 0);
    WaitForRestartedProgram();
    EXPECT_EQ(state(), "neu");
    ASSERT_GE(points, 7);

    for (int at = 1; at <= points; ++at) {
        const std::string where = "Abbruch an Punkt " + std::to_string(at) + " von " + std::to_string(points);
        install();
        ASSERT_TRUE(KillAt(at)) << where;
        const std::string now = state();
        EXPECT_TRUE(now == "alt" || now == "neu" || (now == "gemischt" && movesPending())) << where << ": " << now;
        // A save of localupdate.xml cut off at the same time.
        WriteWholeFile(App(".localupdate.xml.Ab12Cd"), "<UPDATE>");
        EXPECT_EQ(RunProgram({App("ZandrovikUpdater")}), 0) << where;
        WaitForRestartedProgram();
        EXPECT_EQ(state(), "neu") << where;
        EXPECT_FALSE(fs::exists(App("currenttasks.xml"))) << where;
        EXPECT_NE(ReadWholeFile(App("localupdate.xml")).find("3.0"), std::string::npos) << where;
        for (const auto& e : fs::directory_iterator(App())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "a.txt" || name == "c.txt" || name == "sub" || name == "up.zvz" || name == "Zandrovik" ||
                        name == "ZandrovikUpdater" || name == "localupdate.xml" || name == "patch.log" ||
                        name == "argv.txt" || name == "argv.tmp" || name == "ZvMUTEX")
                << where << ": " << name;
        }
    }
}

} // namespace
