// The time-span table: the spans a search can ask for (ending within, ending in more than, changed
// since), as texts for the user, values for the search record and codes for the marketplace. Each
// line of the file is one row; a row holds entries separated by "|", an entry the fields
// text;value;code separated by ";".
#pragma once

#include "Shared/StringList.h"

#include <cstdint>
#include <string>
#include <vector>

class TTimeFile {
public:
    // Reads the whole file; a file that cannot be read raises.
    explicit TTimeFile(const std::string& fileName);
    virtual ~TTimeFile() = default;

    // Replaces the strings by the texts of the row's entries, each carrying its value as the line's
    // object (the integer itself, not a pointer to anything).
    void FillStrings(TStringList& strings, int row) const;
    // The value of an entry.
    std::int32_t GetValue(int entryIndex, int row) const;
    // The code of the row's first entry with that value; the middle entry's code when none has it.
    std::int32_t Lookup(std::int32_t value, int row) const;

    // The value a FillStrings line carries.
    static std::int32_t ValueOfObject(void* object);

private:
    const std::vector<std::string>& Row(int row) const;
    static std::int32_t Field(const std::string& entry, int field);

    std::vector<std::vector<std::string>> rows_;
};
