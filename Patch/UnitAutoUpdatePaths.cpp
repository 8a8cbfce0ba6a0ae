/*
 * Builds full paths from the names in an update description, decides whether such a path may be
 * written, and compares version strings. Callers expand a name first and test the result, since
 * the test works on the finished text and does not look at the disk.
 */
#include "Patch/UnitAutoUpdatePaths.h"

#include "Shared/CheckedInt.h"
#include "Shared/SysUtils.h"

#include <array>

namespace zv {

std::string ExpandUpdatePath(const std::string& appDir, const std::string& homeDir, const std::string& name,
                             const std::string& path)
{
    std::string r;
    // Placeholders are replaced after this choice, so a home path needs a leading slash:
    // "/$(USERDIR)/cfg" gives "/home/ann/cfg/", whereas without the slash the program directory
    // stays in front.
    if (path.empty() || path[0] != '/') {
        r = Trim(appDir);
        if (!r.empty())
            r = IncludeTrailingPathDelimiter(r);
    }
    if (!Trim(path).empty())
        r += IncludeTrailingPathDelimiter(Trim(path));
    r += Trim(name);
    r = StringReplace(r, "$(USERDIR)", IncludeTrailingPathDelimiter(homeDir), rfReplaceAll);
    r = StringReplace(r, "$(APPDIR)", appDir, rfReplaceAll);
    return StringReplace(r, "//", "/", rfReplaceAll);
}

namespace {

bool StartsWithDir(const std::string& path, const std::string& dir)
{
    if (dir.empty() || dir[0] != '/')
        return false;
    // The trailing delimiter keeps "/opt/app" from matching "/opt/app2/x".
    const std::string d = IncludeTrailingPathDelimiter(dir);
    return path.size() > d.size() && path.compare(0, d.size(), d) == 0;
}

} // namespace

bool IsSafeUpdateTarget(const std::string& fullPath, const std::string& appDir, const std::string& homeDir)
{
    if (fullPath.empty() || fullPath.back() == '/')
        return false;
    std::size_t start = 0;
    while (start <= fullPath.size()) {
        std::size_t end = fullPath.find('/', start);
        if (end == std::string::npos)
            end = fullPath.size();
        const std::string step = fullPath.substr(start, end - start);
        // The directory test below compares text only, so "/opt/app/../etc/x" would pass it if
        // ".." were let through.
        if (step == "." || step == "..")
            return false;
        start = end + 1;
    }
    return StartsWithDir(fullPath, appDir) || StartsWithDir(fullPath, homeDir);
}

bool IsPlainFileName(const std::string& name)
{
    const std::string n = Trim(name);
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

} // namespace zv

namespace {

std::array<std::int32_t, 4> VersionParts(const std::string& v)
{
    std::array<std::int32_t, 4> parts{};
    std::size_t start = 0;
    // "6..3" gives 6, 0, 3, 0. After the last part start is one past the end, which stops the
    // loop.
    for (int i = 0; i < 4 && start <= v.size(); ++i) {
        std::size_t end = v.find('.', start);
        if (end == std::string::npos)
            end = v.size();
        parts[static_cast<std::size_t>(i)] = StrToIntDef(Trim(v.substr(start, end - start)), 0);
        start = end + 1;
    }
    return parts;
}

} // namespace

int CompareVersions(const std::string& a, const std::string& b)
{
    const auto pa = VersionParts(a);
    const auto pb = VersionParts(b);
    // Parts compare as numbers, so "1.10" is above "1.9", and "2" equals "2.0".
    for (std::size_t i = 0; i < 4; ++i) {
        if (pa[i] != pb[i]) {
            // The difference as a sign: parts near the integer limits must not overflow.
            return pa[i] < pb[i] ? -1 : 1;
        }
    }
    return 0;
}
