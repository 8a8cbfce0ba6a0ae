// Helpers of the update-client tests: scratch directories and whole-file reads and writes (from the
// shared test support), CRCs the way update descriptions carry them, and Python's zlib as the CRC
// oracle.
#pragma once

#include "Patch/FileMapping.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zv::test {

inline std::uint32_t Crc(const std::string& s)
{
    return zv::Crc32(s.data(), s.size());
}

// CRC-32 of a file as Python's zlib computes it.
inline std::uint32_t PythonCrc32(const std::string& fileName)
{
    PeerProcess py({"python3", "-c",
                    "import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()) & 0xffffffff)",
                    fileName});
    return static_cast<std::uint32_t>(std::stoul(py.FirstLine()));
}

inline bool XmlWellFormed(const std::string& fileName)
{
    return RunProgram({"xmllint", "--noout", fileName}) == 0;
}

} // namespace zv::test
