// Every kind of task that writes, renames, changes or runs a file stays inside the program and home
// directories even when a directory on the way, or the file itself, is a symbolic link to another
// place: the task is refused and nothing outside changes (the update program may run as root).
#include "updater/UnitExeExchange.h"

#include "Patch/tests/PatchTestUtil.h"
#include "UpdaterTestSupport.h"

#include <sys/stat.h>

#include <map>

using namespace zv::test;

namespace {

// Where the link is put on the way to <root>/a/b/c/x.txt.
enum class Level { First, Middle, Last, File };

// The name is the path relative to the root, so Arrange can append the same text below the root
// and below "outside", and the messages can show where the link was. The default branch answers
// for File; a level added to the enum without its own case would be taken for x.txt.
const char* LevelName(Level l)
{
    switch (l) {
    case Level::First: return "a";
    case Level::Middle: return "a/b";
    case Level::Last: return "a/b/c";
    default: return "a/b/c/x.txt";
    }
}

// The file outside: a script that leaves a mark beside itself when it is run.
const std::string kOutside = "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";

// Arrange builds the trees, Outside takes a picture of the foreign one, and Run executes the task
// file that WriteTasks wrote. The using lines make the helpers public here because the lambdas in
// the test reach them through a ConfinementTest reference, and a derived class may not use a
// protected member of its base that way.
class ConfinementTest : public ProgramDirTest {
public:
    using ProgramDirTest::App;
    using ProgramDirTest::Pack;
    using ScratchDirTest::Path;

    void SetUp() override
    {
        ProgramDirTest::SetUp();
        // Run names this directory as HomeDir in both tests, so it is there even when a test puts
        // nothing into it.
        fs::create_directory(Path("home"));
    }

    // <root>/a/b/c with the given level a link into the same tree under "outside", which holds
    // a/b/c/x.txt (mode 0600).
    void Arrange(const std::string& root, Level level)
    {
        // The outside tree is complete at whichever level the link sits, so the link has a real
        // target and a task that followed it would succeed.
        fs::create_directories(Path("outside/a/b/c"));
        WriteWholeFile(Path("outside/a/b/c/x.txt"), kOutside);
        // With 0600 the script is not executable. A task that set the mode to run it, or to keep
        // the mode of an installed file, would show in the bits that Outside collects.
        chmod(Path("outside/a/b/c/x.txt").c_str(), 0600);
        fs::create_directories(Path(root + "/a/b/c"));
        const std::string linked = LevelName(level);
        // For File the directories stay real and only x.txt is a link. Otherwise the directory
        // just made has to go first, since a symbolic link can't be created over an existing path.
        // With Middle, <root>/a/b is removed together with c and becomes a link to outside/a/b, so
        // <root>/a/b/c/x.txt ends at outside/a/b/c/x.txt.
        if (level == Level::File) {
            fs::create_symlink(Path("outside/" + linked), Path(root + "/" + linked));
        } else {
            fs::remove_all(Path(root + "/" + linked));
            fs::create_directory_symlink(Path("outside/" + linked), Path(root + "/" + linked));
        }
    }

    // Every file below "outside" with its content and permission bits.
    std::map<std::string, std::pair<std::string, unsigned>> Outside() const
    {
        // Keyed by path, so that two pictures compare equal whatever order the directory is read
        // in. A file added, removed, rewritten or given another mode makes them differ.
        // Directories are entered as well, with empty content.
        std::map<std::string, std::pair<std::string, unsigned>> r;
        for (const auto& e : fs::recursive_directory_iterator(Path("outside"))) {
            struct stat st {};
            // lstat describes an entry itself, so a link appearing here would be listed with its
            // own mode rather than that of its target.
            lstat(e.path().c_str(), &st);
            r[e.path().string()] = {e.is_regular_file() ? ReadWholeFile(e.path()) : "", st.st_mode & 07777};
        }
        return r;
    }

    void WriteTasks(const std::string& tasks)
    {
        WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS>" + tasks + "</TASKS></UPDATE>");
    }
    // Runs the task list; gives the names of the failed tasks.
    std::vector<std::string> Run()
    {
        // The program directory is passed in and HomeDir is set before RunTasks, so that
        // $(USERDIR) leads into the scratch directory and not into the home of whoever runs the
        // tests.
        TExeExchange exchange("localupdate.xml", "currenttasks.xml", App());
        exchange.HomeDir = Path("home/");
        exchange.RunTasks();
        return exchange.FailedTasks;
    }
};

// Five kinds of task are combined with four places for the link, and two more cases have a link of
// their own: 5 * 4 + 2 = 22 runs. Each one must fail by name, leave the picture of "outside"
// unchanged and log the reason.
TEST_F(ConfinementTest, TaskThatWouldLeaveThroughALinkIsRefusedAndNothingOutsideChanges)
{
    struct Case {
        std::string kind;
        Level level;
        // Called only in the loop below, after the directories have been emptied; the lambdas
        // capture nothing and get the fixture and the level as arguments.
        std::function<void(ConfinementTest&, Level)> arrange;
        std::string failedTask;
    };
    std::vector<Case> cases;
    const Level levels[] = {Level::First, Level::Middle, Level::Last, Level::File};
    for (Level level : levels) {
        cases.push_back({"UNPACK", level,
                         [](ConfinementTest& t, Level l) {
                             t.Arrange("app", l);
                             // neu.txt would be a permitted entry and stands first. An unpack that
                             // wrote entry by entry would leave it behind before it reached the
                             // entry that leads outside.
                             t.Pack("up.zvz", {{"neu.txt", "neu"}, {"a/b/c/x.txt", "ersetzt"}});
                             t.WriteTasks("<TASK TASKACTION=\"UNPACK\"><FILENAME>up.zvz</FILENAME></TASK>");
                         },
                         "up.zvz"});
        cases.push_back({"RENAME", level,
                         [](ConfinementTest& t, Level l) {
                             // The extension of the target is replaced, so x.txt is installed from
                             // x.zvd. For the three directory levels this write itself goes
                             // through the link and puts x.zvd under "outside".
                             t.Arrange("app", l);
                             // The download lies beside its target, wherever the link leads.
                             WriteWholeFile(t.App("a/b/c/x.zvd"), "ersetzt");
                             t.WriteTasks("<TASK TASKACTION=\"RENAME\"><FILENAME>x.txt</FILENAME><FILEPATH>a/b/c"
                                          "</FILEPATH><TEMPDOWNLOADEXTENSION>.zvd</TEMPDOWNLOADEXTENSION></TASK>");
                         },
                         "x.txt"});
        cases.push_back({"RENAME aus Pack", level,
                         [](ConfinementTest& t, Level l) {
                             t.Arrange("app", l);
                             // The new content comes from a pack in the program directory, so here
                             // only the target path crosses the link.
                             t.Pack("pack.zvz", {{"x.txt", "ersetzt"}});
                             t.WriteTasks("<TASK TASKACTION=\"RENAME\"><FILENAME>x.txt</FILENAME><FILEPATH>a/b/c"
                                          "</FILEPATH><PACKFILENAME>pack.zvz</PACKFILENAME></TASK>");
                         },
                         "x.txt"});
        cases.push_back({"RENAME in $(USERDIR)", level,
                         [](ConfinementTest& t, Level l) {
                             // The same tree below the home directory: a path that starts from
                             // $(USERDIR) is held to the same rule as one in the program
                             // directory.
                             t.Arrange("home", l);
                             WriteWholeFile(t.Path("home/a/b/c/x.zvd"), "ersetzt");
                             t.WriteTasks("<TASK TASKACTION=\"RENAME\"><FILENAME>x.txt</FILENAME><FILEPATH>"
                                          "/$(USERDIR)/a/b/c</FILEPATH><TEMPDOWNLOADEXTENSION>.zvd"
                                          "</TEMPDOWNLOADEXTENSION></TASK>");
                         },
                         "x.txt"});
        cases.push_back({"RUNONCE", level,
                         [](ConfinementTest& t, Level l) {
                             // Neither a pack nor a download is named, so the task would run the
                             // script that is already in place at the end of the link.
                             t.Arrange("app", l);
                             t.WriteTasks("<TASK TASKACTION=\"RUNONCE\"><FILENAME>x.txt</FILENAME><FILEPATH>a/b/c"
                                          "</FILEPATH></TASK>");
                         },
                         "x.txt"});
    }
    // The download itself a link: moved into place it would make the installed file lead outside.
    cases.push_back({"RENAME, Download als Link", Level::File,
                     [](ConfinementTest& t, Level) {
                         // Arrange is used for the tree under "outside". The link it leaves at
                         // app/a/b/c is then removed, which does not touch its target, and
                         // replaced by a real directory, so that x.zvd is the only link on the
                         // way.
                         t.Arrange("app", Level::Last);
                         fs::remove(t.App("a/b/c"));
                         fs::create_directories(t.App("a/b/c"));
                         WriteWholeFile(t.App("a/b/c/x.txt"), "alt");
                         // The installed file has 0755 and the one outside 0600. If that mode were
                         // carried over to the download by following the link, the file outside
                         // would change.
                         chmod(t.App("a/b/c/x.txt").c_str(), 0755);
                         fs::create_symlink(t.Path("outside/a/b/c/x.txt"), t.App("a/b/c/x.zvd"));
                         t.WriteTasks("<TASK TASKACTION=\"RENAME\"><FILENAME>x.txt</FILENAME><FILEPATH>a/b/c"
                                      "</FILEPATH><TEMPDOWNLOADEXTENSION>.zvd</TEMPDOWNLOADEXTENSION></TASK>");
                     },
                     "x.txt"});
    // The file to patch a link: the patch would read and replace what it leads to.
    cases.push_back({"PATCH", Level::File,
                     [](ConfinementTest& t, Level) {
                         t.Arrange("app", Level::Last);
                         fs::create_symlink(t.Path("outside/a/b/c/x.txt"), t.App("x.txt"));
                         // The patch is made from exactly the content the link leads to, so its
                         // source checksum would match. The refusal can then only come from the
                         // link, not from a wrong source file.
                         WriteWholeFile(t.Path("gen/s"), kOutside);
                         WriteWholeFile(t.Path("gen/t"), kOutside + "# neu\n");
                         WriteWholeFile(t.Path("gen/n"), "2\n\nx.txt\n");
                         Generate({"patch", t.Path("gen/p"), t.Path("gen/s"), t.Path("gen/t")});
                         Generate({"package", t.App("p.zvp"), "p.nfo", t.Path("gen/n"), "p.pch", t.Path("gen/p")});
                         t.WriteTasks("<TASK TASKACTION=\"PATCH\"><FILENAME>p.zvp</FILENAME><FILETOPATCH>x.txt"
                                      "</FILETOPATCH></TASK>");
                     },
                     "p.zvp"});

    for (const auto& c : cases) {
        const std::string where = c.kind + ", Link bei " + LevelName(c.level);
        // All three trees start anew for each case. remove_all deletes a link without entering it,
        // and emptying the program directory also removes the logs and records of the case before,
        // so the checks see this run alone.
        fs::remove_all(App());
        fs::remove_all(Path("home"));
        fs::remove_all(Path("outside"));
        fs::create_directories(App());
        fs::create_directories(Path("home"));
        c.arrange(*this, c.level);
        // Taken after arrange, which may have written through the link, and before the run, so a
        // difference can come only from the task.
        const auto before = Outside();
        const auto failed = Run();
        EXPECT_EQ(failed, std::vector<std::string>{c.failedTask}) << where;
        EXPECT_EQ(Outside(), before) << where;
        EXPECT_FALSE(fs::exists(Path("outside/a/b/c/ran"))) << where;
        // Refused as a whole: nothing of it is recorded or unpacked.
        EXPECT_EQ(ReadWholeFile(App("localupdate.xml")).find("FILE>"), std::string::npos) << where;
        EXPECT_FALSE(fs::exists(App("neu.txt"))) << where;
        // The two logs are joined, so it does not matter which of them took the message. The text
        // shows that the task was refused for its target and did not fail for another reason, such
        // as an unreadable pack.
        EXPECT_NE((ReadWholeFile(App("updater.log")) + ReadWholeFile(App("patch.log"))).find("Ungültiges Ziel"),
                  std::string::npos)
            << where;
    }
}

// Here the task itself is permitted and must succeed. The links lie where the run writes files of
// its own: one beside the file to patch, under the name of its new version, and one in place of
// the log.
TEST_F(ConfinementTest, LinksLeftWhereThePatchAndTheLogWriteAreReplacedNotFollowed)
{
    // The two versions differ in length, 34 and 36 bytes, so content left over from the old file
    // would be noticed.
    const std::string v1 = "erste Fassung der Datei mit Inhalt", v2 = "zweite Fassung der Datei mit Inhalt!";
    fs::create_directories(Path("outside"));
    WriteWholeFile(Path("outside/victim"), "bleibt");
    WriteWholeFile(App("file.dat"), v1);
    fs::create_symlink(Path("outside/victim"), App("file.dat.pnew"));
    fs::create_symlink(Path("outside/victim"), App("updater.log"));
    WriteWholeFile(Path("gen/s"), v1);
    WriteWholeFile(Path("gen/t"), v2);
    WriteWholeFile(Path("gen/n"), "2\n\nfile.dat\n");
    Generate({"patch", Path("gen/p"), Path("gen/s"), Path("gen/t")});
    Generate({"package", App("p.zvp"), "p.nfo", Path("gen/n"), "p.pch", Path("gen/p")});
    WriteTasks("<TASK TASKACTION=\"PATCH\"><FILENAME>p.zvp</FILENAME><FILETOPATCH>file.dat</FILETOPATCH>"
               "<VERSION_DESTINATION>2</VERSION_DESTINATION></TASK>");
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(ReadWholeFile(App("file.dat")), v2);
    // Both links lead to this file, so either write going through its link would have replaced or
    // extended the text.
    EXPECT_EQ(ReadWholeFile(Path("outside/victim")), "bleibt");
    EXPECT_FALSE(fs::exists(App("file.dat.pnew")));
}

} // namespace
