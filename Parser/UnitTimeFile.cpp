/*
 * Loads the time-span table and translates between the values a search record stores and the codes
 * a marketplace expects. The constructor splits each line into entries but leaves an entry as
 * text; Field takes it apart on each access, so a bad number raises only when its entry is read.
 */
#include "Parser/UnitTimeFile.h"

#include "Shared/CheckedInt.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitFileUtils.h"

#include <cstdint>

namespace {

// Keeps empty parts, so "a||b" gives three, and returns at least one part even for empty text;
// FillStrings relies on that when it takes front().
std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

TTimeFile::TTimeFile(const std::string& fileName)
{
    TStringList lines;
    lines.SetText(zv::ReadLocalText(fileName, zv::MaxLocalTextBytes));
    rows_.reserve(static_cast<std::size_t>(lines.Count()));
    // An empty line stays as a row without entries, so row numbers keep matching line positions
    // counted from 0.
    for (const std::string& line : lines.Lines())
        rows_.push_back(line.empty() ? std::vector<std::string>{} : SplitAt(line, '|'));
}

const std::vector<std::string>& TTimeFile::Row(int row) const
{
    return zv::At(rows_, row);
}

std::int32_t TTimeFile::Field(const std::string& entry, int field)
{
    const std::vector<std::string> fields = SplitAt(entry, ';');
    // Fields count from 0, and a missing one raises a conversion error, just as text that is no
    // number would.
    if (field >= static_cast<int>(fields.size()))
        throw EConvertError("'' is not a valid integer value");
    return StrToInt(Trim(fields[static_cast<std::size_t>(field)]));
}

void TTimeFile::FillStrings(TStringList& strings, int row) const
{
    strings.Clear();
    for (const std::string& entry : Row(row)) {
        const std::int32_t value = Field(entry, 1);
        strings.AddObject(SplitAt(entry, ';').front(), reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
    }
}

std::int32_t TTimeFile::ValueOfObject(void* object)
{
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
}

std::int32_t TTimeFile::GetValue(int entryIndex, int row) const
{
    return Field(zv::At(Row(row), entryIndex), 1);
}

std::int32_t TTimeFile::Lookup(std::int32_t value, int row) const
{
    const std::vector<std::string>& entries = Row(row);
    for (const std::string& entry : entries)
        if (Field(entry, 1) == value)
            return Field(entry, 2);
    // With five entries the index is 5 / 2 = 2, the third entry; with four it is also 2.
    return Field(zv::At(entries, entries.size() / 2), 2);
}
