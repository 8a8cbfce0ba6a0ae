// Shared pieces of the update program's tests: a scratch directory with a program directory in it,
// and the Python generator of packages and patches.
#pragma once

#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"
#include "updater/UnitPatching.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zv::test {

namespace fs = std::filesystem;

// The independent generator of packages and patches (python3 with zlib and difflib).
inline void Generate(std::vector<std::string> args)
{
    args.insert(args.begin(), {"python3", std::string(ZV_TEST_DATA_DIR) + "/gdiff_tool.py"});
    ASSERT_EQ(RunProgram(args), 0) << "generator failed: " << args[2];
}

// Waits (without asserting on time) for a file a detached program writes, and gives its content.
inline std::string WaitForFile(const std::string& fileName)
{
    for (int i = 0; i < 400 && !fs::exists(fileName); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadWholeFile(fileName);
}

// A program directory "app" and the generator's working directory "gen" in the scratch directory;
// failed file operations are retried at once instead of after the pause meant for other processes.
class ProgramDirTest : public ScratchDirTest {
protected:
    void SetUp() override
    {
        savedPause_ = TFileHelper::RetryPauseMs;
        TFileHelper::RetryPauseMs = 1;
        fs::create_directory(Path("app"));
        fs::create_directory(Path("gen"));
    }
    void TearDown() override { TFileHelper::RetryPauseMs = savedPause_; }
    std::string App(const std::string& name = {}) const { return Path("app/" + name); }
    // A package in the program directory from (entry, content) pairs, built by the generator.
    void Pack(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        std::vector<std::string> args = {"package", App(name)};
        int i = 0;
        for (const auto& [entry, content] : entries) {
            const std::string f = Path("gen/e" + std::to_string(i++));
            WriteWholeFile(f, content);
            args.insert(args.end(), {entry, f});
        }
        Generate(args);
    }

    int savedPause_ = 100;
};

} // namespace zv::test
