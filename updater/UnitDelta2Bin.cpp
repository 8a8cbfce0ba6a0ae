/*
 * Rebuilds a target file from a source file and a patch: the patch's commands are decoded in
 * order, each adding either literal bytes from the patch or a range copied from the source. One
 * run opens the files, verifies the source checksum, decodes, then verifies the written target.
 * The steps share the open mappings, the progress counters and a buffer of bytes not yet written,
 * so they depend on the order Execute gives them. Errors leave a step as exceptions, and Execute
 * closes the files before passing them on.
 */
#include "updater/UnitDelta2Bin.h"

#include "Shared/SysUtils.h"
#include "updater/UnitConfinedPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A threshold, not a cap: it is tested after a whole command has been buffered, so a single 5 MiB
// command is held in memory complete before it is written.
constexpr std::size_t kFlushSize = 1 << 20;

std::string Crc(std::uint32_t v)
{
    return std::to_string(v);
}

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Each step moves the earlier bytes up by eight bits, so 01 02 gives 1 * 256 + 2 = 258. With four
// bytes the first ends in the top bits; more than four would push it out of the result.
std::uint32_t Be(const std::uint8_t* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

} // namespace

// ---- TPatchBase ------------------------------------------------------------------------------

void TPatchBase::DoLog(const std::string& message, bool isError)
{
    if (OnLog)
        OnLog(this, message, isError);
}

// ---- TPatch ----------------------------------------------------------------------------------

void TPatch::CheckPatchHeader()
{
    const std::int64_t size = Data ? Data->Size() : 0;
    // Four bytes hold just the two length fields; they must be present before either can be read.
    if (size < 4)
        RaisePatchError<EExceptionPatchNoHeader>("Patchdatei enthält keinen Header.");
    const std::uint8_t* m = Data->Memory();
    HeaderLength = Le16(m);
    FreeLength = Le16(m + 2);
    // The header must hold the free part and both CRCs, and the file must reach past the magic
    // number and the version byte; anything less would make us read outside the file.
    if (static_cast<int>(FreeLength) + 12 > HeaderLength || static_cast<std::int64_t>(HeaderLength) + 5 > size)
        RaisePatchError<EExceptionPatchHeaderCorrupted>("Patchdatei Header defekt.");
    // Located from the end of the header, so the free part and any further bytes before the
    // checksums are skipped. With H = 12 they lie at offsets 4 and 8, the magic number at 12 and
    // the version at 16.
    SourceCRC = Le32(m + HeaderLength - 8);
    TargetCRC = Le32(m + HeaderLength - 4);
    const std::uint8_t* magic = m + HeaderLength;
    if (magic[0] != 0xD1 || magic[1] != 0xFF || magic[2] != 0xD1 || magic[3] != 0xFF)
        RaisePatchError<EExceptionPatchMagicNumber>(FileName + " ist kein gültiger Patch.");
    const std::uint8_t version = m[HeaderLength + 4];
    if (version != 4)
        RaisePatchError<EExceptionPatchUnsupportedVersion>("Version von Patch nicht unterstützt. [Version: $" +
                                                           IntToHex(version, 2) + "]");
}

void TPatch::Open()
{
    if (!FileExists(FileName))
        RaisePatchError<EExceptionPatchFileExists>("Datei nicht gefunden: " + FileName);
    // If the header check throws, the data stays held until Close; within a run, CloseFiles does
    // that.
    Data = std::make_unique<TFileMappingAsByteArray>(FileName);
    CheckPatchHeader();
}

void TPatch::Close()
{
    // Releases the bytes only: the lengths and checksums read from the header keep their values.
    Data.reset();
}

// ---- TPatchFile ------------------------------------------------------------------------------

void TPatchFile::SetProgress(std::int64_t position)
{
    Position = position;
    if (OnProgress)
        OnProgress(this, Maximum, Position);
}

void TPatchFile::LogStart()
{
    DoLog("--------- Starte Patch \"" + Patch->FileName + "\" (Quelldatei: " + SourceFile + " / Zieldatei: " +
              TargetFile + ") ----------",
          false);
}

void TPatchFile::OpenFiles()
{
    DoLog("Öffne betroffene Dateien", false);
    // The patch and the source come before the target because opening the target truncates it: a
    // missing or malformed patch thus leaves an existing target as it was.
    Patch->Open();
    TFileStream source(SourceFile, fmOpenRead);
    struct stat st {};
    // Taken from the open handle, so the mode belongs to the very file that is mapped next,
    // whatever its name refers to later.
    const bool sourceStat = ::fstat(source.Handle(), &st) == 0 && S_ISREG(st.st_mode);
    Source = std::make_unique<TFileMappingAsByteArray>(source, SourceFile);
    pending_.clear();
    // Never written through a link left at the target's name.
    const int fd = ::open(TargetFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EFCreateError("Cannot create file \"" + TargetFile + "\". " + std::strerror(errno));
    Target = std::make_unique<TFileStream>(fd, TargetFile);
    // The new version keeps the permission bits of the old one: a patched program stays executable.
    if (sourceStat)
        ::fchmod(fd, st.st_mode & 07777);
}

void TPatchFile::CheckSourceCRC()
{
    DoLog("Überprüfe CRC der Quelldatei (" + std::to_string(Patch->SourceCRC) + ")", false);
    // Copy commands address the source by offset, so a different source would yield wrong bytes.
    // The target has already been created at this point; a mismatch leaves it empty.
    const std::uint32_t found = Source->GetCRC32();
    if (found != Patch->SourceCRC)
        RaisePatchError<EExceptionPatchInvalidCRC>("Quelldatei Checksum falsch. [gefunden: " + Crc(found) +
                                                   " / erwartet: " + Crc(Patch->SourceCRC) + "]");
    SetProgress(Position + 1);
}

void TPatchFile::FlushTarget()
{
    if (!pending_.empty()) {
        Target->WriteString(pending_);
        pending_.clear();
    }
}

void TPatchFile::ApplyPatchData()
{
    DoLog("Starte Einspielen der Patchdaten", false);
    const std::uint8_t* d = Patch->Data->Memory();
    const std::int64_t size = Patch->Data->Size();
    const std::uint8_t* src = Source->Memory();
    const std::int64_t sourceSize = Source->Size();
    std::int64_t pos = static_cast<std::int64_t>(Patch->HeaderLength) + 5;

    const auto where = [&](int op, std::int64_t at) {
        return " [Instruction = " + std::to_string(op) + " / Offset = " + std::to_string(at) + "]";
    };
    // The command's bytes up to `end` (exclusive) must leave at least the final end byte behind.
    const auto need = [&](int op, std::int64_t end) {
        // The last byte, at size - 1, is reserved for the end command. In a file of 100 bytes a
        // command may use bytes up to 98, so its exclusive end is at most 99.
        if (end > size - 1)
            RaisePatchError<EExceptionPatchUnexpectedEnd>("Unerwartetes Ende der Patchdatei." + where(op, pos));
    };
    const auto count32 = [&](int op, std::uint32_t raw) -> std::int64_t {
        const auto v = static_cast<std::int32_t>(raw);
        if (v < 0)
            RaisePatchError<ERangeError>("Negative Anzahl in Patchdatei." + where(op, pos));
        return v;
    };

    // `pos` stays on the command's first byte until all its checks have passed, which is why error
    // messages can report it as the offset. Each accepted command moves it forward, even one with
    // a count of zero.
    while (pos < size - 1) {
        const int op = d[pos];
        if (op == 0)
            RaisePatchError<EExceptionPatchUnexpectedStop>("Unerwarteter \"Stop\" -Befehl vor Ende der Patchdatei.");
        if (op <= 248) {
            std::int64_t n = 0;
            std::int64_t start = 0;
            if (op <= 246) {
                n = op;
                start = pos + 1;
            } else if (op == 247) {
                need(op, pos + 3);
                n = Be(d + pos + 1, 2);
                start = pos + 3;
            } else {
                need(op, pos + 5);
                n = count32(op, Be(d + pos + 1, 4));
                start = pos + 5;
            }
            need(op, start + n);
            pending_.append(reinterpret_cast<const char*>(d + start), static_cast<std::size_t>(n));
            pos = start + n;
        } else if (op <= 254) {
            // The six copy commands pair two position widths with three count widths: 249 to 251
            // use two position bytes, 252 to 254 four, each with a count of one, two or four
            // bytes. For example 250, 01 00, 00 10 copies 16 bytes from position 256 and takes
            // five bytes of the patch.
            const int posBytes = op <= 251 ? 2 : 4;
            const int countBytes = (op == 249 || op == 252) ? 1 : (op == 250 || op == 253) ? 2 : 4;
            need(op, pos + 1 + posBytes + countBytes);
            const std::uint32_t rawPos = Be(d + pos + 1, posBytes);
            const std::uint32_t rawCount = Be(d + pos + 1 + posBytes, countBytes);
            const std::int64_t p = posBytes == 2 ? rawPos : static_cast<std::int32_t>(rawPos);
            const std::int64_t n = countBytes == 4 ? count32(op, rawCount) : rawCount;
            // Computed in 64 bits: a negative position or a sum past 2 GiB must not reach outside the source.
            if (p < 0 || p + n > sourceSize)
                RaisePatchError<EExceptionPatchBeyondSourceEnd>("Position überschreitet die Länge der Quelldatei." +
                                                                where(op, pos));
            pending_.append(reinterpret_cast<const char*>(src + p), static_cast<std::size_t>(n));
            pos += 1 + posBytes + countBytes;
        } else {
            RaisePatchError<EExceptionPatch64BitNotSupported>(
                "64-bit Dateigröße in dieser Version nicht unterstützt. [Instruction = " + std::to_string(op) + "]");
        }
        if (pending_.size() >= kFlushSize)
            FlushTarget();
        SetProgress(pos);
    }
    // The remainder must be in the file before CheckTargetCRC reads it back.
    FlushTarget();
    DoLog("Einspielen der Patchdaten abgeschlossen", false);
    // Commands cannot run past the end byte, so this happens only when H + 5 equals the file size
    // and no byte is left for the end command, as in a 17-byte file with H = 12.
    if (pos != size - 1)
        RaisePatchError<EExceptionPatchStopCheckFailed>("Fehler beim Überprüfen des \"Stop\" -Befehls.");
    if (d[pos] != 0)
        RaisePatchError<EExceptionPatchUnexpectedEnd>("Unerwartetes Ende der Patchdatei. [Instruction = -1 / Offset = " +
                                                      std::to_string(pos) + "]");
}

void TPatchFile::CheckTargetCRC()
{
    // What reached the file, read back through the handle it was written by; the file counts only
    // once it is on the disk and closed without an error (a late write error of the file system
    // shows only there, and leaves a cut file behind).
    const std::string written = zv::updater::ReadAllFd(Target->Handle(), TargetFile);
    // Must precede the release of the handle, and describes the file written rather than whatever
    // the path names later. A failure leaves the fields zeroed.
    if (::fstat(Target->Handle(), &TargetStat) != 0)
        TargetStat = {};
    // The descriptor passes from the stream to `file`, so dropping the stream does not close it
    // and FinishWrittenFile can still work on it.
    zv::updater::TFileHandle file(Target->Release());
    Target.reset();
    zv::updater::FinishWrittenFile(file, TargetFile);
    DoLog("Überprüfe CRC der Zieldatei (" + std::to_string(Patch->TargetCRC) + ")", false);
    const std::uint32_t found = zv::Crc32(written.data(), written.size());
    if (found != Patch->TargetCRC)
        RaisePatchError<EExceptionPatchInvalidCRC>("Zieldatei Checksum falsch. [gefunden: " + Crc(found) +
                                                   " / erwartet: " + Crc(Patch->TargetCRC) + "]");
    // For a patch of 100 bytes Maximum is 101: the source check reports 1, the commands advance to
    // 99, and only a verified target reaches 101.
    SetProgress(Maximum);
}

void TPatchFile::CloseFiles()
{
    DoLog("Schliesse betroffene Dateien", false);
    if (Patch)
        Patch->Close();
    Source.reset();
    // After a failure, bytes still buffered are discarded here, not written.
    pending_.clear();
    Target.reset();
}

void TPatchFile::LogSuccess()
{
    DoLog("--------- Patch erfolgreich eingespielt ----------", false);
}

void TPatchFile::LogFailure()
{
    DoLog("--------- Patch mit Fehler abgebrochen -----------", true);
}

void TPatchFile::Execute(const std::string& source, const std::string& target, TPatch& patch)
{
    SourceFile = source;
    TargetFile = target;
    Patch = &patch;
    Position = 0;
    Maximum = 0;
    try {
        LogStart();
        OpenFiles();
        // Needs the mapped patch, so it can only be set after OpenFiles.
        Maximum = Patch->Data->Size() + 1;
        SetProgress(0);
        CheckSourceCRC();
        ApplyPatchData();
        CheckTargetCRC();
    } catch (...) {
        // An error while closing is swallowed so that the one that stopped the run reaches the
        // caller.
        try {
            CloseFiles();
        } catch (...) {
        }
        LogFailure();
        throw;
    }
    CloseFiles();
    LogSuccess();
}
