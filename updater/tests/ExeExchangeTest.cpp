/*
 * Runs whole task lists in a scratch program directory and compares what is left on disk, what is
 * recorded in localupdate.xml and what the log view shows. A test places files and packs, writes
 * currenttasks.xml with Task and WriteTasks, and calls Run, which builds the exchange with a text
 * widget as log and returns its lines. Tests that need FailedTasks, a time-out or a home directory
 * build the exchange themselves. The common rule behind the cases is that a bad task ends only
 * itself: the rest of the list still runs, and the task file is gone afterwards, so the next start
 * does not repeat it.
 */
#include "updater/UnitExeExchange.h"

#include "Patch/UnitAutoUpdateUpdateInfoClasses.h"
#include "Patch/UnitAutoUpdateXML.h"
#include "Shared/UnitLinuxUtils.h"
#include "updater/UnitStream.h"

#include "UpdaterTestSupport.h"

#include <QPlainTextEdit>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <csignal>

using namespace zv::test;

namespace {

// One TASK element as the main program writes it.
std::string Task(const std::string& actions, const std::string& fileName,
                 const std::vector<std::pair<std::string, std::string>>& fields = {})
{
    // Values stand on lines of their own, so the line breaks around them must be dropped in
    // reading; a test would otherwise look for names with newlines in them. Fields keep the order
    // in which they are given.
    std::string s = "<TASK TASKACTION=\"" + actions + "\">\n<FILENAME>\n" + fileName + "\n</FILENAME>\n";
    for (const auto& [k, v] : fields)
        s += "<" + k + ">\n" + v + "\n</" + k + ">\n";
    return s + "</TASK>\n";
}

// Recorded, Contains and TmpFiles turn the three results of a run, the records, the log and the
// leftovers, into values a test can compare.
class ExeExchangeTest : public ProgramDirTest {
protected:
    void WriteTasks(const std::string& tasks)
    {
        // The root element carries no update type, so a test of a forced update writes the task
        // file itself.
        WriteWholeFile(App("currenttasks.xml"), "<UPDATE>\n<TASKS>\n" + tasks + "</TASKS>\n</UPDATE>\n");
    }
    // Runs the task list with a log view like the window's; gives the lines shown.
    std::vector<std::string> Run()
    {
        // Declared before the exchange, which keeps a pointer to it, so that it is destroyed after
        // the exchange.
        QPlainTextEdit memo;
        TExeExchangeLogging exchange("localupdate.xml", "currenttasks.xml", &memo, App());
        exchange.RunTasks();
        return Lines(memo);
    }
    // An empty view gives one empty line, so the result always has an element for back().
    static std::vector<std::string> Lines(QPlainTextEdit& memo)
    {
        std::vector<std::string> lines;
        for (const auto& l : memo.toPlainText().split('\n'))
            lines.push_back(l.toStdString());
        return lines;
    }
    // (file name, path, version) of every entry of localupdate.xml.
    std::vector<std::tuple<std::string, std::string, std::string>> Recorded()
    {
        // The file is read with the program's own parser and its order is kept. A missing file
        // gives an empty list, the same as a file without entries; a test that must tell them
        // apart has to look for the file.
        std::vector<std::tuple<std::string, std::string, std::string>> r;
        if (!fs::exists(App("localupdate.xml")))
            return r;
        TUpdateInfo info;
        TUpdateInfoParserXML(true).LoadFromFile(App("localupdate.xml"), info);
        for (int i = 0; i < info.Files->GetCount(); ++i) {
            auto* f = info.Files->Items(i);
            r.emplace_back(f->CLIENTFILENAME, f->CLIENTFILEPATH, f->UpdateInfo->VERSION_DESTINATION);
        }
        return r;
    }
    // Compares only the start of a line, since several messages end in a system error text or a
    // generated name that a test can't know. rfind with position 0 looks at the start alone.
    static bool Contains(const std::vector<std::string>& lines, const std::string& start)
    {
        for (const auto& l : lines)
            if (l.rfind(start, 0) == 0)
                return true;
        return false;
    }
    // Looks only at the top level of the program directory, where members taken from a pack are
    // put until they are moved or run.
    std::vector<std::string> TmpFiles() const
    {
        std::vector<std::string> r;
        for (auto& e : fs::directory_iterator(App()))
            if (e.path().extension() == ".tmp")
                r.push_back(e.path().filename().string());
        return r;
    }

    using Rec = std::tuple<std::string, std::string, std::string>;
};

TEST_F(ExeExchangeTest, NoTaskFileOnlyLogs)
{
    const auto lines = Run();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(84, '-'));
    EXPECT_EQ(lines[1], "Datei (" + App("currenttasks.xml") + ") nicht vorhanden -> keine offenen Tasks gefunden");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"app", "gen"}));
    // The only entry in the program directory is the log, so a run without tasks creates no record
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(App()), fs::directory_iterator()), 1);  // patch.log
    EXPECT_NE(ReadWholeFile(App("patch.log")).find("Fehler : "), std::string::npos);
}

// A list without tasks is the exception to the rule that the task file is removed after a run.
TEST_F(ExeExchangeTest, EmptyTaskListKeepsTheTaskFile)
{
    WriteTasks("");
    const auto lines = Run();
    EXPECT_EQ(lines.back(), "Keine Tasks in Datei gefunden -> Fertig");
    EXPECT_TRUE(fs::exists(App("currenttasks.xml")));
}

TEST_F(ExeExchangeTest, DownloadIsRenamedIntoPlaceAndRecorded)
{
    WriteWholeFile(App("Zandrovik"), "old program");
    // The mode belongs to the file being replaced and is expected on the new one below; without it
    // the main program could not be started again after its update.
    chmod(App("Zandrovik").c_str(), 0755);
    WriteWholeFile(App("Zandrovik.zvd"), "new program");
    fs::create_directories(App("lib"));
    // The extension is replaced, not appended: data.bin is downloaded as data.zvd. Zandrovik has
    // no extension and simply gets one.
    WriteWholeFile(App("lib/data.zvd"), "data in a subdirectory");
    // Actions are joined with a bar in one attribute, so the first task both renames and asks for
    // a restart.
    WriteTasks(Task("RENAME|RESTART", "Zandrovik",
                    {{"VERSION_DESTINATION", "2.0.0.1"}, {"TEMPDOWNLOADEXTENSION", ".zvd"}}) +
               Task("RENAME", "data.bin", {{"FILEPATH", "lib"}, {"VERSION_DESTINATION", "3"}, {"TEMPDOWNLOADEXTENSION", ".zvd"}}));
    const auto lines = Run();
    EXPECT_EQ(ReadWholeFile(App("Zandrovik")), "new program");
    struct stat st {};
    ASSERT_EQ(stat(App("Zandrovik").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // the replaced program stays executable
    EXPECT_EQ(ReadWholeFile(App("lib/data.bin")), "data in a subdirectory");
    EXPECT_FALSE(fs::exists(App("Zandrovik.zvd")));
    EXPECT_TRUE(Contains(lines, "Rename: Lösche vorhandene Datei (" + App("Zandrovik") + ")"));
    EXPECT_EQ(Recorded(), (std::vector<Rec>{{"Zandrovik", "", "2.0.0.1"}, {"data.bin", "lib", "3"}}));
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
}

TEST_F(ExeExchangeTest, PackMemberIsTakenOutToATemporaryFileAndMovedToItsName)
{
    // The member is spelled differently from the task, so it is found without regard to case. The
    // file on disk takes the spelling of the task.
    Pack("pack.zvz", {{"Readme.TXT", "aus dem Pack"}, {"other", "x"}});
    WriteTasks(Task("RENAME", "readme.txt", {{"PACKFILENAME", "pack.zvz"}, {"VERSION_DESTINATION", "1.5"}}));
    Run();
    EXPECT_EQ(ReadWholeFile(App("readme.txt")), "aus dem Pack");
    EXPECT_TRUE(TmpFiles().empty());
    EXPECT_EQ(Recorded(), (std::vector<Rec>{{"readme.txt", "", "1.5"}}));
}

TEST_F(ExeExchangeTest, PackMemberToRunStaysUntilItHasRunAndNoShellSeesItsName)
{
    // The script writes down the name it was started under, which shows whether the temporary file
    // or a plain file was run.
    const std::string script = "#!/bin/sh\necho \"$0\" >> \"$(dirname \"$0\")/ran.txt\"\n";
    Pack("pack.zvz", {{"setup.sh", script}});
    // Handed to a shell as text, this name would be an assignment followed by a command that
    // creates pwned.sh. Started directly, it is just a path with blanks in it.
    WriteWholeFile(App("a=b; touch pwned.sh"), script);
    WriteTasks(Task("RUNONCE", "setup.sh", {{"PACKFILENAME", "pack.zvz"}, {"VERSION_DESTINATION", "1"}}) +
               Task("RUNONCE", "a=b; touch pwned.sh", {{"VERSION_DESTINATION", "1"}}));
    const auto lines = Run();
    const std::string ran = ReadWholeFile(App("ran.txt"));
    EXPECT_NE(ran.find(".tmp\n"), std::string::npos) << ran;
    EXPECT_NE(ran.find(App("a=b; touch pwned.sh") + "\n"), std::string::npos) << ran;
    EXPECT_FALSE(fs::exists(App("pwned.sh")));
    EXPECT_TRUE(TmpFiles().empty());              // the pack member is deleted after running
    EXPECT_TRUE(fs::exists(App("a=b; touch pwned.sh")));  // a plain file stays
    // The temporary name is generated; it begins with a 2, as in 20261214060000123.tmp in the
    // clean-up test, and Contains needs no more than the start.
    EXPECT_TRUE(Contains(lines, "RunOnce: Starte Datei " + App("2")));
}

TEST_F(ExeExchangeTest, ScriptWithoutInterpreterLineIsRunByTheShellAsItsOnlyArgument)
{
    // Without an interpreter line the system can't execute the file directly, so a shell has to
    // read it. The path must reach that shell as one argument; split at the semicolon or the
    // blank, it would name other files, and the script would never leave its mark.
    WriteWholeFile(App("setup; x"), "touch \"$(dirname \"$0\")/ran\"\n");
    WriteTasks(Task("RUNONCE", "setup; x", {{"VERSION_DESTINATION", "1"}}));
    Run();
    EXPECT_TRUE(fs::exists(App("ran")));
    EXPECT_FALSE(fs::exists(App("x")));
}

// Two ways out of the program directory are tried, an absolute path in FILEPATH and ".." in the
// file name.
TEST_F(ExeExchangeTest, FileToRunOutsideTheProgramAndHomeDirectoriesIsNeitherChangedNorRun)
{
    fs::create_directory(Path("outside"));
    WriteWholeFile(Path("outside/tool"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    chmod(Path("outside/tool").c_str(), 0700);
    WriteTasks(Task("RUNONCE", "tool", {{"FILEPATH", Path("outside")}, {"VERSION_DESTINATION", "1"}}) +
               Task("RUNONCE", "../outside/tool", {{"VERSION_DESTINATION", "1"}}));
    const auto lines = Run();
    EXPECT_FALSE(fs::exists(Path("outside/ran")));
    struct stat st {};
    ASSERT_EQ(stat(Path("outside/tool").c_str(), &st), 0);
    // Unchanged bits show that the file was refused before its mode was touched, not just before
    // it was started.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(Contains(lines, "Ungültiges Ziel (" + Path("outside/tool") + ")"));
}

TEST_F(ExeExchangeTest, RenameThatCannotReplaceTheTargetEndsOnlyItsTask)
{
    // A file can't be renamed over a directory, whatever rights the test runs with, so the failure
    // is certain also for root.
    fs::create_directories(App("locked/inside"));  // a target that no rename can replace
    WriteWholeFile(App("locked.zvd"), "new");
    WriteWholeFile(App("next.zvd"), "next");
    WriteTasks(Task("RENAME", "locked", {{"VERSION_DESTINATION", "2"}, {"TEMPDOWNLOADEXTENSION", ".zvd"}}) +
               Task("RENAME", "next", {{"VERSION_DESTINATION", "2"}, {"TEMPDOWNLOADEXTENSION", ".zvd"}}));
    const auto lines = Run();
    // The download is still there, so the failed rename has cost nothing, and the second task
    // shows that the list went on.
    EXPECT_EQ(ReadWholeFile(App("locked.zvd")), "new");
    EXPECT_TRUE(fs::exists(App("locked/inside")));
    EXPECT_EQ(ReadWholeFile(App("next")), "next");
    EXPECT_EQ(Recorded(), (std::vector<Rec>{{"next", "", "2"}}));
    EXPECT_TRUE(Contains(lines, "Umbennenen von Datei (\"" + App("locked.zvd") + "\" -> \"" + App("locked") +
                                    "\") konnte nach 5 Versuchen nicht gelöscht werden: ("));
}

TEST_F(ExeExchangeTest, RecordsFollowTheTasks)
{
    // An entry that exists before the run, with a field the tasks do not mention.
    WriteWholeFile(App("localupdate.xml"),
               "<UPDATE>\n<FILES>\n<FILE>\n<CLIENTFILENAME>\nkeep.dat\n</CLIENTFILENAME>\n<UPDATEINFO>\n"
               "<VERSION_DESTINATION>\n1.0\n</VERSION_DESTINATION>\n<CRC_DOWNLOAD>\n77\n</CRC_DOWNLOAD>\n"
               "</UPDATEINFO>\n</FILE>\n</FILES>\n</UPDATE>\n");
    // Tasks without an action change no file but are recorded. The first two names differ only in
    // case and share one entry, which keeps the later spelling and version, TWICE.dat with 1.2.
    // keep.dat stays first because its entry is updated in place.
    WriteTasks(Task("", "twice.dat", {{"VERSION_DESTINATION", "1.1"}}) +
               Task("", "TWICE.dat", {{"VERSION_DESTINATION", "1.2"}}) +
               Task("", "keep.dat", {{"VERSION_DESTINATION", "2.0"}}));
    const auto lines = Run();
    EXPECT_EQ(Recorded(), (std::vector<Rec>{{"keep.dat", "", "2.0"}, {"TWICE.dat", "", "1.2"}}));
    TUpdateInfo info;
    TUpdateInfoParserXML(true).LoadFromFile(App("localupdate.xml"), info);
    EXPECT_EQ(info.Files->Items(0)->UpdateInfo->CRC_DOWNLOAD, 77u);  // the rest of an entry stays
    EXPECT_TRUE(Contains(lines, "---- Neuer Task (twice.dat) --------------------"));
    EXPECT_TRUE(Contains(lines, "3 Tasks erfolgreich geladen (" + App("currenttasks.xml") + ")"));
}

TEST_F(ExeExchangeTest, UnpackWritesEveryEntryIntoTheProgramDirectory)
{
    // The subdirectory exists beforehand, so the test covers writing into it and not its creation.
    fs::create_directories(App("sub"));
    Pack("pack.zvz", {{"a.txt", "A"}, {"sub/b.txt", "B"}});
    WriteTasks(Task("UNPACK", "pack.zvz", {{"VERSION_DESTINATION", "4"}}));
    const auto lines = Run();
    EXPECT_EQ(ReadWholeFile(App("a.txt")), "A");
    EXPECT_EQ(ReadWholeFile(App("sub/b.txt")), "B");
    // The message counts the entries and joins their full paths with a bar, in the order of the
    // pack.
    EXPECT_TRUE(Contains(lines, "Unpack: Datei \"" + App("pack.zvz") + "\" entpackt. 2 erhaltene Datei(en): " +
                                    App("a.txt") + "|" + App("sub/b.txt")));
}

// Both packages hold the same patch from v1 to v2. The first turns file.dat into v2, so the second
// finds a source with the wrong checksum and must leave both the file and the recorded version 2
// alone. The entry is named after the patched file, not after the package.
TEST_F(ExeExchangeTest, PatchTaskRecordsTheFileToPatchOnlyWhenItWorked)
{
    const std::string v1 = "erste Fassung der Datei mit Inhalt", v2 = "zweite Fassung der Datei mit Inhalt!";
    WriteWholeFile(App("file.dat"), v1);
    WriteWholeFile(Path("gen/s"), v1);
    WriteWholeFile(Path("gen/t"), v2);
    WriteWholeFile(Path("gen/n"), "2\n\nfile.dat\n");
    Generate({"patch", Path("gen/p"), Path("gen/s"), Path("gen/t")});
    Generate({"package", App("p1.zvp"), "p.nfo", Path("gen/n"), "p.pch", Path("gen/p")});
    Generate({"package", App("p2.zvp"), "p.nfo", Path("gen/n"), "p.pch", Path("gen/p")});  // v1 is gone by then
    WriteTasks(Task("PATCH", "p1.zvp", {{"VERSION_DESTINATION", "2"}, {"FILETOPATCH", "file.dat"}}) +
               Task("PATCH", "p2.zvp", {{"VERSION_DESTINATION", "3"}, {"FILETOPATCH", "file.dat"}}));
    const auto lines = Run();
    EXPECT_EQ(ReadWholeFile(App("file.dat")), v2);
    EXPECT_EQ(Recorded(), (std::vector<Rec>{{"file.dat", "", "2"}}));
    EXPECT_TRUE(Contains(lines, "Patch: Patch erfolgreich (p1.zvp)"));
    EXPECT_TRUE(Contains(lines, "Patch: Patch fehlgeschlagen (p2.zvp)"));
    // The patch runner's lines are shown too.
    EXPECT_TRUE(Contains(lines, "--------- Patch erfolgreich eingespielt ----------"));
    // What the view shows must also be in the log file, each line after a separator and ended with
    // CR LF.
    const std::string log = ReadWholeFile(App("patch.log"));
    for (const auto& l : lines)
        EXPECT_NE(log.find(" - " + l + "\r\n"), std::string::npos) << l;
}

// Three failures of different kinds, a pack that is missing, a member that is missing and a pack
// path leading out of the program directory, are followed by a task that must still be recorded.
TEST_F(ExeExchangeTest, MissingPackOrEntryEndsOnlyThatTask)
{
    Pack("pack.zvz", {{"x", "1"}});
    WriteTasks(Task("RENAME", "x", {{"PACKFILENAME", "gone.zvz"}}) + Task("RENAME", "y", {{"PACKFILENAME", "pack.zvz"}}) +
               Task("RENAME", "z", {{"PACKFILENAME", "../outside.zvz"}}) + Task("", "done"));
    const auto lines = Run();
    EXPECT_TRUE(Contains(lines, "Pack " + App("gone.zvz") + " nicht gefunden. Enthaltene Datei x kann nicht bearbeitet werden"));
    EXPECT_TRUE(Contains(lines, "Die Datei y konnte nicht in Pack " + App("pack.zvz") + " gefunden werden"));
    EXPECT_EQ(Recorded(), (std::vector<Rec>{{"done", "", ""}}));
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
}

// The installed files are recorded one by one, but the forced update as a whole is noted only if
// no task failed. Otherwise the type and the version stay unset, and the update is not taken for
// complete.
TEST_F(ExeExchangeTest, ForcedUpdateCountsAsInstalledOnlyWhenEveryTaskSucceeded)
{
    const struct {
        const char* name;
        bool failingTask;
    } cases[] = {{"all tasks succeed", false}, {"one task fails", true}};
    for (const auto& c : cases) {
        // The records of the first case would otherwise make the second look like a success.
        // Removing a file that does not exist is no error.
        fs::remove(App("localupdate.xml"));
        WriteWholeFile(App("Zandrovik.zvd"), "new program");
        std::string tasks = Task("RENAME", "Zandrovik", {{"VERSION_DESTINATION", "3.0"}, {"TEMPDOWNLOADEXTENSION", ".zvd"}});
        if (c.failingTask)
            tasks += Task("RENAME", "x", {{"PACKFILENAME", "gone.zvz"}});
        // The version at the top belongs to the update, the one inside the task to the single
        // file; the two are checked separately below.
        WriteWholeFile(App("currenttasks.xml"), "<UPDATE UPDATETYPES=\"FORCED\">\n<VERSION_DESTINATION>\n3.0\n"
                                                "</VERSION_DESTINATION>\n<TASKS>\n" + tasks + "</TASKS>\n</UPDATE>\n");
        Run();
        TUpdateInfo info;
        TUpdateInfoParserXML(true).LoadFromFile(App("localupdate.xml"), info);
        EXPECT_EQ(info.UpdateTypes.Contains(TUpdateType::FORCED), !c.failingTask) << c.name;
        EXPECT_EQ(info.VERSION_DESTINATION, c.failingTask ? "" : "3.0") << c.name;
        // The installed file is recorded either way.
        EXPECT_EQ(Recorded(), (std::vector<Rec>{{"Zandrovik", "", "3.0"}})) << c.name;
    }
}

TEST_F(ExeExchangeTest, BadTaskFailsOnlyItselfAndTheRunGoesOnToTheEnd)
{
    // Each bad task fails in its own way: a file that is no complete pack, an entry that climbs
    // out with "..", an entry with an absolute path, a package whose patch is no patch, and a
    // script that ends with code 3.
    WriteWholeFile(App("broken.zvz"), std::string("\x01\x00\x00\x00\x05\x00\x00\x00", 8));
    Pack("up.zvz", {{"../oben.txt", "x"}});
    Pack("abs.zvz", {{"/tmp/zv-absolut.txt", "x"}});
    Pack("badpatch.zvp", {{"p.nfo", "2\n\nfile.dat\n"}, {"p.pch", "kein Patch"}});
    WriteWholeFile(App("file.dat"), "bleibt");
    WriteWholeFile(App("fails.sh"), "#!/bin/sh\nexit 3\n");
    WriteTasks(Task("", "first") + Task("UNPACK", "broken.zvz") + Task("UNPACK", "up.zvz") + Task("UNPACK", "abs.zvz") +
               Task("PATCH", "badpatch.zvp", {{"FILETOPATCH", "file.dat"}}) + Task("RUNONCE", "fails.sh") +
               Task("", "last"));
    // Built here and not through Run, because FailedTasks and Terminated are read after the run.
    QPlainTextEdit memo;
    TExeExchangeLogging exchange("localupdate.xml", "currenttasks.xml", &memo, App());
    exchange.RunTasks();
    EXPECT_EQ(exchange.FailedTasks,
              (std::vector<std::string>{"broken.zvz", "up.zvz", "abs.zvz", "badpatch.zvp", "fails.sh"}));
    // Failed tasks do not count as a request to stop; the list was worked through to its end.
    EXPECT_FALSE(exchange.Terminated);
    // The good tasks around them ran and are recorded; the bad ones are not.
    std::vector<Rec> recorded = Recorded();
    std::sort(recorded.begin(), recorded.end());
    // fails.sh appears here as well as among the failed tasks: it was started and ended by itself,
    // and its exit code makes it a failure without keeping it out of the records.
    EXPECT_EQ(recorded, (std::vector<Rec>{{"fails.sh", "", ""}, {"first", "", ""}, {"last", "", ""}}));
    EXPECT_EQ(ReadWholeFile(App("file.dat")), "bleibt");
    EXPECT_FALSE(fs::exists(Path("oben.txt")));
    EXPECT_FALSE(fs::exists("/tmp/zv-absolut.txt"));
    // The task file is gone, so the next run does not trip over the same tasks again.
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    const auto lines = Lines(memo);
    // These three end with a general message that starts with the task's name. The patch and the
    // script report in their own words and are covered by the summary line.
    for (const std::string task : {"broken.zvz", "up.zvz", "abs.zvz"}) {
        bool named = false;
        for (const auto& l : lines)
            if (l.rfind("Task (" + task + ") fehlgeschlagen: ", 0) == 0) {
                named = true;
                EXPECT_EQ(l.find("Error"), std::string::npos) << l;  // no class names
            }
        EXPECT_TRUE(named) << task;
    }
    EXPECT_TRUE(Contains(lines, "Fehlgeschlagene Tasks: broken.zvz, up.zvz, abs.zvz, badpatch.zvp, fails.sh"));
}

TEST_F(ExeExchangeTest, UnreadableTaskFileIsSetAsideAndNamedAsFailed)
{
    // The number is above 4294967295, the largest value of 32 bits, so reading the list fails
    // before a task has been started.
    WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS><TASK TASKACTION=\"RENAME\"><CRC_SOURCE>99999999999</CRC_SOURCE>"
                                        "</TASK></TASKS></UPDATE>");
    QPlainTextEdit memo;
    TExeExchangeLogging exchange("localupdate.xml", "currenttasks.xml", &memo, App());
    exchange.RunTasks();
    EXPECT_EQ(exchange.FailedTasks, (std::vector<std::string>{"Aufgabenliste currenttasks.xml"}));
    EXPECT_TRUE(Contains(Lines(memo), "Die Aufgabenliste konnte nicht gelesen werden (" + App("currenttasks.xml") + "): "));
    // The file is renamed, not deleted: the next run does not stumble over it again, and its
    // content remains for a look at the cause.
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    EXPECT_TRUE(fs::exists(App("currenttasks.xml.defekt")));
}

TEST_F(ExeExchangeTest, RunOnceProgramThatNeverEndsIsEndedAtItsTimeOut)
{
    // The program and the one it started, which would keep running after it.
    WriteWholeFile(App("hangs.sh"), "#!/bin/sh\nsleep 600 &\necho $! > \"" + App("child.pid") + "\"\nsleep 600\n");
    WriteTasks(Task("RUNONCE", "hangs.sh") + Task("", "after"));
    QPlainTextEdit memo;
    TExeExchangeLogging exchange("localupdate.xml", "currenttasks.xml", &memo, App());
    // 0.01 minutes are 0.6 seconds, against the 600 seconds both processes would sleep.
    exchange.RunOnceTimeoutMinutes = 0.01;
    exchange.RunTasks();
    EXPECT_EQ(exchange.FailedTasks, (std::vector<std::string>{"hangs.sh"}));
    // The number is looked for in two pieces, "0" and "01", since the sign between them may be a
    // point or a comma depending on the locale.
    EXPECT_NE(memo.toPlainText().toStdString().find("RunOnce: Datei " + App("hangs.sh") + " nach 0"),
              std::string::npos);
    EXPECT_NE(memo.toPlainText().toStdString().find("01 Minuten ohne Ende abgebrochen"), std::string::npos);
    EXPECT_FALSE(fs::exists(App("currenttasks.xml")));
    // Its whole process group was ended with it.
    const pid_t child = std::atoi(ReadWholeFile(App("child.pid")).c_str());
    // A missing or empty file gives 0, and kill with 0 would address the test's own process group
    // instead of the child.
    ASSERT_GT(child, 0);
    bool gone = false;
    // Waits at most 100 * 20 ms = 2 seconds, because the end of a process becomes visible only
    // some time after the signal.
    for (int i = 0; i < 100 && !gone; ++i) {
        // Ended: gone, or a zombie waiting for a parent that does not reap.
        const std::string stat = ReadWholeFile("/proc/" + std::to_string(child) + "/stat");
        // Signal 0 is not delivered and only asks whether the process exists. In /proc the state
        // letter follows the name in parentheses, and Z marks a process that has ended but has not
        // been collected by its parent.
        gone = kill(child, 0) != 0 || stat.find(") Z ") != std::string::npos;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

TEST_F(ExeExchangeTest, PackMemberOrUnpackPastItsBoundFailsItsTaskAndLeavesNothing)
{
    // The bound is a static member shared by all tests in this program, so it is saved here and
    // put back right after the run, before a check could end the test.
    const std::int64_t savedEntry = TFileCompression::MaxEntrySize;
    TFileCompression::MaxEntrySize = 1 << 20;
    // Three times the bound of 1048576 bytes.
    const std::string big(3 << 20, '\0');
    WriteWholeFile(App("a.txt"), "alt");
    Pack("pack.zvz", {{"big.bin", big}});
    // The small entry stands first and would replace a.txt. That a.txt keeps its old text shows
    // that nothing is installed until every entry has been taken out.
    Pack("up.zvz", {{"a.txt", "neu"}, {"big.bin", big}});
    WriteTasks(Task("RENAME", "big.bin", {{"PACKFILENAME", "pack.zvz"}}) + Task("UNPACK", "up.zvz") + Task("", "last"));
    TExeExchange exchange("localupdate.xml", "currenttasks.xml", App());
    exchange.RunTasks();
    TFileCompression::MaxEntrySize = savedEntry;
    EXPECT_EQ(exchange.FailedTasks, (std::vector<std::string>{"big.bin", "up.zvz"}));
    EXPECT_EQ(Recorded(), (std::vector<Rec>{{"last", "", ""}}));
    EXPECT_EQ(ReadWholeFile(App("a.txt")), "alt");
    EXPECT_FALSE(fs::exists(App("big.bin")));
    // The full listing shows that neither a temporary file nor an unpack directory is left. The
    // plain TExeExchange writes updater.log, where the class with a view writes patch.log.
    EXPECT_EQ(Listing("app"), (std::vector<std::string>{"a.txt", "localupdate.xml", "pack.zvz", "up.zvz", "updater.log"}));
}

TEST_F(ExeExchangeTest, NextRunRemovesWhatARunThatWasCutOffLeftBehind)
{
    // One example for each kind of file that a run creates for a while and would normally move or
    // delete itself.
    const std::vector<std::string> leftovers = {
        ".localupdate.xml.Ab12Cd", ".currenttasks.xml.XyZ789", ".patch.log.q1w2e3",  // saves cut off
        "20261214060000123.tmp",                                                  // taken out of a pack
        "file.dat.pnew",                                                          // unfinished new version
        "file.pbk",                                                               // backup link of file.dat
        ".patch-abc123/p.pch",                                                    // patch package unpacked
        ".zvunpack-abc123/d/x",                                                   // unpack not complete
    };
    // Names close to the patterns but not matching them: a suffix of three or five characters
    // instead of six, a name without the leading dot, and 16 digits instead of 17. They may belong
    // to somebody else and must stay.
    const std::vector<std::string> kept = {
        ".localupdate.xml.bak", ".localupdate.xml.12345", "localupdate.xml.Ab12Cd", "2026121406000012.tmp",
        "only.pbk",  // the only copy of a file
        "file.dat",
    };
    for (const auto& f : leftovers)
        WriteWholeFile(App(f), "x");
    for (const auto& f : kept)
        WriteWholeFile(App(f), "bleibt");
    // The loop wrote file.pbk as a file of its own, so it is replaced by a second name for
    // file.dat. The backup may go only because its content still exists under the other name,
    // which is what sets it apart from only.pbk.
    fs::remove(App("file.pbk"));
    fs::create_hard_link(App("file.dat"), App("file.pbk"));
    Run();  // no task file: only the clean-up and the log
    for (const auto& f : leftovers)
        EXPECT_FALSE(fs::exists(App(f))) << f;
    for (const auto& f : kept)
        EXPECT_EQ(ReadWholeFile(App(f)), "bleibt") << f;
    // The loop looked at files inside the two directories; these checks make sure that the
    // directories have gone too.
    EXPECT_FALSE(fs::exists(App(".patch-abc123")));
    EXPECT_FALSE(fs::exists(App(".zvunpack-abc123")));
}

// Blanks around both parts are dropped and a single slash joins them. A path is absolute only if
// it starts with a slash before the variables are replaced: with /p/ as program directory,
// "$(APPDIR)x" becomes /p/x but is still appended, giving /p/p/x/a.txt.
TEST_F(ExeExchangeTest, ExpandPathFollowsTheUpdateCheckRules)
{
    // The two file names are placeholders, as no task is run. HomeDir is not set either, so
    // $(USERDIR) stands for the home directory that GetHomeDir returns.
    TExeExchange exchange("l", "t", App());
    struct Case {
        std::string name, path, expected;
    } cases[] = {
        {"a.txt", "", App("a.txt")},
        {"a.txt", "sub", App("sub/a.txt")},
        {" a.txt ", " sub/ ", App("sub/a.txt")},
        {"a.txt", "/$(USERDIR)/.x", GetHomeDir() + ".x/a.txt"},
        {"a.txt", "$(APPDIR)x", App("") + App("").substr(1) + "x/a.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exchange.ExpandPath(c.name, c.path), c.expected) << c.name << " " << c.path;
}

TEST_F(ExeExchangeTest, PatchLogThatCannotBeOpenedSafelyIsReportedInTheUpdateLogAndNotWrittenThrough)
{
    const struct {
        const char* what;
        // Puts an obstacle where the log should be. Through the first two, a plain append would
        // end up in target.txt; the third can't be opened as a file at all.
        std::function<void()> plant;
    } cases[] = {
        {"a symbolic link", [this] { fs::create_symlink(Path("target.txt"), App("patch.log")); }},
        {"a second name", [this] { fs::create_hard_link(Path("target.txt"), App("patch.log")); }},
        {"a directory", [this] { fs::create_directory(App("patch.log")); }},
    };
    for (const auto& c : cases) {
        // Goes before the new target.txt is written. For a link or a second name it removes only
        // that name, and for a directory the directory itself.
        fs::remove_all(App("patch.log"));
        fs::remove_all(Path("home"));
        fs::create_directories(Path("home/.zandrovik"));
        WriteWholeFile(Path("target.txt"), "fremd\n");
        c.plant();
        WriteTasks(Task("", "ok"));
        QPlainTextEdit memo;
        TExeExchangeLogging exchange("localupdate.xml", "currenttasks.xml", &memo, App());
        // The report goes to the update log below the home directory, so the test needs a home of
        // its own to read it and to find nothing else in it.
        exchange.HomeDir = Path("home/");
        exchange.RunTasks();
        EXPECT_EQ(ReadWholeFile(Path("target.txt")), "fremd\n") << c.what;
        // Said once, in the user's update log, in that log's own form.
        const std::string log = ReadWholeFile(Path("home/.zandrovik/update.log"));
        const std::string said = " Fehler  Das Update-Protokoll " + App("patch.log") + " kann nicht geschrieben werden (";
        // First and last occurrence must be the same, and the log must have exactly one line.
        // Every line of the run fails to reach patch.log, yet the trouble is reported once and not
        // per line.
        EXPECT_NE(log.find(said), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(log.find(said), log.rfind(said)) << c.what << ": " << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << c.what << ": " << log;
        // The run itself went on.
        EXPECT_EQ(Recorded().size(), 1u) << c.what;
        // The next case counts one record again and must not find the one from this run.
        fs::remove(App("localupdate.xml"));
    }
}

} // namespace
