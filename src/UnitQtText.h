// The small conversions between the program's texts and the widgets, written once for every window.
// The program keeps its texts as UTF-8 std::string; only the widgets see QString.
#pragma once

#include <QString>

#include <string>

class QLabel;
class QWidget;

namespace zv {

inline QString Q(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string S(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Texts of the system in the locale's code set: file names, system error messages.
inline QString LocalText(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// A label with its component name, so tests and screenshots find it.
QLabel* NamedLabel(QWidget* parent, const QString& text, const char* name);

} // namespace zv
