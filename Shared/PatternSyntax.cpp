#include "Shared/PatternSyntax.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace zv::pattern {

namespace {

bool IsOptionLetter(char c)
{
    return c == 'i' || c == 'm' || c == 's' || c == 'x' || c == 'g' || c == 'r' || c == '-';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of a counted quantifier "{n}", "{n,}" or "{n,m}" at p[i], 0 when p[i] starts none.
std::size_t CountedQuantifierLength(const std::string& p, std::size_t i)
{
    std::size_t j = i + 1;
    const std::size_t digitsStart = j;
    while (j < p.size() && IsDigit(p[j]))
        ++j;
    if (j == digitsStart)
        return 0;
    if (j < p.size() && p[j] == ',') {
        ++j;
        while (j < p.size() && IsDigit(p[j]))
            ++j;
    }
    return j < p.size() && p[j] == '}' ? j + 1 - i : 0;
}

// A POSIX item ("[:alpha:]") inside a class, read as the engine reads it: its ":]" must come before
// any other "]" and before a "[:" of its own; else the "[" is a member like any other. The index
// after the item, or npos when p[at] starts none.
std::size_t PosixItemEnd(const std::string& p, std::size_t at)
{
    if (at + 1 >= p.size() || p[at] != '[' || (p[at + 1] != ':' && p[at + 1] != '.' && p[at + 1] != '='))
        return std::string::npos;
    const char terminator = p[at + 1];
    for (std::size_t k = at + 2; k + 1 < p.size(); ++k) {
        if (p[k] == '\\' && (p[k + 1] == ']' || p[k + 1] == '\\'))
            ++k;
        else if ((p[k] == '[' && p[k + 1] == terminator) || p[k] == ']')
            return std::string::npos;
        else if (p[k] == terminator && p[k + 1] == ']')
            return k + 2;
    }
    return std::string::npos;
}

// Escapes that take one ASCII character at most (so fail inside a wider one): \d \s \w, the
// control characters and an escaped ASCII sign.
bool IsNarrowEscape(unsigned char e)
{
    return e == 'd' || e == 's' || e == 'w' || e == 't' || e == 'n' || e == 'r' || e == 'f' ||
           (e != 0 && e < 0x80 && !std::isalnum(e));
}

// The index of the "]" that closes the class opened at p[open], or p.size() when none does. A "]"
// right after "[" or "[^" is a member, and so are escaped characters and POSIX items. Sets ascii
// when every member is ASCII, an escape of the kind above or a positive POSIX name.
std::size_t ClassClose(const std::string& p, std::size_t open, bool& ascii)
{
    ascii = true;
    std::size_t j = open + 1;
    if (j < p.size() && p[j] == '^')
        ++j;
    if (j < p.size() && p[j] == ']')
        ++j;
    while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\' && j + 1 < p.size()) {
            ascii = ascii && IsNarrowEscape(static_cast<unsigned char>(p[j + 1]));
            j += 2;
        } else if (const std::size_t end = PosixItemEnd(p, j); end != std::string::npos) {
            ascii = ascii && p[j + 1] == ':' && p[j + 2] != '^';
            j = end;
        } else {
            ascii = ascii && static_cast<unsigned char>(p[j]) < 0x80 && p[j] != '[' && p[j] != '\\';
            ++j;
        }
    }
    ascii = ascii && j < p.size();
    return std::min(j, p.size());
}

// Letters after "(?" (from at) that name "x": blanks and "#" would mean something else from there on.
bool NamesX(const std::string& p, std::size_t at)
{
    for (std::size_t j = at; j < p.size() && (std::isalpha(static_cast<unsigned char>(p[j])) || p[j] == '-' || p[j] == '^');
         ++j)
        if (p[j] == 'x')
            return true;
    return false;
}

} // namespace

Pattern::Pattern(std::string text, Reading reading) : text_(std::move(text)), reading_(reading)
{
    Read();
    Translate();
}

void Pattern::Read()
{
    struct Scope {
        bool greedy;
        bool extended;
    };
    const std::string& p = text_;
    std::vector<std::pair<Scope, std::size_t>> open;  // the scope around each open group, and its Open
    Scope cur{reading_.greedy, reading_.extended};
    std::size_t i = 0;
    const auto add = [&](Item::Kind kind, std::size_t to) -> Item& {
        Item& item = items_.emplace_back();
        item.kind = kind;
        item.from = static_cast<std::uint32_t>(i);
        item.to = static_cast<std::uint32_t>(to);
        i = to;
        return item;
    };
    // A quantifier of length len at p[i]: on the item before it (a group's Open for its Close),
    // passing over option groups that the engine's syntax drops; else an item of its own.
    const auto quantifier = [&](std::size_t len, int min, bool unbounded, bool counted) {
        std::size_t end = i + len;
        char mark = 0;
        if (end < p.size() && (p[end] == '?' || p[end] == '+'))
            mark = p[end++];
        std::size_t k = items_.size();
        while (k > 0 && items_[k - 1].kind == Item::Options && items_[k - 1].vanishes)
            --k;
        Item* target = nullptr;
        if (k > 0) {
            Item& before = items_[k - 1];
            Item& owner = before.kind == Item::Close ? items_[before.partner] : before;
            const bool repeatable = before.kind != Item::Open && before.kind != Item::Bar && before.kind != Item::Options &&
                                    before.kind != Item::Comment && before.kind != Item::Verb && before.kind != Item::Stray;
            if (repeatable && !owner.quantified)
                target = &owner;
        }
        if (!target) {
            target = &add(Item::Stray, i);
            target->value = static_cast<unsigned char>(p[i]);
        }
        target->quantified = true;
        target->counted = counted;
        target->lazyScope = !cur.greedy;
        target->mark = mark;
        target->min = min;
        target->unbounded = unbounded;
        target->quantFrom = static_cast<std::uint32_t>(i);
        target->quantTo = static_cast<std::uint32_t>(end);
        i = end;
    };
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 >= p.size()) {
                add(Item::Escape, p.size());
                continue;
            }
            const auto e = static_cast<unsigned char>(p[i + 1]);
            if (e == 'Q') {
                const std::size_t end = p.find("\\E", i + 2);
                add(Item::Quote, end == std::string::npos ? p.size() : end + 2);
            } else if (e == 'c' && i + 2 < p.size()) {
                add(Item::Escape, i + 3).value = e;
            } else if (i + 2 < p.size() && p[i + 2] == '{' && std::strchr("xopPgkN", e)) {
                // \x{..}, \p{..}, \g{..} and kin: the braces belong to the escape.
                const std::size_t close = p.find('}', i + 3);
                Item& item = add(Item::Escape, close == std::string::npos ? p.size() : close + 1);
                item.value = e;
                item.braces = true;
            } else {
                add(e > 0x20 && e < 0x7F && !std::isalnum(e) ? Item::Literal : Item::Escape, i + 2).value = e;
            }
            continue;
        }
        if (c == '[') {
            bool ascii = false;
            const std::size_t close = ClassClose(p, i, ascii);
            Item& item = add(Item::Class, std::min(close + 1, p.size()));
            item.negated = item.from + 1 < p.size() && p[item.from + 1] == '^';
            item.asciiClass = ascii;
            continue;
        }
        if (cur.extended && c == '#') {
            const std::size_t eol = p.find('\n', i);
            add(Item::Comment, eol == std::string::npos ? p.size() : eol + 1);
            continue;
        }
        if (c == '(') {
            if (i + 1 < p.size() && p[i + 1] == '*') {
                const std::size_t close = p.find(')', i);
                add(Item::Verb, close == std::string::npos ? p.size() : close + 1);
                continue;
            }
            if (i + 2 < p.size() && p[i + 1] == '?' && p[i + 2] == '#') {
                const std::size_t close = p.find(')', i);
                add(Item::Comment, close == std::string::npos ? p.size() : close + 1);
                continue;
            }
            if (i + 2 < p.size() && p[i + 1] == '?') {
                std::size_t j = i + 2;
                while (j < p.size() && IsOptionLetter(p[j]))
                    ++j;
                if (j > i + 2 && j < p.size() && (p[j] == ')' || p[j] == ':')) {
                    Scope next = cur;
                    bool negate = false;
                    bool kept = false;
                    for (std::size_t k = i + 2; k < j; ++k) {
                        const char l = p[k];
                        negate = negate || l == '-';
                        if (l == 'g')
                            next.greedy = !negate;
                        if (l == 'x')
                            next.extended = !negate;
                        kept = kept || (l != 'g' && l != 'r' && l != '-');
                    }
                    const bool group = p[j] == ':';
                    const std::size_t at = i;
                    Item& item = add(group ? Item::Open : Item::Options, j + 1);
                    item.optionX = NamesX(p, at + 2);
                    item.vanishes = !kept;
                    if (group) {
                        item.group = Item::OptionGroup;
                        open.emplace_back(cur, items_.size() - 1);
                    }
                    cur = next;
                    continue;
                }
                // Any other "(?" group: the "?" is not a quantifier.
                const char kind = p[i + 2];
                const bool known = kind == ':' || kind == '=' || kind == '!';
                const std::size_t at = i;
                Item& item = add(Item::Open, i + (known ? 3 : 2));
                item.group = kind == ':' ? Item::NonCapture : known ? Item::Lookahead : Item::OtherGroup;
                item.optionX = NamesX(p, at + 2);
                open.emplace_back(cur, items_.size() - 1);
                continue;
            }
            add(Item::Open, i + 1).group = Item::Capture;
            open.emplace_back(cur, items_.size() - 1);
            continue;
        }
        if (c == ')') {
            if (open.empty()) {
                add(Item::Stray, i + 1).value = ')';
                continue;
            }
            add(Item::Close, i + 1).partner = static_cast<std::uint32_t>(open.back().second);
            items_[open.back().second].partner = static_cast<std::uint32_t>(items_.size() - 1);
            cur = open.back().first;
            open.pop_back();
            continue;
        }
        if (c == '*' || c == '+' || c == '?') {
            quantifier(1, c == '+' ? 1 : 0, c != '?', false);
            continue;
        }
        if (c == '{') {
            if (const std::size_t len = CountedQuantifierLength(p, i); len > 0) {
                const std::size_t comma = p.find(',', i);
                const std::size_t lowEnd = std::min(comma, i + len - 1);
                const bool unbounded = comma < i + len - 1 && comma + 2 == i + len;
                const int min = lowEnd - i - 1 > 4 ? 10000 : std::stoi(p.substr(i + 1, lowEnd - i - 1));
                quantifier(len, min, unbounded, true);
                continue;
            }
        }
        const Item::Kind kind = c == '.' ? Item::Dot : c == '^' ? Item::Caret : c == '$' ? Item::Dollar : c == '|' ? Item::Bar
                                                                                                                   : Item::Literal;
        add(kind, i + 1).value = static_cast<unsigned char>(c);
    }
    for (const auto& [scope, at] : open) {
        items_[at].closed = false;
        items_[at].partner = static_cast<std::uint32_t>(items_.size());
    }
}

void Pattern::Translate()
{
    std::string& out = translated_;
    out.reserve(text_.size() + 16);
    const auto quantifier = [&](const Item& item) {
        if (!item.quantified)
            return;
        out.append(text_, item.quantFrom, item.quantTo - item.quantFrom);
        if (item.mark == 0 && item.lazyScope)
            out += '?';
    };
    // The letters of an option group without "g" and "r": those switched on, then those off.
    const auto letters = [&](const Item& item) {
        std::string on, off;
        bool negate = false;
        for (std::uint32_t k = item.from + 2; k + 1 < item.to; ++k) {
            const char l = text_[k];
            negate = negate || l == '-';
            if (l != 'g' && l != 'r' && l != '-')
                (negate ? off : on) += l;
        }
        return off.empty() ? on : on + "-" + off;
    };
    for (const Item& item : items_) {
        if (item.kind == Item::Options) {
            if (!item.vanishes)
                out += "(?" + letters(item) + ")";
        } else if (item.kind == Item::Open && item.group == Item::OptionGroup) {
            out += "(?" + letters(item) + ":";
        } else {
            out.append(text_, item.from, item.to - item.from);
        }
        if (item.kind == Item::Close)
            quantifier(items_[item.partner]);
        else if (item.kind != Item::Open)
            quantifier(item);
    }
}

std::string Pattern::FixedTextFrom(std::size_t& k) const
{
    // Printable ASCII other than the pattern's signs, or a sign escaped; not one a quantifier takes.
    std::string text;
    for (; k < items_.size(); ++k) {
        const Item& item = items_[k];
        if (item.kind == Item::Options && item.vanishes)
            continue;
        if (item.kind != Item::Literal || item.quantified || item.value < 0x20 || item.value > 0x7E ||
            (item.to - item.from == 1 && std::strchr("^$.|?*+()[]{}", item.value)))
            break;
        text += static_cast<char>(item.value);
    }
    return text;
}

bool Pattern::ShortestSpan(std::string& from, std::string& to) const
{
    if (!reading_.dotAll || reading_.caseless || reading_.extended)
        return false;
    std::size_t k = 0;
    from = FixedTextFrom(k);
    if (from.empty() || k >= items_.size())
        return false;
    const Item& run = items_[k];
    if (run.kind != Item::Dot || !run.quantified || run.quantTo - run.quantFrom != 1 + (run.mark ? 1 : 0) ||
        text_[run.quantFrom] != '*' || !run.Lazy())
        return false;
    ++k;
    to = FixedTextFrom(k);
    return !to.empty() && k == items_.size();
}

// Whether the byte form of a pattern finds exactly what its character form finds in valid UTF-8.
// The byte form is the faster one (above all for "." and negated classes over long runs), and the
// two differ only where a character of more than one byte meets an item that takes one
// character: the byte form may take part of it. That cannot change a match when
// - the pattern is ASCII, case-sensitive and made only of literals, positive ASCII classes, \d \s
//   \w (these take ASCII only, so they fail inside a character), the assertions ^ $ \b \A \z \Z
//   (which fail inside a character), plain and non-capturing groups and alternatives, and
//   lookaheads "(?=..)" "(?!..)" made of these without any wide item (they read the same at a
//   character's start; inside one they may let the search through, so the item after them must
//   fail there, and they never stand last, where a run before them would end inside a character); and
// - every item that takes any character ("." and negated classes, the "wide" ones) stands as a run
//   "*" or "+" (a run of bytes covers the same characters as a run of characters), is never followed
//   by another wide item (two runs could split a character between them) and never starts the
//   pattern, and a lazy "+?" run never ends it (it would end after one byte).
// Then every way the byte form goes on from inside a character fails at its next item, and the
// ways left are the character form's, tried in the same order.
namespace {

struct Node {
    enum Kind { Narrow, Wide, Assertion, Group, Lookahead } kind = Narrow;
    const Item* item = nullptr;  // a group's Open, which keeps what it may start with
    std::vector<std::vector<Node>> alternatives;
};
using Sequence = std::vector<Node>;

bool OnlyNarrow(const std::vector<Sequence>& alternatives)
{
    for (const Sequence& alt : alternatives)
        for (const Node& n : alt) {
            if (n.kind == Node::Wide || n.kind == Node::Lookahead)
                return false;
            if (n.kind == Node::Group && !OnlyNarrow(n.alternatives))
                return false;
        }
    return true;
}

// The items from..to (one group's inside, or the whole pattern) as alternatives of nodes; false for
// anything beyond the items named above.
bool Build(const std::vector<Item>& items, std::size_t from, std::size_t to, int depth, std::vector<Sequence>& out)
{
    if (depth > 50)
        return false;
    out.emplace_back();
    for (std::size_t k = from; k < to; ++k) {
        const Item& item = items[k];
        Node n;
        n.item = &item;
        switch (item.kind) {
        case Item::Bar: out.emplace_back(); continue;
        case Item::Options:
            if (!item.vanishes)
                return false;
            continue;
        case Item::Literal:
            if (item.value >= 0x80)
                return false;
            break;
        case Item::Escape:
            if (item.value == 'b' || item.value == 'A' || item.value == 'z' || item.value == 'Z')
                n.kind = Node::Assertion;
            else if (item.braces || !IsNarrowEscape(item.value) || item.to - item.from != 2)
                return false;
            break;
        case Item::Dot: n.kind = Node::Wide; break;
        case Item::Class:
            if (!item.asciiClass)
                return false;
            n.kind = item.negated ? Node::Wide : Node::Narrow;
            break;
        case Item::Caret:
        case Item::Dollar: n.kind = Node::Assertion; break;
        case Item::Open:
            if (!item.closed || item.group == Item::OtherGroup || (item.group == Item::OptionGroup && !item.vanishes))
                return false;
            n.kind = item.group == Item::Lookahead ? Node::Lookahead : Node::Group;
            if (!Build(items, k + 1, item.partner, depth + 1, n.alternatives))
                return false;
            if (n.kind == Node::Lookahead && !OnlyNarrow(n.alternatives))
                return false;
            k = item.partner;
            break;
        default: return false;
        }
        if (item.quantified) {
            // A counted run of a wide item counts bytes, not characters; assertions take no count.
            if ((item.counted && n.kind == Node::Wide) || n.kind == Node::Assertion || n.kind == Node::Lookahead)
                return false;
        }
        // A single wide item, or one that may occur a bounded number of times, takes one byte where
        // the character form takes one character.
        if (n.kind == Node::Wide && !(item.quantified && item.unbounded && item.min <= 1))
            return false;
        out.back().push_back(std::move(n));
    }
    return true;
}

int MinOf(const Node& n)
{
    return n.item->quantified ? n.item->min : 1;
}

bool Repeats(const Node& n)
{
    return n.item->quantified && (n.item->unbounded || n.item->min > 1);
}

// What may come next at some point of the pattern: a wide item, or the end of the match.
struct Next {
    bool wide = false;
    bool end = false;
    Next& operator|=(const Next& o)
    {
        wide |= o.wide;
        end |= o.end;
        return *this;
    }
};

bool Nullable(const Node& n);

bool Nullable(const Sequence& s)
{
    for (const Node& n : s)
        if (n.kind != Node::Assertion && !Nullable(n))
            return false;
    return true;
}

bool Nullable(const Node& n)
{
    if (MinOf(n) == 0 || n.kind == Node::Lookahead)
        return true;
    if (n.kind != Node::Group)
        return false;
    for (const Sequence& alt : n.alternatives)
        if (Nullable(alt))
            return true;
    return false;
}

Next FirstOf(const Sequence& s, Next after);

int Bits(Next n)
{
    return (n.wide ? 1 : 0) | (n.end ? 2 : 0);
}

// What the node may start with, given what may follow it. Worked out once per group and follower:
// nested repeated groups would otherwise work it out again and again.
Next FirstOf(const Node& n, Next after)
{
    if (n.kind == Node::Wide)
        return {true, false};
    if (n.kind == Node::Lookahead)
        return after;  // takes nothing, and may let a search inside a character through
    if (n.kind != Node::Group)
        return {};  // fails inside a character
    std::int8_t& known = n.item->firstOf[static_cast<std::size_t>(Bits(after))];
    if (known >= 0)
        return {(known & 1) != 0, (known & 2) != 0};
    Next r;
    for (const Sequence& alt : n.alternatives)
        r |= FirstOf(alt, after);
    // A repeated group may start again where it ends.
    if (Repeats(n))
        for (const Sequence& alt : n.alternatives)
            r |= FirstOf(alt, {});
    known = static_cast<std::int8_t>(Bits(r));
    return r;
}

// What may come at each item of the sequence, given what may follow it (the last entry): worked
// out from the end, each item once.
std::vector<Next> Following(const Sequence& s, Next after)
{
    std::vector<Next> next(s.size() + 1);
    next[s.size()] = after;
    for (std::size_t j = s.size(); j-- > 0;) {
        const Node& n = s[j];
        next[j] = FirstOf(n, next[j + 1]);
        // What follows an item that may take nothing may come at its place too; an assertion fails
        // inside a character, so nothing comes through it.
        if (n.kind != Node::Assertion && Nullable(n))
            next[j] |= next[j + 1];
    }
    return next;
}

Next FirstOf(const Sequence& s, Next after)
{
    return Following(s, after)[0];
}

bool Check(const Sequence& s, Next after)
{
    const std::vector<Next> following = Following(s, after);
    for (std::size_t j = 0; j < s.size(); ++j) {
        const Node& n = s[j];
        const Next next = following[j + 1];
        if (n.kind == Node::Wide) {
            if (next.wide || (next.end && n.item->Lazy() && MinOf(n) > 0))
                return false;
        } else if (n.kind == Node::Lookahead) {
            // Failing at the end, it would make a run before it give back part of a character.
            if (next.end)
                return false;
        } else if (n.kind == Node::Group) {
            Next groupAfter = next;
            if (Repeats(n))
                groupAfter |= FirstOf(n, {});
            for (const Sequence& alt : n.alternatives)
                if (!Check(alt, groupAfter))
                    return false;
        }
    }
    return true;
}

} // namespace

bool Pattern::ReadsAlikeByBytes() const
{
    if (reading_.caseless || reading_.extended)
        return false;
    for (const Item& item : items_)
        item.firstOf.fill(-1);
    std::vector<Sequence> top;
    if (!Build(items_, 0, items_.size(), 0, top))
        return false;
    const Next end{false, true};
    for (const Sequence& alt : top)
        if (FirstOf(alt, end).wide || !Check(alt, end))
            return false;
    return true;
}

} // namespace zv::pattern
