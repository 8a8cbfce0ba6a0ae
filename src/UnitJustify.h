// Placement helpers for the layouts built in code: every position is in pixels relative to the
// parent, as the widgets' own geometry.
#pragma once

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
