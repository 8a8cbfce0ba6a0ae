// Where the files of an update description and of a task list live on disk, and version comparison.
// The main program's update check and the update program follow the same rules.
#pragma once

#include <string>

namespace zv {

// The full path of a file: the program directory in front unless the path starts with "/", then the
// path with a trailing "/", then the name (path and name trimmed); "$(USERDIR)" becomes the home
// directory with a trailing "/", "$(APPDIR)" the program directory, and "//" is made "/".
std::string ExpandUpdatePath(const std::string& appDir, const std::string& homeDir, const std::string& name,
                             const std::string& path);

// True when an expanded update target may be written: it names a file (not a directory), holds no
// "." or ".." step, and lies inside the program directory or the home directory. The update
// description comes from the network, and its names must not reach other places of the system.
bool IsSafeUpdateTarget(const std::string& fullPath, const std::string& appDir, const std::string& homeDir);

// True when a name that is placed into the program directory as it stands (a pack or patch package)
// is a plain file name.
bool IsPlainFileName(const std::string& name);

} // namespace zv

// Versions are four integer parts separated by "."; empty, missing or non-numeric parts count 0,
// further parts are ignored. The result is the difference of the first unequal part (<0, 0, >0).
int CompareVersions(const std::string& a, const std::string& b);
