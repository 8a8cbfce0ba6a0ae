#include "updater/UnitPatching.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

template <class Op>
bool Retry(Op op, int attempts, int& retries)
{
    retries = 0;
    if (attempts < 1)
        attempts = 1;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) {
            ++retries;
            const int err = errno;
            std::this_thread::sleep_for(std::chrono::milliseconds(TFileHelper::RetryPauseMs));
            errno = err;
        }
        if (op())
            return true;
    }
    return false;
}

} // namespace

bool TFileHelper::DeleteFileRetry(const std::string& name, int attempts, int& retries)
{
    return Retry([&] { return ::unlink(name.c_str()) == 0; }, attempts, retries);
}

bool TFileHelper::DeleteFileRetry(const std::string& name, int attempts)
{
    int retries = 0;
    return DeleteFileRetry(name, attempts, retries);
}

bool TFileHelper::RenameFileRetry(const std::string& oldName, const std::string& newName, int& retries, int attempts)
{
    return Retry([&] { return std::rename(oldName.c_str(), newName.c_str()) == 0; }, attempts, retries);
}

bool TFileHelper::RenameFileRetry(const std::string& oldName, const std::string& newName, int attempts)
{
    int retries = 0;
    return RenameFileRetry(oldName, newName, retries, attempts);
}
