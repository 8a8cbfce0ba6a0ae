// Searches over page text: a fixed text, the end of an ASCII run, and UTF-8 checks. Where the
// processor has AVX2, the searches compare 32 bytes at a time; the portable form finds the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

// The first place at or after from where part stands in text; npos when there is none.
std::size_t FindText(std::string_view text, std::size_t from, std::string_view part);
// The first place at or after from of a byte above 0x7F; text.size() when there is none.
std::size_t FirstNonAscii(std::string_view text, std::size_t from);
// Length of the valid UTF-8 sequence at text[at], 0 when none starts there. Strict UTF-8: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
bool IsValidUtf8(std::string_view text);
// The code point written as UTF-8 (one to four bytes); the caller passes a scalar value (at most
// U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);
// A numeric character reference at text[at]: "&#" and decimal digits, or "&#x" (or "&#X") and hex
// digits, then ";". Gives its code point and its length in bytes; false for anything else, for a
// number beyond U+10FFFF and for a surrogate. What the code point may stand for is the caller's rule.
bool ReadNumericCharacterReference(std::string_view text, std::size_t at, char32_t& codePoint, std::size_t& length);

// Whether the searches above use AVX2 where the processor has it (the default). Off, the portable
// form runs on every processor; tests switch it to run both.
bool WideSearch();
void SetWideSearch(bool on);

} // namespace zv
