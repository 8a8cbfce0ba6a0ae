/*
 * Places widgets by pixel, gives window texts one font and height, draws a banner, and shortens
 * text that is too wide while painting it. The placement helpers read geometry as it stands at the
 * call, so sizes must be final before a control is placed by its own width or height, and children
 * must be placed before their container is fitted. The text rule skips labels by a mark, which has
 * to be set before the rule runs. The eliding widgets cut only what they draw, never the stored
 * text.
 */
#include "src/UnitJustify.h"

#include <QStyle>

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWidget>

#include <algorithm>

void PlaceBelow(QWidget* control, const QWidget* reference, int gap)
{
    control->move(control->x(), reference->y() + reference->height() + gap);
}

void PlaceRightOf(QWidget* control, const QWidget* reference, int gap)
{
    control->move(reference->x() + reference->width() + gap, control->y());
}

void PlaceLeftOf(QWidget* control, const QWidget* reference, int gap)
{
    // The control's own width counts, so size it first: reference at x 100, control 40 wide and
    // gap 5 give x 55.
    control->move(reference->x() - control->width() - gap, control->y());
}

void AlignBottom(QWidget* control, const QWidget* reference, int gap)
{
    // Reference y 10 and height 50, control height 20 and gap 4 give y 36, so the control ends at
    // 56, four pixels above 60.
    control->move(control->x(), reference->y() + reference->height() - control->height() - gap);
}

QWidget* RightMost(QWidget* a, QWidget* b)
{
    return a->x() + a->width() > b->x() + b->width() ? a : b;
}

int BottomOf(const QWidget* control)
{
    return control->y() + control->height();
}

int MaxBottomOfChildren(const QWidget* container)
{
    int bottom = 0;
    // Child windows such as dialogs are skipped because their position is not relative to the
    // container. Hidden children do count.
    for (const QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            bottom = std::max(bottom, BottomOf(child));
    return bottom;
}

void FitHeight(QWidget* container, int extra)
{
    container->resize(container->width(), MaxBottomOfChildren(container) + extra);
}

namespace {

constexpr const char* PictureProperty = "zvPicture";

} // namespace

QFont WindowTextFont()
{
    QFont font("Nimbus Sans l");
    font.setPixelSize(13);
    return font;
}

void MarkAsPicture(QWidget* label)
{
    label->setProperty(PictureProperty, true);
}

void ApplyWindowTextRule(QWidget* root, bool transparentLabels)
{
    const QFont font = WindowTextFont();
    // The search goes through all levels below root, so each label found has a parent widget to
    // ask for its layout.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->property(PictureProperty).toBool())
            continue;
        label->setFont(font);
        // A layout sets the geometry of its own labels, and a wrapped text needs more than one
        // line's height.
        if (!label->wordWrap() && !label->parentWidget()->layout()) {
            // An empty label keeps its width, since adjusting it would shrink the room meant for a
            // text set later.
            if (!label->text().isEmpty())
                label->adjustSize();
            label->resize(label->width(), 15);
        }
        if (transparentLabels) {
            label->setAutoFillBackground(false);
            label->setAttribute(Qt::WA_TranslucentBackground);
        }
    }
    for (QCheckBox* box : root->findChildren<QCheckBox*>()) {
        box->setFont(font);
        if (!box->parentWidget()->layout()) {
            // The width is measured with the font set above, so the order matters; the height is
            // then forced to 15.
            box->adjustSize();
            box->resize(box->width(), 15);
        }
    }
    for (QComboBox* combo : root->findChildren<QComboBox*>())
        combo->setFont(font);
}

QPixmap BannerPicture(const QString& title, const QColor& colour, int width, int height)
{
    // A new pixmap holds undefined pixels; the gradient fill below covers them all.
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, colour.darker(160));
    gradient.setColorAt(1, colour);
    painter.fillRect(pixmap.rect(), gradient);
    QFont font = WindowTextFont();
    // Half the height, held between 12 and 20: height 60 gives 20, height 30 gives 15, height 16
    // gives 12.
    font.setPixelSize(std::max(12, std::min(20, height / 2)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect().adjusted(10, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    return pixmap;
}

// QLabel's own minimum for an unwrapped text is its full width, so a layout would never make the
// label narrow enough to be cut.
QSize TElidedLabel::minimumSizeHint() const
{
    // Room for the ellipsis alone; the layout gives more when it has it.
    const QSize hint = QLabel::minimumSizeHint();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2, hint.height());
}

void TElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    // Each paint sets the tooltip anew, so one set from outside is lost.
    setToolTip(shown == text() ? QString() : text());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void TElidedComboBox::paintEvent(QPaintEvent* event)
{
    if (isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    // The style draws the text one pixel in from either side of the edit field, and cuts it there.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // A field of 100 pixels with a 16-pixel icon leaves 100 - 2 - 16 - 4 = 78 for the text.
    int room = field.width() - 2;
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    // Only the style option is shortened; currentText() still gives the whole entry.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, room);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
