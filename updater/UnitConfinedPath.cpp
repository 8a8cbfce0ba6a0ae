#include "updater/UnitConfinedPath.h"

#include "Shared/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::updater {

TDirHandle::~TDirHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

TDirHandle& TDirHandle::operator=(TDirHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TDirHandle TDirHandle::OpenTrusted(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw EConfinedPathError("Verzeichnis " + directory + " kann nicht geöffnet werden: " + std::strerror(errno));
    return TDirHandle(fd);
}

TLeafKind TConfinedFile::Kind() const
{
    struct stat st {};
    if (::fstatat(Dir.Fd(), Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return TLeafKind::None;
    if (S_ISLNK(st.st_mode))
        return TLeafKind::Link;
    if (S_ISREG(st.st_mode))
        return TLeafKind::File;
    if (S_ISDIR(st.st_mode))
        return TLeafKind::Directory;
    return TLeafKind::Other;
}

void TConfinedFile::RequireFile(bool mayBeMissing) const
{
    switch (Kind()) {
    case TLeafKind::File:
        return;
    case TLeafKind::None:
        if (mayBeMissing)
            return;
        throw EConfinedPathError("Datei " + Path + " nicht gefunden");
    case TLeafKind::Link:
        throw EConfinedPathError("Ungültiges Ziel " + Path + " (symbolischer Link)");
    default:
        throw EConfinedPathError("Ungültiges Ziel " + Path + " (keine Datei)");
    }
}

std::vector<std::string> SplitRelative(const std::string& relative, const std::string& shown)
{
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string step = relative.substr(start, end - start);
        if (step.empty() || step == "." || step == ".." || step.find('\0') != std::string::npos)
            throw EConfinedPathError("Ungültiges Ziel " + shown);
        steps.push_back(std::move(step));
        start = end + 1;
    }
    return steps;
}

TConfinedFile ResolveBelow(const TDirHandle& root, const std::string& relative, const std::string& shown)
{
    const std::vector<std::string> steps = SplitRelative(relative, shown);
    TConfinedFile file;
    file.Path = shown;
    file.Name = steps.back();
    int current = root.Fd();
    TDirHandle level;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        const int next = ::openat(current, steps[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int err = errno;
            if (err == ENOENT)
                throw EConfinedPathError("Verzeichnis " + steps[i] + " für " + shown + " nicht vorhanden");
            throw EConfinedPathError("Ungültiges Ziel " + shown + " (" + steps[i] +
                                     " ist kein Verzeichnis oder ein symbolischer Link)");
        }
        level = TDirHandle(next);
        current = next;
    }
    file.Dir = steps.size() > 1 ? std::move(level) : TDirHandle(::fcntl(root.Fd(), F_DUPFD_CLOEXEC, 0));
    if (file.Dir.Fd() < 0)
        throw EConfinedPathError("Verzeichnis für " + shown + " kann nicht geöffnet werden: " + std::strerror(errno));
    return file;
}

TConfinedFile ResolveConfined(const std::string& fullPath, const std::vector<std::string>& roots)
{
    std::string best;
    for (const auto& r : roots) {
        if (r.empty() || r[0] != '/')
            continue;
        const std::string dir = IncludeTrailingPathDelimiter(r);
        if (fullPath.size() > dir.size() && fullPath.compare(0, dir.size(), dir) == 0 && dir.size() > best.size())
            best = dir;
    }
    if (best.empty())
        throw EConfinedPathError("Ungültiges Ziel " + fullPath);
    return ResolveBelow(TDirHandle::OpenTrusted(best), fullPath.substr(best.size()), fullPath);
}

} // namespace zv::updater
