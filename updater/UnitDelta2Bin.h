// Binary patches. A patch file is a small header of our own, carrying the CRC-32 of the file before
// and after, followed by a difference in GDIFF version 4:
//
//   0      2  H, header length (unsigned 16-bit LE); the GDIFF data starts at H
//   2      2  L, length of a free part (unsigned 16-bit LE), H >= L + 12
//   4      L  free part, then further bytes up to H - 8; neither is interpreted
//   H - 8  4  CRC-32 of the source file (LE)
//   H - 4  4  CRC-32 of the target file (LE)
//   H      4  D1 FF D1 FF
//   H + 4  1  4 (the GDIFF version)
//   H + 5  ...commands, the last byte of the file being the end command 0
//
// Commands (operands big-endian): 1..246 data of that many bytes; 247 data, u16 count; 248 data,
// s32 count; 249..254 copy from the source (u16 or s32 position, u8/u16/s32 count); 255 (64-bit
// position) is refused. Every error is an exception of its own class, logged before it is raised.
#pragma once

#include "Patch/FileMapping.h"
#include "Shared/Exceptions.h"
#include "Shared/Streams.h"
#include "Shared/UnitBaseClasses.h"

#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <memory>
#include <string>

ZV_DECLARE_EXCEPTION(EExceptionPatchBase, Exception);
ZV_DECLARE_EXCEPTION(EExceptionPatchNoHeader, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchHeaderCorrupted, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchInvalidCRC, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchMagicNumber, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchUnsupportedVersion, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchFileExists, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchUnexpectedStop, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchUnexpectedEnd, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchBeyondSourceEnd, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatch64BitNotSupported, EExceptionPatchBase);
ZV_DECLARE_EXCEPTION(EExceptionPatchStopCheckFailed, EExceptionPatchBase);

class TPatchBase {
public:
    virtual ~TPatchBase() = default;

    // Receives every log line; `isError` marks failures.
    std::function<void(TPatchBase* sender, const std::string& message, bool isError)> OnLog;

    virtual void DoLog(const std::string& message, bool isError);
    virtual const char* ClassName() const { return "TPatchBase"; }

protected:
    // Logs the message as an error, then raises E. The log and the update window are read by
    // users: they get the German text, not the names of our classes.
    template <class E>
    [[noreturn]] void RaisePatchError(const std::string& message)
    {
        E e(message);
        DoLog(message, true);
        throw e;
    }
};

class TPatch : public TPatchBase {
public:
    const char* ClassName() const override { return "TPatch"; }

    // Checks the header of the held data and takes the two CRCs from it.
    virtual void CheckPatchHeader();
    // Reads the whole file `FileName` (EExceptionPatchFileExists when it is missing) and checks it.
    virtual void Open();
    virtual void Close();

    std::string FileName;
    std::uint16_t HeaderLength = 0;
    std::uint16_t FreeLength = 0;
    std::uint32_t SourceCRC = 0;
    std::uint32_t TargetCRC = 0;
    std::unique_ptr<TFileMappingAsByteArray> Data;  // while open
};

class TLstPatch : public TLstBase<TPatch> {
public:
    TLstPatch() : TLstBase(true) {}
    TPatch* Items(int index) const { return GetItem(index); }
    TPatch* Add(std::unique_ptr<TPatch> patch) { return AddItem(std::move(patch)); }
    std::unique_ptr<TPatch> Extract(int index) { return ExtractItem(index); }
};

// Applies one patch to a source file and writes the target, checking both CRCs.
class TPatchFile : public TPatchBase {
public:
    const char* ClassName() const override { return "TPatchFile"; }

    // Receives (Maximum, Position) as the patch advances.
    std::function<void(TPatchFile* sender, std::int64_t maximum, std::int64_t position)> OnProgress;

    virtual void SetProgress(std::int64_t position);
    virtual void LogStart();
    virtual void OpenFiles();
    virtual void CheckSourceCRC();
    virtual void ApplyPatchData();
    virtual void CheckTargetCRC();
    virtual void CloseFiles();
    virtual void LogSuccess();
    virtual void LogFailure();
    // The whole run. Patch, source and target are always closed; on failure the failure line is
    // logged and the exception passed on (the target stays as far as it was written).
    virtual void Execute(const std::string& source, const std::string& target, TPatch& patch);

    std::string SourceFile;
    std::string TargetFile;
    TPatch* Patch = nullptr;  // not owned
    std::int64_t Position = 0;
    std::int64_t Maximum = 0;
    std::unique_ptr<TFileMappingAsByteArray> Source;
    std::unique_ptr<TFileStream> Target;
    // The written target as it was closed (device and inode), once CheckTargetCRC has run.
    struct stat TargetStat {};

private:
    void FlushTarget();
    std::string pending_;  // target bytes not yet written
};
