/*
 * Runs whole update checks against a small HTTP server on the loopback address. A test puts
 * update.xml and the offered files into the server's directory root_, prepares the program
 * directory app_, starts the check and compares the result code, the files in app_, the log and
 * the number of requests the server counted. Files that are finished after the download are
 * recorded in localupdate.xml, while work left to the update program goes to currenttasks.xml, so
 * several tests read these back. The log can be written from a worker thread and is guarded by a
 * mutex; its wording is checked after each test.
 */
#include "Patch/FileMapping.h"
#include "Patch/UnitAutoUpdate.h"
#include "Patch/UnitAutoUpdateXML.h"
#include "Patch/tests/PatchTestUtil.h"
#include "Shared/UnitProgressHandler.h"
#include "Shared/Thread.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <vector>

using namespace zv::test;

namespace {

std::string FileXml(const std::string& name, const std::string& version, std::uint32_t crc,
                    const std::string& extra = "", const std::string& path = "")
{
    // The size is fixed at 3 KB because no test here depends on it. As the text is not escaped,
    // extra can hold ready-made elements for UPDATEINFO.
    return "<FILE><CLIENTFILENAME>" + name + "</CLIENTFILENAME><CLIENTFILEPATH>" + path +
           "</CLIENTFILEPATH><UPDATEINFO><VERSION_DESTINATION>" + version + "</VERSION_DESTINATION><CRC_DOWNLOAD>" +
           std::to_string(crc) + "</CRC_DOWNLOAD><SIZEINKB>3</SIZEINKB>" + extra + "</UPDATEINFO></FILE>";
}

// Records what the downloads report instead of showing a dialog.
class RecordingProgress : public TProgressHandlerBase {
public:
    void OnRun(void*) override {}
    // The answer is always yes, so no download is cancelled from here.
    bool Continue() override { return true; }
    void SetTotalPosition(int position) override { totals.push_back(position); }
    void SetTotalText(const std::string&) override {}
    void SetFilePosition(int) override {}
    void SetFileText(const std::string&) override {}
    // Does the work at once in the calling thread, so the recorded values are complete when Run()
    // returns.
    void Run(TMethod method) override
    {
        ++runs;
        method(this);
    }
    int runs = 0;
    std::vector<int> totals;
};

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<PeerProcess>(
            std::vector<std::string>{"python3", std::string(ZV_TEST_DATA_DIR) + "/update_server.py", root_.Path()});
        // The first line the server prints is its port. It has to be read before Configure(),
        // which builds the base address from it.
        port_ = server_->FirstLine();
        Configure(check_);
    }

    // Every line the update client wrote in the test is German text for the user: no names from
    // the program (classes, methods, result codes) and none of the English wording it once had.
    void TearDown() override
    {
        // Matches a class name followed by a dot or colon, such as "TAutoUpdate:", and result
        // codes such as "iyOK". It is case-sensitive, unlike the pattern for English words below.
        // That one also looks at file names in the log: a test file called "file.txt" would fail
        // here, since "file" stands there as a whole word.
        static const std::regex programNames(R"(\bT[A-Z][A-Za-z0-9]*[.:]|\biy[A-Z]|Indy)");
        static const std::regex english(
            R"(\b(file|failed|found|succeeded|Loading|Downloading|skipped|Marked|Unsafe|Invalid|cancelled|Empty)\b)",
            std::regex::icase);
        std::lock_guard lock(logMutex_);
        for (const auto& line : log_) {
            EXPECT_FALSE(std::regex_search(line, programNames)) << line;
            EXPECT_FALSE(std::regex_search(line, english)) << line;
        }
    }

    // Also used for further checks that a test creates beside check_. They then share the server,
    // the program directory and the log with it, unless the test changes the parameters
    // afterwards.
    void Configure(TAutoUpdate& check)
    {
        TAutoUpdateParameter& p = *check.Parameters;
        p.AppDir = app_.Path();
        p.HomeDir = app_ / "home/";
        p.BaseURL = "http://127.0.0.1:" + port_ + "/Linux/ZvLinux10/";
        p.ServerFile = "update.xml";
        p.LocalFile = "./localupdate.xml";
        p.TaskFile = "./currenttasks.xml";
        // A check started with StartThread() may log from its worker while the test reads log_, so
        // both sides take the lock.
        p.OnLog = [this](void*, const std::string& m, std::uint8_t) {
            std::lock_guard lock(logMutex_);
            log_.push_back(m);
        };
    }

    void Publish(const std::string& files, const std::string& attributes = "")
    {
        // attributes follows "<UPDATE" directly and must begin with a space. The file is replaced
        // as a whole, so a second call withdraws what the first one published.
        WriteWholeFile(root_ / "update.xml", "<UPDATE" + attributes + "><FILES>" + files + "</FILES></UPDATE>");
    }

    void Offer(const std::string& name, const std::string& content) { WriteWholeFile(root_ / name, content); }

    // Asks the server how often a file was requested. The question goes through Python and not
    // through the client under test, so it works whatever state the check is in.
    int Hits(const std::string& name)
    {
        PeerProcess py({"python3", "-c",
                        "import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode())",
                        "http://127.0.0.1:" + port_ + "/hits/" + name});
        return std::stoi(py.FirstLine());
    }

    // Returns when the check is over. Repeated calls use the same check_ with its parameters and
    // callbacks, which lets a test follow one check with another.
    TAutoUpdateResult Run()
    {
        TAutoUpdateResult result;
        check_.RunSync(result);
        return result;
    }

    bool Logged(const std::string& part)
    {
        std::lock_guard lock(logMutex_);
        for (const auto& l : log_)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Gives the regular files below the program directory as relative paths; empty directories do
    // not show. The names are sorted because directory iteration has no defined order.
    std::vector<std::string> AppFiles()
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(app_.Path()))
            if (e.is_regular_file())
                names.push_back(std::filesystem::relative(e.path(), app_.Path()).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir root_;
    // One level down, so that names reaching outside it ("../outside") still land in the test's own
    // directory.
    ScratchDir app_{"app"};
    std::unique_ptr<PeerProcess> server_;
    std::string port_;
    TAutoUpdate check_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

} // namespace

TEST_F(UpdateCheck, NothingToDoAsksNothingAndWritesNoTaskFile)
{
    WriteWholeFile(app_ / "a.txt", "same");
    Publish(FileXml("a.txt", "1.0", Crc("same")));
    bool asked = false;
    check_.OnConfirm = [&](TAutoUpdate*, TAutoUpdateTasks&, bool&) { asked = true; };
    EXPECT_EQ(Run().Code, aurNoUpdates);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(FileExists(app_ / "currenttasks.xml"));
}

// A leftover carries the name of the local information with a dot in front and a suffix behind.
// The run finds no updates, so the removal does not depend on there being anything to download.
TEST_F(UpdateCheck, TemporaryFileOfACutOffSaveOfTheLocalInformationIsRemoved)
{
    WriteWholeFile(app_ / "a.txt", "same");
    Publish(FileXml("a.txt", "1.0", Crc("same")));
    WriteWholeFile(app_ / ".localupdate.xml.Qw3rT9", "<UPDATE><FI");
    EXPECT_EQ(Run().Code, aurNoUpdates);
    EXPECT_FALSE(std::filesystem::exists(app_ / ".localupdate.xml.Qw3rT9"));
}

TEST_F(UpdateCheck, DeclinedConfirmationDownloadsNothing)
{
    Offer("a.txt", "A");
    Publish(FileXml("a.txt", "1.0", Crc("A")));
    // A value no list can have, so that a callback that never ran is told apart from one that got
    // an empty list.
    int shown = -1;
    check_.OnConfirm = [&](TAutoUpdate*, TAutoUpdateTasks& tasks, bool& cont) {
        shown = tasks.List->GetCount();
        // The flag arrives as true: a callback that leaves it alone lets the update go on, and
        // setting it to false declines.
        EXPECT_TRUE(cont);
        cont = false;
    };
    EXPECT_EQ(Run().Code, aurDeclined);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Hits("a.txt"), 0);
    EXPECT_EQ(AppFiles(), std::vector<std::string>{});
}

// Three files with different fates: a.txt is finished once downloaded, Zandrovik waits under its
// temporary name for the update program, and tool.bin is in place but still has to be run. The
// RESTART of Zandrovik decides the result code.
TEST_F(UpdateCheck, DownloadsRecordFinishedFilesAndLeaveTheRestToTheUpdater)
{
    Offer("a.txt", "new a");
    Offer("Zandrovik", "program 2");
    Offer("tool.bin", "tool");
    Publish(FileXml("a.txt", "1.1", Crc("new a"), "", "docs/new") +
            FileXml("Zandrovik", "2.0", Crc("program 2"),
                    "<FILEACTIONS>RESTART</FILEACTIONS><TEMPDOWNLOADEXTENSION>.zvz</TEMPDOWNLOADEXTENSION>") +
            FileXml("tool.bin", "1.0", Crc("tool"), "<FILEACTIONS>SILENT|RUNONCE</FILEACTIONS>"));
    WriteWholeFile(app_ / "Zandrovik", "program 1");
    std::vector<std::string> shown;
    check_.OnConfirm = [&](TAutoUpdate*, TAutoUpdateTasks& tasks, bool&) {
        for (int i = 0; i < tasks.List->GetCount(); ++i)
            shown.push_back(tasks.List->Items(i)->FILENAME);
    };
    EXPECT_EQ(Run().Code, aurRestart);
    // Silent tasks are not shown for confirmation.
    EXPECT_EQ(shown, (std::vector<std::string>{"Zandrovik", "a.txt"}));

    EXPECT_EQ(ReadWholeFile(app_ / "docs/new/a.txt"), "new a");
    // The new program lies beside the old one under the temporary extension; the old one is
    // untouched until the update program renames the file.
    EXPECT_EQ(ReadWholeFile(app_ / "Zandrovik.zvz"), "program 2");
    EXPECT_EQ(ReadWholeFile(app_ / "Zandrovik"), "program 1");
    EXPECT_EQ(AppFiles(), (std::vector<std::string>{"Zandrovik", "Zandrovik.zvz", "currenttasks.xml",
                                                    "docs/new/a.txt", "localupdate.xml", "tool.bin"}));

    ASSERT_TRUE(XmlWellFormed(app_ / "localupdate.xml"));
    TUpdateInfo local;
    TUpdateInfoParserXML().LoadFromFile(app_ / "localupdate.xml", local);
    // Just a.txt is recorded as installed. Zandrovik and tool.bin still have actions open and
    // stand in the task file instead.
    ASSERT_EQ(local.Files->GetCount(), 1);
    EXPECT_EQ(local.Files->Items(0)->CLIENTFILENAME, "a.txt");
    EXPECT_EQ(local.Files->Items(0)->CLIENTFILEPATH, "docs/new");
    EXPECT_EQ(local.Files->Items(0)->UpdateInfo->VERSION_DESTINATION, "1.1");

    ASSERT_TRUE(XmlWellFormed(app_ / "currenttasks.xml"));
    TLstTask tasks;
    TUpdateTaskParserXML().LoadFromFile(app_ / "currenttasks.xml", tasks);
    // Files found later stand in front; the finished a.txt has left the list.
    ASSERT_EQ(tasks.GetCount(), 2);
    EXPECT_EQ(tasks.Items(0)->FILENAME, "Zandrovik");
    // RESTART comes from the description, RENAME was added because of the temporary extension.
    EXPECT_EQ(tasks.Items(0)->TaskActions, (TTaskActions{TTaskAction::RENAME, TTaskAction::RESTART}));
    EXPECT_EQ(tasks.Items(0)->CRC_DOWNLOAD, Crc("program 2"));
    EXPECT_EQ(tasks.Items(0)->TEMPDOWNLOADEXTENSION, ".zvz");
    EXPECT_EQ(tasks.Items(1)->FILENAME, "tool.bin");
    EXPECT_EQ(tasks.Items(1)->TaskActions, (TTaskActions{TTaskAction::SILENT, TTaskAction::RUNONCE}));
}

// RUNONCE leaves work for the update program, so a task file is written; SILENT decides whether
// that work is reported as aurSilentTasks or needs a restart now. SILENT with OPTIONAL leaves
// nothing to do and counts as a plain download. The actions may be separated by spaces as here or
// by "|" as in the test above.
TEST_F(UpdateCheck, ResultTellsWhetherTheUpdaterMustRunNow)
{
    const struct {
        const char* actions;
        std::uint8_t code;
        bool taskFile;
    } cases[] = {
        {"", aurDownloaded, false},
        {"<FILEACTIONS>SILENT RUNONCE</FILEACTIONS>", aurSilentTasks, true},
        {"<FILEACTIONS>RUNONCE</FILEACTIONS>", aurRestart, true},
        {"<FILEACTIONS>SILENT OPTIONAL</FILEACTIONS>", aurDownloaded, false},
    };
    for (const auto& c : cases) {
        // A new directory and a new check for each case, so that no file, record or task of the
        // case before can change the result.
        ScratchDir app;
        TAutoUpdate check;
        Configure(check);
        check.Parameters->AppDir = app.Path();
        // The text of the actions doubles as the content of the file, which gives each case its
        // own CRC.
        Offer("f.bin", c.actions);
        Publish(FileXml("f.bin", "1.0", Crc(c.actions), c.actions));
        TAutoUpdateResult result;
        check.RunSync(result);
        EXPECT_EQ(result.Code, c.code) << c.actions;
        EXPECT_EQ(FileExists(app / "currenttasks.xml"), c.taskFile) << c.actions;
        EXPECT_EQ(ReadWholeFile(app / "f.bin"), c.actions);
    }
}

TEST_F(UpdateCheck, FailedOrCorruptDownloadDropsOnlyItsTaskAndKeepsTheOldFile)
{
    Offer("bad.dat", "tampered");
    Offer("good.dat", "good");
    WriteWholeFile(app_ / "bad.dat", "old bad");
    // bad.dat is served with other bytes than the CRC promises, and gone.dat is not on the server.
    // Both lose their tasks, but good.dat still brings the result to aurRestart.
    Publish(FileXml("bad.dat", "2.0", Crc("expected"), "<FILEACTIONS>RESTART</FILEACTIONS>") +
            FileXml("gone.dat", "1.0", 5, "<FILEACTIONS>RESTART</FILEACTIONS>") +
            FileXml("good.dat", "1.0", Crc("good"), "<FILEACTIONS>RESTART</FILEACTIONS>"));
    EXPECT_EQ(Run().Code, aurRestart);
    EXPECT_EQ(ReadWholeFile(app_ / "bad.dat"), "old bad");
    EXPECT_EQ(ReadWholeFile(app_ / "good.dat"), "good");
    EXPECT_TRUE(Logged("bad.dat\" konnte nicht geladen werden: falsche Prüfsumme (erwartet: " +
                       std::to_string(Crc("expected")) + " / gefunden: " + std::to_string(Crc("tampered")) + ")"));
    EXPECT_TRUE(Logged("gone.dat\" konnte nicht geladen werden: Die Datei wurde auf dem Server nicht gefunden "
                       "(HTTP-Status 404)."));
    // No temporary download is left behind.
    EXPECT_EQ(AppFiles(), (std::vector<std::string>{"bad.dat", "currenttasks.xml", "good.dat"}));
    TLstTask tasks;
    TUpdateTaskParserXML().LoadFromFile(app_ / "currenttasks.xml", tasks);
    ASSERT_EQ(tasks.GetCount(), 1);
    EXPECT_EQ(tasks.Items(0)->FILENAME, "good.dat");
}

// An earlier run may have fetched the new program without it being put in place. The download is
// then skipped, yet the result is still aurRestart, since the rename is outstanding. No
// FILEACTIONS are given here: the temporary extension alone is enough for that.
TEST_F(UpdateCheck, FilePresentWithTheExpectedCrcIsNotFetchedAgain)
{
    Offer("Zandrovik", "program 2");
    WriteWholeFile(app_ / "Zandrovik", "program 1");
    WriteWholeFile(app_ / "Zandrovik.zvz", "program 2");
    Publish(FileXml("Zandrovik", "2.0", Crc("program 2"), "<TEMPDOWNLOADEXTENSION>.zvz</TEMPDOWNLOADEXTENSION>"));
    EXPECT_EQ(Run().Code, aurRestart);
    EXPECT_EQ(Hits("Zandrovik"), 0);
    EXPECT_TRUE(Logged("Download übersprungen -> Datei \"" + app_.Path() + "Zandrovik.zvz\" mit gleicher Prüfsumme"));
}

TEST_F(UpdateCheck, ServerDescriptionProblemsGiveResultOne)
{
    const struct {
        const char* content;  // nullptr: no update.xml at all
        const char* cause;
    } cases[] = {
        {nullptr, "Die Datei wurde auf dem Server nicht gefunden (HTTP-Status 404)."},
        {"", "Die Antwort des Servers ist leer."},
        {"<UPDATE><FILES><FILE><UPDATEINFO><CRC_DOWNLOAD>-5</CRC_DOWNLOAD></UPDATEINFO></FILE></FILES></UPDATE>",
         "Wert außerhalb des Bereichs (-5)"},
    };
    for (const auto& c : cases) {
        // Removing a file that does not exist is no error, so this also works when the case before
        // left none.
        std::filesystem::remove(root_ / "update.xml");
        if (c.content)
            WriteWholeFile(root_ / "update.xml", c.content);
        // The message must come from this case and not from an earlier one. The wording check in
        // TearDown() therefore sees the lines of the last case only.
        log_.clear();
        EXPECT_EQ(Run().Code, aurError) << c.cause;
        EXPECT_TRUE(Logged(std::string("Die Update-Information konnte nicht geladen werden: ") + c.cause)) << c.cause;
    }
}

TEST_F(UpdateCheck, LocalAddressReadsEverythingFromTheFileSystem)
{
    const std::string base = root_ / "home/Linux/ZvLinux10/";
    WriteWholeFile(base + "update.xml", "<UPDATE><FILES>" + FileXml("a.txt", "1.0", Crc("local a")) + "</FILES></UPDATE>");
    WriteWholeFile(base + "a.txt", "local a");
    // Replaces the HTTP address set by Configure(), so the description and a.txt are both read
    // from this directory.
    check_.Parameters->BaseURL = base;
    EXPECT_EQ(Run().Code, aurDownloaded);
    EXPECT_EQ(ReadWholeFile(app_ / "a.txt"), "local a");
    // A web address whose path holds "/home/" is still fetched over HTTP.
    EXPECT_FALSE(zv::IsLocalUpdateAddress("http://example.org/home/Linux/ZvLinux10/update.xml"));
    // The comparison ignores upper and lower case.
    EXPECT_TRUE(zv::IsLocalUpdateAddress("/HOME/anna/Linux/ZvLinux10/update.xml"));
}

TEST_F(UpdateCheck, WithRootRightsTheUsersFileLandsInTheUsersHomeAsTheUsersAndIsNotFetchedAgain)
{
    // The check of a program started with root rights for the user: the user's file goes to that
    // user's home, into a directory made for it, both the user's; the user's own next check finds it.
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the account nobody";
    const std::string home = app_ / "home/";
    std::filesystem::create_directories(home);
    // The directory was made by root and has to belong to the user before the check runs, as a
    // real home would.
    ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    check_.Parameters->User = zv::TInvokingUser{"nobody", nobody->pw_uid, nobody->pw_gid, home};
    check_.Parameters->HomeDir = home;
    Offer("Remind.cfg", "einstellung");
    Publish(FileXml("Remind.cfg", "1.0", Crc("einstellung"), "", "/$(USERDIR)/.zandrovik"));
    EXPECT_EQ(Run().Code, aurDownloaded);
    const std::string file = home + ".zandrovik/Remind.cfg";
    EXPECT_EQ(ReadWholeFile(file), "einstellung");
    // The directory made for the file is checked along with it: were it left to root, the user
    // could read the file but not replace it or add others beside it.
    for (const std::string& made : {file, home + ".zandrovik"}) {
        struct stat st {};
        ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, nobody->pw_uid) << made;
        EXPECT_EQ(st.st_gid, nobody->pw_gid) << made;
    }

    // The user's program after the restart: the same home, its own rights.
    TAutoUpdate user;
    // Configure() sets no User, so this check runs as an ordinary one and finds the file through
    // HomeDir alone.
    Configure(user);
    user.Parameters->HomeDir = home;
    TAutoUpdateResult result;
    user.RunSync(result);
    EXPECT_EQ(result.Code, aurNoUpdates);
    // The one request is that of the first check.
    EXPECT_EQ(Hits("Remind.cfg"), 1);
}

// A relative path that climbs out, a name that climbs out and an absolute path are each dropped,
// without ending the check: the fourth file is still downloaded to ok/x.txt. Its record is written
// as usual.
TEST_F(UpdateCheck, NamesReachingOutsideTheProgramAreIgnored)
{
    Offer("x.txt", "x");
    Publish(FileXml("x.txt", "1.0", Crc("x"), "", "../outside") + FileXml("../escape.txt", "1.0", Crc("x")) +
            FileXml("x.txt", "1.0", Crc("x"), "", "/tmp") + FileXml("x.txt", "1.0", Crc("x"), "", "ok"));
    EXPECT_EQ(Run().Code, aurDownloaded);
    EXPECT_EQ(AppFiles(), (std::vector<std::string>{"localupdate.xml", "ok/x.txt"}));
    EXPECT_FALSE(FileExists(app_ / "../outside/x.txt"));
    EXPECT_TRUE(Logged("Unzulässiges Ziel"));
}

TEST_F(UpdateCheck, UnwritableTargetDirectoryNeedsRootBeforeAnyDownload)
{
    // Permission bits do not hold root back, so the locked directory would be writable.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    Offer("a.txt", "a");
    Offer("b.txt", "b");
    std::filesystem::create_directories(app_ / "locked");
    chmod((app_ / "locked").c_str(), 0555);
    // a.txt could be written without further rights. It must not be fetched either, because the
    // need for root is found before the first download.
    Publish(FileXml("a.txt", "1.0", Crc("a")) + FileXml("b.txt", "1.0", Crc("b"), "", "locked"));
    EXPECT_EQ(Run().Code, aurNeedsRoot);
    // The check above is an EXPECT and does not leave the test, so the permissions are restored
    // even when it fails.
    chmod((app_ / "locked").c_str(), 0755);
    EXPECT_EQ(Hits("a.txt") + Hits("b.txt"), 0);
}

TEST_F(UpdateCheck, ForcedOnlyWhenTheInstalledForcedVersionIsLower)
{
    const struct {
        const char* local;  // attributes and version of localupdate.xml; nullptr: none
        const char* server;
        bool forced;
    } cases[] = {
        {nullptr, " UPDATETYPES=\"FORCED\"", true},
        {"<UPDATE UPDATETYPES=\"FORCED\"><VERSION_DESTINATION>2.0</VERSION_DESTINATION></UPDATE>",
         " UPDATETYPES=\"FORCED\"", false},
        {"<UPDATE UPDATETYPES=\"FORCED\"><VERSION_DESTINATION>1.9</VERSION_DESTINATION></UPDATE>",
         " UPDATETYPES=\"FORCED\"", true},
        {"<UPDATE><VERSION_DESTINATION>2.0</VERSION_DESTINATION></UPDATE>", " UPDATETYPES=\"FORCED\"", true},
        {nullptr, "", false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(app_ / "localupdate.xml");
        if (c.local)
            WriteWholeFile(app_ / "localupdate.xml", c.local);
        WriteWholeFile(root_ / "update.xml", std::string("<UPDATE") + c.server +
                                                 "><VERSION_DESTINATION>2.0</VERSION_DESTINATION></UPDATE>");
        // The description lists no files, so there is nothing to update, but Forced is set all the
        // same. The last case follows a forced one on the same check_ and shows that the flag is
        // cleared again.
        EXPECT_EQ(check_.Check(), aurNoUpdates);
        EXPECT_EQ(check_.Parameters->Tasks->Forced, c.forced) << (c.local ? c.local : "(none)") << c.server;
    }
}

TEST_F(UpdateCheck, ProgressCountsTheTasksThatAreDownloaded)
{
    Offer("a.txt", "a");
    Offer("b.txt", "b");
    Publish(FileXml("a.txt", "1.0", Crc("a")) + FileXml("b.txt", "1.0", Crc("b"), "<FILEACTIONS>SILENT</FILEACTIONS>"));
    RecordingProgress progress;
    check_.Parameters->ProgressHandler = &progress;
    EXPECT_EQ(Run().Code, aurDownloaded);
    EXPECT_EQ(progress.runs, 1);
    EXPECT_EQ(progress.TotalMax, 2);
    // The silent task moves no bar.
    EXPECT_EQ(progress.totals, std::vector<int>{2});
}

// The worker posts its end to the dispatcher, and this thread plays the GUI by draining the queue.
// The second case cuts the local information short, so that an error raised in the worker is seen
// to arrive the same way, as aurException.
TEST_F(UpdateCheck, ThreadedCheckEndsInTheGuiThread)
{
    TQueueDispatcher gui;
    SetGuiDispatcher(&gui);
    Offer("a.txt", "a");
    Publish(FileXml("a.txt", "1.0", Crc("a"), "<FILEACTIONS>RESTART</FILEACTIONS>"));
    const struct {
        const char* localInfo;
        std::uint8_t code;
    } cases[] = {{nullptr, aurRestart}, {"<UPDATE><FILES", aurException}};
    for (const auto& c : cases) {
        if (c.localInfo)
            WriteWholeFile(app_ / "localupdate.xml", c.localInfo);
        std::optional<TAutoUpdateResult> got;
        std::thread::id where;
        // Runs from the queue while DrainUntil() below is at work, so the references to got and
        // where are still valid.
        check_.StartThread([&](TAutoUpdate* sender, const TAutoUpdateResult& r) {
            EXPECT_EQ(sender, &check_);
            got = r;
            where = std::this_thread::get_id();
        });
        EXPECT_TRUE(check_.IsRunning());
        // Waits at most 20 seconds; without draining, the posted end would never be delivered.
        ASSERT_TRUE(gui.DrainUntil([&] { return !check_.IsRunning(); }, 20000));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->Code, c.code);
        EXPECT_EQ(where, std::this_thread::get_id());
    }
    // The dispatcher is a local object, and the global pointer to it must not outlive it.
    SetGuiDispatcher(nullptr);
}

TEST_F(UpdateCheck, InstalledForcedUpdateIsRecordedAndForcesNoLaterDialog)
{
    // Written by hand because Publish() puts no VERSION_DESTINATION at the top level, and the
    // forced version is compared by it.
    const auto publish = [this](const std::string& files) {
        WriteWholeFile(root_ / "update.xml", "<UPDATE UPDATETYPES=\"FORCED\"><VERSION_DESTINATION>2.0"
                                             "</VERSION_DESTINATION><FILES>" + files + "</FILES></UPDATE>");
    };
    std::vector<bool> forced;
    check_.OnConfirm = [&](TAutoUpdate*, TAutoUpdateTasks& tasks, bool&) { forced.push_back(tasks.Forced); };
    Offer("a.txt", "A");
    publish(FileXml("a.txt", "2.0", Crc("A")));
    EXPECT_EQ(Run().Code, aurDownloaded);
    // A later ordinary file of the same forced version is offered, not forced.
    Offer("b.txt", "B");
    publish(FileXml("a.txt", "2.0", Crc("A")) + FileXml("b.txt", "2.0", Crc("B")));
    EXPECT_EQ(Run().Code, aurDownloaded);
    // The first run has no local information and is forced. It installs everything and records the
    // forced 2.0, so the second run, with 2.0 on both sides, is not. Two entries also show that
    // the confirmation was asked both times.
    EXPECT_EQ(forced, (std::vector<bool>{true, false}));
    const std::string local = ReadWholeFile(app_ / "localupdate.xml");
    EXPECT_NE(local.find("UPDATETYPES=\"FORCED\""), std::string::npos) << local;
}

// While the program file waits for the update program, the forced version must not be recorded as
// installed. It is handed on in the task file instead, but only if the other downloads arrived;
// after a failed one the task file names no forced version.
TEST_F(UpdateCheck, ForcedUpdateLeftToTheUpdaterStaysForcedUntilItIsInstalled)
{
    // The program file needs the update program; the data file is in place after the download.
    const std::string program = FileXml("Zandrovik", "2.0", Crc("program 2"),
                                        "<FILEACTIONS>RESTART</FILEACTIONS>"
                                        "<TEMPDOWNLOADEXTENSION>.zvz</TEMPDOWNLOADEXTENSION>");
    const struct {
        const char* name;
        bool dataArrives;
        std::optional<std::string> handedOn;  // the forced version the task file carries
    } cases[] = {
        {"every download arrived", true, "2.0"},
        {"a download failed", false, std::nullopt},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(app_ / "localupdate.xml");
        std::filesystem::remove(app_ / "currenttasks.xml");
        // Left in place, data.bin from the first case would already have the promised CRC, and the
        // failing download of the second case would not be tried.
        std::filesystem::remove(app_ / "data.bin");
        WriteWholeFile(app_ / "Zandrovik", "program 1");
        Offer("Zandrovik", "program 2");
        Offer("data.bin", c.dataArrives ? "data" : "not the promised data");
        WriteWholeFile(root_ / "update.xml", "<UPDATE UPDATETYPES=\"FORCED\"><VERSION_DESTINATION>2.0"
                                             "</VERSION_DESTINATION><FILES>" + program +
                                                 FileXml("data.bin", "2.0", Crc("data")) + "</FILES></UPDATE>");
        bool forced = false;
        check_.OnConfirm = [&](TAutoUpdate*, TAutoUpdateTasks& tasks, bool&) { forced = tasks.Forced; };
        EXPECT_EQ(Run().Code, aurRestart) << c.name;
        EXPECT_TRUE(forced) << c.name;

        // Nothing is installed yet: the installed state does not say forced.
        TUpdateInfo local;
        // The file may not have been written, as no finished file is certain in the second case.
        // local then stays as constructed and must not say forced either.
        if (std::filesystem::exists(app_ / "localupdate.xml"))
            TUpdateInfoParserXML().LoadFromFile(app_ / "localupdate.xml", local);
        EXPECT_FALSE(local.UpdateTypes.Contains(TUpdateType::FORCED)) << c.name;
        TLstTask tasks;
        // The parser is kept in a variable because the forced version is read from it and not from
        // the task list.
        TUpdateTaskParserXML parser;
        parser.LoadFromFile(app_ / "currenttasks.xml", tasks);
        EXPECT_EQ(parser.ForcedVersion, c.handedOn) << c.name;
    }
}
