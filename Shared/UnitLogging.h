// Logging of the faults the program survives. In the main program the global logging switch is
// off and nothing sets it, so every call returns at once and no log file is written.
#pragma once

#include "Shared/StringList.h"
#include "Shared/SysUtils.h"

#include <bitset>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

// Message levels.
constexpr int LogLevelInfo = 0;
constexpr int LogLevelWarning = 1;
constexpr int LogLevelError = 2;

// The pending lines of a log.
class TLogMessageList {
public:
    TStringList& Lines() { return lines_; }

private:
    TStringList lines_;
};

// Log targets, numbered as the bits of a TLogTargets set.
enum TLogTarget : std::uint8_t { ltSysLog = 0, ltFile = 1, ltPendingList = 2 };
using TLogTargets = std::bitset<3>;

// The process's logging configuration. Creating one makes it the process's; destroying it clears
// that reference.
class TLogging {
public:
    // One target 0 to 2; a larger number is a range error.
    TLogging(std::uint8_t mode, const std::string& fileName, int target);
    TLogging(std::uint8_t mode, const std::string& fileName, TLogTargets targets);
    virtual ~TLogging();
    TLogging(const TLogging&) = delete;
    TLogging& operator=(const TLogging&) = delete;

    std::string FileName;  // default: the executable's path with the extension ".log"
    std::uint8_t Mode;     // 0: off
    TLogTargets Targets;
    int MaxSizeKB = 400;
    int KeepSizeKB = 200;

    TLogMessageList& Pending() { return *pending_; }

private:
    std::unique_ptr<TLogMessageList> pending_;
};

// The process's TLogging; the first call creates one switched off (mode 0, default file name,
// target 0).
TLogging& Logging();
// Frees the object `Logging` created, when it exists.
void FreeLogging();

// The queue of log lines that a log writer drains. A queued line is the decimal level followed
// directly by the text. The main program installs none.
class TLoggingThread {
public:
    // Queues one line; never fails the caller.
    void AddMessage(const std::string& text, int level) noexcept;
    // Takes the queued lines out.
    TStringList TakeMessages();

private:
    std::mutex lock_;
    TStringList queued_;
};

void Log(const std::string& text, int level);
// Formats the text first (a format that does not fit its arguments logs the format as it stands).
void LogFmt(const std::string& format, std::initializer_list<FormatArg> args, int level);
// "class: message" or "class: message (context)" at level 2; with replaceLineBreaks every CR LF
// pair of the message becomes one blank.
void LogException(const std::exception& e, const std::string& context, bool replaceLineBreaks = false);

namespace zv {

// The global logging switch; off unless a test or another program switches it on.
void SetLoggingSwitch(bool on);
bool LoggingSwitch();
// The queue `Log` hands lines to; nullptr for none.
void SetLoggingThread(TLoggingThread* thread);

} // namespace zv
