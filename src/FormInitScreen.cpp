#include "src/FormInitScreen.h"
#include "src/UnitQtText.h"
#include "src/UnitStartTrace.h"

#include "Shared/Exceptions.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitPreferences.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Patch/UnitUpdateAutoUpdate.h"
#include "Shared/UnitCmdLineOptions.h"
#include "src/FormZvlMain.h"
#include "src/UnitSectionAuctionWatch.h"
#include "src/Zandrovik.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int kWidth = 432;
constexpr int kHeight = 368;
constexpr int kPictureHeight = 326;
constexpr int kBarHeight = 18;

using zv::LocalText;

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
    // A palette, not a style sheet: one style sheet anywhere sends every widget of the program
    // through the much slower style-sheet style, which the start pays for.
    {
        QPalette palette = Image1->palette();
        palette.setColor(QPalette::Window, QColor(0x0f, 0x2a, 0x4a));
        Image1->setPalette(palette);
        Image1->setAutoFillBackground(true);
    }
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

TfrmInitScreen::~TfrmInitScreen()
{
    mainWindow_.reset();
}

void TfrmInitScreen::FormCreate()
{
    lblmessage->clear();
}

void TfrmInitScreen::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (painted_)
        return;
    painted_ = true;
    zv::StartTracePoint("splash painted");
    // Once the splash is on screen the loading need not wait out the rest of the timer's interval;
    // a timer someone stopped stays stopped.
    if (tmrDelayInit->isActive())
        tmrDelayInit->start(0);
}

bool TfrmInitScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The main window's first paint ends the start.
    if (event->type() == QEvent::Paint && watched == mainWindow_.get()) {
        zv::StartTracePoint("main window painted");
        watched->removeEventFilter(this);
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmInitScreen::tmrDelayInitTimer()
{
    // Stopped first, so the sequence never runs twice, even when it fails.
    tmrDelayInit->stop();
    LoadSequence();
}

void TfrmInitScreen::closeEvent(QCloseEvent* event)
{
    closed_ = true;
    QWidget::closeEvent(event);
}

bool TfrmInitScreen::EndAsked()
{
    if (!closed_ && !zv::EndRequested())
        return false;
    // The signal's own road to the event loop (or the last window's close) quits it too; asking
    // again costs nothing and does not depend on where that road stands.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

bool TfrmInitScreen::StopAt(const char* point)
{
    zv::StartTracePoint(point);
    return EndAsked();
}

void TfrmInitScreen::LoadSequence()
{
    // An end asked for while the program starts is honoured between the steps: on a busy machine
    // the rest of the sequence (the data files, the main window) would hold it for seconds, and a
    // window shown after the request would look as if the request had been lost.
    if (EndAsked() || StopAt("load sequence begins"))
        return;
    prgrsbrInit->setMaximum(100);

    // The data directory: one level only; the home directory must exist.
    const std::string dataDir = Environment().GetDataDir();
    struct stat st{};
    if (stat(dataDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (mkdir(dataDir.c_str(), 0777) != 0 && errno != EEXIST)
            throw EInOutError("Verzeichnis \"" + dataDir + "\" kann nicht erstellt werden: " + std::strerror(errno));
    }
    if (StopAt("data directory made"))
        return;
    // The su front-end for updates with root rights: found once, kept in the settings. Whatever
    // goes wrong here, the program starts without one.
    try {
        // A settings file that could not be read has been put aside; the user hears of it once.
        if (const std::string report = Preferences().TakeLoadReport(); !report.empty())
            QMessageBox::warning(this, QStringLiteral("Zandrovik"), LocalText(report));
        if (Preferences().SuCommand().empty())
            Preferences().SetSuCommand(GetSuFrontEnd());
    } catch (const std::exception&) {
    }
    if (StopAt("su front-end found"))
        return;

    Step("Lade Daten", -1);
    // The readers log a file they cannot read and go on empty; without its data the program has
    // nothing to search with, so the sequence ends here with the message.
    const std::string productFile = Environment().GetAppDir() + "Zandrovik.dat";
    if (!CreateZandrovikDat(productFile, zv::ZandrovikDatPassPhrase).Loaded())
        throw EInOutError("Die Datei " + productFile + " konnte nicht geladen werden.");
    if (StopAt("Zandrovik.dat loaded"))
        return;
    Step("Lade Markplätze", 25);
    const std::string paramsFile = Environment().GetAppDir() + "SearchRegExpressions2.dat";
    if (!CreateMarketPlaceParams(paramsFile, &ZandrovikDat().MarketplaceIDs, &ZandrovikDat().PriceCompareIDs)
             .ParamsLoaded())
        throw EInOutError("Die Datei " + paramsFile + " konnte nicht geladen werden.");
    if (StopAt("parameter file loaded"))
        return;
    Step("Erstelle Formulare", 50);
    // The splash keeps the window for the whole run: both go when the event loop has ended, before
    // the services the window uses are freed.
    mainWindow_ = std::make_unique<TfrmZvlMain>();
    frmZvlMain = mainWindow_.get();
    if (StopAt("main window built"))
        return;
    mainWindow_->installEventFilter(this);
    prgrsbrInit->setValue(100);
    QThread::msleep(5);
    frmZvlMain->showMaximized();
    if (StopAt("main window shown"))
        return;
    // A watch list that could not be read has been set aside; the user hears of it once, as of the
    // settings file.
    if (TSectionAuctionWatch* watch = frmZvlMain->WatchSection())
        if (const std::string report = watch->TakeLoadReport(); !report.empty())
            QMessageBox::warning(frmZvlMain, QStringLiteral("Zandrovik"), LocalText(report));

    // Gone before the update check starts: that may put a message in front of the user at once
    // (the start with root rights did not happen), which the splash must not cover.
    hide();
    const std::uint8_t mode =
        HasCmdLineSwitch("NoUpdatePrompt") ? TUpdateAutoUpdate::umThreadDriven : TUpdateAutoUpdate::umAutomatic;
    if (OnStartUpdate)
        OnStartUpdate(mode);
    else
        UpdateAutoUpdate().StartUpdate(mode);
    zv::StartTracePoint("update check started");
}

void TfrmInitScreen::Step(const char* text, int progress)
{
    if (progress >= 0)
        prgrsbrInit->setValue(progress);
    lblmessage->setText(QString::fromUtf8(text));
    QCoreApplication::processEvents();
}
