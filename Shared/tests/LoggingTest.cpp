/*
 * Checks logging in its two states: switched off, as the main program runs it, and switched on
 * with a queue that collects the lines. Switch, queue and configuration object all belong to the
 * process, so each test must put them back or the next one starts from a wrong state. A message
 * reaches the queue when the switch is set, the mode lets it through and a queue is installed, and
 * the tests take away one of these at a time. Further tests follow the life of the configuration
 * object, which is made on first use or created by a caller.
 */
#include "Shared/UnitLogging.h"

#include "Shared/Exceptions.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Logging as another program would switch it on: switch set, mode 1, a queue installed.
class LoggingOn : public ::testing::Test {
protected:
    void SetUp() override
    {
        zv::SetLoggingSwitch(true);
        zv::SetLoggingThread(&queue_);
        // Constructing the object is enough to make it the configuration that Logging() returns,
        // so it needs no further call to install it.
        logging_ = std::make_unique<TLogging>(1, "", 0);
    }
    void TearDown() override
    {
        // The process must let go of the fixture's objects before they die: first the
        // configuration, then the pointer to queue_. FreeLogging comes last and removes a
        // configuration that was made on first use in the meantime.
        logging_.reset();
        zv::SetLoggingThread(nullptr);
        zv::SetLoggingSwitch(false);
        FreeLogging();
    }
    // Taking the messages empties the queue, so each call gives just the lines logged since the
    // one before.
    std::vector<std::string> Queued() { return queue_.TakeMessages().Lines(); }

    TLoggingThread queue_;
    std::unique_ptr<TLogging> logging_;
};

TEST(LoggingOff, TheMainProgramLogsNothingWhateverItIsGiven)
{
    // An earlier test in the same process may have left a configuration, and the default mode
    // checked below needs a new one.
    FreeLogging();
    TLoggingThread queue;
    zv::SetLoggingThread(&queue);
    ASSERT_FALSE(zv::LoggingSwitch());
    TLogging& logging = Logging();
    EXPECT_EQ(logging.Mode, 0);
    logging.Mode = 1;  // even a mode that lets messages through changes nothing while the switch is off
    Log("text", LogLevelError);
    LogFmt("%d %s", {3, "x"}, LogLevelWarning);
    // The argument does not fit %d. With the switch off this must pass without an exception as
    // well.
    LogFmt("%d", {"not a number"}, LogLevelWarning);
    LogException(EAbort("boom"), "Ctx", true);
    EXPECT_EQ(queue.TakeMessages().Count(), 0);
    EXPECT_FALSE(fs::exists(logging.FileName));
    zv::SetLoggingThread(nullptr);
    FreeLogging();
}

TEST(LoggingOff, FirstUseCreatesTheConfigurationSwitchedOff)
{
    FreeLogging();
    TLogging& logging = Logging();
    // The second call must return the object of the first and not make another.
    EXPECT_EQ(&Logging(), &logging);
    EXPECT_EQ(logging.Mode, 0);
    EXPECT_EQ(logging.FileName, ChangeFileExt(zv::GetExeName(), ".log"));
    EXPECT_EQ(logging.Targets, TLogTargets().set(0));
    EXPECT_EQ(logging.MaxSizeKB, 400);
    EXPECT_EQ(logging.KeepSizeKB, 200);
    EXPECT_EQ(logging.Pending().Lines().Count(), 0);
    FreeLogging();
}

TEST(LoggingOff, ACreatedConfigurationIsTheProcessesUntilDestroyed)
{
    FreeLogging();
    {
        // A bit string is read from the right: "110" leaves bit 0 clear and sets bits 1 and 2.
        TLogging own(2, "/tmp/own.log", TLogTargets("110"));
        EXPECT_EQ(&Logging(), &own);
        EXPECT_EQ(Logging().FileName, "/tmp/own.log");
        EXPECT_TRUE(own.Targets.test(ltFile));
        EXPECT_TRUE(own.Targets.test(ltPendingList));
        EXPECT_FALSE(own.Targets.test(ltSysLog));
    }
    // With the caller's object gone, Logging() makes a new one with the default mode 0 instead of
    // keeping the 2 or a pointer to the dead object.
    EXPECT_EQ(Logging().Mode, 0);
    FreeLogging();
    // A target given as a number must be within range: the fixture passes 0, while 3 and -1 lie
    // just outside at either end.
    EXPECT_THROW(TLogging(1, "", 3), ERangeError);
    EXPECT_THROW(TLogging(1, "", -1), ERangeError);
}

// The object made on first use is replaced when another one came and went in between; replacing it
// must not hang (run in a child that an alarm ends, so a hang fails the test instead of the run).
TEST(LoggingOffDeathTest, FirstUseObjectIsReplacedWithoutHangingAfterAnotherCameAndWent)
{
    // This style starts the test program anew for the child instead of going on in a forked copy,
    // so threads of the parent cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Mode 5 marks the first object. After another one came and went, the next call must give an
    // object with mode 0, and the call after that the same object again. If any step hangs, the
    // alarm ends the child by a signal, which is not an exit with code 0, and the test fails.
    EXPECT_EXIT(
        {
            alarm(10);
            FreeLogging();
            TLogging& first = Logging();
            first.Mode = 5;
            { TLogging own(2, "", 0); }
            TLogging& second = Logging();
            const bool fresh = second.Mode == 0 && &Logging() == &second;
            FreeLogging();
            std::exit(fresh ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggingOn, LinesAreQueuedAsLevelDigitAndText)
{
    // The first character is the level: 0 for information, 1 for a warning, 2 for an error. The
    // text follows without a separator.
    Log("Marketplace mit ID 7 nicht gefunden", LogLevelInfo);
    LogFmt("%d Artikel in %s", {3, "Liste"}, LogLevelWarning);
    // A format that does not fit its arguments never fails the caller.
    LogFmt("%d", {"kein int"}, LogLevelWarning);
    // The last line shows the fallback: when formatting fails, the format string itself is logged,
    // so "%d" with a text argument becomes "1%d".
    EXPECT_EQ(Queued(), (std::vector<std::string>{"0Marketplace mit ID 7 nicht gefunden", "13 Artikel in Liste", "1%d"}));
}

TEST_F(LoggingOn, ExceptionsGetTheirClassNameAndContext)
{
    struct Case {
        std::string message;
        std::string context;
        bool replace;
        std::string line;
    };
    // Replacing turns each CR LF pair into one blank and leaves a single LF alone:
    // "a\r\nb\r\nc\nd" becomes "a b c\nd". A context is added in brackets at the end, and an empty
    // one adds nothing, not even the brackets.
    const std::vector<Case> cases = {
        {"two\r\nwords", "", true, "2EAbort: two words"},
        {"two\r\nwords", "", false, "2EAbort: two\r\nwords"},
        {"a\r\nb\r\nc\nd", "TThreadHandlerRemind.AddArticle", true, "2EAbort: a b c\nd (TThreadHandlerRemind.AddArticle)"},
    };
    for (const auto& c : cases) {
        LogException(EAbort(c.message), c.context, c.replace);
        EXPECT_EQ(Queued(), std::vector<std::string>{c.line}) << c.message;
    }
    LogException(EConvertError("x"), "");
    // A standard exception has no class name of the program's own kind, so it is logged under the
    // general name Exception.
    LogException(std::runtime_error("plain"), "");
    EXPECT_EQ(Queued(), (std::vector<std::string>{"2EConvertError: x", "2Exception: plain"}));
}

TEST_F(LoggingOn, ModeZeroOrNoQueueMeansNothingIsLogged)
{
    logging_->Mode = 0;
    Log("dropped", LogLevelError);
    EXPECT_TRUE(Queued().empty());
    logging_->Mode = 1;
    zv::SetLoggingThread(nullptr);
    Log("no queue", LogLevelError);
    zv::SetLoggingThread(&queue_);
    // Still empty once the queue is back: a line logged without a queue is dropped and not held
    // for later.
    EXPECT_TRUE(Queued().empty());
}

} // namespace
