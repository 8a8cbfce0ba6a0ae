// The failure texts the user reads: what the runtime helpers raise, shown in German.
#include "src/UnitUserMessages.h"

#include "Shared/Exceptions.h"
#include "Shared/StringList.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>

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
        // Anything thrown that does not derive from std::exception passes through here and fails
        // the running test.
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Reached when the call returns normally. None of the expected texts equals this one, so a
    // helper that stops raising fails its case.
    return "nothing raised";
}

// Raises the real exceptions instead of quoting their texts, so a helper whose wording drifts from
// what zv::UserMessage recognises is caught here.
TEST(UserMessage, RuntimeFailuresReadGerman)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string shown;
    };
    // The directory is missing too, not just the file: fmCreate could otherwise create it and
    // raise nothing. Both modes thus fail with ENOENT.
    const std::string missing = "/nonexistent-dir/liste.auk";
    // The system's reason, in the language of the locale.
    const std::string reason = std::strerror(ENOENT);
    // The first two lambdas hold `missing` by reference, so it has to outlive this table.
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
    // Three kinds of row: a text replaced as a whole, a text in which only the written-out umlaut
    // or ß changes, and a text returned as it is. "Feuerfuerst" contains "fuer", but inside a
    // longer word, so it stays.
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

// The entry's index counts from 0 and the shown number from 1, so index 1 reads "Nr. 2". Reasons
// are translated as well, but a leading "TSimpleXMLNode.GetChildText: " is dropped here, whereas
// zv::UserMessage keeps such a prefix in the test above.
TEST(SkippedEntriesMessage, NamesEachEntryWithItsReasonInGerman)
{
    using E = TSkippedParamEntry;
    // No skipped entries give an empty text, without the heading.
    EXPECT_EQ(zv::SkippedEntriesMessage({}), "");
    EXPECT_EQ(zv::SkippedEntriesMessage({E{E::sgMarketplace, 1, "9000002", "Testmarkt Standard",
                                           "'eins' is not a valid integer value"}}),
              "Ein Eintrag der Marktplatz-Parameterdatei konnte nicht gelesen werden und fehlt im Programm:\n"
              "\nMarktplatz Nr. 2 (ID 9000002, „Testmarkt Standard“): „eins“ ist keine gültige ganze Zahl");
    // Without id or name, and a reason whose raiser is of no use to the reader.
    EXPECT_EQ(zv::SkippedEntriesMessage(
                  {E{E::sgMarketplace, 0, "", "", "Unzulässiger Typ"},
                   E{E::sgPriceCompare, 0, "7", "Testland",
                     "TSimpleXMLNode.GetChildText: Knoten \"SearchServer\" in \"PriceCompare\" nicht gefunden"}}),
              "Diese Einträge der Marktplatz-Parameterdatei konnten nicht gelesen werden und fehlen im Programm:\n"
              "\nMarktplatz Nr. 1 (ohne ID): Unzulässiger Typ"
              "\nPreisvergleich Nr. 1 (ID 7, „Testland“): "
              "Knoten \"SearchServer\" in \"PriceCompare\" nicht gefunden");
}

TEST(SkippedEntriesMessage, StaysShortWhateverTheFileHolds)
{
    using E = TSkippedParamEntry;
    // A name of umlauts that the cut must not split, and a reason quoting a huge value.
    const std::string name(300, 'a');
    std::string umlauts;
    // Each ä takes two bytes in UTF-8, so the name starts with 200 bytes in which a cut at an odd
    // offset would split a character.
    for (int i = 0; i < 100; ++i)
        umlauts += "ä";
    // One such reason left uncut would already exceed the 4000 bytes allowed below.
    const std::string reason = "'" + std::string(5000, '9') + "' is not a valid integer value";
    const std::vector<E> many(25, E{E::sgMarketplace, 0, "1", umlauts + name, reason});
    const std::string text = zv::SkippedEntriesMessage(many);
    EXPECT_LT(text.size(), 4000u);
    // substr counts bytes: 80 of them are 40 whole ä, followed by the ellipsis inside the closing
    // quote.
    EXPECT_NE(text.find("„" + std::string(umlauts.substr(0, 80)) + "…“"), std::string::npos);
    // Ten of the 25 entries are listed, which leaves 15. Identical entries are not merged.
    EXPECT_NE(text.find("\n… und 15 weitere"), std::string::npos);
    // One line break ends the heading, one precedes each of the ten entries, and one precedes the
    // closing count: 12 in all.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 10 + 1);
    // Still whole characters everywhere.
    EXPECT_TRUE(QString::fromUtf8(text.c_str()).toUtf8().toStdString() == text);
}

} // namespace
