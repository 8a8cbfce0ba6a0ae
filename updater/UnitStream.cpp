#include "updater/UnitStream.h"

#include "Patch/UnitElevatedStart.h"
#include "Shared/Streams.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitFileUtils.h"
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
    if (const int error = zv::WriteAllToFd(fd, p, n))
        RaiseWrite(name, error);
}

const char kStagedData[] = "d";
const char kStagedReady[] = "ready";

using zv::updater::TFileHandle;

// The private directory of one unpack, inside the target directory so the moves into place are
// renames on one file system. Its entries live below "d" under their own relative names; "ready"
// marks that every entry is complete, so a run cut off while moving them into place can finish the
// moves. Made and reached only through handles: the target directory may be writable by others,
// who could otherwise swap the directory for a link between our steps. Removed on destruction,
// without following a link.
class TStaging {
public:
    explicit TStaging(const TDirHandle& target) : parent_(target.Dup())
    {
        self_ = zv::updater::MakePrivateDir(parent_, TFileCompression::StagingPrefix, name_);
        if (::mkdirat(self_.Fd(), kStagedData, 0700) != 0)
            throw EFCreateError("Temporäres Verzeichnis kann nicht angelegt werden: " + std::string(std::strerror(errno)));
        data_ = zv::updater::OpenDirAt(self_.Fd(), kStagedData);
        if (data_.Fd() < 0)
            throw EFCreateError("Temporäres Verzeichnis kann nicht geöffnet werden: " + std::string(std::strerror(errno)));
    }
    ~TStaging() { zv::updater::RemovePrivateDir(parent_, name_, self_); }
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
        TFileHandle ready = zv::updater::CreateFileAt(self_.Fd(), kStagedReady, 0600);
        if (!ready.Valid())
            throw EFCreateError("Datei " + name_ + "/" + kStagedReady + " kann nicht erstellt werden: " +
                                std::strerror(errno));
        zv::updater::FinishWrittenFile(ready, name_ + "/" + kStagedReady);
        zv::updater::SyncDir(self_.Fd());
    }

private:
    TDirHandle parent_;
    TDirHandle self_;
    std::string name_;
    TDirHandle data_;
};

// Inflates one entry into its staged file, with the permission bits of the file it will replace.
std::int64_t StageEntry(TStream& package, const TEntryHeader& h, const TStaging& staging, const TConfinedFile& target,
                        std::int64_t limit, const std::string& packageName)
{
    const TConfinedFile staged = staging.Place(h.name);
    // A later entry of the same name replaces the earlier one: only in our own directory.
    ::unlinkat(staged.Dir.Fd(), staged.Name.c_str(), 0);
    TFileHandle fd = zv::updater::CreateFileAt(staged.Dir.Fd(), staged.Name, 0666);
    if (!fd.Valid())
        throw EFCreateError("Datei " + target.Path + " kann nicht erstellt werden: " + std::strerror(errno));
    struct stat old {};
    if (::fstatat(target.Dir.Fd(), target.Name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd.Fd(), old.st_mode & 07777);
    // With root rights the file gets the owner of the directory it goes to: a program directory of
    // the user's keeps only files the user can replace.
    if (!zv::GiveToOwner(fd.Fd(), zv::OwnerForNewFile(target.Dir.Fd(), ExtractFileDir(target.Path), std::nullopt)))
        throw EFCreateError("Besitzer von Datei " + target.Path + " kann nicht gesetzt werden: " + std::strerror(errno));
    const std::int64_t size = Inflate(package, h, limit, packageName, [&](const std::uint8_t* p, std::size_t n) {
        WriteFd(fd.Fd(), p, n, target.Path);
    });
    zv::updater::FinishWrittenFile(fd, target.Path);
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
    // A name swapped for a link here is replaced by the rename, never followed.
    zv::updater::RaceWindow("unpack-target", to.Dir.Fd(), to.Name);
    if (::renameat(from.Dir.Fd(), from.Name.c_str(), to.Dir.Fd(), to.Name.c_str()) != 0)
        throw EFCreateError("Datei " + shown + " kann nicht erstellt werden: " + std::strerror(errno));
    return true;
}

// The relative names of every file below the open directory `dir` (`prefix` in front). False when
// the tree holds anything we would not have made: a link, a special file, or a file or directory
// of another user or with other permission bits than ours.
bool ListOwnFiles(int dir, const std::string& prefix, std::vector<std::string>& out, int depth)
{
    if (depth > 64)
        return false;
    for (const auto& name : zv::updater::ListDir(dir)) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid())
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!zv::updater::IsPrivateDir(st))
                return false;
            const TDirHandle sub = zv::updater::OpenDirAt(dir, name);
            struct stat opened {};
            if (sub.Fd() < 0 || ::fstat(sub.Fd(), &opened) != 0 || opened.st_ino != st.st_ino ||
                !ListOwnFiles(sub.Fd(), prefix + name + "/", out, depth + 1))
                return false;
        } else if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
            out.push_back(prefix + name);
        } else {
            return false;
        }
    }
    return true;
}

std::unique_ptr<TFileStream> OpenPackage(const std::string& packageName)
{
    const int fd = ::open(packageName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = fd < 0 ? errno : EINVAL;
        if (fd >= 0)
            ::close(fd);
        throw EFOpenError("Cannot open file \"" + packageName + "\". " + std::strerror(err));
    }
    return std::make_unique<TFileStream>(fd, packageName);
}

} // namespace

void TFileCompression::ExtractPackage(const std::string& packageName, const std::string& targetDirectory,
                                      TStringList& names)
{
    names.Clear();
    const auto package = OpenPackage(packageName);
    ExtractPackage(*package, packageName, TDirHandle::OpenTrusted(IncludeTrailingPathDelimiter(targetDirectory)),
                   targetDirectory, names);
}

void TFileCompression::ExtractPackage(TStream& package, const std::string& packageName, const TDirHandle& root,
                                      const std::string& targetDirectory, TStringList& names)
{
    names.Clear();
    const std::string dir = IncludeTrailingPathDelimiter(targetDirectory);
    package.SetPosition(0);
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
    for (const auto& h : headers)
        ResolveBelow(root, h.name, dir + h.name).RequireFile(true);
    if (headers.empty())
        return;

    TStaging staging(root);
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
    zv::updater::SyncDir(root.Fd());
}

bool TFileCompression::ExtractPackageEntry(const std::string& packageName, const std::string& entryName, TStream& target)
{
    const auto package = OpenPackage(packageName);
    return ExtractPackageEntry(*package, packageName, entryName, target);
}

bool TFileCompression::ExtractPackageEntry(TStream& package, const std::string& packageName,
                                           const std::string& entryName, TStream& target)
{
    package.SetPosition(0);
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

void TFileCompression::CompleteInterruptedUnpacks(const std::string& directory,
                                                  const std::function<void(const std::string&)>& log)
{
    const std::string dir = IncludeTrailingPathDelimiter(directory);
    TDirHandle root;
    try {
        root = TDirHandle::OpenTrusted(dir);
    } catch (const Exception&) {
        return;
    }
    const auto note = [&](const std::string& line) {
        if (log)
            log(line);
    };
    for (const auto& name : zv::updater::ListDir(root.Fd())) {
        if (name.rfind(StagingPrefix, 0) != 0)
            continue;
        // Finished only when it is what an unpack of ours leaves: our directory (owner, 0700, no
        // link), a "ready" file of ours, and below "d" nothing but our own directories and files.
        // Anyone who can create names here can plant such a folder; its files must never be moved
        // into place (nor can a link in it lead the moves to another directory).
        std::vector<std::string> files;
        bool ours = false;
        struct stat st {};
        if (::fstatat(root.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && zv::updater::IsPrivateDir(st)) {
            const TDirHandle staging = zv::updater::OpenDirAt(root.Fd(), name);
            struct stat opened {}, ready {}, data {};
            if (staging.Fd() >= 0 && ::fstat(staging.Fd(), &opened) == 0 && opened.st_ino == st.st_ino &&
                zv::updater::IsPrivateDir(opened) &&
                ::fstatat(staging.Fd(), kStagedReady, &ready, AT_SYMLINK_NOFOLLOW) == 0) {
                const bool readyOk = S_ISREG(ready.st_mode) && ready.st_uid == ::geteuid();
                const TDirHandle d = zv::updater::OpenDirAt(staging.Fd(), kStagedData);
                if (readyOk && d.Fd() >= 0 && ::fstat(d.Fd(), &data) == 0 && zv::updater::IsPrivateDir(data) &&
                    ListOwnFiles(d.Fd(), "", files, 0)) {
                    ours = true;
                    for (const auto& f : files) {
                        try {
                            MoveIntoPlace(d, root, f, dir + f);
                        } catch (const Exception&) {
                            // A target that cannot take its file now is left as it is; the task runs again.
                        }
                    }
                    zv::updater::SyncDir(root.Fd());
                }
            } else if (staging.Fd() >= 0 && opened.st_ino == st.st_ino && zv::updater::IsPrivateDir(opened)) {
                ours = true;  // cut off before it was complete: only removed
            }
        }
        if (!ours)
            note("Fremdes Verzeichnis " + dir + name + " wird nicht übernommen, sondern entfernt");
        if (!zv::updater::RemoveTreeAt(root.Fd(), name))
            note("Verzeichnis " + dir + name + " konnte nicht entfernt werden");
    }
}
