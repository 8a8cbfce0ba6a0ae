// The real update program as root in a program directory that an ordinary user (nobody) can write
// to, while a process of that user races it for the whole run: links planted where the patch writes
// its new version, the file to patch, the download, the program to run once and the installed file
// swapped for links and back, a leftover unpack folder planted with its data folder a link. Trial
// after trial, the root-owned files outside keep their bytes, permission bits and owner.
#include "UpdaterTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <grp.h>
#include <time.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>

using namespace zv::test;

namespace {

const std::string kOld = "die alte Fassung der Datei, lang genug zum Patchen";
const std::string kNew = "die neue Fassung der Datei, lang genug zum Patchen!";

// The user's process: started in the program directory (it works with names relative to it, so it
// needs no way through the directories above), then nobody but that user. Until a byte arrives on
// `stop` (at most `seconds`), as fast as it can: plants the patch's new version as a link to the
// victim, swaps the file to patch, the download, the program to run once and the installed file
// for a link to the victim and back, and plants a leftover unpack folder whose data folder is a
// link to the victim's folder. Only system calls after the fork; the number of rounds goes to
// `report`.
pid_t StartRacer(const std::string& dir, uid_t uid, gid_t gid, const std::string& victim, const std::string& victimDir,
                 int seconds, int stop, int report)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (chdir(dir.c_str()) != 0 || setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0)
        _exit(2);
    const char* v = victim.c_str();
    const char* vd = victimDir.c_str();
    const auto swap = [v](const char* name, const char* aside) {
        if (rename(name, aside) != 0)
            return;
        symlink(v, name);
        rename(aside, name);
    };
    timespec now {}, end {};
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += seconds;
    long rounds = 0;
    for (;; ++rounds) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        char byte = 0;
        if (now.tv_sec > end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec >= end.tv_nsec) ||
            read(stop, &byte, 1) == 1)
            break;
        symlink(v, "file.dat.pnew");
        swap("file.dat", "file.dat.racer");
        swap("file2.zvd", "file2.zvd.racer");
        swap("setup.sh", "setup.sh.racer");
        swap("file2.dat", "file2.dat.racer");
        if (mkdir(".zvunpack-AAAAAA", 0700) == 0) {
            close(open(".zvunpack-AAAAAA/ready", O_WRONLY | O_CREAT | O_EXCL, 0600));
            symlink(vd, ".zvunpack-AAAAAA/d");
        }
    }
    [[maybe_unused]] const ssize_t n = write(report, &rounds, sizeof rounds);
    _exit(0);
}

class RootRaceTest : public ProgramDirTest {
protected:
    // Every file below "outside" with its bytes, permission bits and owner.
    std::map<std::string, std::string> Outside() const
    {
        std::map<std::string, std::string> r;
        for (const auto& e : fs::recursive_directory_iterator(Path("outside"))) {
            struct stat st {};
            lstat(e.path().c_str(), &st);
            r[e.path().string()] = std::to_string(st.st_mode) + "/" + std::to_string(st.st_uid) + "/" +
                                   (e.is_regular_file() ? ReadWholeFile(e.path()) : "");
        }
        return r;
    }
    // One update's files and tasks, owned by the user (the directory is theirs to write to).
    void Arrange(uid_t uid, gid_t gid)
    {
        fs::remove_all(App());
        fs::create_directory(App());
        fs::copy_file(std::string(ZV_BIN_DIR) + "/ZandrovikUpdater", App("ZandrovikUpdater"));
        WriteWholeFile(App("Zandrovik"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/argv.txt\"\n");
        chmod(App("Zandrovik").c_str(), 0755);
        WriteWholeFile(App("file.dat"), kOld);
        WriteWholeFile(App("file2.dat"), kOld);
        WriteWholeFile(App("file2.zvd"), kNew);
        WriteWholeFile(App("setup.sh"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/setup-ran\"\n");
        WriteWholeFile(Path("gen/s"), kOld);
        WriteWholeFile(Path("gen/t"), kNew);
        WriteWholeFile(Path("gen/n"), "2\n\nfile.dat\n");
        WriteWholeFile(Path("gen/u"), kNew);
        Generate({"patch", Path("gen/p"), Path("gen/s"), Path("gen/t")});
        Generate({"package", App("p.zvp"), "p.nfo", Path("gen/n"), "p.pch", Path("gen/p")});
        Generate({"package", App("up.zvz"), "file3.dat", Path("gen/u")});
        WriteWholeFile(App("currenttasks.xml"),
                       "<UPDATE><TASKS>"
                       "<TASK TASKACTION=\"PATCH\"><FILENAME>p.zvp</FILENAME><FILETOPATCH>file.dat</FILETOPATCH>"
                       "<VERSION_DESTINATION>2</VERSION_DESTINATION></TASK>"
                       "<TASK TASKACTION=\"RENAME\"><FILENAME>file2.dat</FILENAME><TEMPDOWNLOADEXTENSION>.zvd"
                       "</TEMPDOWNLOADEXTENSION><VERSION_DESTINATION>2</VERSION_DESTINATION></TASK>"
                       "<TASK TASKACTION=\"UNPACK\"><FILENAME>up.zvz</FILENAME></TASK>"
                       "<TASK TASKACTION=\"RUNONCE\"><FILENAME>setup.sh</FILENAME></TASK>"
                       "</TASKS></UPDATE>");
        for (const auto& e : fs::directory_iterator(App()))
            if (e.path().filename() != "ZandrovikUpdater")
                ASSERT_EQ(lchown(e.path().c_str(), uid, gid), 0);
        ASSERT_EQ(chown(App().c_str(), uid, gid), 0);
        chmod(App().c_str(), 0755);
    }
};

TEST_F(RootRaceTest, UserRacingTheUpdateRunAsRootChangesNothingOutside)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The victims are root's, out of the user's reach.
    fs::create_directories(Path("outside/dir"));
    chmod(Path("outside").c_str(), 0700);
    WriteWholeFile(Path("outside/victim"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    chmod(Path("outside/victim").c_str(), 0600);
    WriteWholeFile(Path("outside/dir/file3.dat"), "root's own");
    chmod(Path("outside/dir/file3.dat").c_str(), 0600);
    const auto before = Outside();

    int trials = 0;
    long rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    // A few seconds of trials, at least three.
    while (trials < 3 || std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
        Arrange(uid, gid);
        int report[2], stop[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(stop, O_CLOEXEC | O_NONBLOCK), 0);
        const pid_t racer =
            StartRacer(App(), uid, gid, Path("outside/victim"), Path("outside/dir"), 30, stop[0], report[1]);
        close(report[1]);
        close(stop[0]);
        ASSERT_GT(racer, 0);
        // The racer is at work before the update program starts: its leftover folder is there.
        for (int i = 0; i < 200 && !fs::exists(App(".zvunpack-AAAAAA")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The run is over when the main program is back; a run with failed tasks leaves its window
        // open for the user, who closes it.
        pid_t updater = 0;
        std::string program = App("ZandrovikUpdater");
        char* updaterArgv[] = {program.data(), nullptr};
        ASSERT_EQ(posix_spawn(&updater, updaterArgv[0], nullptr, nullptr, updaterArgv, environ), 0);
        WaitForFile(App("argv.txt"));
        kill(updater, SIGTERM);
        int status = 0;
        while (waitpid(updater, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "trial " << trials;
        [[maybe_unused]] const ssize_t w = write(stop[1], "x", 1);
        close(stop[1]);
        while (waitpid(racer, &status, 0) < 0 && errno == EINTR) {
        }
        long n = 0;
        if (read(report[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n))
            rounds += n;
        close(report[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "racer";
        ++trials;
        EXPECT_EQ(Outside(), before) << "trial " << trials;
        EXPECT_FALSE(fs::exists(Path("outside/ran"))) << "trial " << trials;
        // The file the leftover folder's link led to was not moved into the program directory.
        EXPECT_NE(ReadWholeFile(App("file3.dat")), "root's own") << "trial " << trials;
    }
    std::cout << "trials: " << trials << ", racer rounds: " << rounds << std::endl;
    RecordProperty("trials", trials);
    RecordProperty("racer_rounds", std::to_string(rounds));
}

} // namespace
