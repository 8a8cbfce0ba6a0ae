#include "Shared/UnitCmdLineOptions.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace {

std::mutex argsMutex;
std::optional<std::vector<std::string>> argsOverride;

std::vector<std::string> ReadProcessCmdLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string::size_type start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// Option names are plain ASCII; letters outside it are compared as they stand.
bool SameTextAscii(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::string::size_type i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool IsOption(const std::string& arg, const std::string& name)
{
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/'))
        return false;
    return SameTextAscii(arg.substr(1), name);
}

} // namespace

namespace zv {

void SetCmdLineArgs(std::vector<std::string> args)
{
    std::lock_guard lock(argsMutex);
    argsOverride = std::move(args);
}

void ResetCmdLineArgs()
{
    std::lock_guard lock(argsMutex);
    argsOverride.reset();
}

std::vector<std::string> GetCmdLineArgs()
{
    std::lock_guard lock(argsMutex);
    if (argsOverride)
        return *argsOverride;
    return ReadProcessCmdLine();
}

} // namespace zv

bool HasCmdLineSwitch(const std::string& name)
{
    const auto args = zv::GetCmdLineArgs();
    for (std::size_t i = 1; i < args.size(); ++i)
        if (IsOption(args[i], name))
            return true;
    return false;
}

std::string GetCmdLineOptionValue(const std::string& name)
{
    const auto args = zv::GetCmdLineArgs();
    for (std::size_t i = 1; i < args.size(); ++i)
        if (IsOption(args[i], name))
            return i + 1 < args.size() ? args[i + 1] : std::string();
    return {};
}
