// Placement helpers for the layouts built in code: every position is in pixels relative to the
// parent, as the widgets' own geometry.
#pragma once

#include <QComboBox>
#include <QLabel>

class QWidget;

// top := reference bottom + gap
void PlaceBelow(QWidget* control, const QWidget* reference, int gap);
// left := reference right + gap
void PlaceRightOf(QWidget* control, const QWidget* reference, int gap);
// left := reference left - control width - gap
void PlaceLeftOf(QWidget* control, const QWidget* reference, int gap);
// The control's bottom edge `gap` pixels above the reference's bottom edge.
void AlignBottom(QWidget* control, const QWidget* reference, int gap);
// The control whose right edge lies further right; b on a tie.
QWidget* RightMost(QWidget* a, QWidget* b);
int BottomOf(const QWidget* control);
// The largest bottom edge of the container's child widgets; 0 when it has none.
int MaxBottomOfChildren(const QWidget* container);
// height := MaxBottomOfChildren + extra
void FitHeight(QWidget* container, int extra);

// The program's rule for window texts: every text label and check box gets the height 15 and the
// font "Nimbus Sans l" of 13 pixels, every combo box that font. Pictures (labels marked with
// MarkAsPicture), word-wrapped texts and labels in a layout keep their height. With
// transparentLabels the labels draw no background of their own.
void ApplyWindowTextRule(QWidget* root, bool transparentLabels = false);
// Marks a label that shows a picture, so the text rule leaves it alone.
void MarkAsPicture(QWidget* label);
// The font of the window-text rule.
class QFont;
QFont WindowTextFont();

// A banner picture drawn in code: a gradient in the colour with the title in white.
class QColor;
class QPixmap;
class QString;
QPixmap BannerPicture(const QString& title, const QColor& colour, int width, int height);

// A label whose text is cut with "…" when its room is too narrow, instead of running into its
// neighbour or being cut off mid-letter. text() keeps the whole text; the tooltip shows it while cut.
class TElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A combo box whose chosen text is cut with "…" when the box is too narrow for it, as the labels
// are; the list shows every entry whole. An editable box shows its text in its edit field as typed.
class TElidedComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};
