/*
 * Shows a reminder for a watched auction in a non-modal window. ShowFor creates the box on the
 * heap, fills it from the article and shows it; the buttons act later, from the event loop, on the
 * stored article copy and visit callback. Because the box deletes itself on closing, a caller's
 * pointer to it is valid only until then.
 */
#include "src/FormHumbleDialog.h"

#include "ObjectList/UnitSearchResult.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitLogging.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int BoxWidth = 300;
constexpr int BoxHeight = 136;

const char* const ReminderMessage =
    "Die von Ihnen beobachtete Auktion endet am:\r\n%s\r\nVerbleibende Zeit: %s\r\nWollen Sie die Auktion besuchen?";

} // namespace

TfrmHumbleDialog::TfrmHumbleDialog() : QDialog(nullptr)
{
    setObjectName("frmHumbleDialog");
    setAttribute(Qt::WA_DeleteOnClose);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");
    lblMessage->setGeometry(10, 8, BoxWidth - 20, 80);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btnYes = new QPushButton(QStringLiteral("Ja"), this);
    btnYes->setObjectName("btnYes");
    btnYes->setGeometry(BoxWidth / 2 - 85, BoxHeight - 36, 80, 26);
    btnNo = new QPushButton(QStringLiteral("Nein"), this);
    btnNo->setObjectName("btnNo");
    btnNo->setGeometry(BoxWidth / 2 + 5, BoxHeight - 36, 80, 26);
    connect(btnYes, &QPushButton::clicked, this, [this] { btnYesClick(); });
    connect(btnNo, &QPushButton::clicked, this, [this] { btnNoClick(); });
    resize(BoxWidth, BoxHeight);
    setFixedSize(size());
}

// Defined here because deleting the article needs its full type, which the header only declares.
TfrmHumbleDialog::~TfrmHumbleDialog() = default;

void TfrmHumbleDialog::Prepare(const TSearchResultAuctionDetails& article, TVisitArticleEvent onVisit)
{
    article_ = std::make_unique<TSearchResultAuctionDetails>();
    article_->UpdateFrom(&article, true);
    onVisit_ = std::move(onVisit);
    const std::string text = Format(ReminderMessage, {article.GetEndTimeText(), article.GetTimeLeftText(true)});
    lblMessage->setText(QString::fromStdString(StringReplace(text, "\r\n", "\n", rfReplaceAll)));
    zv::ApplyDialogFonts(this);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // On a 1920 x 1080 screen the 300 x 136 box goes to (1610, 894).
    move(area.width() - width() - 10, area.height() - height() - 50);
    setWindowTitle(QString::fromStdString(article.Description));
    // Changing a window flag hides a visible widget, so this comes before ShowFor calls show().
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

TfrmHumbleDialog* TfrmHumbleDialog::ShowFor(const TSearchResultAuctionDetails& article, TVisitArticleEvent onVisit)
{
    auto* box = new TfrmHumbleDialog;
    try {
        box->Prepare(article, std::move(onVisit));
    } catch (const std::exception& e) {
        LogException(e, "TfrmHumbleDialog.ShowFor", true);
        // The box was never shown, so no closing will free it; it is deleted by hand.
        delete box;
        return nullptr;
    }
    box->show();
    return box;
}

void TfrmHumbleDialog::btnYesClick()
{
    // The visit runs before close(), which hands the box over for deletion; with an empty callback
    // the box just closes.
    if (onVisit_ && article_)
        onVisit_(*article_);
    close();
}

void TfrmHumbleDialog::btnNoClick()
{
    close();
}
