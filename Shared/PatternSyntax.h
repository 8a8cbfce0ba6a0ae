// The stored patterns' syntax read once into a flat list of items, and what is worked out from that
// reading: the pattern in the engine's syntax ("g" off written as lazy quantifiers), whether its
// byte form finds in valid UTF-8 what its character form finds, the fixed text every match starts
// with, and whether it is a fixed text, the shortest run of anything and another fixed text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zv::pattern {

// One piece of a pattern, with the quantifier written after it.
struct Item {
    enum Kind : std::uint8_t {
        Literal,  // a byte standing for itself, or a sign escaped by a backslash ("\.")
        Dot,      // "."
        Class,    // "[...]"
        Escape,   // a backslash and what belongs to it, other than an escaped sign
        Caret,    // "^"
        Dollar,   // "$"
        Open,     // the opening of a group
        Close,    // ")" of a group
        Bar,      // "|"
        Options,  // "(?i)": letters that hold to the end of the enclosing group
        Quote,    // "\Q..\E"
        Comment,  // "(?#..)", or "#.." while blanks are ignored
        Verb,     // "(*..)"
        Stray,    // a quantifier with nothing to repeat, or a ")" that closes no group
    };
    enum GroupKind : std::uint8_t { Capture, NonCapture, Lookahead, OptionGroup, OtherGroup };
    Kind kind = Literal;
    GroupKind group = Capture;       // Open
    unsigned char value = 0;         // Literal: the byte; Escape: the letter after the backslash (0: none)
    bool negated = false;            // Class
    bool asciiClass = false;         // Class: closed, and every member ASCII, a class of ASCII or a positive POSIX name
    bool braces = false;             // Escape: "\x{..}" and kin
    bool closed = true;              // Open: has its Close
    bool optionX = false;            // Open, Options: letters after "(?" that name "x"
    bool vanishes = false;           // Options: only "g" and "r", which the engine's syntax drops
    std::uint32_t from = 0, to = 0;  // the item's own text (of a group: its opening)
    std::uint32_t partner = 0;       // Open: its Close (or the item count); Close: its Open
    // The quantifier after the item (after a group: on its Open).
    bool quantified = false;
    bool counted = false;            // "{n,m}"
    bool lazyScope = false;          // read with "g" off
    char mark = 0;                   // '?' (lazy) or '+' (possessive) written after it
    int min = 1;
    bool unbounded = false;
    std::uint32_t quantFrom = 0, quantTo = 0;  // its text, the mark included
    // What a group may start with, by what may follow it; -1 before it is worked out (see
    // ReadsAlikeByBytes).
    mutable std::array<std::int8_t, 4> firstOf{-1, -1, -1, -1};

    bool Lazy() const { return mark == '?' || (mark == 0 && lazyScope); }
};

// How the pattern as a whole is read.
struct Reading {
    bool greedy = true;    // "g"
    bool extended = false; // "x"
    bool caseless = false; // "i"
    bool dotAll = true;    // "s"
};

class Pattern {
public:
    Pattern(std::string text, Reading reading);

    const std::vector<Item>& Items() const { return items_; }
    // The pattern in the engine's syntax: with "g" off every quantifier lazy, as if written with a
    // trailing "?" (one written lazy or possessive stays so; the engine's own ungreedy option would
    // turn "*?" greedy instead); option groups without their "g" and "r" letters.
    const std::string& Translated() const { return translated_; }
    // The byte form finds in valid UTF-8 exactly what the character form finds (see the .cpp).
    bool ReadsAlikeByBytes() const;
    // "text.*?text" with "." taking line breaks, case-sensitive and without blanks ignored: the two
    // texts; false for any other pattern.
    bool ShortestSpan(std::string& from, std::string& to) const;

private:
    void Read();
    void Translate();
    // The fixed text of the items from k on, and the item after it.
    std::string FixedTextFrom(std::size_t& k) const;

    std::string text_;
    Reading reading_;
    std::vector<Item> items_;
    std::string translated_;
};

} // namespace zv::pattern
