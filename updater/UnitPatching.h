// Deleting and renaming files with retries (a file another process still holds open for a moment,
// the main program just ending, often goes away a little later), and applying patch packages.
#pragma once

#include <string>

class TFileHelper {
public:
    // Up to `attempts` attempts (at least one), pausing RetryPauseMs before every attempt but the
    // first; `retries` counts those pauses. True when the file was deleted. After a failure errno
    // holds the error of the last attempt.
    static bool DeleteFileRetry(const std::string& name, int attempts, int& retries);
    static bool DeleteFileRetry(const std::string& name, int attempts);
    // The same for a rename; the new name is replaced when it exists (one atomic step).
    static bool RenameFileRetry(const std::string& oldName, const std::string& newName, int& retries, int attempts);
    static bool RenameFileRetry(const std::string& oldName, const std::string& newName, int attempts);

    // Milliseconds between attempts.
    static inline int RetryPauseMs = 100;
};
