// The start of a program with root rights, and what it needs of the user's X session.
//
// A su front-end does not pass the user's session on: pkexec clears DISPLAY and XAUTHORITY, and
// root's home holds no X cookie. Both programs therefore take the display and the X authority file
// from their command line (-display, -xauth) before the toolkit connects. And the user's instance
// ends once it has asked for root rights, so a start that does not happen (the password prompt
// cancelled, authorisation refused, no front-end) brings the user's program back with a message.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zv {

// The switch the user's program comes back with when the start with root rights did not happen.
inline constexpr const char* RootStartFailedSwitch = "RootStartFailed";
inline constexpr const char* RootStartFailedMessage =
    "Zandrovik konnte nicht mit Root-Rechten gestartet werden: die Anmeldung wurde abgebrochen oder "
    "abgelehnt. Das Update wurde nicht installiert. Zandrovik läuft ohne das Update weiter und bietet es "
    "bei der nächsten Prüfung wieder an.";

// Sets DISPLAY from the option display and XAUTHORITY from the option xauth, each when it carries a
// value; the environment stays as it is otherwise. Run before the toolkit connects to the display.
void TakeDisplayFromCommandLine();

// The command that runs `elevated` (the su front-end with the program it starts) and, when that
// reports that the start did not happen (exit status 126 or 127: pkexec's answers to a cancelled or
// refused authorisation, and the shell's to a front-end it cannot run), waits for the process `pid`
// (the user's instance, which ends meanwhile) to be gone and starts `back`. Every word stays an
// argument of its own: the shell runs a fixed script.
std::vector<std::string> WatchedElevatedStart(const std::vector<std::string>& elevated,
                                              const std::vector<std::string>& back, pid_t pid);

// The user an update works for. An instance started with root rights is still the user's: the
// files meant for the user's home go to that home and belong to that user, and the program comes
// back as that user.
struct TInvokingUser {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string Home;  // with a trailing "/"
};

// The options that carry the user from the user's instance to the one with root rights (beside
// `user`, the name): the user id and the home directory.
inline constexpr const char* UserIdOption = "userid";
inline constexpr const char* UserHomeOption = "userhome";

// Checks the user an instance with root rights was started for: `name` must be an account whose
// user id equals `uidText` (when given) and `callerUid`, the calling user as the su front-end
// reports it (PKEXEC_UID, SUDO_UID; empty when it reports none). The home is `home` when that is a
// directory (not a link) of that user, else the account's own home under the same condition.
// Nothing when any of it disagrees; `reason` then says why, in German.
std::optional<TInvokingUser> VerifyInvokingUser(const std::string& name, const std::string& uidText,
                                                const std::string& home, const std::string& callerUid,
                                                std::string* reason = nullptr);

// The user this process works for. Started with root rights for a user (real user id 0 and the
// option `user`): that user, checked by VerifyInvokingUser against the environment's report of the
// caller; nothing when the check fails. Otherwise the current user with the account's home.
std::optional<TInvokingUser> InvokingUser(std::string* reason = nullptr);

// The command-line words that pass `user` on: -user, -userid, -userhome with their values.
std::vector<std::string> InvokingUserOptions(const TInvokingUser& user);

// The owner a file gets that this process puts into the directory `dir`: running as root, inside the
// home of `user` that user, elsewhere the owner of the directory, so that an update with root rights
// leaves nothing behind that only root may replace where the user may write (a program directory of
// the user's stays the user's). Nothing to change when the process is not root or the owner is
// root. `dirFd` is the open directory (-1: looked up by `dir`).
struct TFileOwner {
    uid_t Uid = 0;
    gid_t Gid = 0;
};
std::optional<TFileOwner> OwnerForNewFile(int dirFd, const std::string& dir, const std::optional<TInvokingUser>& user);

// Gives the open file `fd` to `owner` (nothing to do when there is none); false when that failed.
bool GiveToOwner(int fd, const std::optional<TFileOwner>& owner);

} // namespace zv
