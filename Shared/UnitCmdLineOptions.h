// Command-line switches and option values. An option is written with a leading "-" or "/" and
// matched without regard to case; its value is the argument that follows it.
#pragma once

#include <string>
#include <vector>

// True when some argument is "-" or "/" followed by `name` (any letter case).
bool HasCmdLineSwitch(const std::string& name);

// The argument after the first one that equals "-" + name or "/" + name (any letter case);
// empty when no argument matches or the match is the last argument.
std::string GetCmdLineOptionValue(const std::string& name);

namespace zv {

// The arguments the functions above look at, program name first. Until a program or test sets
// them, they are the process's own command line.
void SetCmdLineArgs(std::vector<std::string> args);
// Goes back to the process's own command line.
void ResetCmdLineArgs();
std::vector<std::string> GetCmdLineArgs();

} // namespace zv
