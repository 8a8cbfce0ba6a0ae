// Long near misses of a pattern built from its own pieces: its start up to each piece, then a long
// run of characters that piece takes. A pattern whose work grows faster than its input spends far
// more on these than on a page. Shared by the pattern-cost test and the parser benchmark.
#pragma once

#include "Parser/UnitMarketPlaceParams.h"
#include "Shared/RegExpr.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zv::nearmiss {

inline constexpr std::size_t InputLength = 10000;
// Linear work on the input above stays far below; a quadratic search over 10,000 characters of one
// class, or worse, passes it.
inline constexpr std::uint32_t LinearMatchLimit = 20 * InputLength;

// One piece of a pattern: its source (a literal, a class, an escape or ".") and a text it matches.
struct Atom {
    std::string source;
    std::string witness;
    bool single = false;  // stands for one character of a class (not a literal or an assertion)
};

// Characters tried as members and non-members of the classes.
inline const std::vector<std::string> Candidates = {" ", "1", "a", "A", "x", "Z", ".", ",", "'", "\"", "<", ">", "/",
                                             "-", ":", "%", "=", "_", "\n", "\xE2\x82\xAC"};

inline bool AtomMatches(const std::string& source, const std::string& text)
{
    TRegExpr rx("^(?:" + source + ")$");
    return rx.Exec(text);
}

inline std::size_t SkipGroup(const std::string& p, std::size_t i)
{
    // p[i] is '('; returns the index after its ')'.
    int depth = 0;
    for (; i < p.size(); ++i) {
        if (p[i] == '\\') {
            ++i;
        } else if (p[i] == '[') {
            ++i;
            if (i < p.size() && p[i] == '^')
                ++i;
            if (i < p.size() && p[i] == ']')
                ++i;
            while (i < p.size() && p[i] != ']')
                i += p[i] == '\\' ? 2 : 1;
        } else if (p[i] == '(') {
            ++depth;
        } else if (p[i] == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return p.size();
}

// Reads a quantifier at p[i]; returns how often the witness is repeated (1 for none).
inline int ReadQuantifier(const std::string& p, std::size_t& i)
{
    int times = 1;
    if (i < p.size() && (p[i] == '*' || p[i] == '+' || p[i] == '?')) {
        ++i;
    } else if (i < p.size() && p[i] == '{') {
        const std::size_t close = p.find('}', i);
        times = std::max(1, std::stoi(p.substr(i + 1, close - i - 1)));
        i = close + 1;
    } else {
        return 1;
    }
    if (i < p.size() && (p[i] == '?' || p[i] == '+'))
        ++i;
    return times;
}

// The pieces of the pattern in order, each group by its first alternative; assertions add nothing.
inline void Flatten(const std::string& p, std::size_t& i, std::vector<Atom>& atoms)
{
    while (i < p.size()) {
        const char c = p[i];
        if (c == ')')
            return;
        if (c == '|') {
            // The other alternatives: skip to the end of the enclosing group.
            int depth = 0;
            for (; i < p.size(); ++i) {
                if (p[i] == '\\')
                    ++i;
                else if (p[i] == '(')
                    ++depth;
                else if (p[i] == ')' && depth-- == 0)
                    return;
            }
            return;
        }
        if (c == '(') {
            if (p.compare(i, 3, "(?=") == 0 || p.compare(i, 3, "(?!") == 0 || p.compare(i, 4, "(?<=") == 0 ||
                p.compare(i, 4, "(?<!") == 0) {
                i = SkipGroup(p, i);
                continue;
            }
            const std::size_t start = i;
            i += p.compare(i, 3, "(?:") == 0 ? 3 : 1;
            std::vector<Atom> inner;
            Flatten(p, i, inner);
            i = SkipGroup(p, start);
            const int times = ReadQuantifier(p, i);
            for (int t = 0; t < times; ++t)
                atoms.insert(atoms.end(), inner.begin(), inner.end());
            continue;
        }
        Atom atom;
        const std::size_t start = i;
        if (c == '[') {
            std::size_t j = start + 1;
            if (j < p.size() && p[j] == '^')
                ++j;
            if (j < p.size() && p[j] == ']')
                ++j;
            while (j < p.size() && p[j] != ']')
                j += p[j] == '\\' ? 2 : 1;
            i = j + 1;
            atom.single = true;
        } else if (c == '\\') {
            i += 2;
            atom.single = std::string("dswDSW").find(p[start + 1]) != std::string::npos;
            if (!atom.single && std::string("bBAzZ").find(p[start + 1]) != std::string::npos) {
                ReadQuantifier(p, i);
                continue;  // an assertion
            }
        } else if (c == '^' || c == '$') {
            ++i;
            continue;
        } else {
            atom.single = c == '.';
            // A UTF-8 character is one atom.
            std::size_t len = 1;
            const auto lead = static_cast<unsigned char>(c);
            if (lead >= 0xF0)
                len = 4;
            else if (lead >= 0xE0)
                len = 3;
            else if (lead >= 0xC0)
                len = 2;
            i += len;
        }
        atom.source = p.substr(start, i - start);
        if (atom.single) {
            for (const std::string& candidate : Candidates)
                if (AtomMatches(atom.source, candidate)) {
                    atom.witness = candidate;
                    break;
                }
        } else {
            atom.witness = atom.source[0] == '\\' ? atom.source.substr(1) : atom.source;
        }
        const int times = ReadQuantifier(p, i);
        std::string witness;
        for (int t = 0; t < times; ++t)
            witness += atom.witness;
        atom.witness = witness;
        atoms.push_back(atom);
    }
}

inline std::string Repeat(const std::string& unit, std::size_t length)
{
    std::string out;
    if (unit.empty())
        return out;
    while (out.size() < length)
        out += unit;
    return out;
}

// Near misses of the pattern: its start up to each piece, then a long run of characters that piece
// takes (and a character that ends the run), or the start up to each piece over and over.
inline std::vector<std::string> Adversaries(const std::vector<Atom>& atoms)
{
    std::set<std::string> inputs;
    std::string prefix;
    for (const Atom& atom : atoms) {
        if (atom.single) {
            for (const std::string& c : Candidates) {
                if (!AtomMatches(atom.source, c))
                    continue;
                for (const std::string tail : {"", "x", "<", "1"}) {
                    const std::string head = prefix + atom.witness;
                    inputs.insert(head + Repeat(c, InputLength - head.size()) + tail);
                    // The same run after a lone start, the way a page holds it in a cell.
                    inputs.insert(Repeat(c, InputLength / 2) + head + Repeat(c, InputLength / 2) + tail);
                }
            }
        }
        prefix += atom.witness;
        inputs.insert(Repeat(prefix, InputLength));
    }
    inputs.insert(Repeat(prefix + " ", InputLength));
    return {inputs.begin(), inputs.end()};
}

struct NamedPattern {
    std::string where;
    std::string pattern;
};

// Every pattern of the marketplaces, named by marketplace and expression.
inline std::vector<NamedPattern> ShippedPatterns(const TMarketPlaceParameterList& params)
{
    std::vector<NamedPattern> out;
    for (int m = 0; m < params.GetMarketplaceCount(); ++m) {
        const TMarketPlaceParameter& mp = *params.GetMarketplace(m);
        for (const auto* list : {mp.SearchRegExpressions.get(), mp.DetailRegExpressions.get(), mp.FeedbackRegExpressions.get()})
            for (int i = 0; list && i < list->Count(); ++i)
                if (!list->Get(i)->RegExpression.empty())
                    out.push_back({mp.Name + " " + list->Get(i)->Name, list->Get(i)->RegExpression});
        if (mp.ArticleIDFromLink && !mp.ArticleIDFromLink->RegExpression.empty())
            out.push_back({mp.Name + " ArticleIDFromLink", mp.ArticleIDFromLink->RegExpression});
    }
    return out;
}

// The pieces of a pattern (see Flatten).
inline std::vector<Atom> AtomsOf(const std::string& pattern)
{
    std::size_t i = 0;
    std::vector<Atom> atoms;
    Flatten(pattern, i, atoms);
    return atoms;
}

} // namespace zv::nearmiss
