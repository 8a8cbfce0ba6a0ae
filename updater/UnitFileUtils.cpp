#include "updater/UnitFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::int64_t GetFileSize(const std::string& name, std::int64_t def)
{
    struct stat st{};
    if (::stat(name.c_str(), &st) != 0)
        return def;
    if (S_ISREG(st.st_mode))
        return st.st_size;
    // Not a plain directory entry size (a device, a pipe): ask the open file how far it reaches.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return def;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    return end < 0 ? def : static_cast<std::int64_t>(end);
}
