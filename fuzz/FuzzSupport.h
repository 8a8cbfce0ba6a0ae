// Shared pieces of the fuzz targets: a scratch directory of the process for the readers that take a
// file name, and the split of an input into a selector byte and the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace zv::fuzz {

// Removed when the process ends normally; a crash leaves it for inspection.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zvfuzz.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    const std::filesystem::path& Dir() const { return dir_; }

    // Writes the bytes as the file `name` and returns its path.
    std::string Write(const std::string& name, const std::uint8_t* data, std::size_t size) const
    {
        const std::string path = Path(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out)
            std::abort();
        return path;
    }
    std::string Write(const std::string& name, const std::string& text) const
    {
        return Write(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    // Empties the directory (for targets that unpack into it).
    void Clean() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            std::error_code ec;
            std::filesystem::remove_all(entry.path(), ec);
        }
    }

    static const ScratchDir& Get()
    {
        static const ScratchDir dir;
        return dir;
    }

private:
    std::filesystem::path dir_;
};

// The first byte chooses what a target does with the rest; an empty input chooses 0.
struct Selected {
    unsigned choice;
    const std::uint8_t* data;
    std::size_t size;
    std::string Text() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

inline Selected Select(const std::uint8_t* data, std::size_t size, unsigned choices)
{
    if (size == 0)
        return {0, data, 0};
    return {unsigned(data[0]) % choices, data + 1, size - 1};
}

} // namespace zv::fuzz
