#include "Shared/UnitUtils.h"

#include "Shared/RegExpr.h"
#include "Shared/Streams.h"
#include "Shared/UnitCmdLineOptions.h"

#include <climits>
#include <unistd.h>

std::string GetAppDir()
{
    // The link to the executable names the real file even when the program was started through a
    // symbolic link or a relative path, so the shipped data is found from any working directory.
    std::string path;
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n > 0) {
        path.assign(buffer, static_cast<std::size_t>(n));
    } else {
        const auto args = zv::GetCmdLineArgs();
        if (!args.empty())
            path = args[0];
    }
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
