// Where the program lives.
#pragma once

#include <string>

class TMemoryStream;

// The directory of the running executable, with a trailing "/".
std::string GetAppDir();

namespace zv {
// The full name of the running executable.
std::string GetExeName();
} // namespace zv

// Removes every run of blanks, backslashes, letters n, CR and LF that fills the whole space
// between a ">" and the next "<" (XML written with line breaks, or with "\n" left in by a
// faulty writer, reads as one line of tags). The stream's content is replaced; position 0.
void CompactTagWhitespace(TMemoryStream& stream);
