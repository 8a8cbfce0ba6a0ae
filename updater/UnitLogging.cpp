/*
 * Appends time-stamped lines to a log file, holds them in memory while that fails, and shortens
 * the file once it grows too large. Log filters by mode and level; WriteToFile then opens the file
 * anew for each line, writes the waiting lines first and hands the same open file to CutFile. A
 * failed open or write reaches Log as an exception and leaves the line waiting. The waiting list,
 * failure count and mode change without a lock, so threads sharing one logger must take turns.
 */
#include "updater/UnitLogging.h"

#include "Shared/UnitFileUtils.h"
#include "Shared/UnitUtils.h"
#include "updater/UnitConfinedPath.h"
#include "updater/UnitFileUtils.h"

#include "Shared/Streams.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace zv::updater {

namespace {

// Indexed by level and padded to seven characters, so the messages line up.
const std::array<std::string, 4> kLevelNames = {"Info   ", "Warnung", "Fehler ", "Assert "};

// The stamp reads the same whatever the user's locale says about separators.
const TFormatSettings& StampSettings()
{
    static const TFormatSettings fs = [] {
        TFormatSettings s;
        s.DateSeparator = '.';
        s.TimeSeparator = ':';
        return s;
    }();
    return fs;
}

std::string DefaultLogName()
{
    // readlink adds no terminating zero, so the string is built from the returned length. If the
    // link cannot be read, the log goes to the working directory.
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "updater.log";
    return ChangeFileExt(std::string(buf, static_cast<std::size_t>(n)), ".log");
}

void WriteAll(int fd, const std::string& text)
{
    if (zv::WriteAllToFd(fd, text.data(), text.size()) != 0)
        throw EWriteError("Logdatei kann nicht geschrieben werden");
}

} // namespace

TLogging::TLogging(std::uint8_t mode, const std::string& fileName, TLogTargets targets)
    : FileName(fileName.empty() ? DefaultLogName() : fileName), Mode(mode), Targets(targets)
{
}

TLogging TLogging::WithTarget(std::uint8_t mode, const std::string& fileName, int target)
{
    // Checked before the cast, because the number becomes a shift count. Target 1 gives the set 2
    // (ltFile), whereas 1 passed straight to the constructor would mean ltSyslog.
    if (target < 0 || target > 2)
        throw ERangeError("Range check error");
    return TLogging(mode, fileName, LogTargetSet(static_cast<TLogTarget>(target)));
}

const std::string& TLogging::LevelName(int level)
{
    return kLevelNames.at(static_cast<std::size_t>(level));
}

void TLogging::Log(const std::string& message, int level)
{
    if (Mode == 0 || level < 0 || level > 3)
        return;
    if (Mode == 2 && level == 0)
        return;
    // A mode above 2 logs nothing, just like 0.
    if (Mode != 1 && Mode != 2)
        return;
    std::string line;
    try {
        line = FormatDateTime("dd.mm.yyyy hh:nn:ss:zzz", Clock(), StampSettings()) + " - " + message;
    } catch (...) {
        line = message;
    }
    try {
        bool taken = false;
        if (Targets & LogTargetSet(ltFile)) {
            WriteToFile(line, level);
            taken = true;
        }
        if (Targets & LogTargetSet(ltSyslog)) {
            // The system log gets the message without the stamp. It is passed as an argument to
            // "%s", so a percent sign in it is not read as a format.
            const std::string text = LevelName(level) + ": " + message;
            ::syslog(LOG_USER | LOG_INFO, "%s", text.c_str());
            taken = true;
        }
        if ((Targets & LogTargetSet(ltPending)) || !taken)
            Pending.Add(line, level);
    } catch (...) {
        Pending.Add(line, level);
    }
}

void TLogging::WriteToFile(const std::string& line, int level)
{
    // Waiting lines go first to keep the order: if A and B failed earlier and C now succeeds, the
    // file receives A, B, C. If the write raises, the list is still intact and Log adds C to it.
    std::string text;
    for (int i = 0; i < Pending.Count(); ++i)
        text += LevelName(Pending.Item(i).second) + ": " + Pending.Item(i).first + "\r\n";
    text += LevelName(level) + ": " + line + "\r\n";
    // The log lies where others may create names (and the update program may run as root): the cut
    // works on the file that was written to.
    TFileHandle file(OpenFile());
    WriteAll(file.Fd(), text);
    // Only lines that reached the file leave the waiting list.
    Pending.Clear();
    CutFile(file);
}

int TLogging::OpenFile()
{
    // The program directory may be writable by others while the update program runs as root: a link
    // or a second name planted there must not carry the log lines into another file.
    const int fd = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    // Saved at once, since later calls may overwrite errno before the reason is chosen.
    const int err = errno;
    std::string reason;
    struct stat st {};
    if (fd < 0)
        reason = err == ELOOP ? "ist ein symbolischer Link"
                 : err == EISDIR ? "ist ein Verzeichnis"
                                 : std::string(std::strerror(err));
    else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        reason = "ist keine gewöhnliche Datei";
    else if (st.st_nlink != 1)
        reason = "hat einen weiteren Namen (harter Link)";
    else if (!zv::GiveToOwner(fd, zv::OwnerForNewFile(-1, ExtractFileDir(FileName), std::nullopt)))
        reason = "Besitzer kann nicht gesetzt werden";
    if (reason.empty())
        return fd;
    if (fd >= 0)
        ::close(fd);
    if (!unusableReported_ && OnFileUnusable) {
        // Set before the call, so a handler that logs through this same object is not called again
        // from within itself.
        unusableReported_ = true;
        try {
            OnFileUnusable(reason);
        } catch (...) {
        }
    }
    throw EFOpenError("Logdatei " + FileName + " kann nicht geöffnet werden: " + reason);
}

void TLogging::CutFile(TFileHandle& file)
{
    struct stat st {};
    const std::int64_t size = ::fstat(file.Fd(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    // Widened before multiplying so a large MaxKB cannot overflow. With the defaults, 409600 bytes
    // are left alone, while 409601 are cut to the last 204800, possibly starting in the middle of
    // a line.
    const std::int64_t maxBytes = static_cast<std::int64_t>(MaxKB) * 1024;
    if (size <= maxBytes)
        return;
    try {
        const std::string all = ReadAllFd(file.Fd(), FileName);
        const std::int64_t keep =
            std::min<std::int64_t>(static_cast<std::int64_t>(KeepKB) * 1024, static_cast<std::int64_t>(all.size()));
        const std::string dir = ExtractFilePath(FileName);
        const std::string name = ExtractFileName(FileName);
        // Written beside the log and renamed over it, so a failed cut never loses the whole log.
        SaveFileAtomicallyAt(TDirHandle::OpenTrusted(dir.empty() ? "." : dir), name,
                             all.substr(all.size() - static_cast<std::size_t>(keep)), FileName);
    } catch (...) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The line is already in the file, so a failed cut loses nothing. Failures are counted
        // over the logger's whole life, and the sixth turns logging off.
        ++Failures;
        if (Failures > 5)
            Mode = 0;
    }
}

bool AppendToUpdateLog(const std::string& homeDir, const std::optional<TInvokingUser>& user, const std::string& message)
{
    if (homeDir.empty())
        return false;
    const std::string home = IncludeTrailingPathDelimiter(homeDir);
    const std::string line =
        FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()) + " " + TLogging::LevelName(2) + " " + message + "\n";
    try {
        const TConfinedFile file = ResolveConfined(home + ".zandrovik/update.log", {home});
        file.RequireFile(true);
        const int fd =
            ::openat(file.Dir.Fd(), file.Name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     0644);
        if (fd < 0)
            return false;
        struct stat st {};
        // The order matters: the owner is changed only after the file has proved to be a regular
        // one with a single name.
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                  zv::GiveToOwner(fd, zv::OwnerForNewFile(file.Dir.Fd(), home + ".zandrovik", user));
        if (ok) {
            try {
                WriteAll(fd, line);
            } catch (...) {
                // Caught here so that the descriptor is still closed below.
                ok = false;
            }
        }
        ::close(fd);
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace zv::updater
