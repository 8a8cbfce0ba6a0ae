/*
 * Looks up switches and option values by scanning the argument list afresh on each call. The list
 * is the override when one is set, otherwise the text Linux keeps under /proc. A mutex guards the
 * override; the scans work on their own copy after it is released.
 */
#include "Shared/UnitCmdLineOptions.h"

#include "Shared/SysUtils.h"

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
    // Every NUL ends one argument: "prog\0-x\0\0" gives "prog", "-x" and an empty argument, and
    // the last NUL adds nothing more.
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

bool IsOption(const std::string& arg, const std::string& name)
{
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/'))
        return false;
    // Just one prefix character is dropped, so "--x" matches the name "-x", not "x".
    return SameText(arg.substr(1), name);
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
    // An override that is set but empty still wins over the process's own arguments.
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
    // The first match decides, and its follower is returned as it stands, even when it starts with
    // "-".
    for (std::size_t i = 1; i < args.size(); ++i)
        if (IsOption(args[i], name))
            return i + 1 < args.size() ? args[i + 1] : std::string();
    return {};
}
