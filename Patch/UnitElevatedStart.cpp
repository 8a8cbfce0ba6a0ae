/*
 * Carries the user's identity and X session across a start with root rights and decides who owns
 * files written there. On the way out, InvokingUserOptions turns the user into command-line words,
 * and WatchedElevatedStart wraps the start in a shell that can fall back to the user's program. On
 * the way in, TakeDisplayFromCommandLine fills the environment, and InvokingUser passes the
 * received words through VerifyInvokingUser. The resulting user steers OwnerForNewFile, whose
 * answer GiveToOwner applies to an open descriptor.
 */
#include "Patch/UnitElevatedStart.h"

#include "Shared/UnitCmdLineOptions.h"

#include "Shared/SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

void TakeDisplayFromCommandLine()
{
    const std::string display = GetCmdLineOptionValue("display");
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    const std::string xauth = GetCmdLineOptionValue("xauth");
    if (!xauth.empty())
        setenv("XAUTHORITY", xauth.c_str(), 1);
}

namespace {

// $1: the pid to wait for, $2: the number of words of the way back; then the way back, then the
// elevated start. The way back is cut out of the list by rotating it to the end.
constexpr const char* WatchScript = R"(pid=$1 nback=$2
shift 2
(shift "$nback"; exec "$@")
rc=$?
if [ "$rc" -ne 126 ] && [ "$rc" -ne 127 ]; then exit "$rc"; fi
n=0
while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
total=$#
i=0
while [ "$i" -lt "$nback" ]; do set -- "$@" "$1"; shift; i=$((i + 1)); done
shift $((total - nback))
exec "$@"
)";

} // namespace

// With three words b1 b2 b3 in `back` and two words e1 e2 in `elevated`, the script sees b1 b2 b3
// e1 e2 after its first shift and runs e1 e2 in a subshell. On 126 or 127 it polls `pid` up to 300
// times at 0.1 s, about 30 seconds, then rotates the list to e1 e2 b1 b2 b3, drops two words and
// runs the rest.
std::vector<std::string> WatchedElevatedStart(const std::vector<std::string>& elevated,
                                              const std::vector<std::string>& back, pid_t pid)
{
    // The word after the script becomes $0, so the pid lands in $1 and the count in $2.
    std::vector<std::string> argv = {"/bin/sh", "-c", WatchScript, "sh", std::to_string(pid),
                                     std::to_string(back.size())};
    argv.insert(argv.end(), back.begin(), back.end());
    argv.insert(argv.end(), elevated.begin(), elevated.end());
    return argv;
}

namespace {

struct TAccount {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string Home;
};

// `lookup` is a reentrant passwd call whose strings point into `buffer`, so they are copied into
// the account before the buffer goes. A missing entry is reported as success with a null result,
// hence the second test.
template <typename Lookup>
std::optional<TAccount> FindAccount(Lookup lookup)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (lookup(&entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return std::nullopt;
    return TAccount{result->pw_name ? result->pw_name : "", result->pw_uid, result->pw_gid,
                    result->pw_dir ? result->pw_dir : ""};
}

// A user id in decimal, nothing else.
std::optional<uid_t> ParseUid(const std::string& text)
{
    // Ten digits hold every 32-bit id and keep stoull from overflowing.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long value = std::stoull(text);
    // The id -1 is reserved: chown reads it as "leave unchanged". With a 32-bit uid_t, 4294967294
    // is the highest value accepted.
    if (value >= static_cast<unsigned long long>(static_cast<uid_t>(-1)))
        return std::nullopt;
    return static_cast<uid_t>(value);
}

// An absolute directory, itself no link, that belongs to `uid`.
bool IsHomeOf(const std::string& dir, uid_t uid)
{
    if (dir.empty() || dir[0] != '/')
        return false;
    // With a trailing slash lstat would follow a link to its target, so the slashes go first; "/"
    // itself stays.
    std::string plain = dir;
    while (plain.size() > 1 && plain.back() == '/')
        plain.pop_back();
    struct stat st {};
    return ::lstat(plain.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

} // namespace

std::optional<TInvokingUser> VerifyInvokingUser(const std::string& name, const std::string& uidText,
                                                const std::string& home, const std::string& callerUid,
                                                std::string* reason)
{
    const auto refuse = [&](const std::string& why) -> std::optional<TInvokingUser> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (name.empty())
        return refuse("Kein Benutzer angegeben");
    const auto account = FindAccount([&](passwd* e, char* b, std::size_t n, passwd** r) {
        return getpwnam_r(name.c_str(), e, b, n, r);
    });
    if (!account)
        return refuse("Benutzer \"" + name + "\" unbekannt");
    // Text that is no valid id is refused just like an id of someone else.
    if (!uidText.empty()) {
        const auto uid = ParseUid(uidText);
        if (!uid || *uid != account->Uid)
            return refuse("Benutzer-ID " + uidText + " gehört nicht zu Benutzer \"" + name + "\"");
    }
    if (!callerUid.empty()) {
        const auto uid = ParseUid(callerUid);
        if (!uid || *uid != account->Uid)
            return refuse("Benutzer \"" + name + "\" ist nicht der aufrufende Benutzer (ID " + callerUid + ")");
    }
    TInvokingUser user{account->Name, account->Uid, account->Gid, {}};
    if (IsHomeOf(home, account->Uid))
        user.Home = IncludeTrailingPathDelimiter(home);
    else if (IsHomeOf(account->Home, account->Uid))
        user.Home = IncludeTrailingPathDelimiter(account->Home);
    else
        return refuse("Kein Home-Verzeichnis von Benutzer \"" + name + "\" gefunden");
    return user;
}

std::optional<TInvokingUser> InvokingUser(std::string* reason)
{
    const std::string name = GetCmdLineOptionValue("user");
    if (getuid() == 0 && !name.empty()) {
        std::string caller;
        for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
            if (const char* value = std::getenv(variable); value && *value) {
                caller = value;
                break;
            }
        }
        return VerifyInvokingUser(name, GetCmdLineOptionValue(UserIdOption), GetCmdLineOptionValue(UserHomeOption),
                                  caller, reason);
    }
    // Unlike the verified path, this takes the process's own group and does not check the home,
    // which may stay empty.
    const uid_t uid = getuid();
    const auto account =
        FindAccount([uid](passwd* e, char* b, std::size_t n, passwd** r) { return getpwuid_r(uid, e, b, n, r); });
    if (!account) {
        if (reason)
            *reason = "Benutzer-ID " + std::to_string(uid) + " unbekannt";
        return std::nullopt;
    }
    return TInvokingUser{account->Name, account->Uid, getgid(),
                         account->Home.empty() ? std::string() : IncludeTrailingPathDelimiter(account->Home)};
}

std::vector<std::string> InvokingUserOptions(const TInvokingUser& user)
{
    return {"-user", user.Name, std::string("-") + UserIdOption, std::to_string(user.Uid),
            std::string("-") + UserHomeOption, user.Home};
}

std::optional<TFileOwner> OwnerForNewFile(int dirFd, const std::string& dir, const std::optional<TInvokingUser>& user)
{
    if (geteuid() != 0)
        return std::nullopt;
    // The delimiter on both sides makes the prefix test stop at whole names: "/home/ann/" matches
    // itself and what lies below, not "/home/anna/".
    const std::string d = IncludeTrailingPathDelimiter(dir);
    if (user && !user->Home.empty() && d.compare(0, user->Home.size(), user->Home) == 0)
        return user->Uid == 0 ? std::nullopt : std::optional(TFileOwner{user->Uid, user->Gid});
    struct stat st {};
    const int rc = dirFd >= 0 ? ::fstat(dirFd, &st) : ::stat(dir.c_str(), &st);
    if (rc != 0 || st.st_uid == 0)
        return std::nullopt;
    return TFileOwner{st.st_uid, st.st_gid};
}

bool GiveToOwner(int fd, const std::optional<TFileOwner>& owner)
{
    return !owner || ::fchown(fd, owner->Uid, owner->Gid) == 0;
}

} // namespace zv
