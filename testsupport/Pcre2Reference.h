// The regular-expression engine used directly, as the reference the program's regular-expression
// class is checked against: a pattern compiled in the engine's character form alone, with the
// options the class gives every pattern, is what the pattern means on UTF-8 text.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <string>
#include <vector>

// The compiled pattern with these options and the class's line-break convention, or nullptr when
// the engine refuses it; free it with pcre2_code_free.
inline pcre2_code* CompileForReference(const std::string& pattern, std::uint32_t options)
{
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &errorOffset, cc);
    pcre2_compile_context_free(cc);
    return code;
}

inline pcre2_code* CompileByCharacters(const std::string& pattern)
{
    return CompileForReference(pattern, PCRE2_UTF | PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY);
}

// One match: the offset and length of the whole match and of each group, -1 and -1 for a group that
// took no part.
using EngineMatch = std::vector<long>;

// The matches from start on, at most max, one after the other as the class steps from one to the
// next (after an empty match, on by one character of UTF-8 text). False when the engine ends with
// an error instead (a limit, text it does not take for UTF-8); out holds the matches before it.
inline bool EngineMatches(const pcre2_code* code, const std::string& input, std::size_t start, std::size_t max,
                          std::uint32_t matchOptions, pcre2_match_context* context, std::vector<EngineMatch>& out)
{
    std::uint32_t info = 0;
    pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &info);
    const bool utf = (info & PCRE2_UTF) != 0;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(input.data());
    bool ok = true;
    while (start <= input.size() && out.size() < max) {
        const int rc = pcre2_match(code, subject, input.size(), start, matchOptions, data, context);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc <= 0) {
            ok = false;
            break;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        EngineMatch groups;
        for (int n = 0; n < rc; ++n) {
            const bool unset = ov[2 * n] == PCRE2_UNSET;
            groups.insert(groups.end(), {unset ? -1L : static_cast<long>(ov[2 * n]),
                                         unset ? -1L : static_cast<long>(ov[2 * n + 1] - ov[2 * n])});
        }
        out.push_back(groups);
        start = ov[1];
        if (ov[1] == ov[0]) {
            ++start;
            while (utf && start < input.size() && (static_cast<unsigned char>(input[start]) & 0xC0) == 0x80)
                ++start;
        }
    }
    pcre2_match_data_free(data);
    return ok;
}
