// The start of a program with root rights, and what it needs of the user's X session.
//
// A su front-end does not pass the user's session on: pkexec clears DISPLAY and XAUTHORITY, and
// root's home holds no X cookie. Both programs therefore take the display and the X authority file
// from their command line (-display, -xauth) before the toolkit connects. And the user's instance
// ends once it has asked for root rights, so a start that does not happen (the password prompt
// cancelled, authorisation refused, no front-end) brings the user's program back with a message.
#pragma once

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

} // namespace zv
