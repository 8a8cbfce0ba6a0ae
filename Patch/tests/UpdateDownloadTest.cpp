// Downloads of update files: streamed into their file within a size limit, and inside the progress
// dialog off the GUI thread, so a server that stalls in the middle of a file neither freezes the
// dialog nor outlasts the user's cancel.
#include "Patch/FormAutoUpdateProgress.h"
#include "Patch/UnitAutoUpdate.h"
#include "Patch/tests/ModalHelper.h"
#include "Patch/tests/PatchTestUtil.h"
#include "testsupport/SelfSignedCertificate.h"
#include "Shared/UnitInternet.h"
#include "testsupport/TestWatchdog.h"

#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <signal.h>

using namespace zv::test;

namespace {

// A check that fetches from `url` into `app`, its log lines gathered in `log`.
void Configure(TAutoUpdate& check, const std::string& url, const std::string& app, std::string& log)
{
    TAutoUpdateParameter& p = *check.Parameters;
    p.BaseURL = url;
    p.AppDir = app;
    p.HomeDir = app;
    p.LocalFile = "./localupdate.xml";
    p.OnLog = [&log](void*, const std::string& m, std::uint8_t) { log += m + "\n"; };
}

// No download test takes more than a few seconds; one that has run this long waits on a download
// that a removed limit (body cap, deadline) lets run for minutes. The watchdog then kills the
// server, the download ends, and the test fails.
constexpr std::chrono::seconds TestTimeLimit{45};

std::unique_ptr<TestWatchdog> WatchTest(const PeerProcess& server)
{
    const pid_t pid = server.Pid();
    return std::make_unique<TestWatchdog>(TestTimeLimit, "update download test", [pid] { kill(pid, SIGKILL); });
}

class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<PeerProcess>(
            std::vector<std::string>{"python3", std::string(ZV_TEST_DATA_DIR) + "/update_server.py", root_.Path()});
        url_ = "http://127.0.0.1:" + server_->FirstLine() + "/Linux/ZvLinux10/";
        watchdog_ = WatchTest(*server_);
    }
    void TearDown() override { watchdog_.reset(); }

    ScratchDir root_;
    ScratchDir app_;
    std::unique_ptr<PeerProcess> server_;
    std::string url_;
    std::unique_ptr<TestWatchdog> watchdog_;
};

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST_F(UpdateDownload, FileArrivesWhole_WithinItsAnnouncedSize_OrFailsWithItsCode)
{
    const std::string content(300 * 1024, 'z');
    WriteWholeFile(root_ / "file.bin", content);
    const struct {
        const char* name;
        int sizeInKB;  // as the update information announces it; 0: not announced
        TInternetResult code;
    } cases[] = {
        {"file.bin", 0, iyOK},
        {"file.bin", 300, iyOK},
        // Far more than announced: given up, however the server sends it.
        {"file.bin", 100, iyTooLarge},
        {"missing.bin", 0, iyNotFound},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(app_ / c.name);
        TAutoUpdate check;
        std::string log;
        Configure(check, url_, app_.Path(), log);
        TRecTaskAutoUpdate* task = check.Parameters->Tasks->List->AddTask();
        task->FILENAME = c.name;
        task->SIZEINKB = c.sizeInKB;
        check.DownloadAll();
        EXPECT_FALSE(check.DownloadsCancelled);
        if (c.code == iyOK) {
            EXPECT_TRUE(check.FailedDownloads.empty()) << c.sizeInKB << log;
            EXPECT_TRUE(ReadWholeFile(app_ / c.name) == content) << c.sizeInKB;
        } else {
            EXPECT_EQ(check.FailedDownloads, std::vector<std::string>{c.name}) << c.sizeInKB;
            EXPECT_NE(log.find(std::string(c.name) + "\" konnte nicht geladen werden: " + zv::InternetResultText(c.code)),
                      std::string::npos)
                << c.sizeInKB << log;
            EXPECT_FALSE(std::filesystem::exists(app_ / c.name)) << c.sizeInKB;
        }
    }
    EXPECT_EQ(zv::UpdateDownloadLimit(0), 256LL * 1024 * 1024);
    // A large file on a slow line still gets its time; a small one gets ten minutes.
    EXPECT_EQ(zv::UpdateDownloadDeadlineMs(0), 600000);
    EXPECT_GT(zv::UpdateDownloadDeadlineMs(zv::UpdateDownloadLimit(150 * 1024)), 150L * 1024 * 1024 / 16);
}

TEST_F(UpdateDownload, StalledServerLeavesTheDialogPaintedAndCancelEndsTheDownload)
{
    WriteWholeFile(root_ / "stall-big.bin", std::string(400 * 1024, 's'));
    TAutoUpdateProgressHandler handler;
    TAutoUpdate check;
    std::string log;
    Configure(check, url_, app_.Path(), log);
    TAutoUpdateParameter& p = *check.Parameters;
    p.ProgressHandler = &handler;
    TRecTaskAutoUpdate* task = p.Tasks->List->AddTask();
    task->FILENAME = "stall-big.bin";
    task->SIZEINKB = 400;
    task->CRC_DOWNLOAD = 1;

    int paintsWhileStalled = 0;
    double cancelToEndMs = -1;
    std::chrono::steady_clock::time_point cancelAt;
    WhenModal([&](QWidget* dialog) {
        auto* fileBar = dialog->findChild<QProgressBar*>("prgrsbrActFile");
        ASSERT_NE(fileBar, nullptr);
        // Half the file is in, the rest never comes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileBar->value() >= 200 * 1024; }, 10000));
        PaintCounter counter;
        dialog->installEventFilter(&counter);
        for (int i = 0; i < 3; ++i) {
            dialog->update();
            // The paints counted are checked below.
            static_cast<void>(QTest::qWaitFor([&] { return counter.paints > i; }, 2000));
        }
        dialog->removeEventFilter(&counter);
        paintsWhileStalled = counter.paints;
        cancelAt = std::chrono::steady_clock::now();
        dialog->findChild<QPushButton*>("btnCancel")->click();
    });
    check.DownloadAll();
    cancelToEndMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelAt).count();
    std::printf("[ figure ] cancel to end of the stalled download: %.0f ms\n", cancelToEndMs);

    EXPECT_GE(paintsWhileStalled, 3);
    EXPECT_TRUE(check.DownloadsCancelled);
    EXPECT_TRUE(handler.Cancelled());
    EXPECT_TRUE(check.FailedDownloads.empty());
    EXPECT_EQ(p.Tasks->List->GetCount(), 0);
    // Neither the file nor a part of it stays behind.
    EXPECT_TRUE(std::filesystem::is_empty(app_.Path())) << log;
    EXPECT_NE(log.find("stall-big.bin\" abgebrochen"), std::string::npos) << log;
}

TEST_F(UpdateDownload, FailedDownloadsAreNamed)
{
    WriteWholeFile(root_ / "bad.bin", "not what was promised");
    WriteWholeFile(root_ / "good.bin", "fine");
    TAutoUpdate check;
    std::string log;
    Configure(check, url_, app_.Path(), log);
    TAutoUpdateParameter& p = *check.Parameters;
    for (const auto& [name, crc] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"bad.bin", 12345}, {"gone.bin", 0}, {"good.bin", zv::Crc32("fine", 4)}}) {
        TRecTaskAutoUpdate* task = p.Tasks->List->AddTask();
        task->FILENAME = name;
        task->CRC_DOWNLOAD = crc;
    }
    check.DownloadAll();
    EXPECT_EQ(check.FailedDownloads, (std::vector<std::string>{"bad.bin", "gone.bin"}));
    EXPECT_FALSE(check.DownloadsCancelled);
    EXPECT_EQ(ReadWholeFile(app_ / "good.bin"), "fine");
}

TEST(UpdateDownloadTls, HttpsServerIsCheckedAgainstTheSystemsCertificates)
{
    // A server whose certificate no authority of the system vouches for: refused before any byte.
    ScratchDir dir;
    ScratchDir app;
    ScratchDir tls;
    const SelfSignedCertificate certificate(tls.Path());
    WriteWholeFile(dir / "file.bin", "inhalt");
    PeerProcess server({"python3", std::string(ZV_TEST_DATA_DIR) + "/update_server.py", dir.Path(), "--tls",
                        certificate.cert, certificate.key});
    const auto watchdog = WatchTest(server);
    TAutoUpdate check;
    std::string log;
    Configure(check, "https://localhost:" + server.FirstLine() + "/Linux/ZvLinux10/", app.Path(), log);
    check.Parameters->Tasks->List->AddTask()->FILENAME = "file.bin";
    check.DownloadAll();
    EXPECT_EQ(check.FailedDownloads, std::vector<std::string>{"file.bin"});
    EXPECT_NE(log.find("file.bin\" konnte nicht geladen werden: Das Zertifikat des Servers wurde abgelehnt."),
              std::string::npos)
        << log;
    EXPECT_TRUE(std::filesystem::is_empty(app.Path())) << log;
}
