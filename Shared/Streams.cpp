/*
 * Builds byte streams on three primitives, Read, Write and Seek, which the memory and file streams
 * each supply. The base class derives size, exact-count transfer, string reading and
 * stream-to-stream copying from them, so those helpers act on the stream's one current position.
 * The memory stream holds its bytes in a vector with a position of its own, while the file stream
 * leaves the position to the kernel behind its descriptor. Loading or saving a memory stream by
 * file name opens a temporary file stream and hands it to the stream-to-stream calls.
 */
#include "Shared/Streams.h"

#include "Shared/CheckedInt.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::int64_t TStream::Size()
{
    // Finding the end means seeking there, so the position is noted first and put back afterwards;
    // callers see no movement.
    const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    // A zero count skips the virtual call, so the possibly null data pointer of an empty vector is
    // not passed on.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

std::string TStream::ReadString(std::int64_t count)
{
    // A negative count asks for the rest. The floor of 0 matters because a position may lie beyond
    // the end.
    if (count < 0)
        count = std::max<std::int64_t>(0, Size() - Position());
    std::string s(static_cast<std::size_t>(count), '\0');
    s.resize(static_cast<std::size_t>(Read(s.data(), count)));
    return s;
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    // A count of 0 rewinds the source and takes all of it, so a caller whose computed count comes
    // out as 0 gets the whole source, not nothing.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const std::int64_t total = count;
    // Chunks are at most 65536 bytes: 200000 bytes go as three full chunks and one of 3392. If the
    // source runs short, ReadBuffer raises with the earlier chunks already written here.
    std::vector<char> buf(static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(count, 1), 1 << 16)));
    while (count > 0) {
        const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(buf.size()));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        count -= n;
    }
    return total;
}

// ---------------------------------------------------------------------------------------------

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    const auto size = static_cast<std::int64_t>(data_.size());
    if (count <= 0 || position_ < 0 || position_ >= size)
        return 0;
    const std::int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0 || position_ < 0)
        return 0;
    const std::int64_t end = zv::CheckedAdd(position_, count);
    // Growing by resize zero-fills the gap: with 4 bytes held and the position at 10, writing 3
    // bytes gives a size of 13 with bytes 4 to 9 zero.
    if (end > static_cast<std::int64_t>(data_.size()))
        data_.resize(static_cast<std::size_t>(end));
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ = zv::CheckedAdd(position_, offset); break;
    case TSeekOrigin::soEnd: position_ = zv::CheckedAdd(static_cast<std::int64_t>(data_.size()), offset); break;
    }
    return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize)
{
    if (newSize < 0)
        throw EStreamError("Stream size cannot be negative");
    data_.resize(static_cast<std::size_t>(newSize));
    // Shrinking pulls the position back to the new end; growing leaves it where it was.
    position_ = std::min(position_, newSize);
}

void TMemoryStream::Clear()
{
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    const std::int64_t size = source.Size();
    // The bytes are read into a separate vector and moved in only after the full read, so a
    // failing source leaves the old content in place.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    source.ReadBuffer(data.data(), size);
    data_ = std::move(data);
    position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const
{
    target.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

TStringStream::TStringStream(const std::string& text)
{
    WriteString(text);
    SetPosition(0);
}

// ---------------------------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode) : fileName_(fileName)
{
    // The whole mode is compared before any masking, because the low two bits of fmCreate are zero
    // and would otherwise read as fmOpenRead.
    if (mode == fmCreate) {
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
        return;
    }
    int flags = O_RDONLY;
    switch (mode & 0x3) {
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: break;
    }
    fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
    if (fd_ >= 0) {
        // The system lets a directory be opened for reading, so it is detected here and turned
        // into an open failure. errno is set after close, which may change it.
        struct stat st{};
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            errno = EISDIR;
        }
    }
    if (fd_ < 0)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Moves `count` bytes with one system call after the other (`transfer` is read or write on the file),
// going on after interrupted and partial calls; stops at the end of the file or the first error and
// gives what was moved.
template <class Byte, class Transfer>
std::int64_t TransferAll(Byte* bytes, std::int64_t count, Transfer transfer)
{
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = transfer(bytes + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero or an error ends the loop without raising; callers see a short count, which
        // ReadBuffer and WriteBuffer turn into an exception.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

} // namespace

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    return TransferAll(static_cast<char*>(buffer), count,
                       [this](char* at, std::size_t n) { return ::read(fd_, at, n); });
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    return TransferAll(static_cast<const char*>(buffer), count,
                       [this](const char* at, std::size_t n) { return ::write(fd_, at, n); });
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t r = ::lseek(fd_, offset, whence);
    if (r < 0)
        throw EStreamError("Cannot seek in file \"" + fileName_ + "\". " + std::strerror(errno));
    return r;
}

void TFileStream::SetSize(std::int64_t newSize)
{
    if (::ftruncate(fd_, newSize) != 0)
        throw EStreamError("Cannot change the size of file \"" + fileName_ + "\". " + std::strerror(errno));
    // Truncating does not move the file offset. It is pulled back to the new end, as in the memory
    // stream, so that the next write leaves no gap.
    if (Position() > newSize)
        SetPosition(newSize);
}
