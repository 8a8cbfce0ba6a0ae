/*
 * Passes a log line through three gates: the global switch, the mode of the process's TLogging,
 * and the installed queue. LogFmt and LogException build their text and end in Log, and a writer
 * drains the queue with TakeMessages. The switch and the queue pointer are atomics read without a
 * lock, while `loggingMutex` guards which TLogging is current. The queue is not owned here, so it
 * must outlive its installation and any Log call still using it.
 */
#include "Shared/UnitLogging.h"

#include "Shared/Exceptions.h"
#include "Shared/UnitUtils.h"

#include <atomic>

namespace {

std::atomic<bool> loggingSwitch{false};
std::atomic<TLoggingThread*> loggingThread{nullptr};

std::recursive_mutex loggingMutex;
// Not owned: it may point to an object a caller made, or to the one in `created`.
TLogging* current = nullptr;
std::unique_ptr<TLogging> created;

std::string DefaultLogFileName()
{
    return ChangeFileExt(zv::GetExeName(), ".log");
}

} // namespace

TLogging::TLogging(std::uint8_t mode, const std::string& fileName, int target)
    : TLogging(mode, fileName,
               [target] {
                   // Checked before the other constructor runs, so a bad number never registers an
                   // object. Target 1 becomes the set with only bit 1.
                   if (target < 0 || target > 2)
                       throw ERangeError("TLogging.Create: Ziel " + std::to_string(target) + " ausserhalb 0..2");
                   return TLogTargets().set(static_cast<std::size_t>(target));
               }())
{
}

TLogging::TLogging(std::uint8_t mode, const std::string& fileName, TLogTargets targets)
    : FileName(fileName.empty() ? DefaultLogFileName() : fileName), Mode(mode), Targets(targets),
      pending_(std::make_unique<TLogMessageList>())
{
    std::lock_guard lock(loggingMutex);
    current = this;
}

TLogging::~TLogging()
{
    std::lock_guard lock(loggingMutex);
    // Destroying an older object leaves a newer one registered. An older one is not restored when
    // the newer one goes.
    if (current == this)
        current = nullptr;
}

TLogging& Logging()
{
    // An object made here earlier but no longer the process's (another one was created after it and
    // destroyed again) is replaced. Its destructor takes the lock, so it is destroyed only after the
    // lock is released.
    std::unique_ptr<TLogging> replaced;
    std::lock_guard lock(loggingMutex);
    if (current)
        return *current;
    // The constructor makes the new object the process's under the same (recursive) lock, so two
    // threads never both create one.
    replaced = std::move(created);
    created = std::make_unique<TLogging>(0, std::string(), 0);
    return *created;
}

void FreeLogging()
{
    std::unique_ptr<TLogging> old;
    {
        std::lock_guard lock(loggingMutex);
        // Moved out under the lock and destroyed after it is released. The next Logging call then
        // creates a new object if none is current.
        old = std::move(created);
    }
}

void TLoggingThread::AddMessage(const std::string& text, int level) noexcept
{
    try {
        std::lock_guard lock(lock_);
        // Level 2 with the text "disk full" is queued as "2disk full".
        queued_.Add(std::to_string(level) + text);
    } catch (...) {
        // Logging never fails the caller.
    }
}

TStringList TLoggingThread::TakeMessages()
{
    std::lock_guard lock(lock_);
    // Copy and clear happen under one lock, so no line added in between is lost or handed out
    // twice.
    TStringList taken = queued_;
    queued_.Clear();
    return taken;
}

void Log(const std::string& text, int level)
{
    // Tested first, so that with the switch off no TLogging is created.
    if (!loggingSwitch.load())
        return;
    if (Logging().Mode == 0)
        return;
    // Loaded once, so the pointer tested is the pointer used even if another thread changes it
    // meanwhile.
    if (TLoggingThread* thread = loggingThread.load())
        thread->AddMessage(text, level);
}

void LogFmt(const std::string& format, std::initializer_list<FormatArg> args, int level)
{
    // Log tests this too; testing here spares the formatting.
    if (!loggingSwitch.load())
        return;
    std::string text;
    try {
        text = Format(format, args);
    } catch (const std::exception&) {
        text = format;
    }
    Log(text, level);
}

void LogException(const std::exception& e, const std::string& context, bool replaceLineBreaks)
{
    if (!loggingSwitch.load())
        return;
    std::string message = e.what();
    if (replaceLineBreaks) {
        std::string::size_type pos = 0;
        while ((pos = message.find("\r\n", pos)) != std::string::npos) {
            message.replace(pos, 2, " ");
            // Steps over the blank just inserted. Only CR LF pairs are replaced; a lone LF stays.
            pos += 1;
        }
    }
    const std::string className = ExceptionClassName(e);
    Log(context.empty() ? className + ": " + message : className + ": " + message + " (" + context + ")",
        LogLevelError);
}

namespace zv {

void SetLoggingSwitch(bool on)
{
    loggingSwitch.store(on);
}

bool LoggingSwitch()
{
    return loggingSwitch.load();
}

void SetLoggingThread(TLoggingThread* thread)
{
    loggingThread.store(thread);
}

} // namespace zv
