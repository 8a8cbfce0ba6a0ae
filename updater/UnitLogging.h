// The update program's log: timestamped lines appended to a text file whose older part is cut
// off when it grows, optionally the system log, and a list of lines that wait while the file
// cannot be written. Logging never raises to its caller.
//
// The main program has a logging configuration of its own; this one lives in its own namespace
// so both can be linked into one test program.
#pragma once

#include "Patch/UnitElevatedStart.h"
#include "Shared/SysUtils.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv::updater {

using zv::TInvokingUser;

// Lines not yet written, each with its level.
class TLogMessageList {
public:
    void Add(std::string line, int level) { items_.emplace_back(std::move(line), level); }
    int Count() const { return static_cast<int>(items_.size()); }
    const std::pair<std::string, int>& Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::pair<std::string, int>> items_;
};

enum TLogTarget : std::uint8_t { ltSyslog = 0, ltFile = 1, ltPending = 2 };
using TLogTargets = std::uint8_t;  // bit set of TLogTarget

constexpr TLogTargets LogTargetSet(TLogTarget t) { return static_cast<TLogTargets>(1u << t); }

class TFileHandle;

class TLogging {
public:
    // Mode: 0 off, 1 every level, 2 only levels 1 to 3. An empty file name means the program's own
    // path with the extension ".log".
    TLogging(std::uint8_t mode, const std::string& fileName, TLogTargets targets);
    // One target 0, 1 or 2; a larger number raises ERangeError.
    static TLogging WithTarget(std::uint8_t mode, const std::string& fileName, int target);

    virtual ~TLogging() = default;

    // Levels: 0 information, 1 warning, 2 error, 3 assertion; other levels are not logged.
    void Log(const std::string& message, int level);

    int Failures = 0;
    std::string FileName;
    std::uint8_t Mode = 0;
    TLogTargets Targets = 0;
    TLogMessageList Pending;
    int MaxKB = 400;
    int KeepKB = 200;
    // The clock of the time stamps; the local wall clock unless a test pins it.
    std::function<TDateTime()> Clock = [] { return Now(); };
    // Told once, with the reason in German, when the log file cannot be opened safely: it is a
    // symbolic link, a directory or no plain file of its own (a second name, a device), or it cannot
    // be opened at all. Its lines then wait in Pending; nothing is written through such a name.
    std::function<void(const std::string& reason)> OnFileUnusable;

    // The seven-character name of a level ("Info   ", "Warnung", "Fehler ", "Assert ").
    static const std::string& LevelName(int level);

private:
    void WriteToFile(const std::string& line, int level);
    // Opens the log file for appending, or reports why it cannot be used and raises.
    int OpenFile();
    bool unusableReported_ = false;
    void CutFile(TFileHandle& file);
};

// Appends `message` as an error line to the update log of the main program, update.log in the data
// directory of `homeDir` (with a trailing "/"), in that log's own form. Reached level by level below
// the home without following a link; a file made there belongs to `user` when this process runs as
// root. False when it could not be written.
bool AppendToUpdateLog(const std::string& homeDir, const std::optional<TInvokingUser>& user, const std::string& message);

} // namespace zv::updater
