// Files of an update reached level by level from a directory we trust (the program directory, the
// user's home directory), never through a symbolic link. The names come from the update server and
// the program directory may be writable by others, while the update program may run as root: a
// directory link planted there must not carry a write, rename, permission change or start of a
// program to another place of the system. Every directory level is opened without following a link
// and the last step works on that open directory, so the check and the use see the same directory.
#pragma once

#include "Shared/Exceptions.h"

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zv::updater {

// A target outside the trusted directories, or reached through a link or a non-directory.
ZV_DECLARE_EXCEPTION(EConfinedPathError, EStreamError);

// An open directory, closed on destruction.
class TDirHandle {
public:
    TDirHandle() = default;
    explicit TDirHandle(int fd) : fd_(fd) {}
    ~TDirHandle();
    TDirHandle(TDirHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TDirHandle& operator=(TDirHandle&& other) noexcept;
    TDirHandle(const TDirHandle&) = delete;
    TDirHandle& operator=(const TDirHandle&) = delete;

    int Fd() const { return fd_; }

    // The trusted directory itself (its own path may hold links: it is where the program was installed).
    static TDirHandle OpenTrusted(const std::string& directory);
    // A second handle on the same directory.
    TDirHandle Dup() const;

private:
    int fd_ = -1;
};

enum class TLeafKind { None, File, Directory, Link, Other };

// One file of the update: the directory that holds it, open, and its name there.
struct TConfinedFile {
    TDirHandle Dir;
    std::string Name;
    std::string Path;  // as given, for the messages

    TLeafKind Kind() const;
    // Raises EConfinedPathError unless the name is a plain file or (when allowed) missing.
    void RequireFile(bool mayBeMissing) const;
};

// An open file, closed on destruction (errors of that close are lost: call Close where they count).
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) : fd_(fd) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Fd() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    // Closes now; false (errno set) when the close reported an error.
    bool Close();

private:
    int fd_ = -1;
};

// ---- operations on the checked handle ----------------------------------------------------------
//
// Every file the update program creates, opens, changes, renames, deletes or starts below a trusted
// directory is reached through these: the directory is an open handle, the last name is looked up
// in it without following a link, and whatever is done to the file is done to the open file.

// Opens the plain file `name` in `dir` without following a link; -1 handle (errno set: ELOOP for a
// link, EINVAL for anything but a plain file) otherwise. `flags` must not create.
TFileHandle OpenFileAt(int dir, const std::string& name, int flags);
// Creates `name` in `dir` as a new file: never an existing name, never through a link.
TFileHandle CreateFileAt(int dir, const std::string& name, mode_t mode);
// Opens the directory `name` in `dir` without following a link (-1 handle otherwise).
TDirHandle OpenDirAt(int dir, const std::string& name);
// `name` in `dir` is (still) the file open as `fd`: the same inode, and not a link.
bool IsSameFile(int dir, const std::string& name, int fd);
// Makes a new directory `prefix` + six random characters in `parent` (mode 0700) and opens it. The
// opened directory is checked to be the one made: ours (the effective user's), 0700, no link.
TDirHandle MakePrivateDir(const TDirHandle& parent, const std::string& prefix, std::string& name);
// A directory we made ourselves: owned by the effective user, mode 0700.
bool IsPrivateDir(const struct stat& st);
// Removes `name` in `dir` and, when it is a directory, everything below it, without following any
// link (a link is removed itself). False when something could not be removed.
bool RemoveTreeAt(int dir, const std::string& name);
// Removes the private directory `name` in `parent` that is open as `dir`: its content through the
// handle, then the name, only while it still names that directory (another process may have moved
// it and put something else there).
bool RemovePrivateDir(const TDirHandle& parent, const std::string& name, const TDirHandle& dir);
// The names in the directory (without "." and "..").
std::vector<std::string> ListDir(int dir);
// Flushes the directory's entries to the disk.
bool SyncDir(int dir);
// Reads the whole open file from its start.
std::string ReadAllFd(int fd, const std::string& shown);
// Replaces `name` in `dir` as a whole: the data goes to a new file "." + name + "." + six
// characters beside it, which is flushed, closed (each checked) and renamed over the name. The new
// file keeps the permission bits of a plain file it replaces. EWriteError / EFCreateError on failure.
void SaveFileAtomicallyAt(const TDirHandle& dir, const std::string& name, const std::string& data,
                          const std::string& shown);
// Flushes the written file to the disk and closes it; EWriteError naming `shown` when either fails,
// so a cut file is never taken for a complete one.
void FinishWrittenFile(TFileHandle& file, const std::string& shown);

// Test seams. The race hook runs between every check of a name and the use of what was checked
// (`step` names the place); a test swaps the name there. The sync and close hooks stand in for
// fsync and close of written files (a file system that fails late). Empty in the program.
using TRaceHook = std::function<void(const std::string& step, int dir, const std::string& name)>;
void SetRaceHook(TRaceHook hook);
void RaceWindow(const char* step, int dir, const std::string& name);
using TFdHook = std::function<int(int fd)>;
void SetSyncHook(TFdHook hook);
void SetCloseHook(TFdHook hook);

// Resolves `relative` ("a/b/name") below the open directory `root`: every directory level must exist
// and be a directory, not a link. `shown` names the target in messages.
TConfinedFile ResolveBelow(const TDirHandle& root, const std::string& relative, const std::string& shown);

// Resolves a full path below the longest of `roots` that holds it. Raises EConfinedPathError when
// none does, when the path holds an empty, "." or ".." step, or a level is missing, a link or no
// directory.
TConfinedFile ResolveConfined(const std::string& fullPath, const std::vector<std::string>& roots);

// Splits "a/b/c" at "/"; raises EConfinedPathError (naming `shown`) for an empty, "." or ".." step.
std::vector<std::string> SplitRelative(const std::string& relative, const std::string& shown);

} // namespace zv::updater
