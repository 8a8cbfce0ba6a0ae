// Colours as the grid's interface gives them: blue-green-red integers (red in the low byte) or
// negative system colours that name a role of the application's palette. Everything the grid
// draws goes through ToQColor, the one place where such a value becomes a QColor.
#pragma once

#include <QColor>

#include <cstdint>
#include <string>

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clInfoBk = 0xE1FFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours: -1 - (group * 32 + role), role as in PaletteRoleOf below.
constexpr TColor clBtnFace = -2;
constexpr TColor clLight = -3;
constexpr TColor clGrayText = -3;
constexpr TColor clMidlight = -4;
constexpr TColor clBtnShadow = -5;
constexpr TColor clMenu = -6;
constexpr TColor clAppWorkSpace = -6;
constexpr TColor clWindowText = -7;
constexpr TColor clInfoText = -7;
constexpr TColor clMenuText = -9;
constexpr TColor clBtnText = -9;
constexpr TColor clWindow = -10;
constexpr TColor clBackground = -11;
constexpr TColor clWindowFrame = -13;
constexpr TColor clHighlight = -13;
constexpr TColor clCaptionText = -14;
constexpr TColor clHighlightText = -14;
constexpr TColor clInactiveBorder = -77;
constexpr TColor clInactiveCaption = -78;
constexpr TColor clInactiveCaptionText = -78;
constexpr TColor clBtnHighlight = -99;
constexpr TColor clActiveBorder = -109;
constexpr TColor clActiveCaption = -110;

// The QColor a colour value stands for; system colours come from the application palette,
// clNone and clDefault are transparent.
QColor ToQColor(TColor color);

// Red, green and blue packed with red in the low byte.
constexpr TColor RGBToColor(int r, int g, int b)
{
    return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
