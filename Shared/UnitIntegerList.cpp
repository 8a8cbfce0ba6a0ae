/*
 * Stores integers and integer-keyed texts as lines of a TStringList, converting at each access,
 * and tests for substrings.
 */
#include "Shared/UnitIntegerList.h"

#include "Shared/SysUtils.h"

void TIntegerList::Add(int value)
{
    items_.Add(IntToStr(value));
}

void TIntegerList::Clear()
{
    items_.Clear();
}

int TIntegerList::GetCount() const
{
    return items_.Count();
}

int TIntegerList::GetItem(int index) const
{
    // Add is the one way in, so each line is text made by IntToStr and converts back.
    return StrToInt(items_.Strings(index));
}

int TIntegerList::IndexOf(int value) const
{
    for (int i = 0; i < items_.Count(); ++i)
        if (GetItem(i) == value)
            return i;
    return -1;
}

void TIntegerList::LoadFromText(const std::string& text)
{
    Clear();
    TStringList entries;
    if (text.find(';') != std::string::npos) {
        entries.SetDelimiter(';');
        entries.SetDelimitedText(text);
    } else {
        entries.SetText(text);
    }
    // "3;x;7" leaves 3 and 7, so later indexes count accepted entries and not positions in the
    // text.
    for (int i = 0; i < entries.Count(); ++i) {
        std::int32_t value = 0;
        if (TryStrToInt(Trim(entries[i]), value))
            Add(value);
    }
}

void TTrackerList::SetValue(int key, const std::string& value)
{
    items_.SetValue(IntToStr(key), value);
}

std::string TTrackerList::GetValue(int key) const
{
    return items_.Values(IntToStr(key));
}

void TTrackerList::Clear()
{
    items_.Clear();
}

bool ContainsText(const std::string& text, const std::string& part, bool ignoreCase)
{
    // Both sides are folded. An empty part is found in any text, with or without folding.
    if (ignoreCase)
        return LowerCase(text).find(LowerCase(part)) != std::string::npos;
    return text.find(part) != std::string::npos;
}
