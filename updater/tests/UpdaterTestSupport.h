// Shared pieces of the update program's tests: a temporary directory, file helpers and the
// Python generator of packages and patches.
#pragma once

#include "testsupport/PeerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace zv::test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& p, const std::string& data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The independent generator of packages and patches (python3 with zlib and difflib).
inline void Generate(std::vector<std::string> args)
{
    args.insert(args.begin(), {"python3", std::string(ZV_TEST_DATA_DIR) + "/gdiff_tool.py"});
    ASSERT_EQ(RunProgram(args), 0) << "generator failed: " << args[2];
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "zvupdXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // The names in the directory, sorted.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

} // namespace zv::test
