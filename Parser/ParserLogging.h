// Where the search engine reports the faults it survives (an unknown marketplace id, an expression
// a page lacks, a marketplace that cannot be read). The main program writes no log, so until the
// program's logging unit is part of the build these calls do nothing.
#pragma once

#if __has_include("Shared/UnitLogging.h")
#include "Shared/UnitLogging.h"
#else
#include "Shared/SysUtils.h"

#include <exception>
#include <initializer_list>
#include <string>

inline void Log(const std::string& /*text*/, int /*level*/) {}
inline void LogFmt(const std::string& /*format*/, std::initializer_list<FormatArg> /*args*/, int /*level*/) {}
inline void LogException(const std::exception& /*e*/, const std::string& /*context*/, bool /*replaceLineBreaks*/ = false) {}
#endif
