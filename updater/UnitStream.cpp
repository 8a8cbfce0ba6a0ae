#include "updater/UnitStream.h"

#include "Patch/UnitElevatedStart.h"
#include "Shared/Streams.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"
#include "updater/UnitConfinedPath.h"
#include "updater/UnitPatching.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using zv::updater::EConfinedPathError;
using zv::updater::ResolveBelow;
using zv::updater::TConfinedFile;
using zv::updater::TDirHandle;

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

using TSink = std::function<void(const std::uint8_t*, std::size_t)>;

// Inflates the entry's data, read from the package in pieces, as one complete zlib stream and hands
// the output on in pieces of 4096 bytes. More than `limit` bytes of output fail the entry before
// they reach the sink: neither memory nor the disk takes more than the bound.
std::int64_t Inflate(TStream& package, const TEntryHeader& h, std::int64_t limit, const std::string& packageName,
                     const TSink& sink)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw EZDecompressionError("zlib kann nicht initialisiert werden");
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    package.SetPosition(h.dataPos);
    std::int64_t left = h.dataLength;
    std::vector<std::uint8_t> in(65536);
    std::uint8_t out[4096];
    std::int64_t total = 0;
    for (;;) {
        if (zs.avail_in == 0 && left > 0) {
            const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(in.size()));
            package.ReadBuffer(in.data(), n);
            left -= n;
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(n);
        }
        zs.next_out = out;
        zs.avail_out = sizeof out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = sizeof out - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw EZDecompressionError(std::string("Fehlerhafte komprimierte Daten (") + (zs.msg ? zs.msg : "zlib") + ")");
        if (produced > 0) {
            total += static_cast<std::int64_t>(produced);
            if (total > limit)
                throw EPackageEntryTooLarge("Eintrag \"" + h.name + "\" in Paket " + packageName +
                                            " ist größer als erlaubt (" + std::to_string(limit) + " Bytes)");
            sink(out, produced);
        }
        if (rc == Z_STREAM_END)
            return total;
        // No progress with all input used: the entry was cut short.
        if (produced == 0 && zs.avail_in == 0 && left == 0)
            throw EZDecompressionError("Komprimierte Daten sind unvollständig");
        if (produced == 0 && rc == Z_BUF_ERROR && zs.avail_in > 0)
            throw EZDecompressionError("Fehlerhafte komprimierte Daten");
    }
}

// The number of entries at the start of a package; a negative one means a damaged package.
std::int32_t ReadEntryCount(TStream& package, const std::string& packageName)
{
    const std::int32_t count = ReadInt32(package);
    if (count < 0)
        throw ERangeError("Ungültige Anzahl " + std::to_string(count) + " in Paket " + packageName);
    if (count > TFileCompression::MaxEntries)
        throw ERangeError("Paket " + packageName + " hat " + std::to_string(count) + " Einträge, erlaubt sind höchstens " +
                          std::to_string(TFileCompression::MaxEntries));
    return count;
}

[[noreturn]] void RaiseWrite(const std::string& name, int err)
{
    throw EWriteError("Datei " + name + " kann nicht geschrieben werden: " + std::strerror(err));
}

void WriteFd(int fd, const std::uint8_t* p, std::size_t n, const std::string& name)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            RaiseWrite(name, errno);
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    // Closes now, reporting a failed close (the last chance to hear of a failed write).
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

const char kStagedData[] = "d";
const char kStagedReady[] = "ready";

// The private directory of one unpack, inside the target directory so the moves into place are
// renames on one file system. Its entries live below "d" under their own relative names; "ready"
// marks that every entry is complete, so a run cut off while moving them into place can finish the
// moves. Removed on destruction.
class TStaging {
public:
    explicit TStaging(const std::string& targetDirectory)
    {
        std::string pattern = targetDirectory + TFileCompression::StagingPrefix + "XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw EFCreateError("Temporäres Verzeichnis kann nicht angelegt werden: " + std::string(std::strerror(errno)));
        path_ = pattern;
        if (::mkdir((path_ + "/" + kStagedData).c_str(), 0700) != 0)
            throw EFCreateError("Temporäres Verzeichnis kann nicht angelegt werden: " + std::string(std::strerror(errno)));
        data_ = TDirHandle::OpenTrusted(path_ + "/" + kStagedData);
    }
    ~TStaging()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TStaging(const TStaging&) = delete;
    TStaging& operator=(const TStaging&) = delete;

    const TDirHandle& Data() const { return data_; }

    // The directory that holds the staged `relative`, made where missing (it is our own directory).
    TConfinedFile Place(const std::string& relative) const
    {
        const auto steps = zv::updater::SplitRelative(relative, relative);
        std::string dir;
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
            dir += (dir.empty() ? "" : "/") + steps[i];
            if (::mkdirat(data_.Fd(), dir.c_str(), 0700) != 0 && errno != EEXIST)
                throw EFCreateError("Temporäres Verzeichnis kann nicht angelegt werden: " +
                                    std::string(std::strerror(errno)));
        }
        return ResolveBelow(data_, relative, relative);
    }

    // Every entry is complete and on the disk.
    void MarkReady() const
    {
        const std::string ready = path_ + "/" + kStagedReady;
        TFd fd(::open(ready.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.Get() < 0 || ::fsync(fd.Get()) != 0 || !fd.Close())
            throw EFCreateError("Datei " + ready + " kann nicht erstellt werden: " + std::strerror(errno));
        TFileHelper::SyncDirectory(path_);
    }

private:
    std::string path_;
    TDirHandle data_;
};

// Inflates one entry into its staged file, with the permission bits of the file it will replace.
std::int64_t StageEntry(TStream& package, const TEntryHeader& h, const TStaging& staging, const TConfinedFile& target,
                        std::int64_t limit, const std::string& packageName)
{
    const TConfinedFile staged = staging.Place(h.name);
    TFd fd(::openat(staged.Dir.Fd(), staged.Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.Get() < 0)
        throw EFCreateError("Datei " + target.Path + " kann nicht erstellt werden: " + std::strerror(errno));
    struct stat old {};
    if (::fstatat(target.Dir.Fd(), target.Name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd.Get(), old.st_mode & 07777);
    // With root rights the file gets the owner of the directory it goes to: a program directory of
    // the user's keeps only files the user can replace.
    if (!zv::GiveToOwner(fd.Get(), zv::OwnerForNewFile(target.Dir.Fd(), ExtractFileDir(target.Path), std::nullopt)))
        throw EFCreateError("Besitzer von Datei " + target.Path + " kann nicht gesetzt werden: " + std::strerror(errno));
    const std::int64_t size = Inflate(package, h, limit, packageName, [&](const std::uint8_t* p, std::size_t n) {
        WriteFd(fd.Get(), p, n, target.Path);
    });
    if (::fsync(fd.Get()) != 0 && errno != EINVAL)
        RaiseWrite(target.Path, errno);
    if (!fd.Close())
        RaiseWrite(target.Path, errno);
    return size;
}

// Moves the staged `relative` into place below `root`; false when it is not staged (any more).
bool MoveIntoPlace(const TDirHandle& staged, const TDirHandle& root, const std::string& relative, const std::string& shown)
{
    const TConfinedFile from = ResolveBelow(staged, relative, shown);
    if (from.Kind() != zv::updater::TLeafKind::File)
        return false;
    const TConfinedFile to = ResolveBelow(root, relative, shown);
    to.RequireFile(true);
    if (::renameat(from.Dir.Fd(), from.Name.c_str(), to.Dir.Fd(), to.Name.c_str()) != 0)
        throw EFCreateError("Datei " + shown + " kann nicht erstellt werden: " + std::strerror(errno));
    return true;
}

// The relative names of every file below `dir` (`prefix` in front).
void ListFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& out)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink(ec))
            continue;
        if (e.is_directory(ec))
            ListFiles(e.path().string(), prefix + name + "/", out);
        else if (e.is_regular_file(ec))
            out.push_back(prefix + name);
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
    // First the whole structure and every target, so a damaged or hostile package writes nothing at all.
    // The data is inflated once without being kept: an entry or a package past its bound, or data
    // that does not inflate, fails here.
    std::vector<TEntryHeader> headers;
    std::int64_t inflated = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        TEntryHeader h = ReadEntryHeader(package, packageName);
        CheckEntryName(h.name, packageName);
        inflated += Inflate(package, h, std::min(MaxEntrySize, MaxPackageSize - inflated), packageName,
                            [](const std::uint8_t*, std::size_t) {});
        package.SetPosition(h.dataPos + h.dataLength);
        headers.push_back(std::move(h));
    }
    const TDirHandle root = TDirHandle::OpenTrusted(dir);
    for (const auto& h : headers)
        ResolveBelow(root, h.name, dir + h.name).RequireFile(true);
    if (headers.empty())
        return;

    TStaging staging(dir);
    std::int64_t total = 0;
    const int entries = static_cast<int>(headers.size());
    int done = 0;
    for (const auto& h : headers) {
        const TConfinedFile target = ResolveBelow(root, h.name, dir + h.name);
        total += StageEntry(package, h, staging, target, std::min(MaxEntrySize, MaxPackageSize - total), packageName);
        if (OnProgress)
            OnProgress(1, ++done, entries);
        zv::updater::PausePoint();
    }
    staging.MarkReady();
    zv::updater::PausePoint();
    // A later entry of the same name has replaced the earlier one in the private directory; its
    // file moves once.
    done = 0;
    for (const auto& h : headers) {
        if (MoveIntoPlace(staging.Data(), root, h.name, dir + h.name))
            zv::updater::PausePoint();
        names.Add(dir + h.name);
        if (OnProgress)
            OnProgress(2, ++done, entries);
    }
    TFileHelper::SyncDirectory(dir);
}

bool TFileCompression::ExtractPackageEntry(const std::string& packageName, const std::string& entryName, TStream& target)
{
    TFileStream package(packageName, fmOpenRead);
    const std::int32_t count = ReadEntryCount(package, packageName);
    bool found = false;
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const TEntryHeader h = ReadEntryHeader(package, packageName);
        if (SameText(h.name, entryName)) {
            total += Inflate(package, h, MaxEntrySize - total, packageName, [&](const std::uint8_t* p, std::size_t n) {
                target.WriteBuffer(p, static_cast<std::int64_t>(n));
            });
            found = true;
        }
        package.SetPosition(h.dataPos + h.dataLength);
    }
    return found;
}

void TFileCompression::CompleteInterruptedUnpacks(const std::string& directory)
{
    const std::string dir = IncludeTrailingPathDelimiter(directory);
    std::error_code ec;
    std::vector<std::string> leftovers;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(StagingPrefix, 0) == 0 && e.is_directory(ec) && !e.is_symlink(ec))
            leftovers.push_back(e.path().string());
    for (const auto& staging : leftovers) {
        struct stat st {};
        if (::lstat((staging + "/" + kStagedReady).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            try {
                const TDirHandle root = TDirHandle::OpenTrusted(dir);
                const TDirHandle data = TDirHandle::OpenTrusted(staging + "/" + kStagedData);
                std::vector<std::string> files;
                ListFiles(staging + "/" + kStagedData, "", files);
                for (const auto& f : files) {
                    try {
                        MoveIntoPlace(data, root, f, dir + f);
                    } catch (const Exception&) {
                        // A target that cannot take its file now is left as it is; the task runs again.
                    }
                }
                TFileHelper::SyncDirectory(dir);
            } catch (const Exception&) {
            }
        }
        std::filesystem::remove_all(staging, ec);
    }
}
