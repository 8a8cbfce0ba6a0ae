// Helpers of the update-client tests: a scratch directory per test, whole-file reads and writes,
// and Python's zlib as the CRC oracle.
#pragma once

#include "testsupport/PeerProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zv::test {

inline std::string ReadWholeFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteWholeFile(const std::string& name, const std::string& data)
{
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << data;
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

// A fresh directory under the system's temporary directory, removed with the fixture.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zvpatch-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl + "/";
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // With a trailing "/".
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

} // namespace zv::test
