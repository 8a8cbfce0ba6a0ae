/*
 * Resolves a colour integer in three steps: the two special values first, then negative palette
 * colours, then plain colours split into bytes. The application palette is read on each call, so a
 * palette change shows the next time a colour is converted.
 */
#include "grid/QZvColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

QPalette::ColorRole PaletteRoleOf(int role)
{
    switch (role) {
    case 0: return QPalette::WindowText;
    case 1: return QPalette::Button;
    case 2: return QPalette::Light;
    case 3: return QPalette::Midlight;
    case 4: return QPalette::Dark;
    case 5: return QPalette::Mid;
    case 6: return QPalette::Text;
    case 7: return QPalette::BrightText;
    case 8: return QPalette::ButtonText;
    case 9: return QPalette::Base;
    case 10: return QPalette::Window;
    case 11: return QPalette::Shadow;
    case 12: return QPalette::Highlight;
    case 13: return QPalette::HighlightedText;
    case 14: return QPalette::Link;
    case 15: return QPalette::LinkVisited;
    default: return QPalette::Window;
    }
}

QPalette::ColorGroup PaletteGroupOf(int group)
{
    switch (group) {
    case 1: return QPalette::Disabled;
    case 3: return QPalette::Inactive;
    default: return QPalette::Active;
    }
}

} // namespace

QColor ToQColor(TColor color)
{
    if (color == clNone || color == clDefault)
        return QColor(Qt::transparent);
    if (color < 0) {
        // Undoes -1 - (group * 32 + role): clBtnHighlight, -99, gives n = 98, hence group 3 and
        // role 2, the inactive Light colour.
        const std::int64_t n = -1 - std::int64_t(color);
        const QPalette palette = QGuiApplication::palette();
        return palette.color(PaletteGroupOf(int((n / 32) % 4)), PaletteRoleOf(int(n % 32)));
    }
    // Bits above the low 24 are ignored; clMaroon, 0x000080, becomes red 128.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
