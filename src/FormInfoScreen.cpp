/*
 * Builds and shows the modal about box. The constructor runs through a table of text lines to
 * stack the labels, adds the closing button below them, then measures the texts and widens the box
 * where one needs more room. The banner is drawn and the button moved to the right edge only after
 * that, since both depend on the final width. Execute fixes the size the constructor arrived at
 * and blocks until the box is closed.
 */
#include "src/FormInfoScreen.h"

#include "grid/QZvButtons.h"
#include "src/UnitJustify.h"
#include "src/UnitVersion.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace {

constexpr int BoxWidth = 420;

// Drawn at the screen's resolution, sharp at any scaling.
TGlyphBitmap CloseGlyph()
{
    return TGlyphBitmap::Drawn(QSize(24, 24), [](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x1f, 0x6f, 0x2f), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The two strokes meet at (10, 18) and form a check mark; their round caps fill the
        // corner.
        painter.drawLine(QPointF(5, 12.5), QPointF(10, 18));
        painter.drawLine(QPointF(10, 18), QPointF(19, 6));
    });
}

} // namespace

TfrmInfoScreen::TfrmInfoScreen() : QDialog(nullptr)
{
    setObjectName("frmInfoScreen");
    setWindowTitle("Zandrovik - Info");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xFA));
    setPalette(palette);

    imgTitle = new QLabel(this);
    imgTitle->setObjectName("imgTitle");
    imgTitle->setGeometry(0, 0, BoxWidth, 60);
    MarkAsPicture(imgTitle);

    struct Line {
        const char* name;
        const char* text;
        bool gapBefore;
    };
    const Line lines[] = {
        {"lblProduct", "Zandrovik - die Auktionssuche für Linux", false},
        {"lblVersion", "", false},
        {"lblSearches", "Auktionssuche, Schnäppchensuche, Preisvergleich und Beobachten-Liste", true},
        {"lblImprintCaption", "Impressum", true},
        {"lblImprint1", "Zandrovik-Projekt", false},
        {"lblImprint2", "Die Software wird ohne Gewähr bereitgestellt.", false},
        {"lblCreditsCaption", "Dank an", true},
        {"lblCredits1", "das Qt-Projekt, zlib, PCRE2 und die URW-Schriften", false},
        {"lblCredits2", "alle Tester der Linux Edition", false},
    };
    // Each line takes 19 pixels: the first stands at 72, the second at 91, the third, with its
    // gap, at 120. After the ninth y is 273, so the button starts at 279.
    int y = 72;
    for (const Line& line : lines) {
        if (line.gapBefore)
            y += 10;
        auto* label = new QLabel(QString::fromUtf8(line.text), this);
        label->setObjectName(line.name);
        if (std::string(line.name) == "lblVersion")
            label->setText(QString::fromStdString("Version " + std::string(zv::ProgramVersion) + " Linux Edition"));
        label->setGeometry(16, y, BoxWidth - 32, 15);
        y += 19;
    }
    spdbtnClose = new TZvSpeedButton(this);
    spdbtnClose->setObjectName("spdbtnClose");
    spdbtnClose->SetFlat(true);
    spdbtnClose->SetGlyph(CloseGlyph());
    spdbtnClose->SetCaption("OK");
    spdbtnClose->resize(70, 32);
    spdbtnClose->move(BoxWidth - 70 - 12, y + 6);
    spdbtnClose->OnClick = [this](TZvSpeedButton*) { done(QDialog::Accepted); };

    ApplyWindowTextRule(this, true);
    // These names must match the table above, as findChild returns null for an unknown one. Bold
    // text is wider, so the labels are measured again before the box width is worked out.
    for (const char* caption : {"lblImprintCaption", "lblCreditsCaption", "lblProduct"}) {
        auto* label = findChild<QLabel*>(caption);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->adjustSize();
        label->resize(label->width(), 15);
    }
    // The box is as wide as its longest line.
    int width = BoxWidth;
    // The banner is left out because it takes its width from this result. A label at x 16 that is
    // 450 wide gives 482.
    for (const QLabel* label : findChildren<QLabel*>())
        if (label != imgTitle)
            width = std::max(width, label->x() + label->width() + 16);
    imgTitle->resize(width, imgTitle->height());
    imgTitle->setPixmap(BannerPicture(QString::fromStdString(zv::ProgramCaption()), QColor(0x2a, 0x62, 0xb0), width, 60));
    spdbtnClose->move(width - spdbtnClose->width() - 12, spdbtnClose->y());
    resize(width, MaxBottomOfChildren(this) + 10);
}

void TfrmInfoScreen::Execute()
{
    auto box = std::make_unique<TfrmInfoScreen>();
    box->setFixedSize(box->size());
    box->exec();
}
