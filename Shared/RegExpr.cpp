#define PCRE2_CODE_UNIT_WIDTH 8
#include "Shared/RegExpr.h"

#include "Shared/StringList.h"
#include "Shared/UnitLogging.h"

#include <pcre2.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <mutex>
#include <utility>
#include <vector>

namespace zv {

// A set of bytes, small enough that the steps of a pattern stay in a few cache lines.
struct ByteSet {
    std::array<std::uint64_t, 4> bits{};
    bool operator[](unsigned char b) const { return (bits[b >> 6] >> (b & 63)) & 1; }
    void Add(unsigned char b) { bits[b >> 6] |= std::uint64_t{1} << (b & 63); }
};

// One step of a pattern that reads as a straight line.
struct LineStep {
    enum Kind : std::uint8_t {
        Text,      // these bytes
        Run,       // bytes of the class: exactly one, or a run of at least min
        Shortest,  // the shortest run of anything up to the next place of text (the next step's text)
        Open,      // while read: a group starts here (group < 0: one that captures nothing)
        Close,     // and ends here
        Marks,     // only the marks below, after the last step
    };
    Kind kind = Text;
    // Run: "*" or "+" (else exactly one), as few as may be (lazy), or without giving back (possessive).
    bool repeated = false;
    bool shortest = false;
    bool possessive = false;
    std::uint8_t min = 1;
    ByteSet in;
    int except = -1;  // the one byte the class leaves out, when it leaves out one only
    // Run: what comes after it may start inside it, and then ends the pattern: the text (in text),
    // or a run of the class next and at least nextMin long.
    bool beforeText = false;
    bool beforeRun = false;
    std::uint8_t nextMin = 0;
    ByteSet next;
    std::string text;  // Text and Shortest; Run before text
    int group = -1;    // Open and Close
    // Once read, the groups are marks on the step they stand before: these start, and these end, where
    // the step starts.
    std::uint64_t opens = 0, closes = 0;
};

// One compiled pattern, shared read-only between all objects (and threads) that use it.
// Two forms: characters (for valid UTF-8 input, when the pattern is UTF-8) and bytes (for any
// other input, so that text in a single-byte encoding still matches "." and classes byte by byte).
struct RegExprCode {
    pcre2_code* utf = nullptr;
    pcre2_code* bytes = nullptr;
    // Compiled to machine code: searched through the engine's direct entry, without its checks.
    bool utfJit = false;
    bool bytesJit = false;
    // The byte form finds in valid UTF-8 exactly what the character form finds (see utf8alike).
    bool bytesAlike = false;
    // A pattern that is a fixed text, the shortest run of anything and another fixed text (an article
    // block "<tr ...>.*?</tr>" of a result page) is found by two substring searches instead: what the
    // engine finds, without its step over every character. Empty for any other pattern.
    std::string spanFrom, spanTo;
    // The text every match starts with, when the pattern fixes one. The same pattern compiled to
    // match only where a search starts is made when it is first asked for (most patterns never are),
    // for searching from the places that text stands at.
    std::string fixedStart;
    // The same pattern as a straight line (see LineReader), when it reads as one: a match tried at
    // one place is then followed step by step without the engine. Empty for any other pattern.
    std::vector<LineStep> line;
    std::string translated;  // the pattern and the options it was compiled from, for that
    std::uint32_t options = 0;
    mutable std::once_flag anchoredOnce;
    mutable pcre2_code* utfAnchored = nullptr;
    mutable pcre2_code* bytesAnchored = nullptr;
    mutable bool utfAnchoredJit = false;
    mutable bool bytesAnchoredJit = false;
    mutable std::atomic<bool> anchoredReady{false};  // made, and usable
    void CompileAnchored() const
    {
        pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        const auto text = reinterpret_cast<PCRE2_SPTR>(translated.data());
        bytesAnchored = pcre2_compile(text, translated.size(), options | PCRE2_ANCHORED, &error, &errorOffset, cc);
        if (utf)
            utfAnchored = pcre2_compile(text, translated.size(), options | PCRE2_ANCHORED | PCRE2_UTF, &error,
                                        &errorOffset, cc);
        pcre2_compile_context_free(cc);
        if (bytesAnchored)
            bytesAnchoredJit = pcre2_jit_compile(bytesAnchored, PCRE2_JIT_COMPLETE) == 0;
        if (utfAnchored)
            utfAnchoredJit = pcre2_jit_compile(utfAnchored, PCRE2_JIT_COMPLETE) == 0;
        // Should the engine refuse the anchored form after all, the pattern is only searched.
        anchoredReady.store(bytesAnchored && (!utf || utfAnchored), std::memory_order_release);
    }
    ~RegExprCode()
    {
        pcre2_code_free(utf);
        pcre2_code_free(bytes);
        pcre2_code_free(utfAnchored);
        pcre2_code_free(bytesAnchored);
    }
};

// Per-object match state: the offsets of the last match.
struct RegExprMatch {
    const pcre2_code* forCode = nullptr;
    pcre2_match_data* data = nullptr;
    PCRE2_SIZE* ovector = nullptr;  // stays where it is for the life of data
    int pairs = 0;                  // the offsets it holds: one pair for the match and each group
    ~RegExprMatch() { pcre2_match_data_free(data); }
};

// One match context per thread: its JIT stack may only be used by one thread at a time, and
// parsers create many short-lived expression objects.
struct ThreadMatchContext {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    std::uint32_t matchLimit = 0;  // the limit last set in context
    ThreadMatchContext()
    {
        context = pcre2_match_context_create(nullptr);
        // Large pages with backtracking patterns outgrow the default 32 KB JIT stack.
        jitStack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
        if (context && jitStack)
            pcre2_jit_stack_assign(context, nullptr, jitStack);
        // Only the interpreter (the fallback when the JIT stack runs out) nests; it must not take
        // the whole heap on a long subject.
        if (context) {
            pcre2_set_depth_limit(context, TRegExpr::DefaultDepthLimit);
            pcre2_set_heap_limit(context, TRegExpr::DefaultHeapLimitKiB);
        }
    }
    ~ThreadMatchContext()
    {
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(jitStack);
    }
};

ThreadMatchContext& MatchContextOfThisThread()
{
    thread_local ThreadMatchContext instance;
    return instance;
}

} // namespace zv

namespace {

using zv::RegExprCode;

std::string PcreMessage(int code)
{
    PCRE2_UCHAR buf[256];
    if (pcre2_get_error_message(code, buf, sizeof buf) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buf);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    const char* data = s.data();
    while (i < n) {
        // Pages are mostly ASCII.
        i = zv::FirstNonAscii(s, i);
        if (i >= n)
            break;
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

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

// The index of the "]" that closes the class opened at p[open], or p.size() when none does. A "]"
// right after "[" or "[^" is a member, and so are escaped characters and POSIX items.
std::size_t ClassClose(const std::string& p, std::size_t open)
{
    std::size_t j = open + 1;
    if (j < p.size() && p[j] == '^')
        ++j;
    if (j < p.size() && p[j] == ']')
        ++j;
    while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\' && j + 1 < p.size())
            j += 2;
        else if (const std::size_t end = PosixItemEnd(p, j); end != std::string::npos)
            j = end;
        else
            ++j;
    }
    return std::min(j, p.size());
}

// Rewrites a pattern of the stored syntax into the engine's:
// - "g" off (globally or by an inline "(?-g)") makes every quantifier lazy, as if written with
//   a trailing "?"; a quantifier already written lazy ("*?") or possessive ("*+") stays so.
//   (The engine's own ungreedy option would turn "*?" greedy instead.)
// - inline option groups lose their "g" and "r" letters; the other letters stay.
// Escapes, \Q..\E, character classes and comments pass unchanged.
std::string TranslatePattern(const std::string& p, bool greedy, bool extended)
{
    struct Scope {
        bool greedy;
        bool extended;
    };
    std::vector<Scope> stack;
    Scope cur{greedy, extended};
    std::string out;
    out.reserve(p.size() + 16);
    std::size_t i = 0;
    const auto copyTo = [&](std::size_t end) {
        out.append(p, i, end - i);
        i = end;
    };
    const auto quantifierTail = [&]() {
        // After a quantifier: keep an explicit lazy or possessive mark, else add the lazy mark.
        if (i < p.size() && (p[i] == '?' || p[i] == '+'))
            out += p[i++];
        else if (!cur.greedy)
            out += '?';
    };
    while (i < p.size()) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 >= p.size()) {
                copyTo(p.size());
                break;
            }
            const char e = p[i + 1];
            if (e == 'Q') {
                const std::size_t end = p.find("\\E", i + 2);
                copyTo(end == std::string::npos ? p.size() : end + 2);
            } else if (e == 'c' && i + 2 < p.size()) {
                copyTo(i + 3);
            } else if (i + 2 < p.size() && p[i + 2] == '{' && std::isalpha(static_cast<unsigned char>(e))) {
                // \x{..}, \p{..}, \g{..} and kin: the braces belong to the escape.
                const std::size_t close = p.find('}', i + 3);
                copyTo(close == std::string::npos ? p.size() : close + 1);
            } else {
                copyTo(i + 2);
            }
            continue;
        }
        if (c == '[') {
            copyTo(std::min(ClassClose(p, i) + 1, p.size()));
            continue;
        }
        if (cur.extended && c == '#') {
            const std::size_t eol = p.find('\n', i);
            copyTo(eol == std::string::npos ? p.size() : eol + 1);
            continue;
        }
        if (c == '(') {
            if (i + 1 < p.size() && p[i + 1] == '*') { // (*VERB)
                const std::size_t close = p.find(')', i);
                copyTo(close == std::string::npos ? p.size() : close + 1);
                continue;
            }
            if (i + 2 < p.size() && p[i + 1] == '?' && p[i + 2] == '#') { // (?#comment)
                const std::size_t close = p.find(')', i);
                copyTo(close == std::string::npos ? p.size() : close + 1);
                continue;
            }
            if (i + 2 < p.size() && p[i + 1] == '?') {
                std::size_t j = i + 2;
                while (j < p.size() && IsOptionLetter(p[j]))
                    ++j;
                if (j > i + 2 && j < p.size() && (p[j] == ')' || p[j] == ':')) {
                    Scope next = cur;
                    std::string on, off;
                    bool negate = false;
                    for (std::size_t k = i + 2; k < j; ++k) {
                        const char l = p[k];
                        if (l == '-') {
                            negate = true;
                            continue;
                        }
                        if (l == 'g')
                            next.greedy = !negate;
                        if (l == 'x')
                            next.extended = !negate;
                        if (l != 'g' && l != 'r')
                            (negate ? off : on) += l;
                    }
                    std::string letters = on;
                    if (!off.empty())
                        letters += "-" + off;
                    if (p[j] == ':') {
                        stack.push_back(cur);
                        out += letters.empty() ? std::string("(?:") : "(?" + letters + ":";
                    } else if (!letters.empty()) {
                        out += "(?" + letters + ")";
                    }
                    cur = next;
                    i = j + 1;
                    continue;
                }
                // Any other "(?" group: the "?" is not a quantifier.
                stack.push_back(cur);
                copyTo(i + 2);
                continue;
            }
            stack.push_back(cur);
            copyTo(i + 1);
            continue;
        }
        if (c == ')') {
            if (!stack.empty()) {
                cur = stack.back();
                stack.pop_back();
            }
            copyTo(i + 1);
            continue;
        }
        if (c == '*' || c == '+' || c == '?') {
            copyTo(i + 1);
            quantifierTail();
            continue;
        }
        if (c == '{') {
            const std::size_t len = CountedQuantifierLength(p, i);
            if (len > 0) {
                copyTo(i + len);
                quantifierTail();
                continue;
            }
        }
        copyTo(i + 1);
    }
    return out;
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
namespace utf8alike {

struct Node {
    enum Kind { Narrow, Wide, Assertion, Group, Lookahead } kind = Narrow;
    int min = 1;
    bool unbounded = false;
    bool lazy = false;
    std::vector<std::vector<Node>> alternatives;  // a group's or a lookahead's
    // What the node may start with, by what may follow it (Next's two flags as an index), once
    // worked out; -1 before. Nested repeated groups would otherwise work it out again and again.
    mutable std::array<std::int8_t, 4> firstOf{-1, -1, -1, -1};
};
using Sequence = std::vector<Node>;

// Nothing in the sequence takes a character beyond ASCII, nor looks around.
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

bool IsNarrowEscape(unsigned char e)
{
    return e == 'd' || e == 's' || e == 'w' || e == 't' || e == 'n' || e == 'r' || e == 'f' ||
           (e < 0x80 && !std::isalnum(e));  // an escaped ASCII sign stands for itself
}

class Reader {
public:
    explicit Reader(const std::string& p) : p_(p) {}
    bool Read(std::vector<Sequence>& alternatives) { return Alternatives(alternatives, 0) && i_ == p_.size(); }

private:
    bool Alternatives(std::vector<Sequence>& out, int depth)
    {
        if (depth > 50)
            return false;
        out.emplace_back();
        while (i_ < p_.size()) {
            const char c = p_[i_];
            if (c == ')')
                return depth > 0;
            if (c == '|') {
                ++i_;
                out.emplace_back();
                continue;
            }
            Node n;
            if (!Atom(n, depth) || !Quantifier(n))
                return false;
            out.back().push_back(std::move(n));
        }
        return depth == 0;
    }

    bool Atom(Node& n, int depth)
    {
        const auto c = static_cast<unsigned char>(p_[i_]);
        if (c >= 0x80)
            return false;
        if (c == '(') {
            ++i_;
            if (p_.compare(i_, 2, "?=") == 0 || p_.compare(i_, 2, "?!") == 0) {
                i_ += 2;
                n.kind = Node::Lookahead;
                if (!Alternatives(n.alternatives, depth + 1) || i_ >= p_.size())
                    return false;
                ++i_;  // ')'
                return OnlyNarrow(n.alternatives);
            }
            if (p_.compare(i_, 2, "?:") == 0)
                i_ += 2;
            else if (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '*'))
                return false;  // lookaround, option, named or atomic group, verb
            n.kind = Node::Group;
            if (!Alternatives(n.alternatives, depth + 1) || i_ >= p_.size())
                return false;
            ++i_;  // ')'
            return true;
        }
        if (c == '.') {
            ++i_;
            n.kind = Node::Wide;
            return true;
        }
        if (c == '^' || c == '$') {
            ++i_;
            n.kind = Node::Assertion;
            return true;
        }
        if (c == '[')
            return Class(n);
        if (c == '\\') {
            if (i_ + 1 >= p_.size())
                return false;
            const auto e = static_cast<unsigned char>(p_[i_ + 1]);
            i_ += 2;
            if (e == 'b' || e == 'A' || e == 'z' || e == 'Z') {
                n.kind = Node::Assertion;
                return true;
            }
            return IsNarrowEscape(e);
        }
        if (c == '*' || c == '+' || c == '?')
            return false;
        if (c == '{' && CountedQuantifierLength(p_, i_) > 0)
            return false;
        ++i_;
        return true;  // an ASCII literal
    }

    bool Class(Node& n)
    {
        ++i_;
        bool negated = false;
        if (i_ < p_.size() && p_[i_] == '^') {
            negated = true;
            ++i_;
        }
        bool first = true;
        while (i_ < p_.size() && (p_[i_] != ']' || first)) {
            first = false;
            const auto c = static_cast<unsigned char>(p_[i_]);
            if (c >= 0x80)
                return false;
            if (c == '[') {
                const std::size_t end = PosixItemEnd(p_, i_);
                if (end == std::string::npos || p_[i_ + 1] != ':' || p_[i_ + 2] == '^')
                    return false;
                i_ = end;
                continue;
            }
            if (c == '\\') {
                if (i_ + 1 >= p_.size() || !IsNarrowEscape(static_cast<unsigned char>(p_[i_ + 1])))
                    return false;
                i_ += 2;
                continue;
            }
            ++i_;
        }
        if (i_ >= p_.size())
            return false;
        ++i_;  // ']'
        n.kind = negated ? Node::Wide : Node::Narrow;
        return true;
    }

    bool Quantifier(Node& n)
    {
        if (i_ >= p_.size())
            return n.kind != Node::Wide;  // a single wide item at the end takes one byte as well
        const char c = p_[i_];
        bool quantified = true;
        if (c == '*') {
            n.min = 0;
            n.unbounded = true;
            ++i_;
        } else if (c == '+') {
            n.unbounded = true;
            ++i_;
        } else if (c == '?') {
            n.min = 0;
            ++i_;
        } else if (c == '{' && CountedQuantifierLength(p_, i_) > 0) {
            const std::size_t len = CountedQuantifierLength(p_, i_);
            const std::string body = p_.substr(i_ + 1, len - 2);
            const std::size_t comma = body.find(',');
            const std::string low = body.substr(0, comma);
            n.min = low.size() > 4 ? 10000 : std::stoi(low);
            n.unbounded = comma != std::string::npos && comma + 1 == body.size();
            i_ += len;
            // A counted run of a wide item counts bytes, not characters.
            if (n.kind == Node::Wide)
                return false;
        } else {
            quantified = false;
        }
        if (quantified && (n.kind == Node::Assertion || n.kind == Node::Lookahead))
            return false;
        if (quantified && i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '+'))
            n.lazy = p_[i_++] == '?';
        // A single wide item, or one that may occur a bounded number of times, takes one byte where
        // the character form takes one character.
        return n.kind != Node::Wide || (n.unbounded && n.min <= 1);
    }

    const std::string& p_;
    std::size_t i_ = 0;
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
    if (n.min == 0 || n.kind == Node::Lookahead)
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

// What the node may start with, given what may follow it.
Next FirstOf(const Node& n, Next after)
{
    if (n.kind == Node::Wide)
        return {true, false};
    if (n.kind == Node::Lookahead)
        return after;  // takes nothing, and may let a search inside a character through
    if (n.kind != Node::Group)
        return {};  // fails inside a character
    std::int8_t& known = n.firstOf[static_cast<std::size_t>(Bits(after))];
    if (known >= 0)
        return {(known & 1) != 0, (known & 2) != 0};
    Next r;
    for (const Sequence& alt : n.alternatives)
        r |= FirstOf(alt, after);
    // A repeated group may start again where it ends.
    if (n.unbounded || n.min > 1)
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
            if (next.wide || (next.end && n.lazy && n.min > 0))
                return false;
        } else if (n.kind == Node::Lookahead) {
            // Failing at the end, it would make a run before it give back part of a character.
            if (next.end)
                return false;
        } else if (n.kind == Node::Group) {
            Next groupAfter = next;
            if (n.unbounded || n.min > 1)
                groupAfter |= FirstOf(n, {});
            for (const Sequence& alt : n.alternatives)
                if (!Check(alt, groupAfter))
                    return false;
        }
    }
    return true;
}

bool ReadsAlikeByBytes(const std::string& translated, std::uint32_t options)
{
    if (options & (PCRE2_CASELESS | PCRE2_EXTENDED))
        return false;
    std::vector<Sequence> top;
    if (!Reader(translated).Read(top))
        return false;
    const Next end{false, true};
    for (const Sequence& alt : top)
        if (FirstOf(alt, end).wide || !Check(alt, end))
            return false;
    return true;
}

} // namespace utf8alike

// A run of characters that stand for themselves, from p[i] on: printable ASCII other than the
// pattern's signs, or a sign escaped by a backslash. Stops before anything else, and before a
// character a quantifier follows (the run would not be fixed).
std::string FixedTextAt(const std::string& p, std::size_t& i)
{
    std::string text;
    while (i < p.size()) {
        const auto c = static_cast<unsigned char>(p[i]);
        std::size_t length = 1;
        char literal = static_cast<char>(c);
        if (c == '\\') {
            if (i + 1 >= p.size())
                break;
            const auto e = static_cast<unsigned char>(p[i + 1]);
            if (e < 0x21 || e > 0x7E || std::isalnum(e))
                break;  // a class, an assertion, a control character or a back reference
            literal = static_cast<char>(e);
            length = 2;
        } else if (c < 0x20 || c > 0x7E || std::strchr("^$.|?*+()[]{}", static_cast<int>(c))) {
            break;
        }
        if (i + length < p.size() && std::strchr("*+?{", p[i + length]))
            break;
        text += literal;
        i += length;
    }
    return text;
}

// "text.*?text" read with "." taking line breaks, case-sensitive and without blanks ignored: the
// two texts; false for any other pattern.
bool IsShortestSpan(const std::string& translated, std::uint32_t options, std::string& from, std::string& to)
{
    if (!(options & PCRE2_DOTALL) || (options & (PCRE2_CASELESS | PCRE2_EXTENDED)))
        return false;
    std::size_t i = 0;
    from = FixedTextAt(translated, i);
    if (from.empty() || translated.compare(i, 3, ".*?") != 0)
        return false;
    i += 3;
    to = FixedTextAt(translated, i);
    return !to.empty() && i == translated.size();
}

// Whether every match of the pattern starts with its leading fixed text: no alternative at the top
// level may start otherwise. Patterns with constructs whose reading this does not follow
// (quoting, comments, blanks ignored, verbs, \G, control escapes) are given up on.
bool StartsFixed(const std::string& p, std::uint32_t options)
{
    if (options & (PCRE2_CASELESS | PCRE2_EXTENDED))
        return false;
    for (const char* unsure : {"\\Q", "\\c", "\\G", "(*", "(?#"})
        if (p.find(unsure) != std::string::npos)
            return false;
    int depth = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            ++depth;
            if (i + 1 < p.size() && p[i + 1] == '?') {
                // Option letters: "x" would make blanks and "#" mean something else from here on.
                for (std::size_t j = i + 2; j < p.size() && (std::isalpha(static_cast<unsigned char>(p[j])) ||
                                                            p[j] == '-' || p[j] == '^');
                     ++j)
                    if (p[j] == 'x')
                        return false;
            }
        } else if (c == ')') {
            --depth;
        } else if (c == '|' && depth <= 0) {
            return false;
        } else if (c == '[') {
            i = ClassClose(p, i);
        }
    }
    return true;
}

// A pattern that reads as a straight line: fixed texts, classes of ASCII bytes taken once or as a
// run, groups around them (not repeated, no alternatives), and at its very end possibly the shortest
// run of anything up to a fixed text ("<a href=\"([^\"]+)\" class=\"vip\">", "_W0QQsacatZ(\\d+)",
// "...>(.*?)</a>"). Such a pattern can be followed step by step, to the match the engine finds:
// - a run whose next item cannot start with a byte of its class ends where its class ends (a lazy
//   one gives way at the same place), and one that ends the pattern takes all, or as a lazy run its
//   least;
// - a run whose next item may start inside it (a text, or a run) gives back to the last place where
//   that item can start (a lazy run takes on to the first), which the engine finds by trying them
//   in that order; that item must end the pattern, so that nothing after it makes the engine try
//   again; a possessive run gives back nothing;
// - the shortest run of anything ends at the first place of the text after it, which then ends the
//   pattern.
// Read only case-sensitive, without blanks ignored, and without anything whose reading in UTF-8
// differs from bytes: every member is ASCII, a class taken once is positive, and a run of a negated
// class (which takes whole characters) ends at an ASCII byte or at the end of the input.
class LineReader {
public:
    LineReader(const std::string& p, std::uint32_t options) : p_(p), options_(options) {}

    bool Read(std::vector<zv::LineStep>& steps)
    {
        if (options_ & (PCRE2_CASELESS | PCRE2_EXTENDED))
            return false;
        while (i_ < p_.size()) {
            const char c = p_[i_];
            if (c == '(') {
                zv::LineStep step;
                step.kind = zv::LineStep::Open;
                if (p_.compare(i_, 3, "(?:") == 0) {
                    i_ += 3;
                } else if (i_ + 1 < p_.size() && (p_[i_ + 1] == '?' || p_[i_ + 1] == '*')) {
                    return false;  // options, look-arounds, names, verbs
                } else {
                    step.group = ++groups_;
                    ++i_;
                }
                open_.push_back(step.group);
                steps.push_back(step);
                continue;
            }
            if (c == ')') {
                if (open_.empty())
                    return false;
                zv::LineStep step;
                step.kind = zv::LineStep::Close;
                step.group = open_.back();
                open_.pop_back();
                steps.push_back(step);
                ++i_;
                if (i_ < p_.size() && std::strchr("*+?{", p_[i_]))
                    return false;  // a repeated group
                continue;
            }
            if (c == '.') {
                // Only ".*?" over everything, which must be followed by a fixed text.
                if (!(options_ & PCRE2_DOTALL) || p_.compare(i_, 3, ".*?") != 0)
                    return false;
                zv::LineStep step;
                step.kind = zv::LineStep::Shortest;
                steps.push_back(step);
                i_ += 3;
                continue;
            }
            if (c == '[' || (c == '\\' && i_ + 1 < p_.size() && p_[i_ + 1] == 'd')) {
                zv::LineStep step;
                step.kind = zv::LineStep::Run;
                if (!ReadClass(step.in))
                    return false;
                if (!ReadQuantifier(step))
                    return false;
                steps.push_back(step);
                continue;
            }
            const std::size_t from = i_;
            std::string text = FixedTextAt(p_, i_);
            if (i_ == from)
                return false;  // any other sign, escape or character
            if (!steps.empty() && steps.back().kind == zv::LineStep::Text) {
                steps.back().text += text;
            } else {
                zv::LineStep step;
                step.kind = zv::LineStep::Text;
                step.text = std::move(text);
                steps.push_back(std::move(step));
            }
        }
        if (!open_.empty() || groups_ >= 64 || !Settled(steps))
            return false;
        Mark(steps);
        return true;
    }

    int Groups() const { return groups_; }

private:
    // A class "[...]" or "\d" into in; false for anything this does not read.
    bool ReadClass(zv::ByteSet& in)
    {
        if (p_[i_] == '\\') {
            for (int b = '0'; b <= '9'; ++b)
                in.Add(static_cast<unsigned char>(b));
            i_ += 2;
            return true;
        }
        const std::size_t close = ClassClose(p_, i_);
        if (close >= p_.size())
            return false;
        std::size_t j = i_ + 1;
        const bool negated = p_[j] == '^';
        if (negated)
            ++j;
        std::array<bool, 256> members{};
        for (bool first = true; j < close; first = false) {
            int from = Member(j, close, first, members);
            if (from == -2)
                return false;
            if (from == -1)
                continue;  // \d
            if (j + 1 < close && p_[j] == '-') {
                ++j;
                const int to = Member(j, close, false, members);
                if (to < 0 || to < from)
                    return false;
                for (int b = from; b <= to; ++b)
                    members[static_cast<std::size_t>(b)] = true;
            } else {
                members[static_cast<std::size_t>(from)] = true;
            }
        }
        for (std::size_t b = 0; b < 256; ++b)
            if (members[b] != negated)
                in.Add(static_cast<unsigned char>(b));
        i_ = close + 1;
        return true;
    }

    // One member at p_[j]: its byte (j moves past it), -1 for "\d" (added to members), -2 for one
    // this does not read.
    int Member(std::size_t& j, std::size_t close, bool first, std::array<bool, 256>& members)
    {
        const auto c = static_cast<unsigned char>(p_[j]);
        if (c == '\\') {
            if (j + 1 >= close)
                return -2;
            const auto e = static_cast<unsigned char>(p_[j + 1]);
            j += 2;
            if (e == 'd') {
                for (int b = '0'; b <= '9'; ++b)
                    members[static_cast<std::size_t>(b)] = true;
                return -1;
            }
            return e >= 0x21 && e <= 0x7E && !std::isalnum(e) ? e : -2;
        }
        // A "[" may start a POSIX item; a "]" is a member only first.
        if (c < 0x20 || c > 0x7E || c == '[' || (c == ']' && !first))
            return -2;
        ++j;
        return c;
    }

    bool ReadQuantifier(zv::LineStep& step)
    {
        if (i_ >= p_.size() || (p_[i_] != '*' && p_[i_] != '+')) {
            if (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '{'))
                return false;
            return true;
        }
        step.repeated = true;
        step.min = p_[i_] == '+' ? 1 : 0;
        ++i_;
        if (i_ < p_.size() && (p_[i_] == '?' || p_[i_] == '+')) {
            step.shortest = p_[i_] == '?';
            step.possessive = p_[i_] == '+';
            ++i_;
        }
        return true;
    }

    static bool HasWide(const zv::ByteSet& in) { return in.bits[2] != 0 || in.bits[3] != 0; }

    // Every run ends where its class ends, the shortest run of anything ends the pattern, and no
    // item takes part of a character.
    static bool Settled(std::vector<zv::LineStep>& steps)
    {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            zv::LineStep& step = steps[k];
            std::size_t next = k + 1;
            while (next < steps.size() && (steps[next].kind == zv::LineStep::Open || steps[next].kind == zv::LineStep::Close))
                ++next;
            if (step.kind == zv::LineStep::Shortest) {
                if (next >= steps.size() || steps[next].kind != zv::LineStep::Text)
                    return false;
                for (std::size_t after = next + 1; after < steps.size(); ++after)
                    if (steps[after].kind != zv::LineStep::Close)
                        return false;
                step.text = steps[next].text;
                continue;
            }
            if (step.kind != zv::LineStep::Run)
                continue;
            const bool wide = HasWide(step.in);
            if (!step.repeated) {
                if (wide)
                    return false;  // one character, which may be several bytes
                step.shortest = false;
                continue;
            }
            // What may start the rest of the pattern after the run (through runs that may take
            // nothing), and whether the rest may take nothing at all.
            zv::ByteSet follow;
            bool restEmpty = true;
            for (std::size_t later = next; later < steps.size() && restEmpty; ++later) {
                const zv::LineStep& item = steps[later];
                if (item.kind == zv::LineStep::Text) {
                    follow.Add(static_cast<unsigned char>(item.text[0]));
                    restEmpty = false;
                } else if (item.kind == zv::LineStep::Run) {
                    for (std::size_t w = 0; w < 4; ++w)
                        follow.bits[w] |= item.in.bits[w];
                    restEmpty = item.repeated && item.min == 0;
                } else if (item.kind == zv::LineStep::Shortest) {
                    return false;
                }
            }
            bool apart = true;
            for (std::size_t w = 0; w < 4; ++w)
                apart = apart && (step.in.bits[w] & follow.bits[w]) == 0;
            if (apart || step.possessive) {
                // The rest cannot start inside the run: it runs to the end of its class (where a
                // possessive one stays even so). A lazy one stops there as well, unless the rest may
                // take nothing: then it takes its least.
                if (!(step.shortest && restEmpty))
                    step.shortest = false;
                else if (wide && step.min > 0)
                    return false;  // its least is characters, not bytes
            } else {
                // The rest may start inside the run. Followed only where the next item ends the
                // pattern, so that nothing after it makes the engine try again: the run gives back
                // to the last place where that item can start (a lazy one takes on to the first).
                for (std::size_t later = next + 1; later < steps.size(); ++later)
                    if (steps[later].kind != zv::LineStep::Close)
                        return false;
                if (step.shortest && wide && step.min > 0)
                    return false;  // its least is characters, not bytes
                const zv::LineStep& after = steps[next];
                if (after.kind == zv::LineStep::Text) {
                    step.beforeText = true;
                    step.text = after.text;
                } else {
                    if (after.min > 0 && HasWide(after.in))
                        return false;  // it would start inside a character
                    step.beforeRun = true;
                    step.nextMin = after.min;
                    step.next = after.in;
                }
            }
            int left = -1;
            for (std::size_t b = 0; b < 256; ++b)
                if (!step.in[static_cast<unsigned char>(b)]) {
                    if (left >= 0) {
                        left = -1;
                        break;
                    }
                    left = static_cast<int>(b);
                }
            step.except = left;
        }
        return true;
    }

    // Groups become marks on the step after them, so that a match goes through the steps that take
    // text only.
    static void Mark(std::vector<zv::LineStep>& steps)
    {
        std::vector<zv::LineStep> marked;
        std::uint64_t opens = 0, closes = 0;
        for (zv::LineStep& step : steps) {
            if (step.kind == zv::LineStep::Open || step.kind == zv::LineStep::Close) {
                if (step.group >= 0)
                    (step.kind == zv::LineStep::Open ? opens : closes) |= std::uint64_t{1} << step.group;
                continue;
            }
            step.opens = opens;
            step.closes = closes;
            opens = closes = 0;
            marked.push_back(std::move(step));
        }
        if (opens || closes) {
            zv::LineStep end;
            end.kind = zv::LineStep::Marks;
            end.opens = opens;
            end.closes = closes;
            marked.push_back(std::move(end));
        }
        steps = std::move(marked);
    }

    const std::string& p_;
    std::uint32_t options_;
    std::size_t i_ = 0;
    int groups_ = 0;
    std::vector<int> open_;
};

} // namespace

namespace {

// The n bytes at a and b are the same: word by word, as the texts of a pattern are short and a
// library call would cost more than the compare.
bool SameBytes(const char* a, const char* b, std::size_t n)
{
    if (n >= 8) {
        std::uint64_t x, y;
        for (std::size_t k = 0; k + 8 <= n; k += 8) {
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (x != y)
                return false;
        }
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    for (std::size_t k = 0; k < n; ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZV_WIDE_COMPARE 1
// For each of 32 bytes, the bits its low half has in one table and its high half in the other.
__attribute__((target("avx2"))) inline __m256i PairBits(__m256i bytes, __m256i low, __m256i high)
{
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_and_si256(bytes, nibble);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, hi));
}

// The places from i up to end where a pair stands, thirty-two at once where the processor has the
// instructions for it (the text is size long). Returns where it stopped.
// Each pair has a bit. Of the four 32-byte tables, the first two hold it at the low and at the high
// half of the pair's first character, the other two at those of its third: a byte has the bit in
// both of its halves' entries only when it is that character. So every pair is looked for with the
// same few instructions, however many there are.
__attribute__((target("avx2"))) std::size_t FindPairsWide(const char* data, std::size_t i, std::size_t end,
                                                         std::size_t size, const std::uint8_t* tables,
                                                         std::vector<std::uint32_t>& found)
{
    const __m256i fl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables));
    const __m256i fh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables + 32));
    const __m256i tl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables + 64));
    const __m256i th = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables + 96));
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 32 <= end && i + 34 <= size; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 2));
        const __m256i both = _mm256_and_si256(PairBits(a, fl, fh), PairBits(c, tl, th));
        for (auto mask = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(both, zero))); mask;
             mask &= mask - 1)
            found.push_back(static_cast<std::uint32_t>(i + static_cast<unsigned>(__builtin_ctz(mask))));
    }
    return i;
}

// From i on, thirty-two places at a time while the last of them is at most last: the first place of
// part, or npos with i where the search stopped.
__attribute__((target("avx2"))) std::size_t FindTextWide(const char* data, std::size_t last, std::size_t& i,
                                                        std::string_view part)
{
    const __m256i first = _mm256_set1_epi8(part.front());
    const __m256i end = _mm256_set1_epi8(part.back());
    for (; i + 31 <= last; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + part.size() - 1));
        for (auto mask = static_cast<std::uint32_t>(
                 _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, end))));
             mask; mask &= mask - 1) {
            const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(mask));
            if (SameBytes(data + at + 1, part.data() + 1, part.size() - 2))
                return at;
        }
    }
    return std::string_view::npos;
}

// From i on, sixty-four bytes at a time while none is above 0x7F; where it stopped.
__attribute__((target("avx2"))) std::size_t AsciiRunWide(const char* data, std::size_t i, std::size_t size)
{
    for (; i + 64 <= size; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0)
            break;
    }
    return i;
}

bool HasWideCompare()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

namespace zv {

std::size_t FindText(std::string_view text, std::size_t from, std::string_view part)
{
    const std::size_t n = part.size();
    if (n == 0)
        return from <= text.size() ? from : std::string_view::npos;
    if (text.size() < n || from > text.size() - n)
        return std::string_view::npos;
    std::size_t i = from;
#ifdef ZV_WIDE_COMPARE
    // Many places at once where the processor can: where both the part's first and its last
    // character stand, the characters between are compared.
    if (n >= 2 && HasWideCompare()) {
        const std::size_t found = FindTextWide(text.data(), text.size() - n, i, part);
        if (found != std::string_view::npos)
            return found;
    }
#endif
    return text.find(part, i);
}

std::size_t FirstNonAscii(std::string_view text, std::size_t from)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
#ifdef ZV_WIDE_COMPARE
    if (HasWideCompare())
        i = AsciiRunWide(data, i, size);
#endif
    while (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
        i += 8;
    }
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80)
        ++i;
    return std::min(i, size);
}

} // namespace zv

namespace {

// Beyond the engine's option bits: the pattern is read with "g" off.
constexpr std::uint32_t LazyQuantifiers = 0x80000000u;

std::shared_ptr<const RegExprCode> CompileUncached(const std::string& pattern, std::uint32_t options)
{
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    // Both line-break conventions count, for "." without s and for "^"/"$" with m.
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    const std::string translated =
        TranslatePattern(pattern, !(options & LazyQuantifiers), (options & PCRE2_EXTENDED) != 0);
    options &= ~LazyQuantifiers;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    auto result = std::make_shared<RegExprCode>();
    const auto text = reinterpret_cast<PCRE2_SPTR>(translated.data());
    result->bytes = pcre2_compile(text, translated.size(), options, &error, &errorOffset, cc);
    if (result->bytes) {
        int utfError = 0;
        PCRE2_SIZE utfOffset = 0;
        // Fails (and is not needed) when the pattern itself is not UTF-8.
        result->utf = pcre2_compile(text, translated.size(), options | PCRE2_UTF, &utfError, &utfOffset, cc);
    }
    pcre2_compile_context_free(cc);
    if (!result->bytes)
        throw ERegExpr("TRegExpr(comp): " + PcreMessage(error) + " at offset " + std::to_string(errorOffset) +
                       " of \"" + pattern + "\"");
    // Without JIT support the interpreter runs instead.
    result->bytesAlike = result->utf && utf8alike::ReadsAlikeByBytes(translated, options);
    if (!IsShortestSpan(translated, options, result->spanFrom, result->spanTo)) {
        result->spanFrom.clear();
        result->spanTo.clear();
        std::size_t end = 0;
        std::string fixed = FixedTextAt(translated, end);
        if (fixed.size() >= TRegExpr::MinFixedStart && StartsFixed(translated, options)) {
            result->fixedStart = std::move(fixed);
            result->translated = translated;
            result->options = options;
            LineReader reader(translated, options);
            std::uint32_t groups = 0;
            if (!reader.Read(result->line) ||
                pcre2_pattern_info(result->bytes, PCRE2_INFO_CAPTURECOUNT, &groups) != 0 ||
                groups != static_cast<std::uint32_t>(reader.Groups()))
                result->line.clear();
        }
    }
    result->bytesJit = pcre2_jit_compile(result->bytes, PCRE2_JIT_COMPLETE) == 0;
    if (result->utf)
        result->utfJit = pcre2_jit_compile(result->utf, PCRE2_JIT_COMPLETE) == 0;
    return result;
}

std::shared_ptr<const RegExprCode> CompileCached(const std::string& pattern, std::uint32_t options)
{
    static std::mutex lock;
    static std::map<std::pair<std::string, std::uint32_t>, std::shared_ptr<const RegExprCode>> cache;
    auto key = std::make_pair(pattern, options);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    auto code = CompileUncached(pattern, options);
    std::lock_guard<std::mutex> guard(lock);
    // Stored patterns are few; a program building patterns from data must not grow this forever.
    if (cache.size() >= 1024)
        cache.clear();
    return cache.emplace(std::move(key), std::move(code)).first->second;
}

} // namespace

TRegExpr::TRegExpr() = default;

TRegExpr::TRegExpr(const std::string& expression) : expression_(expression) {}

TRegExpr::~TRegExpr() = default;

void TRegExpr::SetExpression(const std::string& expression)
{
    if (expression == expression_ && code_)
        return;
    expression_ = expression;
    code_.reset();
    subExprMatchCount_ = -1;
}

void TRegExpr::SetModifier(bool& flag, bool on)
{
    if (flag != on) {
        flag = on;
        code_.reset();
        subExprMatchCount_ = -1;
    }
}

std::string TRegExpr::ModifierStr() const
{
    std::string on, off;
    const std::pair<char, bool> mods[] = {{'i', modI_}, {'r', modR_}, {'s', modS_}, {'g', modG_}, {'m', modM_}, {'x', modX_}};
    for (const auto& [letter, value] : mods)
        (value ? on : off) += letter;
    return off.empty() ? on : on + "-" + off;
}

void TRegExpr::SetModifierStr(const std::string& modifiers)
{
    bool i = modI_, r = modR_, s = modS_, g = modG_, m = modM_, x = modX_;
    bool value = true;
    for (char c : modifiers) {
        switch (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) {
        case '-': value = false; break;
        case 'i': i = value; break;
        case 'r': r = value; break;
        case 's': s = value; break;
        case 'g': g = value; break;
        case 'm': m = value; break;
        case 'x': x = value; break;
        default: throw ERegExpr("TRegExpr: unknown modifier '" + std::string(1, c) + "' in \"" + modifiers + "\"");
        }
    }
    SetModifierI(i);
    SetModifierR(r);
    SetModifierS(s);
    SetModifierG(g);
    SetModifierM(m);
    SetModifierX(x);
}

void TRegExpr::CompileNow()
{
    if (expression_.empty())
        throw ERegExpr("TRegExpr(comp): no expression");
    std::uint32_t options = PCRE2_DOLLAR_ENDONLY;
    if (modI_)
        options |= PCRE2_CASELESS;
    if (modS_)
        options |= PCRE2_DOTALL;
    if (modM_)
        options |= PCRE2_MULTILINE;
    if (!modG_)
        options |= LazyQuantifiers;
    if (modX_)
        options |= PCRE2_EXTENDED;
    code_ = CompileCached(expression_, options);
}

void TRegExpr::Compile()
{
    EnsureCompiled();
}

bool TRegExpr::ReadsUtf8AsBytes()
{
    EnsureCompiled();
    return code_->bytesAlike;
}

bool TRegExpr::MatchAt(std::size_t offset, bool anchored)
{
    EnsureCompiled();
    subExprMatchCount_ = -1;
    limitHit_ = false;
    if (offset > subject_.size())
        return false;
    if (!match_)
        match_ = std::make_unique<zv::RegExprMatch>();
    pcre2_code* code = inputIsUtf8_ && code_->utf && !code_->bytesAlike ? code_->utf : code_->bytes;
    if (match_->forCode != code) {
        pcre2_match_data_free(match_->data);
        match_->data = pcre2_match_data_create_from_pattern(code, nullptr);
        if (!match_->data)
            throw std::bad_alloc();
        match_->forCode = code;
        match_->ovector = pcre2_get_ovector_pointer(match_->data);
        match_->pairs = static_cast<int>(pcre2_get_ovector_count(match_->data));
        ovector_ = match_->ovector;
    }
    // The input was checked once when it was set; an offset inside a character is moved on.
    if (inputIsUtf8_)
        while (offset < subject_.size() && (static_cast<unsigned char>(subject_[offset]) & 0xC0) == 0x80)
            ++offset;
    if (!code_->spanFrom.empty())
        return MatchSpanAt(offset);
    if (anchored && !code_->line.empty())
        return MatchLineAt(offset);
    zv::ThreadMatchContext& thread = zv::MatchContextOfThisThread();
    pcre2_match_context* context = thread.context;
    std::uint32_t limit = matchLimit_;
    if (limit == 0) {
        // In steps of 64 K, so that searches over pieces of about one size keep the limit set.
        const std::size_t work = ((subject_.size() - offset) * TRegExpr::MatchStepsPerByte + 0xFFFF) & ~std::size_t{0xFFFF};
        limit = static_cast<std::uint32_t>(std::min<std::size_t>(TRegExpr::MinMatchLimit + work, TRegExpr::MaxMatchLimit));
    }
    if (thread.matchLimit != limit) {
        pcre2_set_match_limit(context, limit);
        thread.matchLimit = limit;
    }
    const auto subject = reinterpret_cast<PCRE2_SPTR>(subject_.data());
    const bool utf = code == code_->utf;
    const std::uint32_t flags = utf ? PCRE2_NO_UTF_CHECK : 0;
    bool jit = utf ? code_->utfJit : code_->bytesJit;
    if (anchored) {
        // The match data made for the searching form serves: both have the same groups.
        code = utf ? code_->utfAnchored : code_->bytesAnchored;
        jit = utf ? code_->utfAnchoredJit : code_->bytesAnchoredJit;
    }
    // The machine code's own entry skips the checks of the subject the general one repeats on every
    // call; the input's encoding was settled when it was set.
    int rc = jit ? pcre2_jit_match(code, subject, subject_.size(), offset, 0, match_->data, context)
                 : pcre2_match(code, subject, subject_.size(), offset, flags, match_->data, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code, subject, subject_.size(), offset, flags | PCRE2_NO_JIT, match_->data, context);
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // A pattern that runs away on this input finds nothing in it; the caller goes on with the
        // next article or field instead of spinning for minutes.
        limitHit_ = true;
        Log("TRegExpr(exec): " + PcreMessage(rc) + " for \"" + expression_ + "\" on " +
                std::to_string(subject_.size() - offset) + " bytes; counted as no match",
            LogLevelWarning);
        return false;
    }
    if (rc < 0)
        throw ERegExpr("TRegExpr(exec): " + PcreMessage(rc) + " for \"" + expression_ + "\"");
    // rc is one more than the highest group that took part (0 only if the vector was too small).
    subExprMatchCount_ = rc == 0 ? match_->pairs - 1 : rc - 1;
    return true;
}

bool TRegExpr::MatchSpanAt(std::size_t offset)
{
    // The first start is where the first text first stands, and the shortest run ends at the
    // second text's next place after it; without that, no later start has one either.
    const std::size_t start = zv::FindText(subject_, offset, code_->spanFrom);
    if (start == std::string_view::npos)
        return false;
    const std::size_t end = zv::FindText(subject_, start + code_->spanFrom.size(), code_->spanTo);
    if (end == std::string_view::npos)
        return false;
    PCRE2_SIZE* ovector = match_->ovector;
    ovector[0] = start;
    ovector[1] = end + code_->spanTo.size();
    subExprMatchCount_ = 0;
    return true;
}

namespace {

// Where a run of the step's class from at ends.
std::size_t RunEnd(const zv::LineStep& step, const char* data, std::size_t at, std::size_t size)
{
    if (step.except >= 0) {
        const void* stop = at < size ? std::memchr(data + at, step.except, size - at) : nullptr;
        return stop ? static_cast<std::size_t>(static_cast<const char*>(stop) - data) : size;
    }
    while (at < size && step.in[static_cast<unsigned char>(data[at])])
        ++at;
    return at;
}

} // namespace

bool TRegExpr::MatchLineAt(std::size_t offset)
{
    // Each step has one way to go on (see LineReader): no backtracking, and no limit to reach.
    const char* data = subject_.data();
    const std::size_t size = subject_.size();
    PCRE2_SIZE* ovector = match_->ovector;
    std::size_t at = offset;
    for (const zv::LineStep& step : code_->line) {
        for (std::uint64_t marks = step.opens; marks; marks &= marks - 1)
            ovector[2 * static_cast<unsigned>(__builtin_ctzll(marks))] = at;
        for (std::uint64_t marks = step.closes; marks; marks &= marks - 1)
            ovector[2 * static_cast<unsigned>(__builtin_ctzll(marks)) + 1] = at;
        switch (step.kind) {
        case zv::LineStep::Text:
            if (size - at < step.text.size() || !SameBytes(data + at, step.text.data(), step.text.size()))
                return false;
            at += step.text.size();
            break;
        case zv::LineStep::Run: {
            if (step.beforeText) {
                // Where the text stands within reach of the run: its last place for a greedy run (the
                // first it gives back to), its first for a lazy one.
                const std::size_t end = RunEnd(step, data, at, size);
                if (end - at < step.min)
                    return false;
                const std::string_view reach = subject_.substr(0, std::min(size, end + step.text.size()));
                std::size_t found = zv::FindText(reach, at + step.min, step.text);
                if (found == std::string_view::npos)
                    return false;
                if (!step.shortest)
                    for (std::size_t later = found; later != std::string_view::npos;
                         later = zv::FindText(reach, later + 1, step.text))
                        found = later;
                at = found;
                break;
            }
            if (step.beforeRun) {
                // The place the run after it starts from: the last (greedy) or first (lazy) within
                // reach of this run where it can take its least.
                const std::size_t end = RunEnd(step, data, at, size);
                if (end - at < step.min)
                    return false;
                const std::size_t from = at + step.min;
                if (step.nextMin == 0) {
                    at = step.shortest ? from : end;
                    break;
                }
                const auto starts = [&](std::size_t q) {
                    return q < size && step.next[static_cast<unsigned char>(data[q])];
                };
                std::size_t q = step.shortest ? from : end;
                if (step.shortest)
                    while (q < end && !starts(q))
                        ++q;
                else
                    while (q > from && !starts(q))
                        --q;
                if (!starts(q))
                    return false;
                at = q;
                break;
            }
            if (!step.repeated || step.shortest) {
                const std::size_t need = step.repeated ? step.min : 1;
                for (std::size_t k = 0; k < need; ++k, ++at)
                    if (at >= size || !step.in[static_cast<unsigned char>(data[at])])
                        return false;
                break;
            }
            const std::size_t end = RunEnd(step, data, at, size);
            if (end - at < step.min)
                return false;
            at = end;
            break;
        }
        case zv::LineStep::Open:
        case zv::LineStep::Close:
        case zv::LineStep::Marks:
            break;
        case zv::LineStep::Shortest: {
            const std::size_t to = zv::FindText(subject_, at, step.text);
            if (to == std::string_view::npos)
                return false;
            at = to;
            break;
        }
        }
    }
    ovector[0] = offset;
    ovector[1] = at;
    // Every group of a line takes part in its match.
    subExprMatchCount_ = match_->pairs - 1;
    return true;
}

bool TRegExpr::Exec(const std::string& input)
{
    SetInputString(input);
    return MatchAt(0);
}

void TRegExpr::SetInputString(const std::string& input)
{
    input_ = input;
    subject_ = input_;
    inputIsUtf8_ = IsValidUtf8(subject_);
    subExprMatchCount_ = -1;
}

void TRegExpr::SetInputView(std::string_view input, bool knownUtf8)
{
    input_.clear();
    // The engine takes no null subject, even an empty one.
    subject_ = input.data() ? input : std::string_view("", 0);
    inputIsUtf8_ = knownUtf8 || IsValidUtf8(subject_);
    subExprMatchCount_ = -1;
}

void TRegExpr::SetInputFrom(const TRegExpr& other)
{
    if (&other != this) {
        if (other.subject_.data() == other.input_.data()) {
            input_ = other.input_;
            subject_ = input_;
        } else {
            input_.clear();
            subject_ = other.subject_;
        }
        inputIsUtf8_ = other.inputIsUtf8_;
    }
    subExprMatchCount_ = -1;
}

bool TRegExpr::ExecPos(std::ptrdiff_t offset)
{
    if (offset < 0)
        throw ERegExpr("TRegExpr(exec): offset must not be negative");
    return MatchAt(static_cast<std::size_t>(offset));
}

int TFixedTextIndex::Add(std::string_view text)
{
    if (text.size() < 3 || text.size() > UINT32_MAX)
        return -1;
    for (std::size_t k = 0; k < texts_.size(); ++k)
        if (texts_[k] == text)
            return static_cast<int>(k);
    const std::uint32_t key = KeyOf(text.data());
    auto lead = std::find_if(leads_.begin(), leads_.end(), [&](const Lead& l) { return l.key == key; });
    if (lead == leads_.end()) {
        if (leads_.size() >= MaxLeads)
            return -1;
        leads_.emplace_back();
        leads_.back().key = key;
        lead = leads_.end() - 1;
        // A multiplier under which the pairs fall into distinct slots: a place is matched to its
        // pair with one look.
        for (std::uint32_t multiplier = 0x9E3779B1u;; multiplier += 0x6A09E668u) {
            multiplier_ = multiplier | 1u;
            slots_.fill(-1);
            bool distinct = true;
            for (std::size_t j = 0; j < leads_.size() && distinct; ++j) {
                std::int8_t& slot = slots_[SlotOf(leads_[j].key)];
                distinct = slot < 0;
                slot = static_cast<std::int8_t>(j);
            }
            if (distinct)
                break;
        }
        // The pair's bit in the tables of first and third characters, by the low and the high half
        // of each, in both halves of a 32-byte register.
        const auto bit = static_cast<std::uint8_t>(1u << (leads_.size() - 1));
        const unsigned first = key & 0xFF, third = key >> 8;
        for (std::size_t lane : {0u, 16u}) {
            pairTables_[lane + (first & 15)] |= bit;
            pairTables_[32 + lane + (first >> 4)] |= bit;
            pairTables_[64 + lane + (third & 15)] |= bit;
            pairTables_[96 + lane + (third >> 4)] |= bit;
        }
    } else if (lead->texts.size() >= MaxPerLead) {
        return -1;
    }
    texts_.emplace_back(text);
    places_.emplace_back();
    lead->texts.push_back(texts_.size() - 1);
    Split(*lead);
    // The texts may have moved: every lead's entries are made again.
    for (Lead& l : leads_)
        for (std::size_t n = 0; n < l.texts.size(); ++n) {
            const std::string& t = texts_[l.texts[n]];
            Entry& entry = l.entries[n];
            entry = {};
            const std::size_t head = std::min<std::size_t>(t.size(), 8);
            std::memcpy(&entry.head, t.data(), head);
            std::memset(&entry.mask, 0xFF, head);
            if (t.size() > 8)
                std::memcpy(&entry.tail, t.data() + t.size() - 8, 8);
            entry.length = static_cast<std::uint32_t>(t.size());
            entry.number = static_cast<std::uint32_t>(l.texts[n]);
            entry.text = t.data();
        }
    return static_cast<int>(texts_.size() - 1);
}

void TFixedTextIndex::Split(Lead& lead) const
{
    // Texts of one pair ("<td class=\"bids\">", "<td class=\"prc\">") are told apart by the one
    // character where they differ most, so that a place is compared with one or two of them.
    std::size_t shortest = SIZE_MAX;
    for (const std::size_t k : lead.texts)
        shortest = std::min(shortest, texts_[k].size());
    std::size_t best = 0;
    std::size_t bestKinds = 0;
    for (std::size_t d = 0; d < shortest; ++d) {
        std::array<bool, 256> seen{};
        std::size_t kinds = 0;
        for (const std::size_t k : lead.texts) {
            bool& s = seen[static_cast<unsigned char>(texts_[k][d])];
            kinds += s ? 0 : 1;
            s = true;
        }
        if (kinds > bestKinds) {
            best = d;
            bestKinds = kinds;
        }
    }
    lead.split = best;
    lead.at.fill(0);
    for (std::size_t n = 0; n < lead.texts.size(); ++n)
        lead.at[static_cast<unsigned char>(texts_[lead.texts[n]][best])] |= static_cast<std::uint16_t>(1u << n);
}

inline void TFixedTextIndex::Check(const Lead& lead, const char* data, std::size_t size, std::size_t at)
{
    const std::size_t room = size - at;
    if (lead.split >= room)
        return;  // every text of the pair is longer than what is left
    // The first and the last eight bytes are compared as words, the bytes between them only when
    // both agree.
    std::uint64_t word = 0;
    if (room >= 8)
        std::memcpy(&word, data + at, 8);
    else
        std::memcpy(&word, data + at, room);
    for (unsigned which = lead.at[static_cast<unsigned char>(data[at + lead.split])]; which; which &= which - 1) {
        const Entry& entry = lead.entries[static_cast<std::size_t>(__builtin_ctz(which))];
        const std::size_t length = entry.length;
        if (length > room || (word & entry.mask) != entry.head)
            continue;
        if (length > 8) {
            std::uint64_t tail;
            std::memcpy(&tail, data + at + length - 8, 8);
            if (tail != entry.tail)
                continue;
            bool same = true;
            for (std::size_t b = 8; b + 8 < length && same; b += 8) {
                std::uint64_t got, want;
                std::memcpy(&got, data + at + b, 8);
                std::memcpy(&want, entry.text + b, 8);
                same = got == want;
            }
            if (!same)
                continue;
        }
        places_[entry.number].push_back(static_cast<std::uint32_t>(at));
    }
}

void TFixedTextIndex::Index(std::string_view text)
{
    for (auto& places : places_)
        places.clear();
    if (texts_.empty() || text.size() < 3)
        return;
    const char* data = text.data();
    const std::size_t size = std::min<std::size_t>(text.size(), UINT32_MAX);
    // First every place where some text's first and third characters stand (in markup the third
    // tells tags apart better than the second: "<td", "<tr", "<a "), then those places are checked.
    // A window at a time, so that what is kept between the two steps stays small on any text.
    constexpr std::size_t Window = 4096;
    for (std::size_t from = 0; from + 2 < size; from += Window) {
        const std::size_t end = std::min(from + Window, size - 2);
        candidates_.clear();
        std::size_t i = from;
#ifdef ZV_WIDE_COMPARE
        if (HasWideCompare())
            i = FindPairsWide(data, i, end, size, pairTables_.data(), candidates_);
#endif
        for (; i < end; ++i)
            if (slots_[SlotOf(KeyOf(data + i))] >= 0)
                candidates_.push_back(static_cast<std::uint32_t>(i));
        for (const std::uint32_t at : candidates_) {
            const int lead = slots_[SlotOf(KeyOf(data + at))];
            if (lead >= 0 && leads_[static_cast<std::size_t>(lead)].key == KeyOf(data + at))
                Check(leads_[static_cast<std::size_t>(lead)], data, size, at);
        }
    }
}

std::string_view TRegExpr::FixedStart()
{
    EnsureCompiled();
    const zv::RegExprCode& code = *code_;
    if (code.fixedStart.empty())
        return {};
    std::call_once(code.anchoredOnce, [&code] { code.CompileAnchored(); });
    return code.anchoredReady.load(std::memory_order_acquire) ? std::string_view(code.fixedStart) : std::string_view();
}

bool TRegExpr::ExecAnchored(std::ptrdiff_t offset)
{
    EnsureCompiled();
    if (!code_->anchoredReady.load(std::memory_order_acquire) && FixedStart().empty())
        throw ERegExpr("TRegExpr(exec): \"" + expression_ + "\" has no fixed start");
    if (offset < 0)
        throw ERegExpr("TRegExpr(exec): offset must not be negative");
    return MatchAt(static_cast<std::size_t>(offset), true);
}

bool TRegExpr::ExecNext()
{
    if (subExprMatchCount_ < 0)
        throw ERegExpr("TRegExpr(exec): ExecNext without a successful Exec");
    std::size_t next = static_cast<std::size_t>(MatchPos(0) + MatchLen(0));
    if (MatchLen(0) == 0) {
        // Step over one character so that an empty match is not found again.
        ++next;
        if (inputIsUtf8_)
            while (next < subject_.size() && (static_cast<unsigned char>(subject_[next]) & 0xC0) == 0x80)
                ++next;
    }
    return MatchAt(next);
}

std::ptrdiff_t TRegExpr::MatchPos(int n) const
{
    if (subExprMatchCount_ < 0 || n < 0 || n > subExprMatchCount_)
        return -1;
    const PCRE2_SIZE start = match_->ovector[2 * n];
    return start == PCRE2_UNSET ? -1 : static_cast<std::ptrdiff_t>(start);
}

std::ptrdiff_t TRegExpr::MatchLen(int n) const
{
    const std::ptrdiff_t pos = MatchPos(n);
    if (pos < 0)
        return -1;
    const PCRE2_SIZE* ov = match_->ovector;
    // With \K the end may lie before the start; treat that as empty.
    return ov[2 * n + 1] > ov[2 * n] ? static_cast<std::ptrdiff_t>(ov[2 * n + 1] - ov[2 * n]) : 0;
}

std::string TRegExpr::Match(int n) const
{
    return std::string(MatchView(n));
}

std::string TRegExpr::Substitute(const std::string& templ) const
{
    std::string out;
    std::size_t i = 0;
    while (i < templ.size()) {
        const char c = templ[i++];
        if (c == '$' && i < templ.size()) {
            int group = -1;
            const char d = templ[i];
            if (d >= '0' && d <= '9') {
                group = d - '0';
                ++i;
            } else if (d == '&') {
                group = 0;
                ++i;
            } else if (d == '{') {
                std::size_t j = i + 1;
                int n = 0;
                while (j < templ.size() && templ[j] >= '0' && templ[j] <= '9' && n < 100000)
                    n = n * 10 + (templ[j++] - '0');
                if (j > i + 1 && j < templ.size() && templ[j] == '}') {
                    group = n;
                    i = j + 1;
                }
            }
            if (group >= 0) {
                out += Match(group);
                continue;
            }
        } else if (c == '\\' && i < templ.size()) {
            out += templ[i++];
            continue;
        }
        out += c;
    }
    return out;
}

std::string TRegExpr::Replace(const std::string& input, const std::string& replacement, bool useSubstitution)
{
    std::string out;
    std::size_t prev = 0;
    if (Exec(input)) {
        do {
            const auto pos = static_cast<std::size_t>(MatchPos(0));
            out.append(subject_, prev, pos - prev);
            out += useSubstitution ? Substitute(replacement) : replacement;
            prev = pos + static_cast<std::size_t>(MatchLen(0));
        } while (ExecNext());
    }
    out.append(subject_.substr(prev));
    return out;
}

void TRegExpr::Split(const std::string& input, TStringList& pieces)
{
    pieces.Clear();
    std::size_t prev = 0;
    if (Exec(input)) {
        do {
            const auto pos = static_cast<std::size_t>(MatchPos(0));
            pieces.Add(std::string(subject_.substr(prev, pos - prev)));
            prev = pos + static_cast<std::size_t>(MatchLen(0));
        } while (ExecNext());
    }
    pieces.Add(std::string(subject_.substr(prev)));
}

bool ExecRegExpr(const std::string& expression, const std::string& input)
{
    TRegExpr r(expression);
    return r.Exec(input);
}

std::string ReplaceRegExpr(const std::string& expression, const std::string& input, const std::string& replacement,
                           bool useSubstitution)
{
    TRegExpr r(expression);
    return r.Replace(input, replacement, useSubstitution);
}
