// The failure texts the user reads: what the runtime helpers raise, shown in German.
#include "src/UnitUserMessages.h"

#include "Shared/Exceptions.h"
#include "Shared/StringList.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The message of what the call raises.
std::string Raised(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing raised";
}

TEST(UserMessage, RuntimeFailuresReadGerman)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string shown;
    };
    const std::string missing = "/nonexistent-dir/liste.auk";
    // The system's reason, in the language of the locale.
    const std::string reason = std::strerror(ENOENT);
    const std::vector<Case> cases = {
        {"create", [&] { TFileStream f(missing, fmCreate); },
         "Die Datei \"" + missing + "\" kann nicht erstellt werden. " + reason},
        {"open", [&] { TFileStream f(missing, fmOpenRead); },
         "Die Datei \"" + missing + "\" kann nicht geöffnet werden. " + reason},
        {"index", [] { TStringList().Strings(3); }, "Listenindex außerhalb des gültigen Bereichs (3)"},
        {"integer", [] { StrToInt("zwölf"); }, "„zwölf“ ist keine gültige ganze Zahl"},
        {"float", [] { StrToFloat("x"); }, "„x“ ist keine gültige Zahl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zv::UserMessage(Raised(c.call)), c.shown) << c.name;
}

TEST(UserMessage, FixedTextsAndWrittenOutUmlauts)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Stream read error", "Fehler beim Lesen der Daten"},
        {"Could not start search in a section withou search-function.", "Auf dieser Seite kann nicht gesucht werden."},
        {"TSimpleXMLNodeList.GetNode: Listenindex ueberschreitet das Maximum (4)",
         "TSimpleXMLNodeList.GetNode: Listenindex überschreitet das Maximum (4)"},
        {"Wert ausserhalb des Bereichs (9)", "Wert außerhalb des Bereichs (9)"},
        {"Fehler beim Einlesen der Suchparameter fuer Testmarkt", "Fehler beim Einlesen der Suchparameter für Testmarkt"},
        // Only whole words change.
        {"Feuerfuerst", "Feuerfuerst"},
        {"Bitte geben Sie einen Suchbegriff ein!", "Bitte geben Sie einen Suchbegriff ein!"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(zv::UserMessage(text), shown) << text;
}

} // namespace
