// Files of an update reached level by level from a directory we trust (the program directory, the
// user's home directory), never through a symbolic link. The names come from the update server and
// the program directory may be writable by others, while the update program may run as root: a
// directory link planted there must not carry a write, rename, permission change or start of a
// program to another place of the system. Every directory level is opened without following a link
// and the last step works on that open directory, so the check and the use see the same directory.
#pragma once

#include "Shared/Exceptions.h"

#include <string>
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
