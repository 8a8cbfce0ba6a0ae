/*
 * Answers questions about the Linux environment through the C library: the passwd database for
 * users and homes, environment variables for PATH and the display, popen for shell commands. The
 * home directory takes two lookups, from the real user id to a login name and from that name to
 * the directory; GetXAuthorityFile falls back on it. The searches along PATH run in the zv
 * functions, which get their inputs as parameters, while the global ones supply the process's own
 * values. No state is kept between calls.
 */
#include "Shared/UnitLinuxUtils.h"

#include "Shared/Exceptions.h"
#include "Shared/StringList.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty stays empty, so an unknown directory never turns into the root "/". "/home/a" becomes
// "/home/a/", and "/" stays as it is.
std::string WithSlash(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// Looks up a passwd entry with the reentrant calls (worker threads ask too), growing the buffer
// when it is too small. `lookup` is getpwuid_r or getpwnam_r bound to its key.
template <class Lookup>
bool FindPasswd(Lookup lookup, std::string& name, std::string& home)
{
    // Only a starting size: sysconf gives -1 when the system names no limit, and then 1024 is
    // used.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t bufferSize = size > 0 ? static_cast<std::size_t>(size) : 1024;
    for (;;) {
        std::unique_ptr<char[]> buffer(new char[bufferSize]);
        passwd entry{};
        passwd* result = nullptr;
        const int rc = lookup(&entry, buffer.get(), bufferSize, &result);
        // Doubles up to 1048576 bytes; ERANGE at that size counts as a failed lookup, so the loop
        // ends.
        if (rc == ERANGE && bufferSize < (1u << 20)) {
            bufferSize *= 2;
            continue;
        }
        // A name or id without an entry is no error for the lookup: it returns 0 and leaves
        // `result` null.
        if (rc != 0 || result == nullptr)
            return false;
        // The entry's strings lie in `buffer`, which is freed on return, so they are copied out
        // here.
        name = entry.pw_name ? entry.pw_name : "";
        home = entry.pw_dir ? entry.pw_dir : "";
        return true;
    }
}

std::string EnvValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? Trim(v) : std::string();
}

} // namespace

void RunCommand(const std::string& command, bool useExec, std::string& output)
{
    std::string text = command;
    if (useExec && text.compare(0, 5, "exec ") != 0)
        text = "exec " + text;
    output.clear();
    FILE* pipe = popen(text.c_str(), "r");
    if (!pipe)
        throw EOSError("popen() returned NIL");
    // Closes the pipe even when appending to `output` throws. pclose also waits for the shell to
    // end; its exit status is not passed on.
    struct Closer {
        FILE* f;
        ~Closer() { pclose(f); }
    } closer{pipe};
    // A line longer than 1024 characters arrives in several pieces, which are simply joined again.
    char buffer[1025];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
}

std::string GetCurrentUserName()
{
    const uid_t uid = getuid();
    std::string name, home;
    if (!FindPasswd([uid](passwd* e, char* b, std::size_t n, passwd** r) { return getpwuid_r(uid, e, b, n, r); },
                    name, home))
        return {};
    return name;
}

std::string GetHomeDirOf(const std::string& userName)
{
    if (userName.empty())
        return {};
    std::string name, home;
    if (!FindPasswd([&userName](passwd* e, char* b, std::size_t n, passwd** r) {
                        return getpwnam_r(userName.c_str(), e, b, n, r);
                    },
                    name, home))
        return {};
    return WithSlash(home);
}

std::string GetHomeDir()
{
    // An unknown user gives an empty name, for which GetHomeDirOf returns empty without a lookup.
    return GetHomeDirOf(GetCurrentUserName());
}

namespace zv {

bool IsOnSearchPath(const std::string& name, const std::string& pathValue)
{
    if (name.empty())
        return false;
    std::string::size_type start = 0;
    // For "/bin:/usr/bin" the entries start at 0 and 5; after the last one `start` is 14, past the
    // size 13, and the loop ends.
    while (start <= pathValue.size()) {
        auto end = pathValue.find(':', start);
        if (end == std::string::npos)
            end = pathValue.size();
        const std::string dir = pathValue.substr(start, end - start);
        // An empty entry would mean the working directory; a root front-end is never taken from there.
        if (!dir.empty()) {
            struct stat st{};
            // stat follows links, so a link to a file counts and a link to a directory does not.
            // Execute permission is not tested.
            if (stat((WithSlash(dir) + name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                return true;
        }
        start = end + 1;
    }
    return false;
}

void FindSuFrontEnds(TStringList& list, const std::string& suFileName, const std::string& pathValue)
{
    std::vector<std::string> candidates = {"kdesu", "gksu", "gksudo"};
    if (FileExists(suFileName) && CheckFileAccess(suFileName, true, false, false)) {
        try {
            TStringList lines;
            lines.SetText(zv::ReadLocalText(suFileName, zv::MaxLocalTextBytes));
            // Cleared only after the read has succeeded; a failed read must leave the built-in
            // names in place.
            candidates.clear();
            // A blank line becomes an empty name, which IsOnSearchPath rejects.
            for (const auto& line : lines.Lines())
                candidates.push_back(Trim(line));
        } catch (const std::exception&) {
            // Unreadable after all: the built-in list stands.
        }
    }
    for (const auto& name : candidates)
        if (IsOnSearchPath(name, pathValue))
            list.Add(name);
}

} // namespace zv

void FindSuFrontEnds(TStringList& list)
{
    zv::FindSuFrontEnds(list, GetAppDir() + "su.txt", EnvValue("PATH"));
}

std::string GetSuFrontEnd()
{
    TStringList list;
    FindSuFrontEnds(list);
    return list.Count() > 0 ? list[0] : std::string();
}

bool IsOnPath(const std::string& name)
{
    // The process's own PATH is what a shell started from here would see; reading it directly
    // spares a shell pipeline.
    return zv::IsOnSearchPath(name, EnvValue("PATH"));
}

std::string GetDisplayVar()
{
    return EnvValue("DISPLAY");
}

std::string GetXAuthorityFile()
{
    std::string file = EnvValue("XAUTHORITY");
    if (file.empty())
        file = GetHomeDir() + ".Xauthority";
    return file;
}

bool CheckFileAccess(const std::string& fileName, bool read, bool write, bool execute)
{
    int mode = (read ? R_OK : 0) | (write ? W_OK : 0) | (execute ? X_OK : 0);
    if (mode == 0)
        mode = F_OK;
    // euidaccess tests the effective user, where plain access would test the real one; they differ
    // in a set-user-id program. All requested rights must be granted together.
    return euidaccess(fileName.c_str(), mode) == 0;
}
