#include "updater/UnitStream.h"

#include "Shared/Streams.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

struct TEntryHeader {
    std::string name;
    std::int64_t dataPos = 0;
    std::int32_t dataLength = 0;
};

std::int32_t ReadInt32(TStream& s)
{
    std::uint8_t b[4];
    s.ReadBuffer(b, 4);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                     static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

// A length field: not negative and not beyond the end of the package, so a damaged length can
// neither wrap nor make us allocate what the file does not hold.
std::int32_t ReadLength(TStream& s, const std::string& packageName)
{
    const std::int32_t n = ReadInt32(s);
    if (n < 0)
        throw ERangeError("Ungültige Länge " + std::to_string(n) + " in Paket " + packageName);
    if (n > s.Size() - s.Position())
        throw EReadError("Paket " + packageName + " ist unvollständig");
    return n;
}

// Reads the next entry's header and leaves the stream at its data.
TEntryHeader ReadEntryHeader(TStream& s, const std::string& packageName)
{
    TEntryHeader h;
    const std::int32_t nameLength = ReadLength(s, packageName);
    h.name.resize(static_cast<std::size_t>(nameLength));
    if (nameLength > 0)
        s.ReadBuffer(h.name.data(), nameLength);
    h.dataLength = ReadLength(s, packageName);
    h.dataPos = s.Position();
    return h;
}

void CheckEntryName(const std::string& name, const std::string& packageName)
{
    const auto refuse = [&] {
        throw EPackageEntryNameError("Ungültiger Dateiname \"" + name + "\" in Paket " + packageName);
    };
    if (name.empty() || name.front() == '/' || name.back() == '/' || name.find('\0') != std::string::npos)
        refuse();
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            refuse();
        start = end + 1;
    }
}

// Inflates one complete zlib stream, handing the output on in pieces of 4096 bytes.
void Inflate(const std::vector<std::uint8_t>& data, const std::function<void(const std::uint8_t*, std::size_t)>& sink)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw EZDecompressionError("zlib kann nicht initialisiert werden");
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    std::uint8_t out[4096];
    for (;;) {
        zs.next_out = out;
        zs.avail_out = sizeof out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = sizeof out - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw EZDecompressionError(std::string("Fehlerhafte komprimierte Daten (") + (zs.msg ? zs.msg : "zlib") + ")");
        if (produced > 0)
            sink(out, produced);
        if (rc == Z_STREAM_END)
            return;
        // No progress with all input used: the entry was cut short.
        if (produced == 0 && (rc == Z_BUF_ERROR || zs.avail_in == 0))
            throw EZDecompressionError("Komprimierte Daten sind unvollständig");
    }
}

// The number of entries at the start of a package; a negative one means a damaged package.
std::int32_t ReadEntryCount(TStream& package, const std::string& packageName)
{
    const std::int32_t count = ReadInt32(package);
    if (count < 0)
        throw ERangeError("Ungültige Anzahl " + std::to_string(count) + " in Paket " + packageName);
    return count;
}

std::vector<std::uint8_t> ReadData(TStream& s, const TEntryHeader& h)
{
    std::vector<std::uint8_t> data(static_cast<std::size_t>(h.dataLength));
    s.SetPosition(h.dataPos);
    if (h.dataLength > 0)
        s.ReadBuffer(data.data(), h.dataLength);
    return data;
}

void WriteFd(int fd, const std::uint8_t* p, std::size_t n, const std::string& name)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw EWriteError("Datei " + name + " kann nicht geschrieben werden: " + std::strerror(errno));
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Writes the inflated data beside `fileName` and renames it over the old file once complete.
void WriteEntryFile(const std::string& fileName, const std::vector<std::uint8_t>& data)
{
    static std::atomic<unsigned> counter{0};
    const std::string tmp = fileName + ".zvpart" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EFCreateError("Datei " + fileName + " kann nicht erstellt werden: " + std::strerror(errno));
    bool open = true;
    try {
        struct stat old{};
        if (::stat(fileName.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd, old.st_mode & 07777);
        Inflate(data, [&](const std::uint8_t* p, std::size_t n) { WriteFd(fd, p, n, fileName); });
        if (::fsync(fd) != 0 && errno != EINVAL)
            throw EWriteError("Datei " + fileName + " kann nicht geschrieben werden: " + std::strerror(errno));
        open = false;
        if (::close(fd) != 0)
            throw EWriteError("Datei " + fileName + " kann nicht geschrieben werden: " + std::strerror(errno));
    } catch (...) {
        if (open)
            ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    if (std::rename(tmp.c_str(), fileName.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EFCreateError("Datei " + fileName + " kann nicht erstellt werden: " + std::strerror(err));
    }
}

} // namespace

void TFileCompression::ExtractPackage(const std::string& packageName, const std::string& targetDirectory,
                                      TStringList& names)
{
    names.Clear();
    const std::string dir = IncludeTrailingPathDelimiter(targetDirectory);
    TFileStream package(packageName, fmOpenRead);
    const std::int32_t count = ReadEntryCount(package, packageName);
    // First the whole structure, so a damaged or hostile package writes nothing at all.
    std::vector<TEntryHeader> headers;
    for (std::int32_t i = 0; i < count; ++i) {
        TEntryHeader h = ReadEntryHeader(package, packageName);
        CheckEntryName(h.name, packageName);
        package.SetPosition(h.dataPos + h.dataLength);
        headers.push_back(std::move(h));
    }
    for (const auto& h : headers) {
        const std::string fileName = dir + h.name;
        WriteEntryFile(fileName, ReadData(package, h));
        names.Add(fileName);
    }
}

bool TFileCompression::ExtractPackageEntry(const std::string& packageName, const std::string& entryName, TStream& target)
{
    TFileStream package(packageName, fmOpenRead);
    const std::int32_t count = ReadEntryCount(package, packageName);
    bool found = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const TEntryHeader h = ReadEntryHeader(package, packageName);
        if (SameText(h.name, entryName)) {
            Inflate(ReadData(package, h), [&](const std::uint8_t* p, std::size_t n) {
                target.WriteBuffer(p, static_cast<std::int64_t>(n));
            });
            found = true;
        }
        package.SetPosition(h.dataPos + h.dataLength);
    }
    return found;
}
