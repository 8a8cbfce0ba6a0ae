// What the user reads of a failure. The runtime helpers raise the texts their callers and tests know
// (some English, some with umlauts written out); the application shows every escaped failure through
// this translation, so the message box is German with proper umlauts.
#pragma once

#include <string>

namespace zv {

// The German text for a failure message; a text it does not know is returned with written-out
// umlauts put right.
std::string UserMessage(const std::string& text);

} // namespace zv
