/*
 * Creates a label that its parent, if given, owns and deletes.
 */
#include "src/UnitQtText.h"

#include <QLabel>

QLabel* zv::NamedLabel(QWidget* parent, const QString& text, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}
