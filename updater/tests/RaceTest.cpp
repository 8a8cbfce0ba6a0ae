// Between checking a name and using what it checked, the update program gives another process every
// chance to swap the name: here a hook does the swap at exactly that moment, for every place where
// the program checks and then acts, and puts a link to a file outside (or a folder outside) in its
// place. The file outside keeps its bytes, its permission bits and its owner; the program dir holds
// nothing of it; the task either fails or has done its work on its own file.
#include "updater/UnitExeExchange.h"

#include "updater/UnitConfinedPath.h"

#include "Patch/tests/PatchTestUtil.h"
#include "UpdaterTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

using namespace zv::test;

namespace {

const std::string kVictim = "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";
const std::string kOld = "die alte Fassung der Datei, lang genug zum Patchen";
const std::string kNew = "die neue Fassung der Datei, lang genug zum Patchen!";

class RaceTest : public ProgramDirTest {
protected:
    void SetUp() override
    {
        ProgramDirTest::SetUp();
        fs::create_directory(Path("home"));
    }
    void TearDown() override
    {
        zv::updater::SetRaceHook({});
        zv::updater::SetSyncHook({});
        zv::updater::SetCloseHook({});
        ProgramDirTest::TearDown();
    }

public:
    using ProgramDirTest::App;
    using ProgramDirTest::Pack;
    using ScratchDirTest::Path;

    void Fresh()
    {
        for (const char* d : {"app", "home", "outside"}) {
            fs::remove_all(Path(d));
            fs::create_directories(Path(d));
        }
        WriteWholeFile(Path("outside/victim"), kVictim);
        chmod(Path("outside/victim").c_str(), 0700);
    }
    void WriteTasks(const std::string& tasks)
    {
        WriteWholeFile(App("currenttasks.xml"), "<UPDATE><TASKS>" + tasks + "</TASKS></UPDATE>");
    }
    void ArrangePatch()
    {
        WriteWholeFile(App("file.dat"), kOld);
        chmod(App("file.dat").c_str(), 0640);
        WriteWholeFile(Path("gen/s"), kOld);
        WriteWholeFile(Path("gen/t"), kNew);
        WriteWholeFile(Path("gen/n"), "2\n\nfile.dat\n");
        Generate({"patch", Path("gen/p"), Path("gen/s"), Path("gen/t")});
        Generate({"package", App("p.zvp"), "p.nfo", Path("gen/n"), "p.pch", Path("gen/p")});
        WriteTasks("<TASK TASKACTION=\"PATCH\"><FILENAME>p.zvp</FILENAME><FILETOPATCH>file.dat</FILETOPATCH>"
                   "<VERSION_DESTINATION>2</VERSION_DESTINATION></TASK>");
    }
    void ArrangeRename()
    {
        WriteWholeFile(App("file.dat"), kOld);
        chmod(App("file.dat").c_str(), 0755);
        WriteWholeFile(App("file.zvd"), kNew);
        WriteTasks("<TASK TASKACTION=\"RENAME\"><FILENAME>file.dat</FILENAME>"
                   "<TEMPDOWNLOADEXTENSION>.zvd</TEMPDOWNLOADEXTENSION><VERSION_DESTINATION>2</VERSION_DESTINATION>"
                   "</TASK>");
    }
    void ArrangePackRename()
    {
        WriteWholeFile(App("file.dat"), kOld);
        Pack("pack.zvz", {{"file.dat", kNew}});
        WriteTasks("<TASK TASKACTION=\"RENAME\"><FILENAME>file.dat</FILENAME><PACKFILENAME>pack.zvz</PACKFILENAME>"
                   "<VERSION_DESTINATION>2</VERSION_DESTINATION></TASK>");
    }
    void ArrangeUnpack()
    {
        WriteWholeFile(App("file.dat"), kOld);
        Pack("up.zvz", {{"file.dat", kNew}});
        WriteTasks("<TASK TASKACTION=\"UNPACK\"><FILENAME>up.zvz</FILENAME><VERSION_DESTINATION>2</VERSION_DESTINATION>"
                   "</TASK>");
    }
    void ArrangeRunOnce()
    {
        WriteWholeFile(App("setup.sh"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/setup-ran\"\n");
        chmod(App("setup.sh").c_str(), 0600);
        WriteTasks("<TASK TASKACTION=\"RUNONCE\"><FILENAME>setup.sh</FILENAME><VERSION_DESTINATION>2</VERSION_DESTINATION>"
                   "</TASK>");
    }
    // A program of its own (not a script): started from the file that was checked.
    void ArrangeRunOnceProgram()
    {
        fs::copy_file("/bin/true", App("tool"));
        chmod(App("tool").c_str(), 0600);
        WriteTasks("<TASK TASKACTION=\"RUNONCE\"><FILENAME>tool</FILENAME><VERSION_DESTINATION>2</VERSION_DESTINATION>"
                   "</TASK>");
    }

    // Runs the task list; gives the failed tasks.
    std::vector<std::string> Run()
    {
        TExeExchange exchange("localupdate.xml", "currenttasks.xml", App());
        exchange.HomeDir = Path("home/");
        exchange.RunTasks();
        return exchange.FailedTasks;
    }

    struct Seen {
        std::string bytes;
        unsigned mode = 0;
        uid_t uid = 0;
        std::set<std::string> listing;
        bool operator==(const Seen&) const = default;
    };
    Seen Outside()
    {
        Seen s;
        struct stat st {};
        if (stat(Path("outside/victim").c_str(), &st) == 0) {
            s.mode = st.st_mode & 07777;
            s.uid = st.st_uid;
        }
        s.bytes = ReadWholeFile(Path("outside/victim"));
        for (const auto& e : fs::directory_iterator(Path("outside")))
            s.listing.insert(e.path().filename().string());
        return s;
    }
};

// Puts a link to `to` where `name` was (the old entry moved aside under name + ".weg").
void SwapForLink(int dir, const std::string& name, const std::string& to)
{
    ::renameat(dir, name.c_str(), dir, (name + ".weg").c_str());
    ASSERT_EQ(::symlinkat(to.c_str(), dir, name.c_str()), 0) << name;
}

TEST_F(RaceTest, NameSwappedForALinkBetweenCheckAndUseChangesNothingOutside)
{
    struct Case {
        const char* step;             // where the program checks and then acts
        void (RaceTest::*arrange)();  // a task list that passes there
        bool folder;                  // the name is a folder: the link leads to the outside folder
        bool taskFails;               // the task fails (else it does its work on its own files)
    };
    const Case cases[] = {
        {"patch-backup", &RaceTest::ArrangePatch, false, true},   // the file to patch, before its backup link
        {"patch-new", &RaceTest::ArrangePatch, false, true},      // the new version, before it is created
        {"patch-install", &RaceTest::ArrangePatch, false, true},  // the new version, before it takes the name
        {"private-dir", &RaceTest::ArrangePatch, true, true},     // the patch package's private folder
        {"private-dir", &RaceTest::ArrangeUnpack, true, true},    // the unpack's private folder
        {"unpack-target", &RaceTest::ArrangeUnpack, false, false},  // an unpacked file's place
        {"pack-member", &RaceTest::ArrangePackRename, false, true}, // the file taken out of a pack
        {"rename-check", &RaceTest::ArrangeRename, false, true},    // the download, before it is opened
        {"rename-source", &RaceTest::ArrangeRename, false, true},   // the download, after its chmod
        {"runonce-check", &RaceTest::ArrangeRunOnce, false, true},  // the program, before it is opened
        {"runonce-start", &RaceTest::ArrangeRunOnce, false, true},  // the script, after its chmod
        {"runonce-start", &RaceTest::ArrangeRunOnceProgram, false, false},  // a program, after its chmod
        {"save", &RaceTest::ArrangeRename, false, false},           // localupdate.xml, before it is replaced
    };
    int index = 0;
    for (const auto& c : cases) {
        Fresh();
        (this->*c.arrange)();
        const Seen before = Outside();
        int swaps = 0;
        zv::updater::SetRaceHook([&](const std::string& step, int dir, const std::string& name) {
            if (step == c.step && swaps++ == 0)
                SwapForLink(dir, name, Path(c.folder ? "outside" : "outside/victim"));
        });
        const auto failed = Run();
        zv::updater::SetRaceHook({});
        const std::string where = std::string(c.step) + " (Fall " + std::to_string(index++) + ")";
        EXPECT_EQ(swaps, 1) << where << ": the step was not reached";
        EXPECT_TRUE(Outside() == before) << where;
        EXPECT_FALSE(fs::exists(Path("outside/ran"))) << where;
        EXPECT_FALSE(fs::exists(App("setup-ran"))) << where;
        EXPECT_EQ(failed.size(), c.taskFails ? 1u : 0u) << where;
        // The installed file's name may hold the swapped-in link (anyone who can create names here
        // can put one there), but never a file of ours with the outside file's content.
        if (!fs::is_symlink(App("file.dat")))
            EXPECT_NE(ReadWholeFile(App("file.dat")), kVictim) << where;
    }
}

// A late write error (a full quota, a network file system that reports at close) leaves a cut file:
// the task fails and nothing is installed from it.
TEST_F(RaceTest, FailedSyncOrCloseOfAWrittenFileFailsTheTaskAndInstallsNothing)
{
    struct Case {
        const char* what;
        void (RaceTest::*arrange)();
        bool failClose;  // else fsync fails
    };
    const Case cases[] = {
        {"pack member, close", &RaceTest::ArrangePackRename, true},
        {"pack member, fsync", &RaceTest::ArrangePackRename, false},
        {"unpacked entry, close", &RaceTest::ArrangeUnpack, true},
        {"unpacked entry, fsync", &RaceTest::ArrangeUnpack, false},
        {"patched file, close", &RaceTest::ArrangePatch, true},
        {"patched file, fsync", &RaceTest::ArrangePatch, false},
    };
    for (const auto& c : cases) {
        Fresh();
        (this->*c.arrange)();
        const auto fail = [](int) {
            errno = EIO;
            return -1;
        };
        if (c.failClose)
            zv::updater::SetCloseHook(fail);
        else
            zv::updater::SetSyncHook(fail);
        const auto failed = Run();
        zv::updater::SetCloseHook({});
        zv::updater::SetSyncHook({});
        EXPECT_EQ(failed.size(), 1u) << c.what;
        EXPECT_EQ(ReadWholeFile(App("file.dat")), kOld) << c.what;
        EXPECT_EQ(ReadWholeFile(App("localupdate.xml")).find("FILE>"), std::string::npos) << c.what;
        // No cut file stays behind to be taken for a complete one.
        for (const auto& e : fs::directory_iterator(App())) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n.find(".pnew") == std::string::npos && n.find(".tmp") == std::string::npos &&
                        n.rfind(".zvunpack-", 0) != 0)
                << c.what << ": " << n;
        }
    }
}

} // namespace
