// The program's version, the one number the window title, the about box and the splash picture show.
// It comes from the project's version in the build files.
#pragma once

#include <string>

#ifndef ZV_VERSION
#error "ZV_VERSION is set by the build"
#endif

namespace zv {

inline constexpr const char* ProgramVersion = ZV_VERSION;

// "Zandrovik <version> Linux Edition".
inline std::string ProgramCaption()
{
    return std::string("Zandrovik ") + ProgramVersion + " Linux Edition";
}

} // namespace zv
