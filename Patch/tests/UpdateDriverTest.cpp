/*
 * Runs the update driver against a local Python server and checks which messages, log lines,
 * program starts and program ends come out of it. TestDriver overrides the methods through which
 * the driver reaches the user and the system, and records the calls instead. A typical test puts
 * files into root_, which the server hands out, calls StartUpdate, waits in Finish for the check's
 * thread and then looks at the records; other tests call HandleUpdateResult directly, without a
 * thread. Time stands still unless a test moves `now`, so intervals are tested without waiting.
 * UpdateDriverOffline points the same driver at a dead port and lets its timer tick.
 */
#include "Patch/FileMapping.h"
#include "Patch/FormAutoUpdateProgress.h"
#include "Patch/UnitElevatedStart.h"
#include "Patch/UnitUpdateAutoUpdate.h"
#include "Patch/tests/ElevatedStartSupport.h"
#include "Patch/tests/ModalHelper.h"
#include "Patch/tests/PatchTestUtil.h"
#include "testsupport/SelfSignedCertificate.h"
#include "Shared/UnitCmdLineOptions.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitProxySettings.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace zv::test;

namespace {

// The driver's clock counts in days, so a minute is 1/1440; the default interval of 2 minutes is
// about 0.00139.
constexpr double Minute = 1.0 / 1440.0;

// Waits (without asserting on time) for a file a detached program writes, and gives its content.
std::string WaitForFileContent(const std::string& fileName)
{
    // A file that never comes reads as empty, which the caller's comparison shows.
    static_cast<void>(QTest::qWaitFor([&] { return std::filesystem::exists(fileName); }, 20000));
    // The programs waited for must put the file in place in one step, because it is read as soon
    // as it exists.
    return ReadWholeFile(fileName);
}

// The driver with the world replaced: messages, dialogs, started programs and the end of the
// program are recorded.
class TestDriver : public TUpdateAutoUpdate {
public:
    // Both callbacks capture this, so a TestDriver has to stay where it was built.
    explicit TestDriver(std::string dir) : dir_(std::move(dir))
    {
        // `now` is read anew at each call, so a test moves the driver's time just by changing the
        // field.
        Clock = [this] { return now; };
        OnLog = [this](void*, const std::string& m, std::uint8_t level) { log.push_back({m, level}); };
    }

    // One recorded call of ShowMessage, whether or not a real box was shown for it.
    struct Message {
        TMessageKind kind;
        std::string text;
        bool withAbort;
    };

    double now = 45000.0;
    bool autoChecks = true;
    int intervalMinutes = 2;
    // When set, the real box is shown as well and its answer is used; `answer` then has no effect.
    bool realMessages = false;
    int answer = mbOK;
    bool detailsAnswer = true;
    int detailsShown = 0;
    std::vector<Message> messages;
    // The two blanks are deliberate input: the command must still split into the two words gksu
    // and -k, without an empty word between them.
    std::string suCommand = "gksu  -k";
    std::vector<std::vector<std::string>> started;
    // Grows together with `started`, so the same index in both belongs to the same start.
    std::vector<std::vector<std::string>> startedEnvironments;
    // The two ways to end are counted apart: the restart with root rights terminates the
    // application, while the start of the external updater exits the process.
    int terminated = 0;
    int exited = 0;
    std::vector<std::pair<std::string, std::uint8_t>> log;

    // Compares whole lines, so an expected line needs its trailing dashes too; the beginning of a
    // line does not count as a match.
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const auto& [m, level] : log)
            n += m == line;
        return n;
    }
    std::vector<std::string> RootCommand() const { return RootRestartCommand(); }

protected:
    std::string ProgramDir() const override { return dir_; }
    // Leaves the proxy at its defaults, so the proxy settings of the machine that runs the tests
    // play no part.
    void ReadProxySettings(TProxySettings& proxy) const override { proxy.Reset(); }
    std::string SuCommand() const override { return suCommand; }
    bool AutoChecksEnabled() const override { return autoChecks; }
    int AutoCheckIntervalMinutes() const override { return intervalMinutes; }
    int ShowMessage(TMessageKind kind, const std::string& text, bool withAbort) override
    {
        // Recorded before a real box opens, so the entry is already there while the box waits for
        // its answer.
        messages.push_back({kind, text, withAbort});
        return realMessages ? TUpdateAutoUpdate::ShowMessage(kind, text, withAbort) : answer;
    }
    bool ShowDetails(TAutoUpdateTasks&) override
    {
        ++detailsShown;
        return detailsAnswer;
    }
    bool StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) override
    {
        // A real start leaves no entry in `started`; the test that uses it judges by the file the
        // started program writes.
        if (realStart)
            return TUpdateAutoUpdate::StartProgram(argv, environment);
        started.push_back(argv);
        startedEnvironments.push_back(environment);
        // Reports a successful start, on which the driver goes on to end the program.
        return true;
    }

public:
    bool realStart = false;
    pid_t instancePid = 0;

protected:
    // Both ends are just counted; really ending the program would take the test run with it.
    void TerminateApplication() override { ++terminated; }
    void ExitProcess() override { ++exited; }
    pid_t InstancePid() const override { return instancePid; }

private:
    std::string dir_;
};

// The next message box's text goes to `text`, and the box is confirmed with OK.
void ConfirmNextBox(QString& text)
{
    // To be called before the step that opens the box. `text` is held by reference and must live
    // until the box has been confirmed.
    WhenModal([&text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

// Gives each test a server on root_, an empty program directory app_ and a driver that joins the
// two.
class UpdateDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the driver exists and removed after it is gone, so the dispatcher is in
        // place for the driver's whole life.
        SetGuiDispatcher(&gui_);
        server_ = std::make_unique<PeerProcess>(
            std::vector<std::string>{"python3", std::string(ZV_TEST_DATA_DIR) + "/update_server.py", root_.Path()});
        // The server prints the port it listens on as its first line, so reading that line also
        // waits until the server is up.
        url_ = "http://127.0.0.1:" + server_->FirstLine() + "/Linux/ZvLinux10/";
        driver_ = std::make_unique<TestDriver>(app_.Path());
        // Asked for when a check is prepared, so a test can still put another address in its place
        // after SetUp.
        driver_->UpdateAddress = [this] { return url_; };
        // An update list without files: unless a test overwrites it, a check ends with the result
        // that there are no updates.
        WriteWholeFile(root_ / "update.xml", "<UPDATE></UPDATE>");
    }
    void TearDown() override
    {
        // A check may still be running when a test has failed halfway; it gets up to 20 seconds to
        // end before the driver is destroyed.
        if (driver_->AutoUpdate)
            gui_.DrainUntil([this] { return !driver_->AutoUpdate->IsRunning(); }, 20000);
        driver_.reset();
        SetGuiDispatcher(nullptr);
        // The command line is global state, and without the reset the arguments set by one test
        // would reach the next.
        zv::ResetCmdLineArgs();
    }

    // Waits for the running check to end in this (the GUI) thread.
    void Finish()
    {
        ASSERT_TRUE(driver_->AutoUpdate);
        // The wait goes through the dispatcher rather than a plain join, because the check hands
        // its messages and dialogs to this thread and would otherwise wait for it in vain.
        ASSERT_TRUE(gui_.DrainUntil([this] { return !driver_->AutoUpdate->IsRunning(); }, 20000));
    }

    TQueueDispatcher gui_;
    // Members are destroyed in reverse order, so the server declared further down is gone before
    // the directory it serves.
    ScratchDir root_;
    ScratchDir app_;
    std::unique_ptr<PeerProcess> server_;
    std::string url_;
    std::unique_ptr<TestDriver> driver_;
};

// The complete log lines that announce a check. Tests count them to learn how many checks were
// really started.
const std::string AutoLine = "Automatisches Update eingeleitet";
const std::string ManualLine = "Manuelles Update eingeleitet";

} // namespace

TEST_F(UpdateDriver, AutomaticChecksKeepTheirIntervalAndManualOnesAlwaysRun)
{
    TestDriver& d = *driver_;
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    Finish();
    EXPECT_EQ(d.Count(AutoLine), 1);
    // 1.5 minutes is less than the interval of 2, so the next automatic start must do nothing;
    // that is why no Finish follows it.
    d.now += 1.5 * Minute;
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    EXPECT_EQ(d.Count(AutoLine), 1);
    d.StartUpdate(TUpdateAutoUpdate::umManual);
    Finish();
    EXPECT_EQ(d.Count(ManualLine), 1);
    // This is 2.01 minutes after the manual check and 3.51 after the first automatic one, so the
    // interval is over whichever of them it is counted from.
    d.now += 2.01 * Minute;
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    Finish();
    EXPECT_EQ(d.Count(AutoLine), 2);

    // SetNextCheck takes the place of the interval: at 4.9 minutes nothing runs although 2 minutes
    // are long over, and at 5.1 minutes the check starts.
    d.SetNextCheck(5);
    d.now += 4.9 * Minute;
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    EXPECT_EQ(d.Count(AutoLine), 2);
    d.now += 0.2 * Minute;
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    Finish();
    EXPECT_EQ(d.Count(AutoLine), 3);
}

TEST_F(UpdateDriver, OneCheckAtATime)
{
    TestDriver& d = *driver_;
    d.StartUpdate(TUpdateAutoUpdate::umManual);
    // Kept for comparison only. If the second start had replaced the check, the pointer would
    // differ.
    TAutoUpdate* first = d.AutoUpdate.get();
    d.StartUpdate(TUpdateAutoUpdate::umManual);
    EXPECT_EQ(d.AutoUpdate.get(), first);
    EXPECT_EQ(d.Count(ManualLine), 1);
    Finish();
}

TEST_F(UpdateDriver, TimerStartsAutomaticChecks)
{
    TestDriver& d = *driver_;
    EXPECT_TRUE(d.Timer->isActive());
    EXPECT_EQ(d.Timer->interval(), 60000);
    // At one tick per millisecond many ticks fall into the 50 ms, but `now` does not move, so the
    // interval lets just the first of them start a check.
    d.Timer->setInterval(1);
    QTest::qWait(50);
    EXPECT_EQ(d.Count(AutoLine), 1);
    Finish();
}

TEST_F(UpdateDriver, PrepareFillsTheCheckParameters)
{
    TestDriver& d = *driver_;
    // Builds the check with its parameters without starting it, so there is nothing to wait for
    // here.
    d.PrepareUpdate();
    const TAutoUpdateParameter& p = *d.AutoUpdate->Parameters;
    EXPECT_EQ(p.BaseURL, url_);
    EXPECT_EQ(p.AppDir, app_.Path());
    EXPECT_EQ(p.ServerFileURL(), url_ + "update.xml");
    // The names are simply joined: the directory ends in a slash and the file name brings its own
    // "./", which gives "dir/./localupdate.xml".
    EXPECT_EQ(p.LocalFileName(), app_.Path() + "./localupdate.xml");
    EXPECT_EQ(p.TaskFileName(), app_.Path() + "./currenttasks.xml");
    EXPECT_EQ(p.ProgressHandler, static_cast<TProgressHandlerBase*>(d.ProgressHandler.get()));
    EXPECT_EQ(p.Proxy->Port, 80);

    // An empty address makes the driver fall back to its built-in one.
    d.UpdateAddress = [] { return std::string(); };
    d.PrepareUpdate();
    EXPECT_EQ(d.BaseURL, DefaultUpdateBaseURL);
    EXPECT_NE(d.BaseURL.find("/Linux/ZvLinux10/"), std::string::npos);
}

TEST_F(UpdateDriver, ResultsBecomeMessagesAndActions)
{
    const std::string updater = app_.Path() + "ZandrovikUpdater";
    // One row per result code and way of starting. Without a kind no message may appear, and a
    // null logLine means that nothing may be logged. The last four columns tell whether the time
    // of the last check moves and how often a program is started, the application terminated and
    // the process exited.
    const struct {
        std::uint8_t code;
        bool manual;
        int answer;
        std::optional<TUpdateAutoUpdate::TMessageKind> kind;
        const char* message;
        const char* logLine;
        std::uint8_t level;
        bool lastCheckMoves;
        int started;
        int terminated;
        int exited;
    } cases[] = {
        {aurException, true, 1, TUpdateAutoUpdate::TMessageKind::Error,
         "Es konnte keine Verbindung zum Server aufgebaut werden", "Keine Internetverbindung", 2, false, 0, 0, 0},
        {aurError, true, 1, TUpdateAutoUpdate::TMessageKind::Error,
         "Beim Überprüfen auf Updates ist ein Fehler aufgetreten", "Update fehlgeschlagen", 2, true, 0, 0, 0},
        // Automatic checks fail in the log only.
        {aurException, false, 1, std::nullopt, "", "Keine Internetverbindung", 2, false, 0, 0, 0},
        {aurError, false, 1, std::nullopt, "", "Update fehlgeschlagen", 2, true, 0, 0, 0},
        {aurCertificateRejected, true, 1, TUpdateAutoUpdate::TMessageKind::Error, CertificateRejectedMessage,
         "Zertifikat des Update-Servers abgelehnt", 2, true, 0, 0, 0},
        {aurCertificateRejected, false, 1, std::nullopt, "", "Zertifikat des Update-Servers abgelehnt", 2, true, 0, 0, 0},
        {aurNoUpdates, true, 1, TUpdateAutoUpdate::TMessageKind::Information, "Es sind keine Updates verfügbar",
         "Keine Updates verfügbar", 0, false, 0, 0, 0},
        {aurNoUpdates, false, 1, std::nullopt, "", "Keine Updates verfügbar", 0, false, 0, 0, 0},
        {aurNeedsRoot, false, TUpdateAutoUpdate::mbAbort, TUpdateAutoUpdate::TMessageKind::Information,
         "Root Rechte werden benötigt.\rWenn sie OK klicken werden sie gleich gebeten das Root-Kennwort anzugeben",
         "Brauche Root Rechte", 0, true, 0, 0, 0},
        {aurNeedsRoot, false, TUpdateAutoUpdate::mbOK, TUpdateAutoUpdate::TMessageKind::Information,
         "Root Rechte werden benötigt.\rWenn sie OK klicken werden sie gleich gebeten das Root-Kennwort anzugeben",
         "Brauche Root Rechte", 0, true, 1, 1, 0},
        {aurRestart, false, 1, TUpdateAutoUpdate::TMessageKind::Confirmation,
         "Es wurden Dateien geupdated. Die Anwendung muss jetzt neu gestartet werden.", "Starte externen Updater", 0,
         false, 1, 0, 1},
        {aurTasksFound, false, 1, std::nullopt, "", nullptr, 0, false, 0, 0, 0},
        {aurDownloaded, false, 1, std::nullopt, "", nullptr, 0, false, 0, 0, 0},
        {aurSilentTasks, false, 1, std::nullopt, "", nullptr, 0, false, 0, 0, 0},
        {aurDeclined, false, 1, std::nullopt, "", nullptr, 0, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A fresh driver for each row, so that the records and counters begin empty.
        TestDriver d(app_.Path());
        d.ManualCheck = c.manual;
        d.CheckMode = c.manual ? TUpdateAutoUpdate::umManual : TUpdateAutoUpdate::umAutomatic;
        d.answer = c.answer;
        // Far away from `now`, so LastCheck can equal `now` afterwards only if the handler has set
        // it.
        d.LastCheck = 1.0;
        d.HandleUpdateResult(nullptr, TAutoUpdateResult{c.code, ""});
        const std::string id = "code " + std::to_string(c.code) + (c.manual ? " manual" : "");
        if (c.kind) {
            // Fatal, because the lines below index the first message.
            ASSERT_EQ(d.messages.size(), 1u) << id;
            EXPECT_EQ(d.messages[0].kind, *c.kind) << id;
            EXPECT_EQ(d.messages[0].text, c.message) << id;
            EXPECT_EQ(d.messages[0].withAbort, c.code == aurNeedsRoot) << id;
        } else {
            EXPECT_TRUE(d.messages.empty()) << id;
        }
        if (c.logLine) {
            ASSERT_EQ(d.log.size(), 1u) << id;
            // rfind from position 0 tests for a beginning; the real lines carry on with dashes
            // that the table leaves out.
            EXPECT_EQ(d.log[0].first.rfind(c.logLine, 0), 0u) << id;
            EXPECT_EQ(d.log[0].second, c.level) << id;
        } else {
            EXPECT_TRUE(d.log.empty()) << id;
        }
        // Comparing doubles exactly is right here: the value is taken over from the clock, not
        // calculated.
        EXPECT_EQ(d.LastCheck == d.now, c.lastCheckMoves) << id;
        EXPECT_EQ(static_cast<int>(d.started.size()), c.started) << id;
        EXPECT_EQ(d.terminated, c.terminated) << id;
        EXPECT_EQ(d.exited, c.exited) << id;
        if (c.code == aurRestart && !d.started.empty()) {
            EXPECT_EQ(d.started[0].at(0), updater);
        }
        if (c.code == aurNeedsRoot && !d.started.empty()) {
            // The front-end's words come last, after those of the way back.
            ASSERT_GE(d.started[0].size(), 3u) << id;
            // The command ends in "gksu", "-k" and the quoted command line, so gksu is the third
            // word from the end.
            EXPECT_EQ(d.started[0][d.started[0].size() - 3], "gksu") << id;
        }
    }
}

TEST_F(UpdateDriver, UpdaterIsStartedAsTheUserOfTheCommandLine)
{
    // Started by an ordinary user, the program passes that user on with id and home; started with
    // root rights for a user, it passes the user on only when the user checks out against the
    // caller pkexec reports, and otherwise only the name (for the way back), never a home.
    const std::vector<std::string> self = {"-user", GetCurrentUserName(), "-userid", std::to_string(getuid()),
                                           "-userhome", GetHomeDir()};
    std::vector<std::string> nobodyArgs, nobodyUser;
    ScratchDir nobodyHome;
    const passwd* nobody = getpwnam("nobody");
    // Only root can give a directory to another user. For anyone else nobodyArgs stays empty and
    // the loop skips the two rows that use it.
    if (nobody && getuid() == 0) {
        chown(nobodyHome.Path().c_str(), nobody->pw_uid, nobody->pw_gid);
        nobodyArgs = {"Zandrovik", "-user", "nobody", "-userid", std::to_string(nobody->pw_uid), "-userhome",
                      nobodyHome.Path()};
        nobodyUser = {"-user", "nobody", "-userid", std::to_string(nobody->pw_uid), "-userhome", nobodyHome.Path()};
    }
    // With the id of nobody as caller, the third row passes on name, id and home. With caller 0
    // the fourth row does not match the same arguments, so just the name remains and the home is
    // empty.
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> caller;  // PKEXEC_UID; none: not set
        std::vector<std::string> user;
        std::string home;  // what "$(USERDIR)" stands for in the check
    } cases[] = {
        {{"Zandrovik", "-user", "anna-no-such-user"}, std::nullopt, {"-user", "anna-no-such-user"}, ""},
        {{"Zandrovik"}, std::nullopt, self, GetHomeDir()},
        {nobodyArgs, nobody ? std::to_string(nobody->pw_uid) : "", nobodyUser, nobodyHome.Path()},
        {nobodyArgs, "0", {"-user", "nobody"}, ""},
    };
    for (const auto& c : cases) {
        if (c.args.empty())
            continue;  // nobody is not there, or this is not root
        if (c.caller)
            setenv("PKEXEC_UID", c.caller->c_str(), 1);
        zv::SetCmdLineArgs(c.args);
        TestDriver d(app_.Path());
        // Taken away as soon as the driver is built, so StartUpdater and PrepareUpdate work with
        // the caller determined up to then, and the next row starts without it.
        unsetenv("PKEXEC_UID");
        d.StartUpdater();
        ASSERT_EQ(d.started.size(), 1u);
        // The display and the X authority file come first in each case; only the user part at the
        // end depends on the row.
        std::vector<std::string> expected = {app_.Path() + "ZandrovikUpdater", "-display", GetDisplayVar(), "-xauth",
                                             GetXAuthorityFile()};
        expected.insert(expected.end(), c.user.begin(), c.user.end());
        EXPECT_EQ(d.started[0], expected) << c.caller.value_or("-");
        d.PrepareUpdate();
        EXPECT_EQ(d.AutoUpdate->Parameters->HomeDir, c.home) << c.caller.value_or("-");
        // A user is set in the parameters exactly when there is a home to go with it.
        EXPECT_EQ(d.AutoUpdate->Parameters->User.has_value(), !c.home.empty()) << c.caller.value_or("-");
    }
}

TEST_F(UpdateDriver, RootRestartPassesOneQuotedCommandLineToTheSuFrontEnd)
{
    ScratchDir odd;
    // The quote, the blanks and the $(...) would each break a carelessly quoted command line: the
    // path would fall apart, or the shell would run the command inside it.
    const std::string dir = odd.Path() + "it's $(touch pwned) dir/";
    TestDriver d(dir);
    const std::vector<std::string> argv = d.RootCommand();
    // The whole command with its arguments has to arrive as one single word after gksu and -k.
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], "gksu");
    EXPECT_EQ(argv[1], "-k");
    // How a shell (as the su front-ends do) splits the command line: Python's shlex is the oracle.
    PeerProcess py({"python3", "-c", "import json, shlex, sys; print(json.dumps(shlex.split(sys.argv[1])))", argv[2]});
    // Written the way json.dumps prints a list, with a comma and a blank between the entries. The
    // values are inserted unescaped, so the comparison relies on paths and names that JSON leaves
    // as they are.
    const std::string expected = "[\"" + dir + "Zandrovik\", \"-NoUpdatePrompt\", \"-display\", \"" + GetDisplayVar() +
                                 "\", \"-xauth\", \"" + GetXAuthorityFile() + "\", \"-user\", \"" + GetCurrentUserName() +
                                 "\", \"-userid\", \"" + std::to_string(getuid()) + "\", \"-userhome\", \"" +
                                 GetHomeDir() + "\"]";
    EXPECT_EQ(py.FirstLine(), expected);
}

TEST_F(UpdateDriver, DeclinedDetailsEndTheProgramOnlyForAForcedUpdate)
{
    for (bool forced : {false, true}) {
        TestDriver d(app_.Path());
        d.detailsAnswer = false;
        TAutoUpdateTasks tasks;
        tasks.Forced = forced;
        // Starts as true, so the false expected below must come from ConfirmDownload.
        bool cont = true;
        d.ConfirmDownload(nullptr, tasks, cont);
        EXPECT_FALSE(cont);
        EXPECT_EQ(d.Count("Update durch User abgebrochen ---------------------------"), 1);
        EXPECT_EQ(d.terminated, forced ? 1 : 0);
    }
}

TEST_F(UpdateDriver, ManualCheckWithoutUpdatesShowsTheInformationBox)
{
    TestDriver& d = *driver_;
    d.realMessages = true;
    QString text;
    // Set up before the start, because the box opens inside Finish, which does not return until
    // the box is confirmed.
    ConfirmNextBox(text);
    d.StartUpdate(TUpdateAutoUpdate::umManual);
    Finish();
    EXPECT_EQ(text, QString::fromUtf8("Es sind keine Updates verfügbar"));
}

TEST_F(UpdateDriver, UpdateThatNeedsTheUpdaterStartsItAndEndsTheProgram)
{
    TestDriver& d = *driver_;
    WriteWholeFile(root_ / "Zandrovik", "program 2");
    // Calculated over the 9 bytes of "program 2", the same content the server hands out; with
    // another value the download would count as failed.
    const std::uint32_t crc = zv::Crc32("program 2", 9);
    // RESTART marks a file that the external updater has to put in place. With the extension .zvz
    // the download lands in Zandrovik.zvz and leaves the name Zandrovik alone.
    WriteWholeFile(root_ / "update.xml",
                   "<UPDATE><FILES><FILE><CLIENTFILENAME>Zandrovik</CLIENTFILENAME><UPDATEINFO>"
                   "<VERSION_DESTINATION>2.0</VERSION_DESTINATION><CRC_DOWNLOAD>" +
                       std::to_string(crc) +
                       "</CRC_DOWNLOAD><FILEACTIONS>RESTART</FILEACTIONS>"
                       "<TEMPDOWNLOADEXTENSION>.zvz</TEMPDOWNLOADEXTENSION></UPDATEINFO></FILE></FILES></UPDATE>");
    // The progress dialog is real and closes itself when the downloads return.
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    Finish();
    EXPECT_EQ(d.detailsShown, 1);
    EXPECT_EQ(ReadWholeFile(app_ / "Zandrovik.zvz"), "program 2");
    // The downloaded file and this task list are what the updater finds when it starts.
    EXPECT_TRUE(XmlWellFormed(app_ / "currenttasks.xml"));
    ASSERT_EQ(d.started.size(), 1u);
    EXPECT_EQ(d.started[0].at(0), app_.Path() + "ZandrovikUpdater");
    EXPECT_EQ(d.exited, 1);
    EXPECT_EQ(d.Count("Starte externen Updater ---------------------------------"), 1);

    // Thread-driven mode asks nothing.
    d.exited = 0;
    // Moves the clock past the interval of 2 minutes.
    d.now += 3 * Minute;
    // Without the file from the first run, the second one has to deal with the update anew.
    std::filesystem::remove(app_ / "Zandrovik.zvz");
    d.StartUpdate(TUpdateAutoUpdate::umThreadDriven);
    Finish();
    // Still 1 from the first run: this mode went ahead without showing the details.
    EXPECT_EQ(d.detailsShown, 1);
    EXPECT_EQ(d.exited, 1);
}

namespace {

// The driver against an address where nothing listens, its timer ticking once per simulated minute.
class UpdateDriverOffline : public UpdateDriver {
protected:
    void SetUp() override
    {
        // Must come first, since it creates the driver that the lines below change.
        UpdateDriver::SetUp();
        // Real boxes are wanted here, because the tests look for windows that actually appear.
        driver_->realMessages = true;
        // A port that was just free: nothing answers there.
        PeerProcess port({"python3", "-c", "import socket; s=socket.socket(); s.bind(('127.0.0.1', 0)); "
                                           "print(s.getsockname()[1]); s.close()"});
        offline_ = "http://127.0.0.1:" + port.FirstLine() + "/Linux/ZvLinux10/";
        driver_->UpdateAddress = [this] { return offline_; };
        // A second receiver on the driver's own timer. Qt calls receivers in the order they were
        // connected, so by the time a tick is counted the driver has handled it.
        QObject::connect(driver_->Timer.get(), &QTimer::timeout, [this] { ++ticks_; });
        driver_->Timer->setInterval(1);
    }
    // Program start (an automatic check), then ten minutes of timer ticks; gives every window that
    // showed up modally meanwhile.
    std::vector<std::string> StartAndRunTenMinutes()
    {
        std::vector<std::string> windows;
        // The function has to schedule itself again, so it holds a shared pointer to itself.
        // Setting it to nullptr at the end breaks that circle.
        auto watch = std::make_shared<std::function<void()>>();
        *watch = [&windows, watch] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                // The window is noted and closed at once, so an unexpected box shows up as an
                // entry in the result instead of blocking the run.
                windows.push_back(w->metaObject()->className());
                w->close();
            }
            // Looks again every 2 ms for as long as the function is set; clearing it ends the
            // chain.
            if (*watch)
                QTimer::singleShot(2, *watch);
        };
        QTimer::singleShot(0, *watch);
        driver_->StartUpdate(TUpdateAutoUpdate::umAutomatic);
        for (int minute = 1; minute <= 10; ++minute) {
            // Stays null when no check was ever started, as with automatic checks switched off,
            // and Finish would fail on that.
            if (driver_->AutoUpdate)
                Finish();
            driver_->now += Minute;
            // Taken after the clock has moved, so the tick waited for is one that sees the new
            // minute.
            const int before = ticks_;
            EXPECT_TRUE(QTest::qWaitFor([&] { return ticks_ > before; }));
        }
        if (driver_->AutoUpdate)
            Finish();
        *watch = nullptr;
        return windows;
    }

    std::string offline_;
    int ticks_ = 0;
};

} // namespace

TEST_F(UpdateDriverOffline, AutomaticChecksSwitchedOffNeitherRunNorShowAnything)
{
    driver_->autoChecks = false;
    EXPECT_TRUE(StartAndRunTenMinutes().empty());
    EXPECT_EQ(driver_->Count(AutoLine), 0);
    EXPECT_TRUE(driver_->messages.empty());
}

TEST_F(UpdateDriverOffline, AutomaticChecksSwitchedOnLogTheFailureButShowNothing)
{
    // Far longer than the ten simulated minutes, so none of the later ticks may start a second
    // check.
    driver_->intervalMinutes = 120;
    EXPECT_TRUE(StartAndRunTenMinutes().empty());
    // One check at the start; the next one is hours away.
    EXPECT_EQ(driver_->Count(AutoLine), 1);
    EXPECT_EQ(driver_->Count("Keine Internetverbindung --------------------------------"), 1);
    EXPECT_TRUE(driver_->messages.empty());
}

TEST_F(UpdateDriverOffline, ManualCheckShowsTheConnectionError)
{
    // The timer ticks every millisecond in this fixture; with automatic checks off, the manual
    // check is the only one that can write to the log.
    driver_->autoChecks = false;
    QString text;
    ConfirmNextBox(text);
    driver_->StartUpdate(TUpdateAutoUpdate::umManual);
    Finish();
    EXPECT_EQ(text, QString::fromUtf8("Es konnte keine Verbindung zum Server aufgebaut werden"));
    EXPECT_EQ(driver_->Count("Keine Internetverbindung --------------------------------"), 1);
}

TEST_F(UpdateDriver, DeclinedUpdateIsOfferedAgainAtTheNextIntervalOnly)
{
    TestDriver& d = *driver_;
    d.intervalMinutes = 120;
    d.detailsAnswer = false;
    WriteWholeFile(root_ / "Zandrovik", "program 2");
    WriteWholeFile(root_ / "update.xml",
                   "<UPDATE><FILES><FILE><CLIENTFILENAME>Zandrovik</CLIENTFILENAME><UPDATEINFO>"
                   "<VERSION_DESTINATION>2.0</VERSION_DESTINATION><CRC_DOWNLOAD>" +
                       std::to_string(zv::Crc32("program 2", 9)) + "</CRC_DOWNLOAD></UPDATEINFO></FILE></FILES></UPDATE>");
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    Finish();
    EXPECT_EQ(d.detailsShown, 1);
    // 40 rounds of 3 minutes bring the clock to 120 minutes after the first check, which is still
    // not past the interval. The 2 minutes added after the loop make it 122, and the update is
    // offered again.
    for (int minute = 1; minute < 120; minute += 3) {
        d.now += 3 * Minute;
        d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
        // The finished check stays in AutoUpdate, so it is IsRunning that tells whether this start
        // began a new one.
        if (d.AutoUpdate->IsRunning())
            Finish();
    }
    EXPECT_EQ(d.detailsShown, 1);
    d.now += 2 * Minute;
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    Finish();
    EXPECT_EQ(d.detailsShown, 2);
}

TEST_F(UpdateDriver, RootRightsBoxHasGermanButtons)
{
    TestDriver& d = *driver_;
    d.realMessages = true;
    QStringList buttons;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        // Abort stands for the refusal, after which the program must go on; terminated stays 0.
        box->button(QMessageBox::Abort)->click();
    });
    d.HandleUpdateResult(nullptr, TAutoUpdateResult{aurNeedsRoot, ""});
    // The order of buttons() is not part of the test, so the labels are sorted before the
    // comparison.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Abbrechen", "OK"}));
    EXPECT_EQ(d.terminated, 0);
}

TEST_F(UpdateDriver, PkexecStartsTheProgramWithItsSessionOnTheCommandLineOrTheUserProgramComesBack)
{
    // pkexec clears the environment: the started program learns the display and the X authority
    // file from its arguments only. When pkexec answers that the start did not happen, the user's
    // program (which has ended meanwhile) comes back with its own arguments and the switch that
    // makes it say so.
    const struct {
        const char* setting;
        int answer;
    } cases[] = {{"", 0}, {"", 126}, {"", 127}, {"pkexec", 0}, {"pkexec", 126}};
    const std::string oldPath = getenv("PATH");
    for (const auto& c : cases) {
        const std::string id = std::string("setting '") + c.setting + "', pkexec " + std::to_string(c.answer);
        // The blank in the program directory shows that the path survives all the ways it is
        // passed on.
        ScratchDir bin, home, app("dir with blank");
        WriteStandInPkexec(bin.Path(), c.answer, home.Path());
        // Writes its arguments one per line, then the two variables. The file gets its final name
        // by mv once it is complete, so the waiting test cannot read half of it.
        WriteWholeFile(app / "Zandrovik", "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                                          "{ printf '%s\\n' \"$@\"; echo \"DISPLAY=$DISPLAY\"; "
                                          "echo \"XAUTHORITY=$XAUTHORITY\"; } > \"$d/args.tmp\"\n"
                                          "mv \"$d/args.tmp\" \"$d/args.txt\"\n");
        std::filesystem::permissions(app / "Zandrovik", std::filesystem::perms::owner_all);
        const std::string xauth = home.Path() + ".Xauthority";
        setenv("DISPLAY", ":42", 1);
        setenv("XAUTHORITY", xauth.c_str(), 1);
        setenv("PATH", (bin.Path() + ":" + oldPath).c_str(), 1);
        zv::SetCmdLineArgs({"Zandrovik", "-justify", "off"});
        // The user's instance, which ends once it has started the elevated program.
        PeerProcess instance({"sleep", "600"}, false);
        TestDriver d(app.Path());
        d.suCommand = c.setting;
        d.realStart = true;
        // The sleeping process plays the user's program, which is still running while the elevated
        // start is tried.
        d.instancePid = instance.Pid();
        d.answer = TUpdateAutoUpdate::mbOK;
        d.HandleUpdateResult(nullptr, TAutoUpdateResult{aurNeedsRoot, ""});
        // Put back right after the start; the started programs already have their own copy of the
        // environment.
        setenv("PATH", oldPath.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("XAUTHORITY");
        EXPECT_EQ(d.terminated, 1) << id;
        // The user's program may come back only after its old instance has ended, so the instance
        // is stopped before the file is awaited.
        instance.Stop();
        // With answer 0 the display and X authority file arrive as arguments and both variables
        // are empty. Otherwise the program returns with its own -justify off, the extra switch and
        // its old environment.
        const std::string expected =
            c.answer == 0 ? "-NoUpdatePrompt\n-display\n:42\n-xauth\n" + xauth + "\n-user\n" + GetCurrentUserName() +
                                "\n-userid\n" + std::to_string(getuid()) + "\n-userhome\n" + GetHomeDir() +
                                "\nDISPLAY=\nXAUTHORITY=\n"
                          : "-justify\noff\n-RootStartFailed\nDISPLAY=:42\nXAUTHORITY=" + xauth + "\n";
        EXPECT_EQ(WaitForFileContent(app.Path() + "args.txt"), expected) << id;
    }
}

TEST_F(UpdateDriver, BackAfterAFailedStartWithRootRightsTheUserIsToldOnceAndNotAskedAgainAtOnce)
{
    TestDriver& d = *driver_;
    // The driver itself writes -RootStartFailed; here the slash and the small letters show that
    // neither the prefix nor the case matters.
    zv::SetCmdLineArgs({"Zandrovik", "/rootstartfailed"});
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].kind, TUpdateAutoUpdate::TMessageKind::Error);
    EXPECT_EQ(d.messages[0].text, zv::RootStartFailedMessage);
    // The start was used up by the message: no check has even been created.
    EXPECT_FALSE(d.AutoUpdate);
    // The next automatic check waits for the interval; the message is not repeated.
    d.now += 1 * Minute;
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    EXPECT_FALSE(d.AutoUpdate);
    // Now 3 minutes after the message, past the interval of 2; one minute was not enough.
    d.now += 2 * Minute;
    d.StartUpdate(TUpdateAutoUpdate::umAutomatic);
    ASSERT_TRUE(d.AutoUpdate);
    Finish();
    EXPECT_EQ(d.messages.size(), 1u);
}

TEST_F(UpdateDriver, WithoutAnyFrontEndAGermanMessageSaysSoAndTheProgramGoesOn)
{
    ScratchDir empty;
    const std::string oldPath = getenv("PATH");
    // With PATH pointing to an empty directory, none of the front-ends installed on the machine
    // can be found.
    setenv("PATH", empty.Path().c_str(), 1);
    TestDriver d(app_.Path());
    d.suCommand = "";
    d.answer = TUpdateAutoUpdate::mbOK;
    d.HandleUpdateResult(nullptr, TAutoUpdateResult{aurNeedsRoot, ""});
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(d.terminated, 0);
    EXPECT_TRUE(d.started.empty());
    // The first message is the question about root rights, answered with OK; the second says that
    // there is no program to ask for them.
    ASSERT_EQ(d.messages.size(), 2u);
    EXPECT_EQ(d.messages[1].kind, TUpdateAutoUpdate::TMessageKind::Error);
    EXPECT_EQ(d.messages[1].text, NoSuFrontEndMessage);
}

TEST_F(UpdateDriver, RefusedServerCertificateIsReportedAsSuchNotAsAMissingConnection)
{
    // An HTTPS update address whose certificate no authority of the system vouches for, as an
    // intercepting proxy presents it.
    ScratchDir tls;
    const SelfSignedCertificate certificate(tls.Path());
    PeerProcess server({"python3", std::string(ZV_TEST_DATA_DIR) + "/update_server.py", root_.Path(), "--tls",
                        certificate.cert, certificate.key});
    TestDriver& d = *driver_;
    // Captures the local server by reference, which holds because Finish ends the check before the
    // server goes out of scope.
    d.UpdateAddress = [&] { return "https://localhost:" + server.FirstLine() + "/Linux/ZvLinux10/"; };
    d.StartUpdate(TUpdateAutoUpdate::umManual);
    Finish();
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].kind, TUpdateAutoUpdate::TMessageKind::Error);
    EXPECT_EQ(d.messages[0].text, CertificateRejectedMessage);
    EXPECT_EQ(d.Count("Zertifikat des Update-Servers abgelehnt -----------------"), 1);
    // A refused certificate must not also be logged as a missing connection, since the user would
    // then look for the cause in the wrong place.
    EXPECT_EQ(d.Count("Keine Internetverbindung --------------------------------"), 0);
}

TEST_F(UpdateDriver, FailedDownloadsAreNamedInGermanBeforeTheUpdateGoesOn)
{
    for (std::uint8_t code : {aurRestart, aurDownloaded}) {
        TestDriver d(app_.Path());
        // The second field carries the names of the failed files, already joined for display.
        d.HandleUpdateResult(nullptr, TAutoUpdateResult{code, "a.bin, b.bin"});
        // At least one, because aurRestart adds its own confirmation; the failure must come first
        // in either case.
        ASSERT_GE(d.messages.size(), 1u);
        EXPECT_EQ(d.messages[0].kind, TUpdateAutoUpdate::TMessageKind::Error);
        EXPECT_EQ(d.messages[0].text, "Folgende Dateien konnten nicht heruntergeladen werden: a.bin, b.bin. Das Update "
                                      "dieser Dateien wird bei der nächsten Prüfung erneut versucht.");
        EXPECT_EQ(d.Count("Download fehlgeschlagen: a.bin, b.bin"), 1);
        EXPECT_EQ(d.exited, code == aurRestart ? 1 : 0);
    }
}

TEST_F(UpdateDriver, WithoutALogReceiverTheLogGoesToABoundedFile)
{
    TestDriver d(app_.Path());
    d.OnLog = nullptr;
    const std::string file = app_.Path() + "update.log";
    d.LogFileName = [&] { return file; };
    // Each text has at least 68 characters, so the 5000 lines come to more than 340,000 bytes. The
    // level runs through 0, 1 and 2.
    for (int i = 0; i < 5000; ++i)
        d.Log(nullptr, "Zeile " + std::to_string(i) + " " + std::string(60, '.'), i % 3);
    const std::string log = ReadWholeFile(file);
    EXPECT_LE(static_cast<std::int64_t>(log.size()), TUpdateAutoUpdate::MaxLogFileSize);
    // The file must be shortened, not emptied: a good part of the latest lines has to remain.
    EXPECT_GT(static_cast<std::int64_t>(log.size()), TUpdateAutoUpdate::MaxLogFileSize / 4);
    // 4997 leaves a remainder of 2 when divided by 3, and level 2 is written as "Fehler".
    EXPECT_NE(log.find("Fehler  Zeile 4997 "), std::string::npos);
    EXPECT_NE(log.find(" Zeile 4999 "), std::string::npos);
    // The oldest line is gone. The blanks around the 0 keep lines such as "Zeile 10" from
    // matching.
    EXPECT_EQ(log.find(" Zeile 0 "), std::string::npos);
    // The search starts before the final line break and so finds the start of the last line, which
    // has to be where the last date stands.
    EXPECT_EQ(log.rfind("\n", log.size() - 2) + 1, log.rfind(FormatDateTime("yyyy-mm-dd", d.now)));
}

TEST_F(UpdateDriver, LogFileThatIsALinkOrHasASecondNameIsNotWrittenThrough)
{
    // The log lies in the user's data directory, where this program may write with root rights.
    const std::string file = app_.Path() + "update.log";
    const std::string target = app_.Path() + "target.txt";
    for (const bool symbolic : {true, false}) {
        // Removes the name left by the previous round; for a symbolic link this deletes the link
        // and not its target.
        std::filesystem::remove(file);
        WriteWholeFile(target, "fremd\n");
        if (symbolic)
            std::filesystem::create_symlink(target, file);
        else
            std::filesystem::create_hard_link(target, file);
        TestDriver d(app_.Path());
        d.OnLog = nullptr;
        d.LogFileName = [&] { return file; };
        d.Log(nullptr, "Zeile", 0);
        // Only the other file is checked: its content must be untouched for both kinds of link,
        // wherever the log line went.
        EXPECT_EQ(ReadWholeFile(target), "fremd\n") << symbolic;
    }
}
