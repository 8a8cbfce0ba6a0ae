// Patterns of parameter files and the texts they search, read two ways. The same pattern behind
// "(?:)" means the same but is searched by the engine alone, so what the regular-expression class
// finds by its own short cut (a fixed text, a shortest run and a fixed text found by substring
// searches) must be what that search finds. The first byte chooses the modifiers; the pattern ends
// at the first line break, the text is the rest.
#include "Shared/RegExpr.h"
#include "fuzz/FuzzSupport.h"
#include "testsupport/Pcre2Reference.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every match and its groups, one after the other. A search that ends at a limit or fails in the
// engine (as the parsers take it: that field is not found) sets limited; what it gave is not compared.
std::vector<long> AllMatches(TRegExpr& rx, const std::string& text, bool& limited)
{
    std::vector<long> out;
    try {
        int found = 0;
        for (bool more = rx.Exec(text); more && found < 50; more = rx.ExecNext(), ++found)
            for (int g = 0; g <= rx.SubExprMatchCount(); ++g)
                out.insert(out.end(), {long(rx.MatchPos(g)), long(rx.MatchLen(g))});
        limited = limited || rx.LimitHit();
    } catch (const ERegExpr&) {
        limited = true;
    }
    return out;
}

// Every match as the engine's character form alone finds it in UTF-8 text, one after the other as
// AllMatches steps; limited when the engine cannot tell (a limit, or text it takes for no UTF-8).
std::vector<long> AllMatchesByCharacters(const std::string& pattern, std::uint32_t options, const std::string& text,
                                         bool& limited)
{
    std::vector<long> out;
    pcre2_code* code = CompileForReference(pattern, options | PCRE2_UTF | PCRE2_DOLLAR_ENDONLY);
    if (!code) {
        limited = true;
        return out;
    }
    // In machine code, as the class runs it: the engine's interpreter and its machine code do not
    // always agree on a group inside a possessive repeat, which is not the class's to settle.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, TRegExpr::MinMatchLimit);
    pcre2_set_depth_limit(context, TRegExpr::DefaultDepthLimit);
    std::vector<EngineMatch> found;
    if (!EngineMatches(code, text, 0, 50, 0, context, found))
        limited = true;
    for (const EngineMatch& match : found)
        out.insert(out.end(), match.begin(), match.end());
    pcre2_match_context_free(context);
    pcre2_code_free(code);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zv::fuzz::Selected in = zv::fuzz::Select(data, size, 16);
    const std::string input = in.Text();
    const std::size_t cut = input.find('\n');
    if (cut == std::string::npos || cut == 0)
        return 0;
    const std::string pattern = input.substr(0, cut);
    const std::string text = input.substr(cut + 1);
    // "(?:)" in front changes the meaning of what must stand first: a verb, or a quantifier
    // (which the engine refuses at the start and would take on the empty group).
    if (pattern.compare(0, 2, "(*") == 0 || pattern.find_first_of("*+?{") == 0)
        return 0;
    // Letters after "-" are switched off: the ones switched on come first.
    std::string on, off;
    ((in.choice & 1) ? off : on) += 'g';
    ((in.choice & 2) ? off : on) += 's';
    if (in.choice & 4)
        on += 'i';
    if (in.choice & 8)
        on += 'm';
    const std::string modifiers = off.empty() ? on : on + "-" + off;
    TRegExpr rx(pattern);
    TRegExpr whole("(?:)" + pattern);
    try {
        rx.SetModifierStr(modifiers);
        whole.SetModifierStr(modifiers);
        rx.Compile();
        whole.Compile();
    } catch (const ERegExpr&) {
        return 0;
    }
    bool limited = false;
    const std::vector<long> expected = AllMatches(whole, text, limited);
    const std::vector<long> got = AllMatches(rx, text, limited);
    if (!limited && got != expected)
        std::abort();
    // With "g" on, the pattern means on UTF-8 text what the engine's character form finds, the byte
    // form the class may search such text in included. (Patterns the engine reads otherwise than
    // the class, with its own letters or "\K", are left out.)
    if (!(in.choice & 1) && pattern.find("(?") == std::string::npos && pattern.find("\\K") == std::string::npos) {
        std::uint32_t options = 0;
        if (!(in.choice & 2))
            options |= PCRE2_DOTALL;
        if (in.choice & 4)
            options |= PCRE2_CASELESS;
        if (in.choice & 8)
            options |= PCRE2_MULTILINE;
        bool unsure = limited;
        const std::vector<long> byCharacters = AllMatchesByCharacters(pattern, options, text, unsure);
        if (!unsure && got != byCharacters)
            std::abort();
    }
    return 0;
}
