/*
 * Builds a reminder dialog for one watched auction, either as a small centred window or filling
 * the screen. The constructor creates the widgets of both variants, and Prepare then picks the
 * size, shows the matching pictures, shortens long lines and places everything. Execute runs the
 * dialog modally; a click on the visit button calls the stored callback with the article before
 * the dialog closes. The article is held by reference, not copied, so it must stay alive until the
 * dialog is gone.
 */
#include "src/FormNormalDialog.h"
#include "src/UnitQtText.h"

#include "ObjectList/UnitSearchResult.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitLogging.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <memory>

namespace {

constexpr int FormWidth = 553;
constexpr int FormHeight = 258;

using zv::Q;

// The reminder picture: an alarm clock.
QPixmap ClockPicture(int size)
{
    // The measures are fractions of the size, so one routine serves both pictures: the pen is 4
    // pixels wide at 96 and 8 at 192. A new pixmap has undefined content, hence the transparent
    // fill.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), s / 24));
    p.setBrush(QColor(0xF2, 0xC1, 0x2E));
    // The bells come first so that the face, drawn after them, covers the parts where they
    // overlap.
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.26, s * 0.26));
    p.drawEllipse(QRectF(s * 0.70, s * 0.04, s * 0.26, s * 0.26));
    p.setBrush(QColor(0xFF, 0xFF, 0xF4));
    p.drawEllipse(QRectF(s * 0.12, s * 0.14, s * 0.76, s * 0.76));
    // Both hands start at the centre of the face: 0.14 + 0.76 / 2 = 0.52.
    p.drawLine(QPointF(s * 0.5, s * 0.52), QPointF(s * 0.5, s * 0.26));
    p.drawLine(QPointF(s * 0.5, s * 0.52), QPointF(s * 0.68, s * 0.60));
    return pixmap;
}

// A red warning triangle with an exclamation mark.
QPixmap ExclamationPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPainterPath triangle;
    triangle.moveTo(s * 0.5, s * 0.05);
    triangle.lineTo(s * 0.95, s * 0.9);
    triangle.lineTo(s * 0.05, s * 0.9);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(0x80, 0x10, 0x10), s / 30));
    p.setBrush(QColor(0xD8, 0x24, 0x24));
    p.drawPath(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(s * 0.45, s * 0.3, s * 0.1, s * 0.35), s * 0.04, s * 0.04);
    p.drawEllipse(QRectF(s * 0.44, s * 0.71, s * 0.12, s * 0.12));
    return pixmap;
}

using zv::NamedLabel;

} // namespace

TfrmNormalDialog::TfrmNormalDialog(const TSearchResultAuctionDetails& article, bool large, TVisitArticleEvent onVisit)
    : QDialog(nullptr), article_(article), onVisit_(std::move(onVisit))
{
    setObjectName("frmNormalDialog");
    setWindowTitle(QStringLiteral("Zandrovik - Reminder"));
    imgSmall = new QLabel(this);
    imgSmall->setObjectName("imgSmall");
    imgSmall->setPixmap(ClockPicture(96));
    imgSmall->setGeometry(16, 24, 96, 96);
    imgLarge = new QLabel(this);
    imgLarge->setObjectName("imgLarge");
    imgLarge->setPixmap(ClockPicture(192));
    imgLarge->resize(192, 192);
    imgExclamation = new QLabel(this);
    imgExclamation->setObjectName("imgExclamation");
    imgExclamation->setPixmap(ExclamationPicture(192));
    imgExclamation->resize(192, 192);
    lblDescription = NamedLabel(this, Q(article.Description), "lblDescription");
    lblEndTime = NamedLabel(this, Q(Format("Die Auktion endet am: %s", {article.GetEndTimeText()})), "lblEndTime");
    lblLastUpdate =
        NamedLabel(this, Q(Format("Letzte Aktualisierung: %s", {article.GetLastUpdateText()})), "lblLastUpdate");
    lblTimeLeft = NamedLabel(this, Q(Format("Verbleibende Zeit: %s", {article.GetTimeLeftText(true)})), "lblTimeLeft");
    lblPrice = NamedLabel(this, Q(Format("Preis: %s", {article.GetPriceText()})), "lblPrice");
    btnVisit = new QPushButton(QStringLiteral("Besuchen"), this);
    btnVisit->setObjectName("btnVisit");
    btnVisit->resize(100, 28);
    btnClose = new QPushButton(QString::fromUtf8("Schließen"), this);
    btnClose->setObjectName("btnClose");
    btnClose->resize(100, 28);
    connect(btnVisit, &QPushButton::clicked, this, [this] { btnVisitClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    // Comes last, because it measures and moves the widgets created above.
    Prepare(large);
}

void TfrmNormalDialog::Prepare(bool large)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const int w = large ? area.width() : FormWidth;
    const int h = large ? area.height() : FormHeight;
    setFixedSize(w, h);
    // The centre of a 1920 x 1080 screen is (959, 539); less half of 553 x 258, the small window
    // starts at (683, 410).
    move(large ? area.topLeft() : area.center() - QPoint(w / 2, h / 2));

    imgSmall->setVisible(!large);
    imgLarge->setVisible(large);
    imgExclamation->setVisible(large);
    if (large) {
        // At 1920 x 1080 the clock starts at x 240 and the warning sign at x 1200, both at y 490.
        imgLarge->move(w / 8, h / 2 - 50);
        imgExclamation->move(5 * (w / 8), h / 2 - 50);
    }

    // Runs before any measuring, because the shortening and the widths below use each label's
    // font.
    zv::ApplyDialogFonts(this);
    QLabel* const lines[] = {lblDescription, lblEndTime, lblLastUpdate, lblTimeLeft, lblPrice};
    // Each line as wide as its text, but within the dialog: a long description is cut with "...".
    const int room = large ? w - 20 : w - (imgSmall->x() + imgSmall->width() + 20) - 10;
    // In the small variant room is 553 - 132 - 10 = 411 pixels. A text of 200 pixels gets a label
    // of 202; a longer one than room is shortened and keeps its full wording as a tooltip.
    for (QLabel* label : lines) {
        const QString full = label->text();
        const QString shown = label->fontMetrics().elidedText(full, Qt::ElideRight, room);
        if (shown != full) {
            label->setToolTip(full);
            label->setText(shown);
        }
        label->resize(std::min(label->fontMetrics().horizontalAdvance(shown) + 2, room), label->height());
    }
    if (large) {
        int top = h / 6;
        for (QLabel* label : lines) {
            label->move((w - label->width()) / 2, top);
            top += label == lblDescription ? 40 : 20;
        }
    } else {
        int top = 28;
        for (QLabel* label : lines) {
            label->move(imgSmall->x() + imgSmall->width() + 20, top);
            top += label == lblDescription ? 30 : 20;
        }
    }
    // Three quarters down, less 20: 129 + 64 - 20 = 173 in the small window. The buttons stand on
    // either side of the middle with 10 pixels between them.
    const int buttonTop = h / 2 + h / 4 - 20;
    btnVisit->move(w / 2 - btnVisit->width() - 5, buttonTop);
    btnClose->move(w / 2 + 5, buttonTop);
}

void TfrmNormalDialog::btnVisitClick()
{
    // An empty callback is allowed; the dialog then just closes. The callback finishes before
    // accept() ends the modal run.
    if (onVisit_)
        onVisit_(article_);
    accept();
}

void TfrmNormalDialog::btnCloseClick()
{
    reject();
}

void TfrmNormalDialog::Execute(const TSearchResultAuctionDetails& article, bool large, TVisitArticleEvent onVisit)
{
    std::unique_ptr<TfrmNormalDialog> form;
    try {
        form = std::make_unique<TfrmNormalDialog>(article, large, std::move(onVisit));
    } catch (const std::exception& e) {
        LogException(e, "TfrmNormalDialog.Execute", true);
        return;
    }
    // Outside the try block: only failures while building the dialog are logged here and end
    // without showing one.
    form->exec();
}
