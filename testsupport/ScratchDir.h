// A directory of its own for a test: made fresh under the system's temporary directory with a name
// nobody else can have (tests run side by side), removed with everything in it when the test ends;
// and whole-file reads and writes for what the tests put there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace zv::test {

// Every byte of the file; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file holds exactly `content` afterwards; missing directories above it are made first. A file
// that cannot be written is left as it is, for the code under test to find out.
inline void WriteWholeFile(const std::filesystem::path& file, const std::string& content)
{
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zvtest-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch directory from " + pattern);
        root_ = pattern;
        dir_ = root_;
    }
    // The directory is `subdirectory` one level down in a fresh scratch directory, which goes as a
    // whole: what the code under test writes beside it ("../x") stays the test's own.
    explicit ScratchDir(const std::string& subdirectory) : ScratchDir()
    {
        dir_ = root_ / subdirectory;
        std::filesystem::create_directories(dir_);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    // The full name of an entry; Path() is the directory itself with a trailing "/".
    std::string Path(const std::string& name = {}) const { return (dir_ / name).string(); }
    std::string operator/(const std::string& name) const { return Path(name); }

    // Writes the entry (making directories on the way) and gives its full name.
    std::string WriteFile(const std::string& name, const std::string& content) const
    {
        const std::string file = Path(name);
        WriteWholeFile(file, content);
        return file;
    }
    std::string ReadFile(const std::string& name) const { return ReadWholeFile(Path(name)); }

    // The names in the directory (or in a subdirectory of it), sorted: the file system's own order
    // is no order at all.
    std::vector<std::string> Listing(const std::string& subdirectory = {}) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / subdirectory))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path dir_;
};

// A test with a scratch directory: dir_ is the directory, Path(name) an entry in it.
class ScratchDirTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    std::string WriteFile(const std::string& name, const std::string& content) const
    {
        return scratch_.WriteFile(name, content);
    }
    std::string ReadFile(const std::string& name) const { return scratch_.ReadFile(name); }
    std::vector<std::string> Listing(const std::string& subdirectory = {}) const
    {
        return scratch_.Listing(subdirectory);
    }

    ScratchDir scratch_;
    const std::filesystem::path dir_ = scratch_.Dir();
};

} // namespace zv::test
