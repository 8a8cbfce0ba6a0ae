#include "src/UnitJustify.h"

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
    control->move(reference->x() - control->width() - gap, control->y());
}

void AlignBottom(QWidget* control, const QWidget* reference, int gap)
{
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
    for (const QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            bottom = std::max(bottom, BottomOf(child));
    return bottom;
}

void FitHeight(QWidget* container, int extra)
{
    container->resize(container->width(), MaxBottomOfChildren(container) + extra);
}
