// Regular expressions of every stored pattern: Perl syntax with the modifier letters
//   i  case-insensitive                       (default off)
//   s  "." also matches line breaks           (default on)
//   m  "^"/"$" at every line, not only at the ends of the input   (default off)
//   g  greedy quantifiers; off makes every quantifier lazy        (default on)
//      (a quantifier written lazy, "*?", is lazy either way)
//   x  blanks and #-comments in the pattern are ignored           (default off)
//   r  accepted for compatibility, no effect                      (default on)
// set by ModifierStr ("igr", "-g", "i-g") or inline in the pattern ("(?i)", "(?-g)").
// Compiled code is shared by every object with the same pattern and modifiers; an object holds
// (or, with SetInputView, refers to) its input and holds its last match, so distinct objects may be
// used from distinct threads.
// Positions are 0-based byte offsets into the input; -1 for a group that took no part.
// Every search runs under a match limit (backtracking steps) and, in the interpreter, a depth limit:
// a search that reaches one counts as no match, is logged, and LimitHit() tells it apart.
// Valid UTF-8 input is matched by characters ("." takes a whole "ä", "i" folds "Ä"); any other
// input (a page in a single-byte encoding) is matched byte by byte. (Patterns that find the same
// either way search valid UTF-8 byte by byte as well, which is faster.)
#pragma once

#include "Shared/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TStringList;

ZV_DECLARE_EXCEPTION(ERegExpr, Exception);

namespace zv {
struct RegExprCode;
struct RegExprMatch;
} // namespace zv

class TRegExpr {
public:
    // The match limit grows with the subject, as a linear pattern's work does, up to PCRE2's own
    // default: far below what a pattern that backtracks catastrophically uses on one table cell.
    static constexpr std::uint32_t MinMatchLimit = 1000000;
    static constexpr std::uint32_t MaxMatchLimit = 10000000;
    static constexpr std::uint32_t MatchStepsPerByte = 4;
    static constexpr std::uint32_t DefaultDepthLimit = 2000000;
    static constexpr std::uint32_t DefaultHeapLimitKiB = 256 * 1024;

    TRegExpr();
    explicit TRegExpr(const std::string& expression);
    ~TRegExpr();
    TRegExpr(const TRegExpr&) = delete;
    TRegExpr& operator=(const TRegExpr&) = delete;

    const std::string& Expression() const { return expression_; }
    void SetExpression(const std::string& expression);

    // Letters switch a modifier on; letters after '-' switch it off. An unknown letter raises.
    std::string ModifierStr() const;
    void SetModifierStr(const std::string& modifiers);
    bool ModifierI() const { return modI_; }
    void SetModifierI(bool on) { SetModifier(modI_, on); }
    bool ModifierR() const { return modR_; }
    void SetModifierR(bool on) { modR_ = on; }
    bool ModifierS() const { return modS_; }
    void SetModifierS(bool on) { SetModifier(modS_, on); }
    bool ModifierG() const { return modG_; }
    void SetModifierG(bool on) { SetModifier(modG_, on); }
    bool ModifierM() const { return modM_; }
    void SetModifierM(bool on) { SetModifier(modM_, on); }
    bool ModifierX() const { return modX_; }
    void SetModifierX(bool on) { SetModifier(modX_, on); }

    // Compiles now (it otherwise happens on first use); a bad pattern raises ERegExpr.
    void Compile();
    // Valid UTF-8 is searched in the faster byte form, because this pattern finds the same there
    // (compiles first).
    bool ReadsUtf8AsBytes();

    // 0 (the default): the limit follows the subject's length as above; else this fixed limit.
    std::uint32_t MatchLimit() const { return matchLimit_; }
    void SetMatchLimit(std::uint32_t limit) { matchLimit_ = limit; }
    // The last search ended at a limit (and returned false).
    bool LimitHit() const { return limitHit_; }

    // Searches the input from its start; true on a match.
    bool Exec(const std::string& input);
    // Searches the current input from the byte offset.
    bool ExecPos(std::ptrdiff_t offset = 0);
    // Searches on after the last match (one character further after an empty match).
    bool ExecNext();

    std::string_view InputString() const { return subject_; }
    void SetInputString(const std::string& input);
    // Searches text the caller keeps alive and unchanged for as long as this object searches it or
    // reads its matches: nothing is copied. knownUtf8 says the text is known to be valid UTF-8
    // (a page brought into the program's code set and any piece of it cut at a match); when it is
    // not known the text is checked.
    void SetInputView(std::string_view input, bool knownUtf8 = false);
    // Takes the input of another object together with what is known of its encoding, so that text
    // run through several expressions is checked once (text the other object only refers to is
    // referred to here as well).
    void SetInputFrom(const TRegExpr& other);

    // How the last match was found: by the engine searching, or by two substring searches (a fixed
    // text, the shortest run of anything and a fixed text).
    enum class Path { Engine, Span };
    Path LastPath() const { return lastPath_; }

    // Highest group number that took part in the last match; 0 for a match without groups,
    // -1 after a failed search.
    int SubExprMatchCount() const { return subExprMatchCount_; }
    std::string Match(int n) const;
    // The same piece as a view into the input; empty for a group that took no part.
    std::string_view MatchView(int n) const
    {
        if (subExprMatchCount_ < 0 || n < 0 || n > subExprMatchCount_)
            return {};
        const std::size_t* ov = ovector_ + 2 * n;
        if (ov[0] == SIZE_MAX)  // a group that took no part
            return {};
        // With \K the end may lie before the start; that is empty.
        return std::string_view(subject_.data() + ov[0], ov[1] > ov[0] ? ov[1] - ov[0] : 0);
    }
    std::ptrdiff_t MatchPos(int n) const;
    std::ptrdiff_t MatchLen(int n) const;

    // The template with $0..$9, $& and ${nn} replaced by the groups of the last match; a
    // backslash makes the next character literal ("\$1" gives "$1").
    std::string Substitute(const std::string& templ) const;
    // Every match in input replaced by the replacement (expanded per match with useSubstitution).
    std::string Replace(const std::string& input, const std::string& replacement, bool useSubstitution = false);
    // The pieces of input between the matches.
    void Split(const std::string& input, TStringList& pieces);

private:
    void SetModifier(bool& flag, bool on);
    void EnsureCompiled()
    {
        if (!code_)
            CompileNow();
    }
    void CompileNow();
    bool MatchAt(std::size_t offset);
    bool MatchSpanAt(std::size_t offset);

    std::string expression_;
    bool modI_ = false, modR_ = true, modS_ = true, modG_ = true, modM_ = false, modX_ = false;
    std::shared_ptr<const zv::RegExprCode> code_;
    std::unique_ptr<zv::RegExprMatch> match_;
    const std::size_t* ovector_ = nullptr;  // the offsets of the last match, in match_
    // The text searched: input_ itself, or text of the caller's (SetInputView).
    std::string input_;
    std::string_view subject_;
    bool inputIsUtf8_ = true;
    int subExprMatchCount_ = -1;
    std::uint32_t matchLimit_ = 0;
    bool limitHit_ = false;
    Path lastPath_ = Path::Engine;
};

bool ExecRegExpr(const std::string& expression, const std::string& input);
std::string ReplaceRegExpr(const std::string& expression, const std::string& input, const std::string& replacement,
                           bool useSubstitution = false);
