// Update packages: a signed 32-bit little-endian entry count, then per entry the name length, the
// name (8-bit characters, used as a file name below the target directory), the data length and the
// data as one zlib stream. The update program only reads them.
#pragma once

#include "Shared/Exceptions.h"

#include <string>

class TStream;
class TStringList;

// Entry data that is not one complete zlib stream.
ZV_DECLARE_EXCEPTION(EZDecompressionError, EStreamError);
// An entry whose name would place it outside the target directory (absolute, "..", empty).
ZV_DECLARE_EXCEPTION(EPackageEntryNameError, EStreamError);

class TFileCompression {
public:
    // Unpacks every entry into `targetDirectory`; `names` receives the full path of each written
    // file in package order (cleared first). The whole package structure and every entry name is
    // checked before anything is written; each file is written beside its final name and renamed
    // into place once complete, so a corrupt entry never leaves half a file. An existing file keeps
    // its permission bits. A missing, truncated or corrupt package raises (stream or zlib error);
    // files written before the failing entry stay.
    static void ExtractPackage(const std::string& packageName, const std::string& targetDirectory, TStringList& names);

    // Appends the decompressed content of every entry named `entryName` (compared ignoring ASCII
    // case) to `target`; true when at least one matched.
    static bool ExtractPackageEntry(const std::string& packageName, const std::string& entryName, TStream& target);
};
