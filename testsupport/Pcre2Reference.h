// The regular-expression engine used directly, as the reference the program's regular-expression
// class is checked against: a pattern compiled in the engine's character form alone, with the
// options the class gives every pattern, is what the pattern means on UTF-8 text.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

// The compiled pattern, or nullptr when the engine refuses it; free it with pcre2_code_free.
inline pcre2_code* CompileByCharacters(const std::string& pattern)
{
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY, &error, &errorOffset, cc);
    pcre2_compile_context_free(cc);
    return code;
}
