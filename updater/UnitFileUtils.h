// File sizes for the update program.
#pragma once

#include <cstdint>
#include <string>

// The size of the file from its directory entry, else from the file opened for reading; `def`
// when the file does not exist or neither can be read.
std::int64_t GetFileSize(const std::string& name, std::int64_t def);
