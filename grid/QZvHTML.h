// The HTML subset that grid cells may hold: laid out line by line inside a cell rectangle, drawn
// with the cell's font and colours, and asked which link lies under a point.
#pragma once

#include "grid/QZvCanvas.h"

#include <string>
#include <string_view>

struct THTMLDrawOptions {
    bool Draw = true;        // false: measure only
    bool TestAnchor = false; // report the anchor under (X, Y)
    bool Wrap = true;        // break lines at blanks
    bool Blink = true;       // blink phase: on shows blinking text
    int X = 0;
    int Y = 0;
    TColor LinkColor = clBlue;
    TColor HoverColor = clNone;     // background of the anchor under the point
    TColor HoverFontColor = clNone; // its text colour
    TColor ShadowColor = clGray;
    int ShadowOffset = 1;
};

struct THTMLDrawResult {
    bool OnAnchor = false;
    std::string Anchor;        // target of the anchor under the point
    std::string StrippedText;  // the text without tags, lines ended by CR
    int Width = 0;
    int Height = 0;
    int AnchorCount = 0;
    TRect AnchorRect;          // of the anchor under the point
};

// Lays out text in rect and, with options.Draw, draws it on canvas; returns whether the test point
// lies on an anchor. images serves <IMG SRC="IDX:n">.
bool HTMLDraw(TCanvas& canvas, std::string_view text, const TRect& rect, const TImageList* images,
              const THTMLDrawOptions& options, THTMLDrawResult& result);

// The same without a canvas of the caller's: measures (and tests anchors) with the given font.
bool HTMLMeasure(const TFont& font, std::string_view text, const TRect& rect, const TImageList* images,
                 const THTMLDrawOptions& options, THTMLDrawResult& result);

// "#RRGGBB" (capital hex digits) or a colour name such as "clRed".
TColor HTMLColorValue(std::string_view value);
TColor ColorFromName(std::string_view name);
TColor HexToColor(std::string_view hex);
// Takes out the first "<#" and the next ">" after it, leaving what stood between them.
std::string StripHashTag(std::string_view text);
// Every CR becomes "<BR>" (followed by the CR itself with keepCR); every LF is dropped.
std::string LineBreaksToTags(std::string_view text, bool keepCR);
// Replaces the first occurrence of entity, found without regard to case.
bool ReplaceEntity(std::string_view entity, std::string_view replacement, std::string& text);
