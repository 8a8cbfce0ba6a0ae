// Downloads of update files: streamed straight into their file (never held in memory whole),
// limited in size, given up when the server sends nothing for a while, and ended within a tenth
// of a second once the progress listener says the user cancelled. Runs in whatever thread calls
// it; the listener's Continue() must be callable from there.
#pragma once

#include "Shared/UnitInternet.h"

#include <cstdint>
#include <string>

class TProgressHandlerBase;
class TProxySettings;

namespace zv {

struct TUpdateDownloadLimits {
    std::int64_t MaxBytes = 0;      // the body may not exceed this; 0: no limit
    long ReadTimeoutMs = 20000;     // nothing arrived for this long: given up
};

// GET of `url` into `fileName` (created or truncated; left behind whatever happens, the caller
// deletes it on failure). Success codes as for the other downloads; a cancel, a transport failure
// or a time-out give iyUnknown, a body over the limit iyRequestEntityToLong, a failed write
// iyFailedTargetFileWrite. `cancelled` tells a cancel apart.
TInternetResult DownloadUpdateFile(const TProxySettings* proxy, const std::string& url, const std::string& fileName,
                                   const TUpdateDownloadLimits& limits, TProgressHandlerBase* listener,
                                   bool& cancelled);

// The size limit of a file the update information announces with `sizeInKB` (0: not announced):
// the announced size with a margin, so a slightly larger file still arrives but a server cannot
// fill the disk.
std::int64_t UpdateDownloadLimit(std::int64_t sizeInKB);

} // namespace zv
