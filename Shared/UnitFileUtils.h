// File helpers: a directory search that collects full path names, and replacing a file as a whole.
#pragma once

#include "Shared/StringList.h"

#include <cstddef>
#include <functional>
#include <string>

// Collects the full names of the files in a directory (and, when asked, its sub-directories).
class TFileFind {
public:
    // Appends Dir + name of every entry of Dir whose name matches the shell pattern Mask: ordinary
    // files, hidden files and symbolic links, no directories, in the order the directory yields
    // them. Files is not cleared first. With Recursive it goes on into every sub-directory whose name
    // holds a dot after its first character (names starting with "." are skipped; symbolic links
    // to directories are not followed). A directory that cannot be read adds nothing.
    void Find(const std::string& dir, const std::string& mask, bool recursive);

    TStringList& Files() { return files_; }

private:
    TStringList files_;
};

namespace zv {

enum class TLocalFileRead { Read, Missing, NotAFile, TooLarge, Unreadable };
// Opens fileName, checks with fstat on the opened handle that it is a regular file of at most `limit`
// bytes, and reads at most limit + 1 bytes into `data`; a file that grew past the limit while it was
// read is TooLarge. Opening does not wait (a FIFO without a writer is NotAFile at once); a symbolic
// link is followed. `data` is empty unless the result is Read.
TLocalFileRead ReadLocalFile(const std::string& fileName, std::size_t limit, std::string& data);

// The whole text of a file the program reads but does not write (the files it ships, files the user
// may edit by hand), read through ReadLocalFile within `limit`. Raises EFOpenError when it is missing,
// unreadable, not a regular file or longer than the limit; nothing beyond the limit is read.
std::string ReadLocalText(const std::string& fileName, std::size_t limit);
// The bound for such a text file: far above any the program ships (times, categories, su front-ends).
inline constexpr std::size_t MaxLocalTextBytes = 4 * 1024 * 1024;

// Renames fileName to the first free name of fileName + ".defekt", ".defekt1" ... ".defekt99", never
// replacing an existing file, not even one that appears in the meantime (renameat2 RENAME_NOREPLACE,
// or link+unlink where the file system lacks it). Returns the new name; an empty string when no free
// name is left or the rename failed (errno tells why), and the file then stays where it is.
std::string SetFileAside(const std::string& fileName);

// For tests only: called with each name SetFileAside is about to rename to, right before it does;
// and whether it acts as on a file system without RENAME_NOREPLACE. Both apply until reset.
struct TSetFileAsideTestHooks {
    std::function<void(const std::string& candidate)> beforeRename;
    bool withoutRenameNoReplace = false;
};
void SetSetFileAsideTestHooks(TSetFileAsideTestHooks hooks);

// Writes all `size` bytes of `data` to `fd`, going on after an interrupted or partial write. Returns 0
// when all is written, else the error number (EIO for a write that wrote nothing).
int WriteAllToFd(int fd, const void* data, std::size_t size);

// Writes `data` to a temporary file in the target's directory and renames it over `fileName`, so a
// crash never leaves half a file. Raises EFCreateError when the file cannot be written.
void SaveFileAtomically(const std::string& fileName, const std::string& data);

// The same, but only where no file is: when one is there at the moment of the rename, the temporary
// file goes, EFCreateError is raised with errno EEXIST, and the file there is left as it is.
void SaveNewFileAtomically(const std::string& fileName, const std::string& data);

// Removes the temporary files that SaveFileAtomically and TAtomicFileWriter leave beside `fileName`
// when the program is killed while saving ("." + name + "." + six characters). Call it where no other
// process may be saving the same file.
void RemoveAtomicSaveLeftovers(const std::string& fileName);

// A file written piece by piece that replaces its target only as a whole: the pieces go to a
// temporary file in the target's directory, Commit puts it on disk and renames it over the target.
// Without Commit (a failure, an exception) the temporary file is removed and the target untouched.
class TAtomicFileWriter {
public:
    // Raises EFCreateError when the temporary file cannot be made.
    explicit TAtomicFileWriter(const std::string& fileName);
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    // Raise EFCreateError on failure, with errno telling why.
    void Write(const char* data, std::size_t size);
    void Commit();
    // Puts the file in place only where none is (errno EEXIST otherwise).
    void CommitWithoutReplacing();

private:
    [[noreturn]] void Fail(const char* what, int error);
    void Commit(bool replace);

    std::string fileName_;
    std::string tmp_;
    int fd_ = -1;
};

} // namespace zv
