#include "src/FormInitScreen.h"
#include "src/FormZvlMain.h"
#include "src/Zandrovik.h"

#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/Exceptions.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLinuxMutex.h"
#include "Shared/UnitPreferences.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QtTest/QTest>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A home directory of its own for every test, so the real data directory is never touched.
class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "zvstartXXXXXX").string();
        home_ = mkdtemp(tmpl.data());
        UseHome();
    }
    void TearDown() override
    {
        FreeMarketPlaceParams();
        FreeZandrovikDat();
        FreePreferences();
        FreeEnvironment();
        fs::remove_all(home_);
    }
    void UseHome() { Environment().HomeDir = home_.string() + "/"; }
    fs::path DataDir() const { return home_ / ".zandrovik"; }
    fs::path LockFile() const { return DataDir() / "ZvMUTEX"; }

    // Runs the main body; `whileRunning` is called once the event loop runs.
    int Run(std::function<void()> whileRunning)
    {
        QTimer::singleShot(0, qApp, [this, whileRunning] {
            UseHome();  // the body frees the environment at its end; the test's home stays in force
            whileRunning();
        });
        char arg0[] = "Zandrovik";
        char* argv[] = {arg0, nullptr};
        UseHome();
        return zv::MainBody(1, argv, qApp);
    }

    // One run of the load sequence on a fresh splash, with the shipped data next to the program and
    // the update check recorded instead of started; the data singletons are freed afterwards.
    void LoadOnce()
    {
        TfrmInitScreen splash;
        splash.tmrDelayInit->stop();
        splash.OnStartUpdate = [this](int mode) { updateModes_.push_back(mode); };
        struct Free {
            ~Free()
            {
                FreeMarketPlaceParams();
                FreeZandrovikDat();
            }
        } free;
        splash.LoadSequence();
    }

    static TfrmInitScreen* Splash()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmInitScreen")
                return static_cast<TfrmInitScreen*>(w);
        return nullptr;
    }

    fs::path home_;
    std::vector<int> updateModes_;
};

TEST_F(ProgramStart, SplashIsBuiltAsSpecifiedAndStartsTheLoadSequence)
{
    fs::create_directories(DataDir());
    TfrmInitScreen splash;
    EXPECT_EQ(splash.size(), QSize(432, 368));
    EXPECT_EQ(splash.Image1->objectName(), "Image1");
    EXPECT_EQ(splash.Image1->geometry(), QRect(0, 0, 432, 326));
    ASSERT_NE(splash.Image1->pixmap().isNull(), true) << "splash picture missing next to the program";
    EXPECT_EQ(splash.lblmessage->objectName(), "lblmessage");
    EXPECT_TRUE(splash.lblmessage->text().isEmpty());
    EXPECT_EQ(splash.prgrsbrInit->objectName(), "prgrsbrInit");
    EXPECT_EQ(splash.prgrsbrInit->height(), 18);
    EXPECT_EQ(splash.prgrsbrInit->geometry().bottom(), 367);
    EXPECT_EQ(splash.tmrDelayInit->objectName(), "tmrDelayInit");
    EXPECT_EQ(splash.tmrDelayInit->interval(), 100);
    EXPECT_TRUE(splash.tmrDelayInit->isActive());

    // The first tick stops the timer for good.
    splash.OnStartUpdate = [this](int mode) { updateModes_.push_back(mode); };
    QTest::qWait(0);
    const auto start = Clock::now();
    while (splash.tmrDelayInit->isActive() && MsSince(start) < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(splash.tmrDelayInit->isActive());
    EXPECT_EQ(splash.prgrsbrInit->maximum(), 100);
}

TEST_F(ProgramStart, APaintedSplashLoadsAtOnceButAStoppedTimerStaysStopped)
{
    fs::create_directories(DataDir());
    {
        // Whoever stopped the timer runs the sequence himself: painting does not start it.
        TfrmInitScreen stopped;
        stopped.tmrDelayInit->stop();
        stopped.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&stopped));
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(stopped.tmrDelayInit->isActive());
        EXPECT_TRUE(stopped.lblmessage->text().isEmpty());
        EXPECT_EQ(stopped.prgrsbrInit->value(), 0);
    }
    // A timer of an hour: only the first paint can have started the sequence.
    TfrmInitScreen splash;
    splash.OnStartUpdate = [this](int mode) { updateModes_.push_back(mode); };
    splash.tmrDelayInit->start(3600 * 1000);
    struct Free {
        ~Free()
        {
            FreeMarketPlaceParams();
            FreeZandrovikDat();
        }
    } free;
    splash.show();
    const auto start = Clock::now();
    while (updateModes_.empty() && MsSince(start) < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(updateModes_.size(), 1u);
    EXPECT_FALSE(splash.tmrDelayInit->isActive());
    EXPECT_EQ(splash.prgrsbrInit->value(), 100);
}

// A splash closed before its load sequence ran gives the start up: no data loaded, no main window,
// no update check.
TEST_F(ProgramStart, AClosedSplashLoadsNothing)
{
    fs::create_directories(DataDir());
    {
        TfrmInitScreen splash;
        splash.tmrDelayInit->stop();
        splash.OnStartUpdate = [this](int mode) { updateModes_.push_back(mode); };
        splash.show();
        splash.close();
        splash.LoadSequence();
        EXPECT_TRUE(updateModes_.empty());
        EXPECT_EQ(frmZvlMain, nullptr);
        EXPECT_FALSE(splash.isVisible());
    }
    FreeMarketPlaceParams();
    FreeZandrovikDat();
    // The quit it asked for finds no loop running and is spent here, not in a later test's loop.
    QApplication::processEvents();
}

TEST_F(ProgramStart, LoadSequenceCreatesTheDataDirectoryOneLevelDeep)
{
    LoadOnce();
    EXPECT_TRUE(fs::is_directory(DataDir()));
    LoadOnce();  // an existing directory is fine
    EXPECT_EQ(updateModes_.size(), 2u);

    Environment().HomeDir = (home_ / "missing" / "home").string() + "/";
    EXPECT_THROW(LoadOnce(), EInOutError);
    EXPECT_FALSE(fs::exists(home_ / "missing"));
    EXPECT_EQ(updateModes_.size(), 2u);
}

TEST_F(ProgramStart, LoadSequenceSettlesTheSuFrontEndOnlyWhenTheSettingsNameNone)
{
    fs::create_directories(home_ / "bin");
    std::ofstream(home_ / "bin" / "gksudo") << "#!/bin/sh\n";
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (home_ / "bin").c_str(), 1);

    LoadOnce();
    EXPECT_EQ(Preferences().SuCommand(), "gksudo");

    Preferences().SetSuCommand("kdesu-that-is-gone");
    LoadOnce();
    EXPECT_EQ(Preferences().SuCommand(), "kdesu-that-is-gone");
    setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(ProgramStart, HoldsTheLockWhileRunningAndReleasesItAfterTheWindowsOnSignal)
{
    fs::create_directories(DataDir());
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        bool lockedWhileRunning = false;
        bool splashShown = false;
        bool lockedWhenSplashDestroyed = false;
        const int rc = Run([&] {
            lockedWhileRunning = fs::exists(LockFile());
            TfrmInitScreen* splash = Splash();
            splashShown = splash && splash->isVisible();
            if (splash)
                QObject::connect(splash, &QObject::destroyed,
                                 [&] { lockedWhenSplashDestroyed = fs::exists(LockFile()); });
            std::raise(signal);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(lockedWhileRunning);
        EXPECT_TRUE(splashShown);
        EXPECT_TRUE(lockedWhenSplashDestroyed);
        EXPECT_FALSE(fs::exists(LockFile()));
        EXPECT_EQ(Splash(), nullptr);
    }
}

TEST_F(ProgramStart, SecondInstanceWaitsAboutASecondThenRunsAndLeavesTheFirstOnesLock)
{
    fs::create_directories(DataDir());
    TLinuxMutex first;
    ASSERT_TRUE(first.Lock(0, LockFile().string()));
    const auto start = Clock::now();
    double waited = 0;
    const int rc = Run([&] {
        waited = MsSince(start);
        std::raise(SIGTERM);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_GE(waited, 1000);
    EXPECT_LT(waited, 4000);
    EXPECT_TRUE(fs::exists(LockFile()));
    first.Unlock();
}

TEST_F(ProgramStart, FirstStartWithoutDataDirectoryCreatesItAndHoldsTheLockAtOnce)
{
    bool created = false;
    bool locked = false;
    const int rc = Run([&] {
        if (TfrmInitScreen* splash = Splash())
            splash->OnStartUpdate = [](int) {};
        // The splash's first tick runs the load sequence.
        QTimer::singleShot(300, qApp, [&] {
            created = fs::is_directory(DataDir());
            locked = fs::exists(LockFile());
            QCoreApplication::quit();
        });
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(created);
    // Held from the first attempt: nothing was waited for.
    EXPECT_TRUE(locked);
    EXPECT_FALSE(fs::exists(LockFile()));
}

TEST_F(ProgramStart, SignalDuringTheLockWaitEndsTheProgramOnceItsLoopRuns)
{
    fs::create_directories(DataDir());
    TLinuxMutex first;
    ASSERT_TRUE(first.Lock(0, LockFile().string()));
    // Raised from another thread while the body waits for the lock.
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGTERM);
    });
    bool loopRan = false;
    const int rc = Run([&] { loopRan = true; });
    signaller.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(fs::exists(LockFile()));
}

} // namespace

TEST(GermanToolkit, StandardButtonsAndFileDialogsSpeakGerman)
{
    ASSERT_TRUE(zv::InstallGermanTranslations(*QCoreApplication::instance()));
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save |
                             QDialogButtonBox::Open);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().toStdString(), "Abbrechen");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text().toStdString(), "Speichern");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text().toStdString(), "Öffnen");
    // Qt's own file dialog, as the watch list's import and export show it.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>("lookInLabel");
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text().toStdString(), "Suchen in:");
}
