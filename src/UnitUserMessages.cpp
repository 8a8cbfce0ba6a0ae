/*
 * Turns failure texts into German for display. UserMessage tries its tables from the narrowest
 * match to the widest: whole texts, file messages with a quoted name, fixed beginnings, then
 * quoted values with a known ending; the first match returns, and a text that matches nothing only
 * has its umlauts put right. SkippedEntriesMessage builds the notice about left-out parameter
 * entries and sends each reason through the same translation after removing its raiser. The
 * helpers work on UTF-8 bytes and keep no state between calls.
 */
#include "src/UnitUserMessages.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix simply compares unequal, so callers need no length check
    // first.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// "<prefix>"<name>"<rest>" -> the name and what follows its closing quote.
bool QuotedAfter(const std::string& text, const char* prefix, std::string& name, std::string& rest)
{
    // The name and rest are assigned only on success, so a failed try leaves the caller's strings
    // as they were and the next table row can reuse them.
    if (!StartsWith(text, prefix))
        return false;
    const std::size_t open = std::strlen(prefix);
    if (open >= text.size() || text[open] != '"')
        return false;
    // The first quote after the opening one ends the name; whatever follows, even a further quote,
    // goes into the rest.
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    name = text.substr(open + 1, close - open - 1);
    rest = text.substr(close + 1);
    return true;
}

// "'<value>' <suffix>" -> the value.
bool ValueBefore(const std::string& text, const char* suffix, std::string& value)
{
    const std::size_t n = std::strlen(suffix);
    // The 3 covers two quotes and the blank before the suffix, so an empty value still matches. It
    // also keeps the subtractions below from wrapping around.
    if (text.size() < n + 3 || text.front() != '\'' || text.compare(text.size() - n, n, suffix) != 0)
        return false;
    // Position of the closing quote, counted from the end so that the value may hold quotes
    // itself. For "'abc' is not a valid date" the size is 25 and the suffix 19, which gives 4, and
    // the value is the 3 characters from position 1.
    const std::size_t close = text.size() - n - 2;
    if (text[close] != '\'' || text[close + 1] != ' ')
        return false;
    value = text.substr(1, close - 1);
    return true;
}

// Whole words with written-out umlauts in the runtime's messages.
const std::pair<const char*, const char*> Umlauts[] = {
    {"ueberschreitet", "überschreitet"}, {"Ueberschreitet", "Überschreitet"}, {"ausserhalb", "außerhalb"},
    {"Ausserhalb", "Außerhalb"},         {"fuer", "für"},                     {"Fuer", "Für"},
    {"ungueltig", "ungültig"},           {"ungueltige", "ungültige"},         {"ungueltiger", "ungültiger"},
    {"Ungueltig", "Ungültig"},           {"Ungueltige", "Ungültige"},         {"Ungueltiger", "Ungültiger"},
    {"koennen", "können"},               {"kann nicht geoeffnet", "kann nicht geöffnet"},
};

// Bytes with the high bit set belong to UTF-8 characters such as umlauts and count as letters, so
// a word is not taken to end in front of one. The cast is needed because isalnum is undefined for
// negative values.
bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// Replaces a listed spelling only where it stands as a whole word: "fuer" becomes "für", but
// "ungueltig" inside "ungueltiges" stays. Each inflected form therefore needs its own row in the
// table.
std::string FixUmlauts(std::string text)
{
    for (const auto& [from, to] : Umlauts) {
        const std::size_t n = std::strlen(from);
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;) {
            const bool startsWord = at == 0 || !IsWordChar(text[at - 1]);
            const bool endsWord = at + n == text.size() || !IsWordChar(text[at + n]);
            if (startsWord && endsWord) {
                text.replace(at, n, to);
                // Continues behind the replacement, whose length in bytes can differ from that of
                // the original.
                at += std::strlen(to);
            } else {
                at += n;
            }
        }
    }
    return text;
}

// At most `limit` bytes of the text, cut before a whole character, with "…" when cut: names and
// reasons come from the file and may be of any length.
std::string Shortened(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Bytes of the form 10xxxxxx continue a character. If the first byte to be dropped is one, the
    // cut moves back to that character's lead byte: "aä" with limit 2 gives "a…". The ellipsis
    // comes on top of the limit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "…";
}

// A reason without the "TClass.Method: " its raiser put in front: the user reads what is wrong.
std::string WithoutRaiser(const std::string& reason)
{
    // Only a first part that starts with T, has exactly one dot and otherwise consists of letters,
    // digits and underscores is removed. "TList.Get: reason" becomes "reason", while "Total: 5"
    // has no dot and stays whole.
    const std::size_t colon = reason.find(": ");
    if (colon == std::string::npos || reason.empty() || reason[0] != 'T')
        return reason;
    const std::string raiser = reason.substr(0, colon);
    const std::size_t dot = raiser.find('.');
    if (dot == std::string::npos || raiser.find('.', dot + 1) != std::string::npos)
        return reason;
    for (char c : raiser)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_')
            return reason;
    return reason.substr(colon + 2);
}

} // namespace

std::string zv::SkippedEntriesMessage(const std::vector<TSkippedParamEntry>& entries)
{
    if (entries.empty())
        return std::string();
    constexpr std::size_t Listed = 10;
    std::string text = entries.size() == 1
                           ? "Ein Eintrag der Marktplatz-Parameterdatei konnte nicht gelesen werden und fehlt im "
                             "Programm:\n"
                           : "Diese Einträge der Marktplatz-Parameterdatei konnten nicht gelesen werden und fehlen im "
                             "Programm:\n";
    // With 12 entries, 10 are listed and the closing line counts the other 2.
    for (std::size_t i = 0; i < entries.size() && i < Listed; ++i) {
        const TSkippedParamEntry& e = entries[i];
        text += "\n";
        text += e.Group == TSkippedParamEntry::sgMarketplace ? "Marktplatz" : "Preisvergleich";
        // Index counts from 0, the user reads places from 1.
        text += " Nr. " + std::to_string(e.Index + 1) + " (";
        text += e.ID.empty() ? std::string("ohne ID") : "ID " + Shortened(e.ID, 20);
        if (!e.Name.empty())
            text += ", „" + Shortened(e.Name, 80) + "“";
        // The raiser has to go first, since UserMessage compares whole texts or their beginnings.
        // Shortening comes last, because a cut reason would no longer match by its ending.
        text += "): " + Shortened(UserMessage(WithoutRaiser(e.Reason)), 200);
    }
    if (entries.size() > Listed)
        text += "\n… und " + std::to_string(entries.size() - Listed) + " weitere";
    return text;
}

std::string zv::UserMessage(const std::string& text)
{
    struct Fixed {
        const char* from;
        const char* to;
    };
    // These must equal the raised texts letter for letter, including the spelling "withou" that
    // TZvlController::StartSearch uses; a change on one side alone would show the user the English
    // text.
    static const Fixed fixed[] = {
        {"Stream read error", "Fehler beim Lesen der Daten"},
        {"Stream write error", "Fehler beim Schreiben der Daten"},
        {"Invalid date/time value", "Ungültiger Datums- oder Zeitwert"},
        {"Invalid argument to date encode", "Ungültiges Datum"},
        {"Invalid argument to time encode", "Ungültige Uhrzeit"},
        {"Could not start search in a section withou search-function.", "Auf dieser Seite kann nicht gesucht werden."},
        {"No Pricecompare added yet.", "Der Preisvergleich ist noch nicht eingerichtet."},
    };
    for (const Fixed& f : fixed)
        if (text == f.from)
            return f.to;

    std::string name;
    std::string rest;
    struct FileText {
        const char* prefix;
        const char* german;  // the file name goes between the two parts
        const char* after;
    };
    static const FileText files[] = {
        {"Cannot create file ", "Die Datei \"", "\" kann nicht erstellt werden"},
        {"Cannot open file ", "Die Datei \"", "\" kann nicht geöffnet werden"},
        {"Cannot seek in file ", "In der Datei \"", "\" kann nicht positioniert werden"},
        {"Cannot change the size of file ", "Die Größe der Datei \"", "\" kann nicht geändert werden"},
    };
    // What follows the quoted name is appended untranslated, so a system reason behind it is kept.
    for (const FileText& f : files)
        if (QuotedAfter(text, f.prefix, name, rest))
            return std::string(f.german) + name + f.after + rest;

    // The remainder, such as an index, is carried over unchanged.
    if (StartsWith(text, "List index out of bounds"))
        return "Listenindex außerhalb des gültigen Bereichs" + text.substr(std::strlen("List index out of bounds"));
    if (StartsWith(text, "Invalid month "))
        return "Ungültiger Monat " + text.substr(std::strlen("Invalid month "));

    struct ValueText {
        const char* suffix;
        const char* german;
    };
    static const ValueText values[] = {
        {"is not a valid integer value", "ist keine gültige ganze Zahl"},
        {"is not a valid boolean value", "ist kein gültiger Wahrheitswert"},
        {"is not a valid floating point value", "ist keine gültige Zahl"},
        {"is not a valid date", "ist kein gültiges Datum"},
        {"is not a valid time", "ist keine gültige Uhrzeit"},
    };
    std::string value;
    // The value is shown exactly as it was entered, only in German quotation marks.
    for (const ValueText& v : values)
        if (ValueBefore(text, v.suffix, value))
            return "„" + value + "“ " + v.german;

    return FixUmlauts(text);
}
