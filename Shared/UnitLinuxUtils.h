// The program's surroundings on Linux: shell commands, the user and his home directory, the su
// front-ends that can run a program with root rights, the X display, and file access tests.
// Safe to call from worker threads.
#pragma once

#include <string>

class TStringList;

// Runs `command` through /bin/sh and gives its whole standard output. With `useExec` the shell
// replaces itself by the command ("exec " is put in front unless the text already starts with it).
// Only for fixed command text: never build `command` from data that comes from outside.
// Raises EOSError "popen() returned NIL" when the shell cannot be started.
void RunCommand(const std::string& command, bool useExec, std::string& output);

// Login name of the real user id; empty when the user database has no entry for it.
std::string GetCurrentUserName();
// Home directory of `userName` with a trailing "/"; empty when the user database has no entry.
std::string GetHomeDirOf(const std::string& userName);
// Home directory of the current user with a trailing "/"; empty when unknown.
std::string GetHomeDir();

// True when a file `name` exists in one of the directories of PATH.
bool IsOnPath(const std::string& name);

// Appends the su front-ends found on PATH to `list` (not cleared first), in the order of the
// candidates: the lines of "su.txt" in the program directory when it is readable, else "kdesu",
// "gksu", "gksudo".
void FindSuFrontEnds(TStringList& list);
// The first su front-end found, or empty.
std::string GetSuFrontEnd();

// Value of the variable DISPLAY, trimmed.
std::string GetDisplayVar();
// Value of the variable XAUTHORITY, trimmed; when empty the home directory + ".Xauthority".
std::string GetXAuthorityFile();

// Access test for the effective user. All three false tests mere existence.
bool CheckFileAccess(const std::string& fileName, bool read, bool write, bool execute);

namespace zv {

// `IsOnPath` against a given PATH value instead of the process's.
bool IsOnSearchPath(const std::string& name, const std::string& pathValue);
// `FindSuFrontEnds` with the candidates file and the PATH value given.
void FindSuFrontEnds(TStringList& list, const std::string& suFileName, const std::string& pathValue);

} // namespace zv
