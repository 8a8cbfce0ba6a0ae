/*
 * The tests run the patch exchange on a real program directory and judge it by what is left there,
 * by the returned flag and by the log lines. The fixture builds the inputs in a folder beside that
 * directory, packs them into a package inside it, and then starts a new exchange object on the
 * package. The file to be patched has to be in place before the run, and a test that wants the
 * lines of one run alone must empty the collected list first.
 */
#include "updater/UnitPatching.h"

#include "UpdaterTestSupport.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zv::test;

namespace {

class PatchingTest : public ProgramDirTest {
protected:
    // A patch from `source` to `target` for the file `fileName`, packed with its info file under the
    // given entry names (the generator builds both independently of the code under test).
    std::string Package(const std::string& source, const std::string& target, const std::string& fileName,
                        const std::string& nfoEntry = "v2.nfo", const std::string& pchEntry = "v2.pch",
                        const std::string& info = {})
    {
        // The inputs go to gen, outside app, so a listing of app shows only the package and what
        // the run itself left.
        WriteWholeFile(Path("gen/src"), source);
        WriteWholeFile(Path("gen/tgt"), target);
        Generate({"patch", Path("gen/pch"), Path("gen/src"), Path("gen/tgt")});
        // The third line of the info names the file to patch. An empty info argument selects this
        // default, so it cannot be used to pack an empty info file.
        WriteWholeFile(Path("gen/nfo"), info.empty() ? "2.0.0.0\r\nBeschreibung\r\n" + fileName + "\r\n" : info);
        std::vector<std::string> args = {"package", App("patch.zvz")};
        // An empty entry name leaves that entry out of the package, which is how the tests get one
        // without an info or patch file.
        if (!nfoEntry.empty())
            args.insert(args.end(), {nfoEntry, Path("gen/nfo")});
        if (!pchEntry.empty())
            args.insert(args.end(), {pchEntry, Path("gen/pch")});
        Generate(args);
        return App("patch.zvz");
    }
    std::vector<std::string> AppListing() const { return Listing("app"); }
    // Each call uses a new exchange, but its lines are appended to lines_, so a second run in the
    // same test adds to those of the first.
    bool Run(const std::string& package)
    {
        TPatchingExeExchange patching(App());
        patching.OnLogLine = [this](const std::string& m, bool) { lines_.push_back(m); };
        return patching.Run(package);
    }

    std::vector<std::string> lines_;
    // Both texts share a long middle part but differ near the start, and new_ is longer, so
    // neither an untouched nor a cut file can pass for the patched one.
    const std::string old_ = "Version eins der Datei, mit etwas Text, der bleibt.";
    const std::string new_ = "Version zwei der Datei, mit etwas Text, der bleibt. Und mehr.";
};

TEST_F(PatchingTest, SuccessfulPatchLeavesOnlyTheNewFileAndTheLog)
{
    WriteWholeFile(App("file.dat"), old_);
    EXPECT_TRUE(Run(Package(old_, new_, "file.dat")));
    EXPECT_EQ(ReadWholeFile(App("file.dat")), new_);
    // The exact listing also shows that the backup file.pbk and the package patch.zvz are gone
    // after success.
    EXPECT_EQ(AppListing(), (std::vector<std::string>{"file.dat", "patch.log"}));
    // Fatal, because the checks below index the first two lines.
    ASSERT_GE(lines_.size(), 2u);
    EXPECT_EQ(lines_[0], "Arbeitsverzeichnis: " + App());
    EXPECT_EQ(lines_[1], "--------- Starte Patch \"v2.pch\" (Quelldatei: file.pbk / Zieldatei: file.dat) ----------");
    EXPECT_EQ(lines_.back(), "--------- Patch erfolgreich eingespielt ----------");
    // The log file holds the same lines as were shown.
    const std::string log = ReadWholeFile(App("patch.log"));
    // A log line has a prefix before " - ", so each message is searched together with that
    // separator and its line end. Order and repetition are not checked.
    for (const auto& l : lines_)
        EXPECT_NE(log.find(" - " + l + "\r\n"), std::string::npos) << l;
}

TEST_F(PatchingTest, PatchedProgramKeepsItsPermissionBits)
{
    WriteWholeFile(App("Zandrovik"), old_);
    // 0750 differs from the 0644 or 0755 that a new file gets under the common umask 022, so the
    // check fails unless the mode is carried over.
    chmod(App("Zandrovik").c_str(), 0750);
    EXPECT_TRUE(Run(Package(old_, new_, "Zandrovik")));
    EXPECT_EQ(ReadWholeFile(App("Zandrovik")), new_);
    struct stat st {};
    ASSERT_EQ(stat(App("Zandrovik").c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
    // those fails too.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// With root rights in a program directory of a user's, the patched file stays the user's: an update
// run as root leaves nothing that only root could replace.
TEST_F(PatchingTest, PatchedFileInAUsersDirectoryStaysTheUsers)
{
    const passwd* nobody = getpwnam("nobody");
    // Giving files to another user needs root.
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the account nobody";
    WriteWholeFile(App("Zandrovik"), old_);
    chmod(App("Zandrovik").c_str(), 0750);
    for (const std::string& path : {App(), App("Zandrovik")})
        ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_TRUE(Run(Package(old_, new_, "Zandrovik")));
    EXPECT_EQ(ReadWholeFile(App("Zandrovik")), new_);
    struct stat st {};
    ASSERT_EQ(stat(App("Zandrovik").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(PatchingTest, CapitalExtensionsAndAPathInTheInfoFileAreAccepted)
{
    WriteWholeFile(App("file.dat"), old_);
    // Only the last part of the path counts: the run patches file.dat in the program directory.
    EXPECT_TRUE(Run(Package(old_, new_, "/somewhere/else/file.dat", "A.NFO", "A.PCH")));
    EXPECT_EQ(ReadWholeFile(App("file.dat")), new_);
    EXPECT_FALSE(fs::exists("/somewhere/else/file.dat"));
}

TEST_F(PatchingTest, LeftoverBackupIsDeletedFirst)
{
    WriteWholeFile(App("file.dat"), old_);
    WriteWholeFile(App("file.pbk"), "from an earlier run");
    EXPECT_TRUE(Run(Package(old_, new_, "file.dat")));
    EXPECT_EQ(AppListing(), (std::vector<std::string>{"file.dat", "patch.log"}));
    EXPECT_NE(std::find(lines_.begin(), lines_.end(), "Lösche vorhandene Backupdatei [file.pbk]"), lines_.end());
}

TEST_F(PatchingTest, UndeletableOldBackupOfAFileWithoutExtensionNeverTakesTheFilesName)
{
    // Moving the old backup to its name without extension would hit the file being patched.
    WriteWholeFile(App("program"), old_);
    // A directory with content cannot be removed by a plain delete, so the old backup has to be
    // moved away. Cutting .pbk off program.pbk would give program, the very file to patch; the
    // expected name is program.pbk.alt1.
    fs::create_directories(App("program.pbk/inner"));
    EXPECT_TRUE(Run(Package(old_, new_, "program")));
    EXPECT_EQ(ReadWholeFile(App("program")), new_);
    EXPECT_TRUE(fs::exists(App("program.pbk.alt1/inner")));
}

TEST_F(PatchingTest, FailuresRestoreThePreviousVersion)
{
    struct Case {
        const char* what;
        std::string patchedFrom;  // the source the patch was made for
        std::function<void(std::string&)> damage;  // applied to the patch package bytes
    } cases[] = {
        {"wrong source CRC", "a different earlier version", nullptr},
        {"corrupt package", old_, [](std::string& b) { b.resize(b.size() - 3); }},
    };
    for (const auto& c : cases) {
        WriteWholeFile(App("file.dat"), old_);
        const auto pkg = Package(c.patchedFrom, new_, "file.dat");
        // An empty function tests as false, so the wrong-source case runs with its package intact.
        if (c.damage) {
            auto bytes = ReadWholeFile(pkg);
            c.damage(bytes);
            WriteWholeFile(pkg, bytes);
        }
        lines_.clear();
        EXPECT_FALSE(Run(pkg)) << c.what;
        EXPECT_EQ(ReadWholeFile(App("file.dat")), old_) << c.what;
        EXPECT_FALSE(fs::exists(App("file.pbk"))) << c.what;
        // Removing a missing file is no error here, so this case leaves open whether the failed
        // run kept its package.
        fs::remove(App("patch.zvz"));
        fs::remove(App("patch.log"));
        EXPECT_EQ(AppListing(), (std::vector<std::string>{"file.dat"})) << c.what;
    }
}

TEST_F(PatchingTest, EveryDamagedPatchInsideAGoodPackageRestoresTheFile)
{
    WriteWholeFile(Path("gen/src"), old_);
    WriteWholeFile(Path("gen/tgt"), new_);
    WriteWholeFile(Path("gen/nfo"), "2.0\nx\nfile.dat\n");
    // One package per truncation length of the patch, then patches with a flipped byte in the
    // source CRC, in a command and in a data byte.
    Generate({"damaged", Path("gen/pkg"), Path("gen/src"), Path("gen/tgt"), Path("gen/nfo")});
    std::vector<std::string> packages;
    // Picks the generated packages by their name prefix and passes over the src, tgt and nfo
    // inputs in the same folder.
    for (auto& e : fs::directory_iterator(Path("gen")))
        if (e.path().filename().string().rfind("pkg", 0) == 0 && e.path().extension().empty())
            packages.push_back(e.path().string());
    // Without this the loop could run over nothing and the test would still pass.
    ASSERT_GT(packages.size(), 40u);
    for (const auto& pkg : packages) {
        WriteWholeFile(App("file.dat"), old_);
        fs::copy_file(pkg, App("p.zvz"));
        EXPECT_FALSE(Run(App("p.zvz"))) << pkg;
        EXPECT_EQ(ReadWholeFile(App("file.dat")), old_) << pkg;
        fs::remove(App("patch.log"));
        // The failed run must have deleted p.zvz as well. Fatal, because the copy_file of the next
        // round throws if its target still exists.
        ASSERT_EQ(AppListing(), (std::vector<std::string>{"file.dat"})) << pkg;
    }
}

TEST_F(PatchingTest, PackageWithoutInfoOrPatchFileTouchesNothingAndKeepsThePackage)
{
    struct Case {
        const char* nfo;
        const char* pch;
        const char* message;
    } cases[] = {
        {"", "v.pch", "ZIP-Datei enthält keine Infodatei ["},
        {"v.nfo", "", "ZIP-Datei enthält keine Patchdatei ["},
    };
    for (const auto& c : cases) {
        WriteWholeFile(App("file.dat"), old_);
        lines_.clear();
        const auto pkg = Package(old_, new_, "file.dat", c.nfo, c.pch);
        EXPECT_FALSE(Run(pkg));
        EXPECT_EQ(ReadWholeFile(App("file.dat")), old_);
        EXPECT_TRUE(fs::exists(pkg));
        fs::remove(App("patch.log"));
        // Unlike a failure in the patch itself, this one comes before the package is used up, and
        // no backup has been made.
        EXPECT_EQ(AppListing(), (std::vector<std::string>{"file.dat", "patch.zvz"}));
        bool logged = false;
        // Compares only the start of each line, since the text after the bracket varies.
        for (const auto& l : lines_)
            logged |= l.rfind(c.message, 0) == 0;
        EXPECT_TRUE(logged) << c.message;
    }
}

TEST_F(PatchingTest, MissingFileToPatchFailsWithoutTouchingAnything)
{
    EXPECT_FALSE(Run(Package(old_, new_, "file.dat")));
    fs::remove(App("patch.log"));
    // No file.dat was created, so an empty directory means that the package was removed and no
    // backup or partial file appeared.
    EXPECT_TRUE(AppListing().empty());
    bool logged = false;
    for (const auto& l : lines_)
        logged |= l.rfind("Datei konnte nicht umbenannt werden", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(PatchingTest, RunInterruptedAtAnyPointIsCompletedByTheNextRun)
{
    // The program directory as a power cut would leave it, copied at every progress report.
    const std::string big_old = old_ + std::string(200000, 'x') + old_;
    // The long filler makes the work large enough for several progress reports, each of which
    // becomes one interruption point.
    const std::string big_new = new_ + std::string(200000, 'x') + new_ + new_;
    WriteWholeFile(App("file.dat"), big_old);
    const std::string pkg = Package(big_old, big_new, "file.dat");
    std::vector<std::string> snapshots;
    // Built directly instead of through Run, which gives no access to PatchFile.
    TPatchingExeExchange patching(App());
    // Called in the middle of the run, so each copy holds the package, backup and new file in
    // whatever state they have just then.
    patching.PatchFile.OnProgress = [&](TPatchFile*, std::int64_t, std::int64_t) {
        const std::string copy = Path("cut" + std::to_string(snapshots.size()));
        fs::copy(App(), copy, fs::copy_options::recursive);
        // The slash is needed because file names are appended directly to this string below.
        snapshots.push_back(copy + "/");
    };
    ASSERT_TRUE(patching.Run(pkg));
    ASSERT_GE(snapshots.size(), 3u);
    for (const auto& dir : snapshots) {
        // A new object knows nothing of the first run and has only the directory contents to go
        // by.
        TPatchingExeExchange again(dir);
        EXPECT_TRUE(again.Run(dir + "patch.zvz")) << dir;
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of over 200000
        // characters.
        EXPECT_TRUE(ReadWholeFile(dir + "file.dat") == big_new) << dir;
        std::vector<std::string> left;
        for (auto& e : fs::directory_iterator(dir))
            left.push_back(e.path().filename().string());
        // Directory iteration has no defined order.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"file.dat", "patch.log"})) << dir;
    }
}

TEST_F(PatchingTest, InfoFileThatNamesNoFileLeavesTheProgramDirectoryAlone)
{
    // The three infos have no third line, the parent directory as the name, and an empty name.
    for (const std::string info : {"2.0\r\nnur zwei Zeilen\r\n", "2.0\r\nx\r\n..\r\n", "2.0\r\nx\r\n\r\n"}) {
        WriteWholeFile(App("file.dat"), old_);
        EXPECT_FALSE(Run(Package(old_, new_, "", "v.nfo", "v.pch", info)));
        EXPECT_TRUE(fs::is_directory(App()));
        // An empty name joined to the program directory gives the directory itself; app.pbk would
        // show that it had been renamed as if it were the file to patch.
        EXPECT_FALSE(fs::exists(Path("app.pbk")));
        EXPECT_EQ(ReadWholeFile(App("file.dat")), old_);
    }
}

} // namespace
