// Where the program lives.
#pragma once

#include <string>

class TMemoryStream;

// The directory of the running executable, with a trailing "/".
std::string GetAppDir();

// Removes every run of blanks, backslashes, letters n, CR and LF that fills the whole space
// between a ">" and the next "<" (XML written with line breaks, or with "\n" left in by a
// faulty writer, reads as one line of tags). The stream's content is replaced; position 0.
void CompactTagWhitespace(TMemoryStream& stream);
