/*
 * Turns a string with a small set of HTML-like tags into styled text, and measures it, draws it
 * and tests a point against its links. PrepareText first normalises entities and line ends,
 * Tokenize then cuts the result into a flat list of Items that each carry a full copy of the
 * current style, and Render arranges those into Lines and walks the Lines to place them. HTMLDraw
 * and HTMLMeasure both go through Render, so a measured size comes from the same layout as the
 * drawing. Lines hold pointers into the Item list, which therefore has to stay unchanged until
 * Render is done. The colour and text helpers at the end serve the tokenizer and can also be
 * called on their own.
 */
#include "grid/QZvHTML.h"

#include "grid/QZvUtil.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace {

// Changes only the letters a to z, byte by byte, so UTF-8 sequences pass through untouched and the
// length stays the same. Offsets found in the upper-case copy are therefore valid in the source
// string, which Attribute and FindNoCase depend on.
std::string UpperAscii(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return r;
}

std::size_t FindNoCase(const std::string& text, std::string_view what, std::size_t from = 0)
{
    const std::string upper = UpperAscii(text);
    return upper.find(UpperAscii(what), from);
}

// Equal without regard to the case of ASCII letters.
bool SameTextNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// Works left to right in one pass and does not look again at text it has inserted. The search text
// must not be empty: find would then match at the same position for ever.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with)
{
    std::string out;
    std::size_t from = 0, p = 0;
    while ((p = text.find(what, from)) != std::string::npos) {
        out.append(text, from, p - from);
        out.append(with);
        from = p + what.size();
    }
    // A match moves from past the search text, so 0 here means nothing was found and the string
    // can stay as it is.
    if (from == 0)
        return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

enum class Align { Left, Right, Center };

// The running state of the tokenizer, copied whole into the items that need it, so that Render
// never has to look back at earlier tags. A background of clNone means that nothing is painted
// behind the text.
struct Style {
    QFont font;
    TColor color = clBlack;
    TColor background = clNone;
    bool sub = false;
    bool sup = false;
    bool shadow = false;
    bool hidden = false;
    bool error = false;
    bool inAnchor = false;
    std::string anchor;
    int anchorIndex = -1;
};

// One step of the layout. The kind decides which fields count: text for Text, value for Image,
// IndentTo and ListIndent, color for BodyColor. The paragraph fields at the end are filled in by
// push in Tokenize.
struct Item {
    enum Kind { Text, Break, Rule, Image, IndentTo, ListIndent, BodyColor } kind = Text;
    std::string text;
    Style style;
    int value = 0;        // image number, indent, list level
    TColor color = clNone; // body colour
    Align align = Align::Left;
    int parIndent = 0;
    TColor parBackground = clNone;
};

// The value of attribute name (upper case, as found in the upper-cased tag): the text between
// the next pair of double quotes after it.
std::optional<std::string> Attribute(const std::string& tag, const std::string& upperTag, std::string_view name)
{
    // This is a plain substring search with no test for a word boundary. A caller whose name is
    // also the tail of another attribute has to add a leading blank, as " COLOR" does to pass over
    // BGCOLOR. The value is then cut from the tag as written, so its case is kept.
    std::size_t p = upperTag.find(name);
    if (p == std::string::npos)
        return std::nullopt;
    std::size_t q1 = tag.find('"', p + name.size());
    if (q1 == std::string::npos)
        return std::nullopt;
    std::size_t q2 = tag.find('"', q1 + 1);
    if (q2 == std::string::npos)
        return std::nullopt;
    return tag.substr(q1 + 1, q2 - q1 - 1);
}

// Accepts values strictly between -100000 and 100000, which keeps later pixel sums far from
// integer overflow. A missing, unreadable or out-of-range value, such as "100000", gives the
// fallback.
int AttributeInt(const std::optional<std::string>& value, int fallback)
{
    std::int32_t v = 0;
    if (value && TryStrToInt(*value, v) && v > -100000 && v < 100000)
        return v;
    return fallback;
}

// Leaves "&lt;", "&gt;" and "&nbsp;" in place on purpose. DecodePiece handles them once the tags
// have been split off; decoded here, "&lt;" would look like the start of a tag.
std::string PrepareText(std::string_view input)
{
    // Entities are replaced in one pass over the text. An entity has its "&" only in front and
    // its ";" only at the end, so no two can overlap and only the "&&" of "&amp;" can start a new
    // one (with the text after it): checking the end of the output at every ";" finds each entity
    // that the replacement passes over and over the whole text would, with the same result.
    static const std::pair<std::string_view, std::string_view> entities[] = {
        {"&amp;", "&&"},  {"&quot;", "\""},   {"&sect;", "\u00A7"}, {"&permil;", "\u2030"}, {"&reg;", "\u00AE"},
        {"&copy;", "\u00A9"}, {"&para;", "\u00B6"}, {"&trade;", "\u2122"}, {"&euro;", "\u20AC"}};
    std::string text;
    text.reserve(input.size());
    for (char c : input) {
        text.push_back(c);
        if (c != ';')
            continue;
        for (const auto& [entity, replacement] : entities) {
            if (text.size() < entity.size())
                continue;
            const std::size_t at = text.size() - entity.size();
            // Only the end of the output is compared, so a replacement can take part in the next
            // match: "&amp;amp;" first becomes "&&amp;" and then "&&&".
            if (SameTextNoCase(std::string_view(text).substr(at), entity)) {
                text.replace(at, entity.size(), replacement);
                break;
            }
        }
    }
    // The hash tag has to go first. If line ends were turned into "<BR>" before that, the ">" of a
    // break inside the hash tag would be taken for its closing bracket.
    return LineBreaksToTags(StripHashTag(text), false);
}

// Runs on text between tags only, after the split, so a decoded "<" is drawn as a character.
// "&nbsp;" also becomes a blank only after the wrap split, which is what keeps the words on both
// sides of it in one piece.
std::string DecodePiece(std::string piece)
{
    ReplaceAll(piece, "&nbsp;", " ");
    ReplaceAll(piece, "&lt;", "<");
    ReplaceAll(piece, "&gt;", ">");
    return piece;
}

// Splits the prepared text into pieces of text with their style, breaks and the other marks.
std::vector<Item> Tokenize(const std::string& text, const TFont& baseFont, bool wrap, bool blink, int& anchorCount)
{
    std::vector<Item> items;
    Style style;
    style.font = baseFont.Font;
    style.color = baseFont.Color;
    // The style that a </FONT> without a matching <FONT> falls back to.
    const Style base = style;
    std::vector<Style> fontStack;
    Align align = Align::Left;
    int parIndent = 0, listLevel = 0;
    TColor parBackground = clNone;
    // These are single slots, not stacks. savedColor is shared by the blink and highlight tags, so
    // the latest of those opening tags decides which colour the closing tag brings back.
    TColor savedColor = style.color, savedBackground = style.background;
    QFont savedAnchorFont = style.font;
    TColor savedAnchorColor = style.color;

    // Stamps the paragraph state of this moment on the item, so a later <P> or </P> does not
    // affect items already pushed.
    auto push = [&](Item item) {
        item.align = align;
        item.parIndent = parIndent;
        item.parBackground = parBackground;
        items.push_back(std::move(item));
    };

    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            std::size_t end = text.find('<', i);
            if (end == std::string::npos)
                end = text.size();
            // With wrapping on, a piece ends just after its first blank, because Render can break
            // lines only between pieces. "one two" gives "one " and "two"; the blank stays with
            // the word before it.
            if (wrap) {
                const std::size_t blank = text.find(' ', i);
                if (blank != std::string::npos && blank < end)
                    end = blank + 1;
            }
            Item item;
            item.kind = Item::Text;
            item.text = DecodePiece(text.substr(i, end - i));
            item.style = style;
            push(std::move(item));
            i = end;
            continue;
        }
        std::size_t close = text.find('>', i);
        // A tag that is never closed swallows the rest of the text. i then becomes size + 1, which
        // ends the loop.
        if (close == std::string::npos)
            close = text.size();
        const std::string tag = text.substr(i + 1, close - i - 1);
        const std::string up = UpperAscii(tag);
        i = close + 1;
        if (up.empty())
            continue;
        const char first = up[0];
        const char second = up.size() > 1 ? up[1] : '\0';
        // Closing tags are told apart by the exact name first and by the leading letters after
        // that. The order of the tests matters: </B> must be caught before the general B case, and
        // </U> before the one that closes a list.
        if (first == '/') {
            const char what = second;
            const std::string rest = up.substr(1);
            if (what == 'A') {
                style.inAnchor = false;
                style.anchor.clear();
                style.anchorIndex = -1;
                // The whole font comes back, so bold or italic switched on inside the link ends
                // with it, along with the underline the link added.
                style.font = savedAnchorFont;
                style.color = savedAnchorColor;
            } else if (rest == "B") {
                style.font.setBold(false);
            } else if (what == 'B') {
                style.color = savedColor;
            } else if (what == 'E') {
                style.error = false;
            } else if (what == 'F') {
                if (!fontStack.empty()) {
                    // Only family, size and the two colours are restored. Bold, italic and the
                    // like have their own closing tags and carry on past </FONT>.
                    const Style prev = fontStack.back();
                    fontStack.pop_back();
                    style.font.setFamily(prev.font.family());
                    style.font.setPointSizeF(prev.font.pointSizeF());
                    style.color = prev.color;
                    style.background = prev.background;
                } else {
                    style.font.setFamily(base.font.family());
                    style.font.setPointSizeF(base.font.pointSizeF());
                    style.color = base.color;
                    style.background = base.background;
                }
            } else if (what == 'H') {
                style.color = savedColor;
                style.background = savedBackground;
            } else if (rest == "I") {
                style.font.setItalic(false);
            } else if (what == 'P') {
                // The paragraph ends with a line break, pushed before the reset so that it still
                // carries the paragraph's values.
                Item br;
                br.kind = Item::Break;
                br.style = style;
                push(std::move(br));
                parBackground = clNone;
                align = Align::Left;
                parIndent = 0;
            } else if (rest == "S") {
                style.font.setStrikeOut(false);
            } else if (rest.rfind("SH", 0) == 0) {
                style.shadow = false;
            } else if (rest.rfind("SU", 0) == 0) {
                style.sub = style.sup = false;
            } else if (rest == "U") {
                style.font.setUnderline(false);
            } else if (what == 'U') {
                // Leaves one list level; the guard keeps the level from going below zero when
                // there are more closing tags than opening ones.
                if (listLevel > 0)
                    --listLevel;
                else
                    style.font.setUnderline(false);
            } else if (what == 'Z') {
                style.hidden = false;
            }
            continue;
        }
        switch (first) {
        case 'A':
            if (second == '\0' || second == ' ') {
                // The link target is the first quoted text in the tag, whatever attribute it
                // belongs to. Without a pair of quotes the target is empty, but the text still
                // counts as a link.
                std::size_t q1 = tag.find('"');
                std::size_t q2 = q1 == std::string::npos ? q1 : tag.find('"', q1 + 1);
                style.anchor = q2 == std::string::npos ? std::string() : tag.substr(q1 + 1, q2 - q1 - 1);
                style.inAnchor = true;
                style.anchorIndex = anchorCount++;
                // Saved before the underline is set, since </A> puts this font back and would
                // otherwise leave the underline on.
                savedAnchorFont = style.font;
                savedAnchorColor = style.color;
                style.font.setUnderline(true);
            }
            break;
        case 'B':
            if (up == "B") {
                style.font.setBold(true);
            } else if (second == 'R') {
                Item br;
                br.kind = Item::Break;
                br.style = style;
                push(std::move(br));
            } else if (second == 'L') {
                // In the phase where blink is false the text takes the colour of its background,
                // or clWindow if it has none. It is still laid out and drawn, so nothing moves
                // between the two phases.
                savedColor = style.color;
                if (!blink)
                    style.color = style.background == clNone ? clWindow : style.background;
            } else if (second == 'O') {
                if (auto bg = Attribute(tag, up, "BGCOLOR")) {
                    Item body;
                    body.kind = Item::BodyColor;
                    body.color = HTMLColorValue(*bg);
                    push(std::move(body));
                }
            }
            break;
        case 'E':
            style.error = true;
            break;
        case 'F': {
            // Pushed before any attribute is read, and even when the tag has none, so that every
            // </FONT> finds the entry of its own <FONT>.
            fontStack.push_back(style);
            if (auto face = Attribute(tag, up, "FACE"))
                style.font.setFamily(QString::fromStdString(*face));
            if (auto color = Attribute(tag, up, " COLOR"))
                style.color = HTMLColorValue(*color);
            if (auto bg = Attribute(tag, up, "BGCOLOR"))
                style.background = HTMLColorValue(*bg);
            if (auto size = Attribute(tag, up, "SIZE")) {
                static const int points[] = {8, 10, 12, 14, 16};
                const int n = AttributeInt(size, 0);
                // Sizes 1 to 5 are steps in the table, so 3 gives 12 points. Larger numbers are
                // taken as points directly, so 9 gives 9 points; zero, negative or unreadable
                // sizes leave the font alone.
                const int pt = (n >= 1 && n <= 5) ? points[n - 1] : n;
                if (pt > 0)
                    style.font.setPointSize(pt);
            }
            break;
        }
        case 'H':
            if (second == 'I') {
                savedColor = style.color;
                savedBackground = style.background;
                style.background = clHighlight;
                style.color = clHighlightText;
            } else if (second == 'R') {
                Item rule;
                rule.kind = Item::Rule;
                rule.style = style;
                push(std::move(rule));
            }
            break;
        case 'I':
            if (up == "I") {
                style.font.setItalic(true);
            } else if (second == 'N') {
                Item indent;
                indent.kind = Item::IndentTo;
                indent.value = AttributeInt(Attribute(tag, up, "X"), 0);
                push(std::move(indent));
            } else if (second == 'M') {
                const auto src = Attribute(tag, up, "SRC");
                Item image;
                image.kind = Item::Image;
                image.style = style;
                // Only sources of the form "idx:3", in either case, name an image. For others the
                // number stays -1, which Render lays out with no width and no height.
                image.value = -1;
                if (src && UpperAscii(*src).rfind("IDX:", 0) == 0)
                    image.value = AttributeInt(src->substr(4), -1);
                push(std::move(image));
            }
            break;
        case 'L': {
            // Carries the list depth at this point. It does not start a new line; it only moves
            // the next piece to the right.
            Item li;
            li.kind = Item::ListIndent;
            li.value = listLevel;
            push(std::move(li));
            break;
        }
        case 'P': {
            // The opening tag starts no new line; it sets values for the pieces that follow.
            // Without INDENT the indent returns to 0, while alignment and background keep their
            // earlier values when their attributes are absent.
            if (auto a = Attribute(tag, up, "ALIGN")) {
                const std::string v = UpperAscii(*a);
                align = v == "RIGHT" ? Align::Right : (v == "CENTER" ? Align::Center : Align::Left);
            }
            parIndent = AttributeInt(Attribute(tag, up, "INDENT"), 0);
            if (auto bg = Attribute(tag, up, "BGCOLOR"))
                parBackground = HTMLColorValue(*bg);
            break;
        }
        case 'S':
            if (up == "S")
                style.font.setStrikeOut(true);
            else if (second == 'H')
                style.shadow = true;
            else if (up.find("SUB") != std::string::npos)
                style.sub = true;
            else if (up.find("SUP") != std::string::npos)
                style.sup = true;
            break;
        case 'U':
            if (up == "U")
                style.font.setUnderline(true);
            else
                ++listLevel;
            break;
        case 'Z':
            style.hidden = true;
            break;
        default:
            break;
        }
    }
    return items;
}

// A piece with its place in a line. x counts from the start of the line, before alignment and
// indent are added, and item points into the list owned by Render.
struct Placed {
    const Item* item;
    int x = 0;
    int width = 0;
};

// height and ascent describe the text and images alone. scriptRoom is extra space for sub- and
// superscript, added once above and once below when the line is placed.
struct Line {
    std::vector<Placed> pieces;
    int width = 0;  // from the line's start to the end of its last piece
    int height = 0;
    int ascent = 0;
    int scriptRoom = 0;
    bool rule = false;
    Align align = Align::Left;
    int indent = 0;
    TColor background = clNone;
};

// Works in two passes, since the width of a line must be known before it can be aligned. Without a
// painter, or with Draw off, it still lays out, measures and tests the link position. Returns
// whether the point in options lies on a link.
bool Render(QPainter* painter, const TFont& baseFont, std::string_view input, const TRect& rect,
            const TImageList* images, const THTMLDrawOptions& options, THTMLDrawResult& result)
{
    result = THTMLDrawResult{};
    const std::string text = PrepareText(input);
    int anchorCount = 0;
    const std::vector<Item> items = Tokenize(text, baseFont, options.Wrap, options.Blink, anchorCount);
    result.AnchorCount = anchorCount;

    // Lines.
    std::vector<Line> lines;
    Line current;
    int x = 0;
    bool lineHasContent = false;
    auto finish = [&](bool rule) {
        current.rule = rule;
        lines.push_back(std::move(current));
        // The moved-from line has unspecified contents, so it is replaced by a fresh one before
        // the next piece arrives.
        current = Line{};
        x = 0;
        lineHasContent = false;
    };
    for (const Item& item : items) {
        switch (item.kind) {
        case Item::Text: {
            QFontMetrics fm(item.style.font);
            const int w = fm.horizontalAdvance(QString::fromStdString(item.text));
            // A piece moves to a new line when it would pass the right edge: from left 0 with x 80
            // and width 30 it ends at 110, too far for a right edge of 100. Requiring content on
            // the line keeps an overlong word from leaving an empty line in front of it.
            if (options.Wrap && lineHasContent && rect.Left + x + w > rect.Right)
                finish(false);
            if (current.pieces.empty()) {
                current.align = item.align;
                current.indent = item.parIndent;
            }
            current.background = item.parBackground;
            current.align = item.align;
            current.pieces.push_back({&item, x, w});
            x += w;
            // The maximum is needed because an indent item can move x back to the left, so the
            // last piece need not be the one that reaches furthest.
            current.width = std::max(current.width, x);
            current.height = std::max(current.height, fm.height());
            current.ascent = std::max(current.ascent, fm.ascent());
            // A quarter of the font height matches the shift that sub- and superscript get when
            // drawn.
            if (item.style.sub || item.style.sup)
                current.scriptRoom = std::max(current.scriptRoom, fm.height() / 4);
            lineHasContent = true;
            break;
        }
        case Item::Image: {
            const int w = (images && item.value >= 0 && item.value < images->Count()) ? images->Width() : 0;
            const int h = w ? images->Height() : 0;
            if (options.Wrap && lineHasContent && rect.Left + x + w > rect.Right)
                finish(false);
            // An image has all its height as ascent, so its lower edge stands on the text
            // baseline.
            current.pieces.push_back({&item, x, w});
            x += w;
            current.width = std::max(current.width, x);
            current.height = std::max(current.height, h);
            current.ascent = std::max(current.ascent, h);
            lineHasContent = true;
            break;
        }
        case Item::IndentTo:
            // A position from the start of the line, not a step from the current x; it may lie to
            // the left of pieces already placed.
            x = std::max(0, item.value);
            break;
        case Item::ListIndent:
            // Twelve pixels for each list level, with level 0 counted as 1, so an entry in a
            // second-level list moves 24 pixels.
            x += 12 * std::max(1, item.value);
            break;
        case Item::Break:
            // A line with nothing on it takes the height of the font in force at the break, so two
            // breaks in a row leave a visible blank line.
            if (current.height == 0) {
                QFontMetrics fm(item.style.font);
                current.height = fm.height();
                current.ascent = fm.ascent();
            }
            finish(false);
            break;
        case Item::Rule:
            if (current.height == 0) {
                QFontMetrics fm(item.style.font);
                current.height = fm.height();
                current.ascent = fm.ascent();
            }
            finish(true);
            break;
        case Item::BodyColor:
            // Painted during the layout pass, while text is drawn in the later pass, so the fill
            // covers the whole rectangle without hiding any text.
            if (painter && options.Draw)
                painter->fillRect(rect.ToQRect(), ToQColor(item.color));
            break;
        }
    }
    // Adds the last line only if it has pieces, so a break at the very end does not produce one
    // more empty line.
    if (!current.pieces.empty())
        finish(false);

    // Placement, anchor test and drawing.
    int y = rect.Top;
    int usedHeight = 0;
    bool onAnchor = false;
    std::string stripped;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        // Lines that start at or below the bottom are skipped, except the first. The height, width
        // and stripped text thus cover only the lines reached, and a full measurement needs a
        // rectangle tall enough for the text.
        if (y >= rect.Bottom && li > 0)
            break;
        int left = rect.Left;
        // Right and centre alignment apply only when the line is narrower than the rectangle; a
        // wider one stays at the left edge so that its beginning is visible. A 40 pixel line
        // centred in 100 pixels starts 30 from the left.
        if (line.align == Align::Right && rect.Right - line.width > rect.Left)
            left = rect.Right - line.width;
        else if (line.align == Align::Center && rect.Width() - line.width > 0)
            left = rect.Left + (rect.Width() - line.width) / 2;
        left += line.indent;
        const int lineHeight = line.height + 2 * line.scriptRoom;
        // Wrapped lines are separated in the stripped text just like explicit breaks. PrepareText
        // has removed the carriage returns of the input, so each one here marks a change of line.
        if (li > 0)
            stripped += '\r';
        // With a font height of 16, an ascent of 12 and script room of 4, the line is 24 high and
        // its baseline lies 16 below y.
        const int baseline = y + line.scriptRoom + line.ascent;

        if (painter && options.Draw && line.background != clNone)
            painter->fillRect(QRect(rect.Left, y, rect.Width(), lineHeight), ToQColor(line.background));

        for (const Placed& placed : line.pieces) {
            const Item& item = *placed.item;
            const int px = left + placed.x;
            if (item.kind == Item::Image) {
                if (painter && options.Draw && images)
                    images->Draw(*painter, px, baseline - images->Height(), item.value, true);
                continue;
            }
            // Done before the test for hidden text, so hidden pieces are part of the stripped text
            // as well.
            stripped += item.text;
            const Style& st = item.style;
            bool hovered = false;
            // The right and lower bounds are exclusive, so a point on the border of two
            // neighbouring pieces belongs to one of them. The hit, its rectangle and the hover
            // colours concern this piece alone, which with wrapping on may be one word of a longer
            // link.
            if (st.inAnchor && options.TestAnchor && options.X >= px && options.X < px + placed.width
                && options.Y >= y && options.Y < y + lineHeight) {
                onAnchor = true;
                hovered = true;
                result.Anchor = st.anchor;
                result.AnchorRect = TRect{px, y, px + placed.width, y + lineHeight};
            }
            if (!painter || !options.Draw || st.hidden)
                continue;
            QFontMetrics fm(st.font);
            int by = baseline;
            if (st.sub)
                by += fm.height() / 4;
            if (st.sup)
                by -= fm.height() / 4;
            // Inside a link the link colour replaces the text's own, and the hover colours in turn
            // override that. clNone as a hover colour means to leave the current one as it is.
            TColor color = st.inAnchor ? options.LinkColor : st.color;
            TColor background = st.background;
            if (hovered && options.HoverColor != clNone)
                background = options.HoverColor;
            if (hovered && options.HoverFontColor != clNone)
                color = options.HoverFontColor;
            if (background != clNone)
                painter->fillRect(QRect(px, y, placed.width, lineHeight), ToQColor(background));
            const QString s = QString::fromStdString(item.text);
            painter->setFont(st.font);
            // The shadow is drawn first so that the text itself lies on top of it.
            if (st.shadow) {
                painter->setPen(ToQColor(options.ShadowColor));
                painter->drawText(QPoint(px + options.ShadowOffset, by + options.ShadowOffset), s);
            }
            painter->setPen(ToQColor(color));
            painter->drawText(QPoint(px, by), s);
            if (st.error) {
                painter->setPen(ToQColor(clRed));
                const int ey = by + 2;
                // Draws a zigzag in steps of two pixels: the first stroke runs from ey to ey + 1,
                // the next back to ey. Each stroke starts where the one before ended.
                for (int ex = px; ex + 2 <= px + placed.width; ex += 2)
                    painter->drawLine(ex, ey + ((ex - px) / 2 % 2), ex + 2, ey + ((ex - px) / 2 + 1) % 2);
            }
        }
        if (line.rule && painter && options.Draw) {
            painter->setPen(ToQColor(clBlack));
            const int ry = y + lineHeight / 2;
            painter->drawLine(rect.Left, ry, rect.Right - 1, ry);
        }
        result.Width = std::max(result.Width, line.width + line.indent);
        y += lineHeight;
        usedHeight += lineHeight;
    }
    // Text that yields no line still reports a usable height, taken from letters that reach above
    // and below the baseline.
    if (lines.empty())
        usedHeight = QFontMetrics(baseFont.Font).boundingRect(QStringLiteral("gh")).height();
    result.Height = std::max(usedHeight, lines.empty() ? usedHeight : 0);
    result.StrippedText = stripped;
    result.OnAnchor = onAnchor;
    return onAnchor;
}

} // namespace

// Render changes the font and pen of the painter, so its state is saved and put back around the
// call.
bool HTMLDraw(TCanvas& canvas, std::string_view text, const TRect& rect, const TImageList* images,
              const THTMLDrawOptions& options, THTMLDrawResult& result)
{
    QPainter& p = canvas.Painter();
    p.save();
    const bool r = Render(&p, canvas.Font, text, rect, images, options, result);
    p.restore();
    return r;
}

// Draw is switched off in a copy, leaving the caller's options unchanged. The link test still runs
// if it is asked for, so this can find the link under a point without painting.
bool HTMLMeasure(const TFont& font, std::string_view text, const TRect& rect, const TImageList* images,
                 const THTMLDrawOptions& options, THTMLDrawResult& result)
{
    THTMLDrawOptions measure = options;
    measure.Draw = false;
    return Render(nullptr, font, text, rect, images, measure, result);
}

TColor HexToColor(std::string_view hex)
{
    // Digit pairs RR GG BB, capital hex digits only.
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    };
    int v[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const std::size_t at = std::size_t(i) * 2;
        // A pair that is not complete leaves its channel at 0: "FF" gives 255, 0, 0, and the
        // single 8 in "FF8" is ignored.
        if (at + 1 < hex.size())
            v[i] = digit(hex[at]) * 16 + digit(hex[at + 1]);
    }
    return RGBToColor(v[0], v[1], v[2]);
}

TColor ColorFromName(std::string_view name)
{
    std::string n(name);
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char& c : n)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Keys must be in lower case, since the name is lowered before the comparison. A name that is
    // not listed, including an empty one, ends as black.
    static const std::pair<const char*, TColor> table[] = {
        {"clred", clRed}, {"clblack", clBlack}, {"clblue", clBlue}, {"clgreen", clGreen}, {"claqua", clAqua},
        {"clyellow", clYellow}, {"clfuchsia", clFuchsia}, {"clwhite", clWhite}, {"cllime", clLime},
        {"clsilver", clSilver}, {"clgray", clGray}, {"clolive", clOlive}, {"clnavy", clNavy},
        {"clpurple", clPurple}, {"clteal", clTeal}, {"clmaroon", clMaroon}, {"clgraytext", clGrayText},
        {"clinactivecaptiontext", clInactiveCaptionText}, {"cl3ddkshadow", clLight}, {"clinfotext", clInfoText},
        {"clbackground", clBackground}, {"clactivecaption", clActiveCaption},
        {"clinactivecaption", clInactiveCaption}, {"clmenu", clMenu}, {"clwindow", clWindow},
        {"clwindowframe", clWindowFrame}, {"clmenutext", clMenuText}, {"clwindowtext", clWindowText},
        {"clcaptiontext", clCaptionText}, {"clactiveborder", clActiveBorder},
        {"clinactiveborder", clInactiveBorder}, {"clappworkspace", clAppWorkSpace},
        {"clhighlight", clHighlight}, {"clhighlighttext", clHighlightText}, {"clbtnface", clBtnFace},
        {"clbtnshadow", clBtnShadow}, {"clbtntext", clBtnText}, {"clbtnhighlight", clBtnHighlight},
        {"cl3dlight", clMidlight}, {"clinfobk", clInfoBk}};
    for (const auto& [key, value] : table)
        if (n == key)
            return value;
    return clBlack;
}

// A leading "#" selects the hex form, so "#FF8000" gives 255, 128, 0; anything else is looked up
// as a name.
TColor HTMLColorValue(std::string_view value)
{
    if (!value.empty() && value[0] == '#')
        return HexToColor(value.substr(1));
    return ColorFromName(value);
}

// Removes the brackets of the first "<#...>" and keeps what is between them: "a<#b>c" becomes
// "abc". Without a closing bracket only the opening mark goes, and later hash tags stay.
std::string StripHashTag(std::string_view input)
{
    std::string text(input);
    const std::size_t hash = text.find("<#");
    if (hash != std::string::npos) {
        text.erase(hash, 2);
        const std::size_t close = text.find('>', hash);
        if (close != std::string::npos)
            text.erase(close, 1);
    }
    return text;
}

// The carriage return alone makes a break and line feeds are dropped, so a CR LF pair gives one
// "<BR>" and a lone line feed gives none.
std::string LineBreaksToTags(std::string_view text, bool keepCR)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r') {
            out += "<BR>";
            if (keepCR)
                out.push_back(c);
        } else if (c != '\n') {
            out.push_back(c);
        }
    }
    return out;
}

// Replaces only the first occurrence, found without regard to ASCII case, and returns whether
// there was one. A caller that repeats it until false needs a replacement that does not contain
// the entity again, or the loop never ends.
bool ReplaceEntity(std::string_view entity, std::string_view replacement, std::string& text)
{
    const std::size_t p = FindNoCase(text, entity);
    if (p == std::string::npos)
        return false;
    text.replace(p, entity.size(), replacement);
    return true;
}
