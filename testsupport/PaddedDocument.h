// Documents of an exact length, for the tests of the readers' size limits.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zv::test {

// `head`, then an element <Pad> of filler text, then `tail`: `bytes` long in all. The filler is
// letters only, so tag-whitespace compaction leaves it as it is.
inline std::string PaddedDocument(const std::string& head, const std::string& tail, std::size_t bytes)
{
    const std::string open = "<Pad>";
    const std::string close = "</Pad>";
    const std::size_t fixed = head.size() + open.size() + close.size() + tail.size();
    if (bytes < fixed)
        throw std::invalid_argument("PaddedDocument: too short for its head and tail");
    return head + open + std::string(bytes - fixed, 'x') + close + tail;
}

} // namespace zv::test
