/*
 * Turns a path into an open directory handle plus a last name, and does file work relative to that
 * handle. A full path goes through ResolveConfined, which picks the root, and then ResolveBelow,
 * which opens one level after the other and hands back the last directory. The functions taking a
 * directory and a name work on such a result. Saving combines several of them: create a temporary
 * sibling, write, flush, close, rename. The sync, close and race hooks are globals shared by all
 * calls, so a hook stays in force until it is replaced.
 */
#include "updater/UnitConfinedPath.h"

#include "Shared/SysUtils.h"
#include "Shared/UnitFileUtils.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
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
    // Without this test a self-assignment would close the descriptor and then keep its dead
    // number.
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
    // An O_PATH descriptor serves as the base of the *at calls and for fstat, but cannot be read
    // or flushed. That is why ListDir and SyncDir open "." anew instead of using the handle
    // directly.
    const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw EConfinedPathError("Verzeichnis " + directory + " kann nicht geöffnet werden: " + std::strerror(errno));
    return TDirHandle(fd);
}

TDirHandle TDirHandle::Dup() const
{
    // A plain dup would lose the close-on-exec flag, and the directory would leak into started
    // programs.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw EConfinedPathError("Verzeichnis kann nicht geöffnet werden: " + std::string(std::strerror(errno)));
    return TDirHandle(fd);
}

// ---- TFileHandle ---------------------------------------------------------------------------------

namespace {

TFdHook syncHook;
TFdHook closeHook;
TRaceHook raceHook;

// A hook returning 0 is followed by the real close, so it must not close the descriptor itself.
// When it fails, the descriptor is closed all the same and the hook's errno is put back, since
// that close may overwrite it.
int CloseFd(int fd)
{
    if (closeHook) {
        const int rc = closeHook(fd);
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return rc;
        }
    }
    return ::close(fd);
}

// A non-zero hook result takes the place of fsync, and the errno the hook left is what the caller
// reports.
int SyncFd(int fd)
{
    if (syncHook) {
        const int rc = syncHook(fd);
        if (rc != 0)
            return rc;
    }
    return ::fsync(fd);
}

} // namespace

TFileHandle::~TFileHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int TFileHandle::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool TFileHandle::Close()
{
    // The number is given up before closing, so the destructor cannot close it a second time after
    // a failure, when it may already belong to another file. An empty handle counts as closed
    // without error.
    const int fd = Release();
    return fd < 0 || CloseFd(fd) == 0;
}

void SetRaceHook(TRaceHook hook)
{
    raceHook = std::move(hook);
}

void RaceWindow(const char* step, int dir, const std::string& name)
{
    if (raceHook)
        raceHook(step, dir, name);
}

void SetSyncHook(TFdHook hook)
{
    syncHook = std::move(hook);
}

void SetCloseHook(TFdHook hook)
{
    closeHook = std::move(hook);
}

// ---- operations on the checked handle ----------------------------------------------------------

TFileHandle OpenFileAt(int dir, const std::string& name, int flags)
{
    // O_TRUNC is masked out because it would empty the file before the check below has seen what
    // was opened. O_NONBLOCK keeps the open from hanging on a pipe that has no other end.
    TFileHandle file(::openat(dir, name.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.Valid())
        return file;
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Dropping the handle closes the descriptor, which may change errno, so errno is set
        // afterwards.
        file = TFileHandle();
        errno = EINVAL;
        return file;
    }
    // Opened without waiting on a device; what we read and write is a plain file, which never waits.
    ::fcntl(file.Fd(), F_SETFL, ::fcntl(file.Fd(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

TFileHandle CreateFileAt(int dir, const std::string& name, mode_t mode)
{
    // O_EXCL together with O_CREAT fails with EEXIST for any existing name, even a link that
    // points nowhere. The umask still reduces `mode`.
    return TFileHandle(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

TDirHandle OpenDirAt(int dir, const std::string& name)
{
    return TDirHandle(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool IsSameFile(int dir, const std::string& name, int fd)
{
    // Device and inode are compared together because inode numbers are unique only within one file
    // system. While `fd` is open its inode cannot be given to a new file, so a match is no
    // coincidence.
    struct stat named {}, opened {};
    return ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
           !S_ISLNK(named.st_mode) && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool IsPrivateDir(const struct stat& st)
{
    // The mask 07777 includes the setuid, setgid and sticky bits, so 02700 is refused as well as
    // 0750.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// `name` is an output: it is overwritten on each attempt and holds the name of the directory when
// the call succeeds.
TDirHandle MakePrivateDir(const TDirHandle& parent, const std::string& prefix, std::string& name)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        // The size less one leaves out the terminating NUL, so the index runs from 0 to 61.
        for (int i = 0; i < 6; ++i)
            name += kChars[random() % (sizeof kChars - 1)];
        // A taken name is worth another try; any other error would only repeat, and errno must
        // reach the throw below unchanged.
        if (::mkdirat(parent.Fd(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        RaceWindow("private-dir", parent.Fd(), name);
        // Between the making and the opening another process may have put something else there.
        TDirHandle dir = OpenDirAt(parent.Fd(), name);
        struct stat st {};
        if (dir.Fd() < 0 || ::fstat(dir.Fd(), &st) != 0 || !IsPrivateDir(st))
            throw EConfinedPathError("Temporäres Verzeichnis " + name + " ist nicht das angelegte");
        return dir;
    }
    throw EFCreateError("Temporäres Verzeichnis kann nicht angelegt werden: " + std::string(std::strerror(errno)));
}

namespace {

bool RemoveTreeAt(int dir, const std::string& name, int depth)
{
    // The name itself is examined, so a link to a directory does not count as a directory and is
    // unlinked below. A name already gone counts as removed.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
    bool ok = true;
    // Deeper than any tree we make: left alone rather than run out of handles.
    if (depth > 64)
        return false;
    {
        // One such handle per level stays open while the entries below are removed: at most 65,
        // for depths 0 to 64.
        const TDirHandle sub = OpenDirAt(dir, name);
        if (sub.Fd() < 0)
            return false;
        // The call stands left of `&& ok` so that it still runs after an earlier failure; the rest
        // of the tree is removed anyway.
        for (const auto& entry : ListDir(sub.Fd()))
            ok = RemoveTreeAt(sub.Fd(), entry, depth + 1) && ok;
    }
    return (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) && ok;
}

} // namespace

bool RemoveTreeAt(int dir, const std::string& name)
{
    return RemoveTreeAt(dir, name, 0);
}

bool RemovePrivateDir(const TDirHandle& parent, const std::string& name, const TDirHandle& dir)
{
    bool ok = true;
    for (const auto& entry : ListDir(dir.Fd()))
        ok = RemoveTreeAt(dir.Fd(), entry) && ok;
    struct stat named {}, opened {};
    // The content is already gone here, reached through the handle even if the directory was
    // renamed. Only the removal by name depends on this comparison.
    if (::fstatat(parent.Fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(dir.Fd(), &opened) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return false;
    return ::unlinkat(parent.Fd(), name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

std::vector<std::string> ListDir(int dir)
{
    // All names are collected before the caller sees one, so RemoveTreeAt can delete entries
    // without disturbing a running readdir. An empty list also stands for a directory that could
    // not be opened.
    std::vector<std::string> names;
    // Opening "." gives a readable descriptor even for an O_PATH handle, with a read position of
    // its own, so repeated listings start at the beginning.
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    // On success the stream owns `fd` and closedir closes it; only when fdopendir fails must it be
    // closed by hand.
    std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(fd), ::closedir);
    if (!stream) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(stream.get())) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    return names;
}

bool SyncDir(int dir)
{
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string ReadAllFd(int fd, const std::string& shown)
{
    std::string data;
    char buffer[65536];
    std::int64_t at = 0;
    for (;;) {
        // Reading at an explicit offset ignores and keeps the descriptor's own position, so a file
        // just written needs no seek. For example, 100000 bytes arrive as 65536 and 34464, and a
        // read of 0 then ends the loop.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EReadError("Datei " + shown + " kann nicht gelesen werden: " + std::strerror(errno));
        if (n == 0)
            return data;
        data.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

void FinishWrittenFile(TFileHandle& file, const std::string& shown)
{
    // EINVAL: a file system without fsync (a pipe, some special ones) has nothing to flush.
    if (SyncFd(file.Fd()) != 0 && errno != EINVAL) {
        // Close may overwrite errno, and the message must name the failed flush.
        const int err = errno;
        file.Close();
        throw EWriteError("Datei " + shown + " kann nicht geschrieben werden: " + std::strerror(err));
    }
    if (!file.Close())
        throw EWriteError("Datei " + shown + " kann nicht geschrieben werden: " + std::strerror(errno));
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
    // The `<=` lets a trailing slash yield one last empty step, which is rejected: "a/" has size 2
    // and start reaches 2. "a/b" gives steps at 0 and 2, then start is 4 and the loop ends. An
    // empty string is rejected the same way, so the result has at least one step, as ResolveBelow
    // needs for back().
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string step = relative.substr(start, end - start);
        // A NUL is refused because c_str() would end the name there, and the system would see
        // another name than the one checked.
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
    // `current` only borrows a descriptor: first the root's, then the one owned by `level`. The
    // root is therefore never closed here.
    int current = root.Fd();
    TDirHandle level;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        // With O_PATH, O_NOFOLLOW alone would open the link itself; O_DIRECTORY is what makes a
        // link fail.
        const int next = ::openat(current, steps[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int err = errno;
            if (err == ENOENT)
                throw EConfinedPathError("Verzeichnis " + steps[i] + " für " + shown + " nicht vorhanden");
            throw EConfinedPathError("Ungültiges Ziel " + shown + " (" + steps[i] +
                                     " ist kein Verzeichnis oder ein symbolischer Link)");
        }
        // This closes the previous level, which is no longer needed once the next one is open.
        level = TDirHandle(next);
        current = next;
    }
    // A single name lies in the root itself, so the root is duplicated. The result must own its
    // handle: ResolveConfined passes a temporary root that is closed when its return statement
    // ends.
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
        // The trailing slash keeps the root "/opt/app" from matching "/opt/application/x". With
        // roots "/opt" and "/opt/app", the path "/opt/app/bin/x" takes the longer one and leaves
        // "bin/x" to resolve.
        const std::string dir = IncludeTrailingPathDelimiter(r);
        if (fullPath.size() > dir.size() && fullPath.compare(0, dir.size(), dir) == 0 && dir.size() > best.size())
            best = dir;
    }
    if (best.empty())
        throw EConfinedPathError("Ungültiges Ziel " + fullPath);
    return ResolveBelow(TDirHandle::OpenTrusted(best), fullPath.substr(best.size()), fullPath);
}

} // namespace zv::updater

namespace zv::updater {

void SaveFileAtomicallyAt(const TDirHandle& dir, const std::string& name, const std::string& data,
                          const std::string& shown)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::string temp;
    TFileHandle file;
    for (int attempt = 0; attempt < 100 && !file.Valid(); ++attempt) {
        temp = "." + name + ".";
        for (int i = 0; i < 6; ++i)
            temp += kChars[random() % (sizeof kChars - 1)];
        // Mode 0666 less the umask is what a file without a predecessor ends up with.
        file = CreateFileAt(dir.Fd(), temp, 0666);
        if (!file.Valid() && errno != EEXIST)
            break;
    }
    if (!file.Valid())
        throw EFCreateError("Datei " + shown + " kann nicht geschrieben werden: " + std::strerror(errno));
    try {
        struct stat old {};
        // The bits are set on the open file while it still has its temporary name, so the final
        // name never shows the content with other permissions first.
        if (::fstatat(dir.Fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
            ::fchmod(file.Fd(), old.st_mode & 07777);
        if (const int error = zv::WriteAllToFd(file.Fd(), data.data(), data.size()))
            throw EWriteError("Datei " + shown + " kann nicht geschrieben werden: " + std::strerror(error));
        // Flushing and closing come before the rename; otherwise a late write error would surface
        // only after the old file had been replaced.
        FinishWrittenFile(file, shown);
        RaceWindow("save", dir.Fd(), name);
        // Both names lie in the same directory, so the rename swaps the file in one step, and a
        // link under that name is replaced rather than followed. A failure up to here leaves the
        // old file in place, and the handler below removes the temporary one.
        if (::renameat(dir.Fd(), temp.c_str(), dir.Fd(), name.c_str()) != 0)
            throw EWriteError("Datei " + shown + " kann nicht geschrieben werden: " + std::strerror(errno));
    } catch (...) {
        ::unlinkat(dir.Fd(), temp.c_str(), 0);
        throw;
    }
    // The rename is a change to the directory, so the directory has to be flushed too for the new
    // entry to last through a crash.
    SyncDir(dir.Fd());
}

} // namespace zv::updater
