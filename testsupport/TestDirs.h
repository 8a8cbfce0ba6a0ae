// Where a test program finds the project's files and the built programs beside it. The places are
// worked out when the program runs, not written into it: the test sources then compile to the same
// objects in every checkout, and the compiler cache serves a fresh clone. Included ahead of every
// test source and fuzz target by the build (zv_tests in cmake/Zandrovik.cmake, fuzz/CMakeLists.txt).
//
// The test programs are built into the build's program directory, so that is where the running
// program lies; the project lies at a fixed relative place from there (ZV_SOURCE_FROM_BIN). A test
// program copied elsewhere is told both places by ZV_TEST_BIN_DIR and ZV_TEST_SOURCE_DIR.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zv::test::dirs {

inline std::string WithoutTrailingSlash(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

inline std::string FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? WithoutTrailingSlash(value) : std::string();
}

inline const std::string& Bin()
{
    static const std::string dir = [] {
        std::string given = FromEnvironment("ZV_TEST_BIN_DIR");
        if (!given.empty())
            return given;
        return std::filesystem::canonical("/proc/self/exe").parent_path().string();
    }();
    return dir;
}

inline const std::string& Source()
{
    static const std::string dir = [] {
        std::string given = FromEnvironment("ZV_TEST_SOURCE_DIR");
        if (!given.empty())
            return given;
        return WithoutTrailingSlash((std::filesystem::path(Bin()) / ZV_SOURCE_FROM_BIN).lexically_normal().string());
    }();
    return dir;
}

#ifdef ZV_TEST_DATA_SUBDIR
inline const std::string& TestData()
{
    static const std::string dir = Source() + "/" ZV_TEST_DATA_SUBDIR;
    return dir;
}
#define ZV_TEST_DATA_DIR (::zv::test::dirs::TestData().c_str())
#endif

} // namespace zv::test::dirs

// Names that live as long as the program, usable wherever a C string is.
#define ZV_SOURCE_DIR (::zv::test::dirs::Source().c_str())
#define ZV_BIN_DIR (::zv::test::dirs::Bin().c_str())
