// Byte streams: the abstract stream with position and size, a growable memory stream, a stream
// over a text buffer and a stream over a file. Reading past the end returns fewer bytes; the
// *Buffer variants raise when the full count cannot be moved.
#pragma once

#include "Shared/Exceptions.h"

#include <cstdint>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Moves up to count bytes; returns how many were moved.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t newSize) = 0;

    // Moves exactly count bytes or raises EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    void WriteString(const std::string& s) { WriteBuffer(s.data(), static_cast<std::int64_t>(s.size())); }
    // Reads up to count bytes (all remaining with count < 0) into a string.
    std::string ReadString(std::int64_t count = -1);

    // Copies count bytes from the source's current position; count 0 copies the whole source
    // from its beginning. Returns the number of bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// Memory-held stream. The position may lie beyond the end; writing there fills the gap with zeros.
class TMemoryStream : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t newSize) override;

    void Clear();
    const std::uint8_t* Memory() const { return data_.data(); }
    std::uint8_t* Memory() { return data_.data(); }
    // The whole content as bytes in a string (independent of the position).
    std::string DataString() const { return std::string(data_.begin(), data_.end()); }

    void LoadFromStream(TStream& source);
    void SaveToStream(TStream& target) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<std::uint8_t> data_;
    std::int64_t position_ = 0;
};

// A memory stream created from and read back as a text.
class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(const std::string& text = {});
};

// File open modes. fmCreate creates or truncates; the share flags are accepted for the callers'
// sake but have no effect here.
enum : std::uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

class TFileStream : public TStream {
public:
    // Raises EFCreateError (fmCreate) or EFOpenError when the file cannot be opened.
    TFileStream(const std::string& fileName, std::uint16_t mode);
    // Takes over a file its caller opened (with flags of its own) and closes it when it goes.
    TFileStream(int handle, const std::string& fileName) : fileName_(fileName), fd_(handle) {}
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }
    // Gives the open file to the caller, who closes it (and hears whether that close failed).
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    std::string fileName_;
    int fd_ = -1;
};
