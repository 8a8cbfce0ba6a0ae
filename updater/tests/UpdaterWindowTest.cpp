/*
 * Runs the updater window, and twice the real updater program, on task lists written into a
 * scratch program directory. A test lays down currenttasks.xml, lets the window work from its
 * event loop or by a direct call, then reads the results back from the renamed files, patch.log
 * and localupdate.xml. Hooks on the form catch the restart and the error message; the remaining
 * tests build the restart command and start it against shell scripts that record their arguments.
 * The command line arguments, PATH and the entry bound belong to the whole process, so they are
 * put back after use.
 */
#include "updater/UnitUpdarterFormMain.h"

#include "Shared/UnitCmdLineOptions.h"
#include "Shared/UnitLinuxUtils.h"
#include "updater/UnitStream.h"

#include "UpdaterTestSupport.h"

#include <QApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>

using namespace zv::test;

namespace {

// A fake main program that writes its argument vector, one argument a line, to "argv.txt" beside it.
void WriteFakeProgram(const std::string& fileName)
{
    // The list is written to argv.tmp and then renamed, so a test waiting for argv.txt never reads
    // half of it. Started without arguments, printf still prints its format once, so "\n" in the
    // file means an empty argument list.
    WriteWholeFile(fileName, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv.tmp\"\n"
                         "mv \"$(dirname \"$0\")/argv.tmp\" \"$(dirname \"$0\")/argv.txt\"\n");
    chmod(fileName.c_str(), 0755);
}

class UpdaterWindowTest : public ScratchDirTest {
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        fs::create_directory(Path("app"));
    }
    void TearDown() override
    {
        // A test may have set arguments for the whole process; without the reset the next test
        // would see them. TearDown also runs after a failed ASSERT.
        zv::ResetCmdLineArgs();
        ScratchDirTest::TearDown();
    }
    // Without a name this gives the directory itself with its trailing slash, "app/", the form in
    // which it is handed to the window.
    std::string App(const std::string& name = {}) const { return Path("app/" + name); }
};

TEST_F(UpdaterWindowTest, WindowHasItsCaptionSizeAndLogView)
{
    TfrmUpdaterMain form(App());
    EXPECT_EQ(form.windowTitle().toStdString(), "Zandrovik Linux Update");
    EXPECT_EQ(form.size(), QSize(778, 277));
    // The window is not shown here, so the layout has to be applied by hand before the geometry of
    // the log view can be compared.
    form.layout()->activate();
    auto* memo = form.findChild<QPlainTextEdit*>("mmScreenLog");
    ASSERT_EQ(memo, form.mmScreenLog);
    EXPECT_EQ(memo->geometry(), form.rect());
}

TEST_F(UpdaterWindowTest, ShownWindowRunsTheTasksShowsTheLogAndRestartsTheMainProgram)
{
    WriteWholeFile(App("new.zvd"), "neu");
    // The file name and the extension together name the source: new.zvd becomes new.
    WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS><TASK TASKACTION=\"RENAME\"><FILENAME>new</FILENAME>"
                                        "<VERSION_DESTINATION>2</VERSION_DESTINATION><TEMPDOWNLOADEXTENSION>.zvd"
                                        "</TEMPDOWNLOADEXTENSION></TASK></TASKS></UPDATE>");
    zv::SetCmdLineArgs({"ZandrovikUpdater", "-display", ":7", "-user", "alice"});
    TfrmUpdaterMain form(App());
    std::vector<std::vector<std::string>> started;
    // Takes the place of the real start: it records the command and reports success, so no process
    // is launched.
    form.OnStartProgram = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    };
    form.show();
    // The work runs from the event loop once the window is up, and ends the loop.
    QTimer::singleShot(20000, qApp, &QCoreApplication::quit);
    // The timer is only a fallback: if the run never ends the loop, it does so after 20 seconds
    // and the checks below decide.
    qApp->exec();
    EXPECT_EQ(ReadWholeFile(App("new")), "neu");
    ASSERT_EQ(started.size(), 1u);
    // The expected command is built from the same root check and display values, so the test holds
    // for root and for an ordinary user alike.
    EXPECT_EQ(started[0], zv::updater::BuildRestartCommand(zv::updater::RunsAsRoot(), App(), "alice", GetDisplayVar(),
                                                           GetXAuthorityFile()));
    // The window shows exactly the lines of the log file.
    std::string fromLog;
    const std::string log = ReadWholeFile(App("patch.log"));
    // Relies on each log line ending in CRLF and having " - " between its prefix and its message.
    // A line "prefix - text\r\n" adds "text\n"; the 3 skips the separator and the 2 the line end.
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find("\r\n", at);
        const std::string line = log.substr(at, end - at);
        fromLog += line.substr(line.find(" - ") + 3) + "\n";
        at = end + 2;
    }
    // The view's text has no line break after its last line, while fromLog has one after every
    // line.
    EXPECT_EQ(form.mmScreenLog->toPlainText().toStdString() + "\n", fromLog);
}

TEST_F(UpdaterWindowTest, FailedTaskIsNamedInGermanAndTheMainProgramIsRestartedAllTheSame)
{
    // The first task must fail, as its pack does not exist; the second has no action and must
    // still be recorded.
    WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS><TASK TASKACTION=\"UNPACK\"><FILENAME>missing.zvz</FILENAME>"
                                        "</TASK><TASK><FILENAME>ok</FILENAME></TASK></TASKS></UPDATE>");
    TfrmUpdaterMain form(App());
    bool started = false;
    std::string error;
    form.OnStartProgram = [&](const std::vector<std::string>&) { return started = true; };
    form.OnShowError = [&](const std::string& m) { error = m; };
    // Called directly instead of through show() and the event loop, so the whole run is over when
    // it returns.
    form.FormActivate();
    EXPECT_TRUE(started);
    EXPECT_EQ(error, "Das Update konnte nicht vollständig ausgeführt werden. Folgende Aufgaben sind fehlgeschlagen:\n"
                     "- missing.zvz\n\nDie Einzelheiten stehen in " + App("patch.log") + ".");
    EXPECT_FALSE(form.Running());
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    EXPECT_NE(ReadWholeFile(App("localupdate.xml")).find("ok"), std::string::npos);
}

TEST_F(UpdaterWindowTest, PackageAtTheEntryBoundShowsItsProgressWhileItIsUnpacked)
{
    // The bound made small here, so that the test stays quick; the way to it is the same.
    const std::int32_t savedBound = TFileCompression::MaxEntries;
    TFileCompression::MaxEntries = 120;
    // After the command and the archive come pairs of entry name and source file, such as "e7.txt"
    // and gen/7. Each file holds its own number, so e119.txt must unpack to "119".
    std::vector<std::string> args = {"package", App("many.zvz")};
    fs::create_directory(Path("gen"));
    for (int i = 0; i < TFileCompression::MaxEntries; ++i) {
        const std::string file = Path("gen/" + std::to_string(i));
        WriteWholeFile(file, std::to_string(i));
        args.insert(args.end(), {"e" + std::to_string(i) + ".txt", file});
    }
    Generate(args);
    WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS><TASK TASKACTION=\"UNPACK\"><FILENAME>many.zvz</FILENAME>"
                                        "</TASK></TASKS></UPDATE>");
    TfrmUpdaterMain form(App());
    form.OnStartProgram = [](const std::vector<std::string>&) { return true; };
    form.OnShowError = [&](const std::string& m) { ADD_FAILURE() << m << ReadWholeFile(App("patch.log")); };
    form.show();
    std::vector<int> values;
    int shownValues = 0;
    // The signal comes only when the value really changes, and the slot runs at once, so
    // visibility is sampled at the very moment of each step.
    QObject::connect(form.prgrsbrUnpack, &QProgressBar::valueChanged, [&](int value) {
        values.push_back(value);
        shownValues += form.prgrsbrUnpack->isVisible() ? 1 : 0;
    });
    // The work runs from the event loop once the window is up, and ends the loop.
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    qApp->exec();
    // Put back before the first ASSERT, which could leave the test early and pass the small bound
    // on to later tests.
    TFileCompression::MaxEntries = savedBound;
    EXPECT_EQ(ReadWholeFile(App("e119.txt")), "119");
    // Every entry moves the bar, once on the disk and once in place; it is seen meanwhile and gone
    // at the end.
    const int total = 2 * 120;
    ASSERT_EQ(values.size(), static_cast<std::size_t>(total)) << ::testing::PrintToString(values);
    for (int i = 0; i < total; ++i)
        EXPECT_EQ(values[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(form.prgrsbrUnpack->maximum(), total);
    // One of the 240 steps may fall while the bar is hidden.
    EXPECT_GE(shownValues, total - 1);
    EXPECT_FALSE(form.prgrsbrUnpack->isVisible());
}

TEST(UpdaterRestart, CommandForRootAndForAnOrdinaryUser)
{
    using zv::updater::BuildRestartCommand;
    // Without root the user name is ignored and the program is started directly; the missing slash
    // after the directory is added.
    EXPECT_EQ(BuildRestartCommand(false, "/opt/zv", "alice", ":0", "/x"), (std::vector<std::string>{"/opt/zv/Zandrovik"}));
    // Root with no user to return to also starts the program directly.
    EXPECT_EQ(BuildRestartCommand(true, "/opt/zv/", "", ":0", "/x"), (std::vector<std::string>{"/opt/zv/Zandrovik"}));
    // The command text is fixed. The program path becomes $0 and the options become "$@", so the
    // shell passes them on without parsing their contents.
    EXPECT_EQ(BuildRestartCommand(true, "/opt/zv/", "alice", ":0", "/home/alice/.Xauthority"),
              (std::vector<std::string>{"su", "-s", "/bin/sh", "-c", "exec \"$0\" \"$@\"", "--", "alice",
                                        "/opt/zv/Zandrovik", "-display", ":0", "-xauth", "/home/alice/.Xauthority"}));
}

TEST_F(UpdaterWindowTest, StartedProgramGetsExactlyItsArgumentsWhateverTheyHold)
{
    WriteFakeProgram(App("Zandrovik"));
    // A shell parsing this line would run the touch and trip over the quotes; the file "pwned"
    // would give that away.
    const std::vector<std::string> argv = {App("Zandrovik"), "-display", ":0 $(touch " + App("pwned") + ")", "a\"b'c"};
    ASSERT_TRUE(zv::updater::StartDetached(argv));
    EXPECT_EQ(WaitForFile(App("argv.txt")), argv[1] + "\n" + argv[2] + "\n" + argv[3] + "\n");
    EXPECT_FALSE(fs::exists(App("pwned")));
}

TEST_F(UpdaterWindowTest, RestartAsRootGoesThroughSuWithTheArgumentsKeptApart)
{
    // A stand-in for su on the PATH: it records what it was given and then does what su does with
    // "-s SHELL -c COMMAND -- USER ARGS": the shell runs COMMAND with ARGS as its positional arguments.
    fs::create_directory(Path("bin"));
    // Counted for this call: $2 is /bin/sh, $4 the command, $5 "--" and $6 alice. Shifting six
    // leaves the program path, which becomes $0 of the command, followed by its options.
    WriteWholeFile(Path("bin/su"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + Path("su.txt") +
                                   "\"\nshell=$2; cmd=$4; shift 6; exec \"$shell\" -c \"$cmd\" \"$@\"\n");
    chmod(Path("bin/su").c_str(), 0755);
    const std::string oldPath = getenv("PATH");
    setenv("PATH", (Path("bin") + ":" + oldPath).c_str(), 1);
    // The blank and the semicolon would split the path if it were ever pasted into a shell
    // command.
    fs::create_directory(Path("app dir; x"));
    WriteFakeProgram(Path("app dir; x/Zandrovik"));
    const auto argv = zv::updater::BuildRestartCommand(true, Path("app dir; x"), "alice", ":3", "/tmp/a b/.Xauthority");
    const bool started = zv::updater::StartDetached(argv);
    // Restored before the ASSERT, so a failed start cannot leave the changed PATH to later tests.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForFile(Path("app dir; x/argv.txt")), "-display\n:3\n-xauth\n/tmp/a b/.Xauthority\n");
    EXPECT_NE(ReadWholeFile(Path("su.txt")).find("--\nalice\n"), std::string::npos);
}

TEST_F(UpdaterWindowTest, UpdateProgramRunsItsTasksRestartsTheMainProgramAndReleasesItsLock)
{
    // The real program, copied into a program directory of its own with a fake main program.
    fs::copy_file(std::string(ZV_BIN_DIR) + "/ZandrovikUpdater", App("ZandrovikUpdater"));
    WriteFakeProgram(App("Zandrovik"));
    WriteWholeFile(App("data.zvd"), "fresh");
    WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS><TASK TASKACTION=\"RENAME\"><FILENAME>data</FILENAME>"
                                        "<VERSION_DESTINATION>7</VERSION_DESTINATION><TEMPDOWNLOADEXTENSION>.zvd"
                                        "</TEMPDOWNLOADEXTENSION></TASK></TASKS></UPDATE>");
    // Started as an ordinary user would be: without a user to return to, even root starts the
    // main program directly.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Returns only when the updater has ended, so the task file and the lock can be checked right
    // after it.
    EXPECT_EQ(RunProgram({App("ZandrovikUpdater"), "-display", ":0"}), 0);
    EXPECT_EQ(WaitForFile(App("argv.txt")), "\n");  // no arguments at all
    EXPECT_EQ(ReadWholeFile(App("data")), "fresh");
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    EXPECT_FALSE(fs::exists(App("ZvMUTEX")));
    EXPECT_NE(ReadWholeFile(App("localupdate.xml")).find("data"), std::string::npos);
}

TEST_F(UpdaterWindowTest, WindowLeftOpenAfterAFailedRunEndsOnSigtermAndReleasesItsLock)
{
    fs::copy_file(std::string(ZV_BIN_DIR) + "/ZandrovikUpdater", App("ZandrovikUpdater"));
    WriteFakeProgram(App("Zandrovik"));
    WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS><TASK TASKACTION=\"UNPACK\"><FILENAME>missing.zvz</FILENAME>"
                                        "</TASK></TASKS></UPDATE>");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string program = App("ZandrovikUpdater");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // Must be an ASSERT: with pid still 0, the kill below would signal the test's own process
    // group.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The failed run is in the log once the window waits with its error.
    for (int i = 0; i < 400 && ReadWholeFile(App("patch.log")).find("Fehlgeschlagene Tasks") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait above lasts at most 400 times 50 ms, 20 seconds. The lock must still be held,
    // because the program is alive behind its error message.
    EXPECT_TRUE(fs::exists(App("ZvMUTEX")));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // True only for a normal exit, so the signal has to be turned into an orderly end instead of
    // killing the process.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_FALSE(fs::exists(App("ZvMUTEX")));
    EXPECT_EQ(WaitForFile(App("argv.txt")), "\n");  // restarted before the message
}

} // namespace
