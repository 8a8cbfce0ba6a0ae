#include "Shared/UnitUtils.h"

#include "Shared/RegExpr.h"
#include "Shared/Streams.h"
#include "Shared/UnitCmdLineOptions.h"

#include <climits>
#include <unistd.h>

namespace zv {

std::string GetExeName()
{
    // The link to the executable names the real file even when the program was started through a
    // symbolic link or a relative path, so the shipped data is found from any working directory.
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n > 0)
        return std::string(buffer, static_cast<std::size_t>(n));
    const auto args = GetCmdLineArgs();
    return args.empty() ? std::string() : args[0];
}

} // namespace zv

std::string GetAppDir()
{
    const std::string path = zv::GetExeName();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return path.substr(0, slash + 1);
}

void CompactTagWhitespace(TMemoryStream& stream)
{
    // In the expression's syntax the doubled backslash is one literal backslash: the class holds
    // blank, backslash, n, CR and LF, and no tab.
    static const std::string expression = ">[ \\\\n\r\n]+<";
    TRegExpr regex(expression);
    const std::string compacted = regex.Replace(stream.DataString(), "><", false);
    stream.Clear();
    stream.WriteString(compacted);
    stream.SetPosition(0);
}
