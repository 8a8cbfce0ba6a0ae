/*
 * Lists directories, reads local files within a size limit and puts finished files in place as a
 * whole. Saving runs through TAtomicFileWriter: its constructor opens a temporary neighbour, Write
 * fills it, and a commit syncs, closes and renames it. SetFileAside and the commit without
 * replacing share RenameNoReplace, so the test hook that turns off RENAME_NOREPLACE acts on both.
 * Errors travel in errno between these functions, which is why clean-up steps save and restore it.
 */
#include "Shared/UnitFileUtils.h"

#include "Shared/Exceptions.h"
#include "Shared/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <vector>
#include <fstream>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read without setting it: umask() would change the mask for every thread for a moment.
mode_t CurrentUmask()
{
    // The value is octal text: "Umask:", a tab and "0022" give 022, since stoul skips the tab left
    // after the six-character label.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    // Reached when /proc cannot be read or has no such line; new files then get 0644.
    return 022;
}

} // namespace

void TFileFind::Find(const std::string& dir, const std::string& mask, bool recursive)
{
    const std::string base = IncludeTrailingPathDelimiter(dir);
    // Sub-directories are only noted here and entered after the handle is closed, so a deep tree
    // holds one directory stream open at a time.
    std::vector<std::string> subDirs;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(base.c_str()), closedir);
        if (!handle)
            return;
        while (const dirent* entry = readdir(handle.get())) {
            const std::string name = entry->d_name;
            // lstat looks at a link itself, so a link to a directory is listed as a file and
            // cannot lead the search in a circle.
            struct stat st{};
            if (lstat((base + name).c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                // The test on the first character also keeps "." and ".." out, without which the
                // recursion would not end. "a.b" is entered, "src" is not.
                if (name[0] != '.' && fnmatch("*.*", name.c_str(), 0) == 0)
                    subDirs.push_back(name);
            } else if (fnmatch(mask.c_str(), name.c_str(), 0) == 0) {
                files_.Add(base + name);
            }
        }
    }
    if (recursive)
        for (const auto& sub : subDirs)
            Find(base + sub, mask, true);
}

namespace zv {

int WriteAllToFd(int fd, const void* data, std::size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        // write may take only part: with 10 bytes left and 4 taken, the next round starts 4 bytes
        // on with size 6.
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno and would repeat forever, so it ends as EIO.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

std::string ReadLocalText(const std::string& fileName, std::size_t limit)
{
    std::string data;
    switch (ReadLocalFile(fileName, limit, data)) {
    case TLocalFileRead::Read:
        return data;
    case TLocalFileRead::TooLarge:
        throw EFOpenError("Die Datei \"" + fileName + "\" ist größer als " + std::to_string(limit) + " Bytes.");
    case TLocalFileRead::NotAFile:
        throw EFOpenError("Die Datei \"" + fileName + "\" ist keine gewöhnliche Datei.");
    // Missing also stands for ENOTDIR, so the message uses ENOENT and not the current errno.
    case TLocalFileRead::Missing:
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(ENOENT));
    case TLocalFileRead::Unreadable:
        break;
    }
    // errno still tells the cause here because ReadLocalFile restores it after closing the
    // descriptor.
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
}

TLocalFileRead ReadLocalFile(const std::string& fileName, std::size_t limit, std::string& data)
{
    data.clear();
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? TLocalFileRead::Missing : TLocalFileRead::Unreadable;
    struct Closer {
        int fd;
        // errno stays what made the read fail.
        ~Closer()
        {
            const int error = errno;
            close(fd);
            errno = error;
        }
    } closer{fd};
    struct stat st{};
    if (fstat(fd, &st) != 0)
        return TLocalFileRead::Unreadable;
    if (!S_ISREG(st.st_mode))
        return TLocalFileRead::NotAFile;
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit)
        return TLocalFileRead::TooLarge;
    // Up to one byte past the limit, so a file that grew since fstat is still caught; memory is
    // taken as the file delivers, not ahead for the whole limit.
    const std::size_t cap = limit + 1;
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buffer[65536];
    // With a limit of 100, cap is 101. A file of 100 bytes ends at the read that returns 0 and
    // passes; one that grew yields byte 101, which stops the loop and makes it TooLarge.
    while (text.size() < cap) {
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, cap - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return TLocalFileRead::Unreadable;
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.size() > limit)
        return TLocalFileRead::TooLarge;
    data = std::move(text);
    return TLocalFileRead::Read;
}

namespace {

// Shared by the whole process without a lock, so it must not be set while another thread is
// renaming.
TSetFileAsideTestHooks setFileAsideHooks;

// Renames without replacing: EEXIST when `to` exists, whether it did before or appeared just now.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (!setFileAsideHooks.withoutRenameNoReplace) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        // Only these errors mean that the flag is not supported. Others, EEXIST among them, are
        // final and go to the caller.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return -1;
    }
    // A file system without RENAME_NOREPLACE: link() never replaces either. It cannot move a
    // directory; that then stays where it is.
    if (link(from.c_str(), to.c_str()) != 0)
        return -1;
    // The file has two names at this point. If the old one cannot be removed, the new one is taken
    // back, and errno keeps the first error.
    if (unlink(from.c_str()) != 0) {
        const int error = errno;
        unlink(to.c_str());
        errno = error;
        return -1;
    }
    return 0;
}

} // namespace

void SetSetFileAsideTestHooks(TSetFileAsideTestHooks hooks)
{
    setFileAsideHooks = std::move(hooks);
}

std::string SetFileAside(const std::string& fileName)
{
    for (int n = 0; n < 100; ++n) {
        const std::string candidate = fileName + ".defekt" + (n == 0 ? std::string() : std::to_string(n));
        // Names already taken are passed over without trying; the rename itself still refuses one
        // that appears after this look.
        struct stat st{};
        // lstat also sees a dangling symbolic link, whose name is just as taken.
        if (lstat(candidate.c_str(), &st) == 0)
            continue;
        // Runs between the look and the rename, so a test can create the candidate here and bring
        // about EEXIST.
        if (setFileAsideHooks.beforeRename)
            setFileAsideHooks.beforeRename(candidate);
        if (RenameNoReplace(fileName, candidate) == 0)
            return candidate;
        // Just a name taken in the meantime is worth the next number; another error returns at
        // once with errno intact.
        if (errno != EEXIST)
            return {};
    }
    // The names may all have been skipped by lstat, which leaves no meaningful errno behind.
    errno = EEXIST;
    return {};
}

void SaveFileAtomically(const std::string& fileName, const std::string& data)
{
    // If Write or Commit throws, the temporary file is removed on the way out and the target stays
    // as it was.
    TAtomicFileWriter writer(fileName);
    writer.Write(data.data(), data.size());
    writer.Commit();
}

void SaveNewFileAtomically(const std::string& fileName, const std::string& data)
{
    TAtomicFileWriter writer(fileName);
    writer.Write(data.data(), data.size());
    writer.CommitWithoutReplacing();
}

void RemoveAtomicSaveLeftovers(const std::string& fileName)
{
    const auto slash = fileName.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
    const std::string prefix = "." + (slash == std::string::npos ? fileName : fileName.substr(slash + 1)) + ".";
    std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.c_str()), closedir);
    if (!handle)
        return;
    // Names are collected first, so the directory does not change while readdir walks it.
    std::vector<std::string> leftovers;
    while (const dirent* entry = readdir(handle.get())) {
        const std::string name = entry->d_name;
        // For "a.txt" the prefix is ".a.txt." with 7 characters, so a leftover has exactly 13.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const bool random = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        struct stat st{};
        if (random && fstatat(dirfd(handle.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            leftovers.push_back(name);
    }
    for (const auto& name : leftovers)
        unlinkat(dirfd(handle.get()), name.c_str(), 0);
}

TAtomicFileWriter::TAtomicFileWriter(const std::string& fileName) : fileName_(fileName)
{
    const auto slash = fileName.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // "/d/a.txt" gives "/d/.a.txt.XXXXXX". Staying in one directory keeps the rename within one
    // file system, and RemoveAtomicSaveLeftovers relies on this pattern.
    tmp_ = dir + "." + base + ".XXXXXX";
    fd_ = mkostemp(tmp_.data(), O_CLOEXEC);
    if (fd_ == -1) {
        // No file was made, so Fail must find no name to remove.
        tmp_.clear();
        Fail("mkstemp", errno);
    }
    // The new file keeps the permissions of the one it replaces; a new one gets the usual 0666 & ~umask.
    struct stat old{};
    // mkostemp creates the file with 0600, so the mode has to be set in either case.
    if (stat(fileName.c_str(), &old) == 0) {
        fchmod(fd_, old.st_mode & 07777);
    } else {
        fchmod(fd_, 0666 & ~CurrentUmask());
    }
}

TAtomicFileWriter::~TAtomicFileWriter()
{
    // After a successful commit both members are already reset and nothing happens here.
    if (fd_ != -1)
        close(fd_);
    if (!tmp_.empty())
        unlink(tmp_.c_str());
}

void TAtomicFileWriter::Fail(const char* what, int error)
{
    // Cleans up itself because a constructor that throws gets no destructor call. Afterwards the
    // writer counts as not open, and further writes or commits raise.
    if (fd_ != -1)
        close(fd_);
    fd_ = -1;
    if (!tmp_.empty())
        unlink(tmp_.c_str());
    tmp_.clear();
    EFCreateError failure("Datei \"" + fileName_ + "\" kann nicht geschrieben werden (" + what + ": " +
                          std::strerror(error) + ")");
    // Set last, since building the message may change errno.
    errno = error;
    throw failure;
}

void TAtomicFileWriter::Write(const char* data, std::size_t size)
{
    if (fd_ == -1)
        throw EFCreateError("Datei \"" + fileName_ + "\" kann nicht geschrieben werden (nicht offen)");
    if (const int error = WriteAllToFd(fd_, data, size))
        Fail("write", error);
}

void TAtomicFileWriter::Commit()
{
    Commit(true);
}

void TAtomicFileWriter::CommitWithoutReplacing()
{
    Commit(false);
}

void TAtomicFileWriter::Commit(bool replace)
{
    if (fd_ == -1)
        throw EFCreateError("Datei \"" + fileName_ + "\" kann nicht geschrieben werden (nicht offen)");
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    if (fsync(fd_) != 0)
        Fail("fsync", errno);
    // Given up before close, so that neither Fail nor the destructor closes a number that another
    // thread may have been given since.
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        Fail("close", errno);
    if ((replace ? rename(tmp_.c_str(), fileName_.c_str()) : RenameNoReplace(tmp_, fileName_)) != 0)
        Fail("rename", errno);
    // The temporary name is gone now; clearing it keeps the destructor from unlinking it.
    tmp_.clear();
    // The rename itself reaches the disk with the directory.
    const auto slash = fileName_.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : fileName_.substr(0, slash + 1);
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Errors from here on are not reported, as the new file is already in place.
    if (dirFd != -1) {
        fsync(dirFd);
        close(dirFd);
    }
}

} // namespace zv
