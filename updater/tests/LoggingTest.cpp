/*
 * Checks the update program's log, its file size query and its retrying delete and rename against
 * real files in a scratch directory. The log tests give TLogging a clock that reads a fixture
 * field, so whole lines can be compared byte for byte. A line that passes the level filter goes to
 * the file or, if that cannot be written, to Pending, and the tests look at both to see where it
 * went. The retry tests share one static pause, which their fixture saves and puts back around
 * each test.
 */
#include "updater/UnitFileUtils.h"
#include "updater/UnitLogging.h"
#include "updater/UnitPatching.h"

#include "UpdaterTestSupport.h"

#include <chrono>
#include <thread>

using zv::updater::LogTargetSet;
using zv::updater::TLogging;
using namespace zv::test;

namespace {

class UpdaterLogTest : public ScratchDirTest {
protected:
    TLogging FileLog(std::uint8_t mode)
    {
        TLogging log(mode, Path("patch.log"), LogTargetSet(zv::updater::ltFile));
        // The lambda holds the fixture and not the log, so it stays valid when the log is returned
        // by value. It reads clock_ at each call, so a test moves the time stamps by changing that
        // field.
        log.Clock = [this] { return clock_; };
        return log;
    }
    // One-digit parts show the zero padding: 9:05:04 and 32 ms on 7 March must come out as
    // 07.03.2024 09:05:04:032.
    TDateTime clock_ = EncodeDateTime(2024, 3, 7, 9, 5, 4, 32);
};

TEST_F(UpdaterLogTest, LineCarriesLevelNameTimeStampAndCrLf)
{
    auto log = FileLog(1);
    log.Log("Lade Tasks", 0);
    log.Log("kaputt", 2);
    EXPECT_EQ(ReadWholeFile(Path("patch.log")),
              "Info   : 07.03.2024 09:05:04:032 - Lade Tasks\r\n"
              "Fehler : 07.03.2024 09:05:04:032 - kaputt\r\n");
}

TEST_F(UpdaterLogTest, ModeDecidesWhichLevelsPass)
{
    struct Case {
        std::uint8_t mode;
        std::string expectedLevels;
    } cases[] = {{0, ""}, {1, "0123"}, {2, "123"}};
    for (const auto& c : cases) {
        fs::remove(Path("patch.log"));
        auto log = FileLog(c.mode);
        for (int level = 0; level <= 3; ++level)
            log.Log(std::to_string(level), level);
        // Level 7 must be dropped in each mode; if it were logged, its text would add a 'u' to the
        // collected levels.
        log.Log("unknown level", 7);
        std::string levels;
        const std::string text = ReadWholeFile(Path("patch.log"));
        // The expected messages are just their level digit, so the character three past the start
        // of " - " names the level. Mode 2 yields "123" because level 0 is filtered out.
        for (std::size_t at = text.find(" - "); at != std::string::npos; at = text.find(" - ", at + 1))
            levels += text[at + 3];
        EXPECT_EQ(levels, c.expectedLevels) << "mode " << int(c.mode);
    }
}

TEST_F(UpdaterLogTest, LinesWaitWhileTheFileCannotBeWrittenAndComeFirstLater)
{
    TLogging log(1, Path("sub/patch.log"), LogTargetSet(zv::updater::ltFile));
    log.Clock = [this] { return clock_; };
    log.Log("eins", 1);
    clock_ = IncSecond(clock_, 1);
    log.Log("zwei", 2);
    EXPECT_EQ(log.Pending.Count(), 2);
    fs::create_directory(Path("sub"));
    clock_ = IncSecond(clock_, 1);
    // This call writes the two waiting lines before its own. Each line keeps the stamp of its own
    // Log call, so the seconds 04, 05 and 06 appear although all three reach the file together.
    log.Log("drei", 0);
    EXPECT_EQ(log.Pending.Count(), 0);
    EXPECT_EQ(ReadWholeFile(Path("sub/patch.log")),
              "Warnung: 07.03.2024 09:05:04:032 - eins\r\n"
              "Fehler : 07.03.2024 09:05:05:032 - zwei\r\n"
              "Info   : 07.03.2024 09:05:06:032 - drei\r\n");
}

// The log lies where others may create names: a link or a second name of another file put there
// never receives a line (the update program may run as root), the line waits instead.
TEST_F(UpdaterLogTest, LogThatIsALinkOrASecondNameOfAnotherFileIsNotWritten)
{
    const char* kinds[] = {"symbolic", "hard"};
    for (const char* kind : kinds) {
        fs::remove_all(Path("outside"));
        fs::remove(Path("patch.log"));
        fs::create_directory(Path("outside"));
        WriteWholeFile(Path("outside/victim"), "bleibt");
        if (std::string(kind) == "hard")
            fs::create_hard_link(Path("outside/victim"), Path("patch.log"));
        else
            fs::create_symlink(Path("outside/victim"), Path("patch.log"));
        auto log = FileLog(1);
        log.Log("Zeile", 0);
        EXPECT_EQ(ReadWholeFile(Path("outside/victim")), "bleibt") << kind;
        EXPECT_EQ(log.Pending.Count(), 1) << kind;
    }
}

TEST_F(UpdaterLogTest, PendingTargetKeepsEveryLineAndNoTargetKeepsThemToo)
{
    TLogging pending = TLogging::WithTarget(1, Path("x.log"), zv::updater::ltPending);
    pending.Log("a", 0);
    // A target set of 0 names no destination, yet the line is queued and not lost.
    TLogging none(1, Path("y.log"), 0);
    none.Log("b", 0);
    EXPECT_EQ(pending.Pending.Count(), 1);
    EXPECT_EQ(none.Pending.Count(), 1);
    EXPECT_FALSE(fs::exists(Path("x.log")));
    EXPECT_THROW(TLogging::WithTarget(1, "", 3), ERangeError);
}

TEST_F(UpdaterLogTest, GrownFileIsCutToItsLastKeepBytesRightAfterTheLine)
{
    // Numbered filler so the cut position can be read off the kept text.
    std::string filler;
    for (int i = 0; filler.size() < 409600 - 60; ++i)
        filler += "line " + std::to_string(i) + "\n";
    // The loop can overshoot, so this trims to exactly 409540 bytes. The first log line adds 42
    // and gives 409582, still within 409600; the second adds 83 and gives 409665, which triggers
    // the cut to the last 204800 bytes.
    filler.resize(409600 - 60);
    WriteWholeFile(Path("patch.log"), filler);
    auto log = FileLog(1);
    log.Log("short", 0);  // file still at most 409600 bytes
    const auto sizeBefore = fs::file_size(Path("patch.log"));
    ASSERT_LE(sizeBefore, 409600u);
    log.Log("this line makes the file grow beyond the limit", 0);
    const std::string whole = filler + "Info   : 07.03.2024 09:05:04:032 - short\r\n" +
                              "Info   : 07.03.2024 09:05:04:032 - this line makes the file grow beyond the limit\r\n";
    ASSERT_GT(whole.size(), 409600u);
    EXPECT_EQ(ReadWholeFile(Path("patch.log")), whole.substr(whole.size() - 204800));
}

TEST_F(UpdaterLogTest, CutThatKeepsFailingSilencesTheLog)
{
    // The cut writes the kept part beside the log and renames it over; with a name at the length
    // limit that side file cannot be created, so every cut fails.
    const std::string name = Path(std::string(250, 'L'));
    WriteWholeFile(name, std::string(409700, 'x'));
    TLogging log(1, name, LogTargetSet(zv::updater::ltFile));
    for (int i = 0; i < 6; ++i)
        log.Log("line", 0);
    EXPECT_EQ(log.Failures, 6);
    // After six failed cuts the log has set its own Mode to 0, so the next line is dropped
    // outright: the file keeps its size and nothing is queued.
    EXPECT_EQ(log.Mode, 0);
    const auto size = fs::file_size(name);
    log.Log("not written", 0);
    EXPECT_EQ(fs::file_size(name), size);
    EXPECT_EQ(log.Pending.Count(), 0);
}

TEST(UpdaterFileSize, ExistingMissingAndEmpty)
{
    ScratchDir dir;
    const std::string name = dir.Path("size");
    WriteWholeFile(name, std::string(1234, 'x'));
    EXPECT_EQ(GetFileSize(name, -1), 1234);
    WriteWholeFile(name, "");
    EXPECT_EQ(GetFileSize(name, -1), 0);
    fs::remove(name);
    EXPECT_EQ(GetFileSize(name, -7), -7);
}

class FileHelperTest : public ScratchDirTest {
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        // The pause is static and outlives the test, so a changed value would carry over into
        // later tests if it were not restored.
        savedPause_ = TFileHelper::RetryPauseMs;
    }
    void TearDown() override
    {
        TFileHelper::RetryPauseMs = savedPause_;
        ScratchDirTest::TearDown();
    }
    int savedPause_ = 100;
};

TEST_F(FileHelperTest, DeleteAndRenameSucceedAtOnceWithoutRetries)
{
    WriteWholeFile(Path("a"), "1");
    int retries = -1;
    // The two int parameters swap places: rename takes the retry counter before the attempts,
    // delete the attempts before the counter. Starting at -1 shows that the 0 was really stored.
    EXPECT_TRUE(TFileHelper::RenameFileRetry(Path("a"), Path("b"), retries, 5));
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(ReadWholeFile(Path("b")), "1");
    EXPECT_TRUE(TFileHelper::DeleteFileRetry(Path("b"), 5, retries));
    EXPECT_EQ(retries, 0);
    EXPECT_FALSE(fs::exists(Path("b")));
}

TEST_F(FileHelperTest, FileThatCannotBeDeletedUsesEveryAttempt)
{
    // A non-empty directory can never be unlinked, whoever runs the test.
    fs::create_directories(Path("busy/inner"));
    int retries = -1;
    EXPECT_FALSE(TFileHelper::DeleteFileRetry(Path("busy"), 5, retries));
    // Retries count the attempts after the first, so 5 attempts give 4 and 3 give 2.
    EXPECT_EQ(retries, 4);
    EXPECT_FALSE(TFileHelper::RenameFileRetry(Path("missing"), Path("x"), retries, 3));
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(TFileHelper::DeleteFileRetry(Path("missing"), 0, retries));
    EXPECT_EQ(retries, 0);  // zero attempts still make one
}

TEST_F(FileHelperTest, RenameSucceedsOnceTheFileAppearsAndCountsTheFailedAttempts)
{
    TFileHelper::RetryPauseMs = 30;
    std::thread writer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(45));
        WriteWholeFile(Path("late"), "x");
    });
    int retries = -1;
    // With a 30 ms pause the attempts fall at about 0, 30 and 60 ms and the file appears at about
    // 45 ms, so roughly two fail first. Scheduling shifts these times, hence the loose bounds; 30
    // attempts leave about 870 ms of room.
    const bool renamed = TFileHelper::RenameFileRetry(Path("late"), Path("moved"), retries, 30);
    writer.join();
    EXPECT_TRUE(renamed);
    EXPECT_GE(retries, 1);
    EXPECT_LT(retries, 30);
    EXPECT_TRUE(fs::exists(Path("moved")));
}

} // namespace
