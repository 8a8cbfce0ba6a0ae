#include "src/FormInitScreen.h"

#include "Shared/Exceptions.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitPreferences.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int kWidth = 432;
constexpr int kHeight = 368;
constexpr int kPictureHeight = 326;
constexpr int kBarHeight = 18;

QString LocalText(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

TfrmInitScreen::TfrmInitScreen(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("frmInitScreen");
    setWindowTitle("Zandrovik");
    setFixedSize(kWidth, kHeight);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(0, 0, kWidth, kPictureHeight);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setStyleSheet("background-color: #0f2a4a;");
    const QPixmap picture(LocalText(Environment().GetAppDir() + "bilder/splash.png"));
    if (!picture.isNull())
        Image1->setPixmap(picture.scaled(kWidth, kPictureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    lblmessage = new QLabel(this);
    lblmessage->setObjectName("lblmessage");
    lblmessage->setGeometry(8, kPictureHeight, kWidth - 16, kHeight - kPictureHeight - kBarHeight);
    lblmessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblmessage->setText("lblmessage");

    prgrsbrInit = new QProgressBar(this);
    prgrsbrInit->setObjectName("prgrsbrInit");
    prgrsbrInit->setGeometry(0, kHeight - kBarHeight, kWidth, kBarHeight);
    prgrsbrInit->setTextVisible(false);
    prgrsbrInit->setRange(0, 100);
    prgrsbrInit->setValue(0);

    tmrDelayInit = new QTimer(this);
    tmrDelayInit->setObjectName("tmrDelayInit");
    tmrDelayInit->setInterval(100);
    connect(tmrDelayInit, &QTimer::timeout, this, &TfrmInitScreen::tmrDelayInitTimer);
    tmrDelayInit->start();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    FormCreate();
}

void TfrmInitScreen::FormCreate()
{
    lblmessage->clear();
}

void TfrmInitScreen::tmrDelayInitTimer()
{
    // Stopped first, so the sequence never runs twice, even when it fails.
    tmrDelayInit->stop();
    LoadSequence();
}

void TfrmInitScreen::LoadSequence()
{
    prgrsbrInit->setMaximum(100);

    // The data directory: one level only; the home directory must exist.
    const std::string dataDir = Environment().GetDataDir();
    struct stat st{};
    if (stat(dataDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (mkdir(dataDir.c_str(), 0777) != 0 && errno != EEXIST)
            throw EInOutError("Verzeichnis \"" + dataDir + "\" kann nicht erstellt werden: " + std::strerror(errno));
    }
    // The su front-end for updates with root rights: found once, kept in the settings. Whatever
    // goes wrong here, the program starts without one.
    try {
        if (Preferences().SuCommand().empty())
            Preferences().SetSuCommand(GetSuFrontEnd());
    } catch (const std::exception&) {
    }

    // The remaining steps (data files, main window, update check) join here as they are built;
    // until then the splash stays on screen.
}
