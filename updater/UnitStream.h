// Update packages: a signed 32-bit little-endian entry count, then per entry the name length, the
// name (8-bit characters, used as a file name below the target directory), the data length and the
// data as one zlib stream. The update program only reads them.
#pragma once

#include "Shared/Exceptions.h"

#include <cstdint>
#include <functional>
#include <string>

class TStream;
class TStringList;
namespace zv::updater {
class TDirHandle;
}

// Entry data that is not one complete zlib stream.
ZV_DECLARE_EXCEPTION(EZDecompressionError, EStreamError);
// An entry whose name would place it outside the target directory (absolute, "..", empty).
ZV_DECLARE_EXCEPTION(EPackageEntryNameError, EStreamError);
// An entry that inflates to more than its bound.
ZV_DECLARE_EXCEPTION(EPackageEntryTooLarge, EStreamError);

class TFileCompression {
public:
    // Unpacks every entry into `targetDirectory`; `names` receives the full path of each written
    // file in package order (cleared first). All or nothing: the package is read and every entry
    // name and target is checked, then every entry is inflated into a private directory inside
    // `targetDirectory`, and only when all of them are complete are they renamed into place. A
    // missing sub-directory, a directory level or target that is a symbolic link, a corrupt or
    // truncated package or an entry past its bound raises before anything in `targetDirectory` has
    // changed. An existing file keeps its permission bits.
    static void ExtractPackage(const std::string& packageName, const std::string& targetDirectory, TStringList& names);
    // The same from an open package into the open directory `target` (named `targetDirectory` in
    // `names` and messages): every step is taken relative to that handle.
    static void ExtractPackage(TStream& package, const std::string& packageName, const zv::updater::TDirHandle& target,
                               const std::string& targetDirectory, TStringList& names);

    // Appends the decompressed content of every entry named `entryName` (compared ignoring ASCII
    // case) to `target`, piece by piece; true when at least one matched. Raises EPackageEntryTooLarge
    // when the matches together inflate past MaxEntrySize, and ERangeError for a package of more
    // than MaxEntries entries (before anything is written).
    static bool ExtractPackageEntry(const std::string& packageName, const std::string& entryName, TStream& target);
    static bool ExtractPackageEntry(TStream& package, const std::string& packageName, const std::string& entryName,
                                    TStream& target);

    // Finishes what a run that was cut off left in `directory`: a private directory of ours (our
    // user's, mode 0700, reached without a link, nothing but our own directories and files inside)
    // whose entries were all complete is moved into place. Every such directory is then removed
    // without following a link; one that is not ours is only removed, and said through `log`.
    static void CompleteInterruptedUnpacks(const std::string& directory,
                                           const std::function<void(const std::string&)>& log = {});

    // Bounds of a package: its number of entries, the inflated data of one entry and of all entries
    // together. The format announces no sizes, so ExtractPackage inflates every entry once without
    // writing it to learn them: a package past a bound fails before anything is written, and the
    // work one package can cause stays bounded (a package of many tiny entries costs a file each).
    // What we ship is a small fraction of each.
    static inline std::int32_t MaxEntries = 1000;
    static inline std::int64_t MaxEntrySize = std::int64_t{256} << 20;
    static inline std::int64_t MaxPackageSize = std::int64_t{1} << 30;

    // Told after each entry of ExtractPackage is on the disk and after each is in place: the step
    // (1 staged, 2 in place), the entries done in it and their number.
    static inline std::function<void(int step, int done, int total)> OnProgress;

    // The name prefix of the private directories, inside the target directory.
    static constexpr const char* StagingPrefix = ".zvunpack-";
};
