#include "Shared/UnitFileUtils.h"

#include "Shared/Exceptions.h"
#include "Shared/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <vector>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read without setting it: umask() would change the mask for every thread for a moment.
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

} // namespace

void TFileFind::Find(const std::string& dir, const std::string& mask, bool recursive)
{
    const std::string base = IncludeTrailingPathDelimiter(dir);
    std::vector<std::string> subDirs;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(base.c_str()), closedir);
        if (!handle)
            return;
        while (const dirent* entry = readdir(handle.get())) {
            const std::string name = entry->d_name;
            struct stat st{};
            if (lstat((base + name).c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (name[0] != '.' && fnmatch("*.*", name.c_str(), 0) == 0)
                    subDirs.push_back(name);
            } else if (fnmatch(mask.c_str(), name.c_str(), 0) == 0) {
                files_.Add(base + name);
            }
        }
    }
    if (recursive)
        for (const auto& sub : subDirs)
            Find(base + sub, mask, true);
}

namespace zv {

void SaveFileAtomically(const std::string& fileName, const std::string& data)
{
    const auto fail = [&fileName](const char* what, int err) {
        throw EFCreateError("Datei \"" + fileName + "\" kann nicht geschrieben werden (" + what + ": " +
                            std::strerror(err) + ")");
    };
    const auto slash = fileName.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::string tmp = dir + "." + base + ".XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd == -1)
        fail("mkstemp", errno);
    // The new file keeps the permissions of the one it replaces; a new one gets the usual 0666 & ~umask.
    struct stat old{};
    if (stat(fileName.c_str(), &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        fchmod(fd, 0666 & ~CurrentUmask());
    }
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(fd);
            unlink(tmp.c_str());
            fail("write", err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    const int syncError = fsync(fd) == 0 ? 0 : errno;
    const int closeError = close(fd) == 0 ? 0 : errno;
    if (syncError || closeError) {
        unlink(tmp.c_str());
        fail("close", syncError ? syncError : closeError);
    }
    if (rename(tmp.c_str(), fileName.c_str()) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        fail("rename", err);
    }
}

} // namespace zv
