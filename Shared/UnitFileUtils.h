// File helpers: replacing a file as a whole.
#pragma once

#include <string>

namespace zv {

// Writes `data` to a temporary file in the target's directory and renames it over `fileName`, so a
// crash never leaves half a file. Raises EFCreateError when the file cannot be written.
void SaveFileAtomically(const std::string& fileName, const std::string& data);

} // namespace zv
