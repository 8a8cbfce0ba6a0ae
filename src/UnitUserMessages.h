// What the user reads of a failure. The runtime helpers raise the texts their callers and tests know
// (some English, some with umlauts written out); the application shows every escaped failure through
// this translation, so the message box is German with proper umlauts.
#pragma once

#include "Parser/UnitMarketPlaceParams.h"

#include <string>
#include <vector>

namespace zv {

// The German text for a failure message; a text it does not know is returned with written-out
// umlauts put right.
std::string UserMessage(const std::string& text);

// The notice of the parameter-file entries left out at start: each by its group, place, id and name
// with the reason, so that whoever wrote the file can mend it; empty when nothing was left out. A
// file with a great many broken entries names the first few and counts the rest.
std::string SkippedEntriesMessage(const std::vector<TSkippedParamEntry>& entries);

} // namespace zv
