/*
 * Keeps lines and their object pointers together in one vector and layers name=value access, plain
 * text, delimited text and file storage on top of it. In a sorted list new lines are placed by
 * binary search, which relies on the lines being ordered under the list's current case rule;
 * changing that rule therefore sorts again, and several calls that place a line by hand refuse a
 * sorted list. Setting text clears the list and adds the pieces one at a time, so sorting and the
 * duplicates rule apply to loaded content too. The object pointers are carried along and not freed
 * here.
 */
#include "Shared/StringList.h"

#include "Shared/Streams.h"
#include "Shared/SysUtils.h"

#include <algorithm>

namespace {

[[noreturn]] void IndexError(int index)
{
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

[[noreturn]] void SortedListError()
{
    throw EStringListError("Operation not allowed on sorted list");
}

bool IsBlankOrControl(char c)
{
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 letters, from being negative and
    // so counting as control characters.
    return static_cast<unsigned char>(c) <= ' ';
}

// Reads a quoted run starting at text[pos] == quote; a doubled quote stands for one quote.
// Leaves pos after the closing quote (or at the end when the run is not closed).
std::string ExtractQuoted(const std::string& text, std::size_t& pos, char quote)
{
    std::string out;
    // Skips the opening quote. With the quote '"', the text "a""b" yields a"b: the second quote is
    // followed by another, so one is kept and the run goes on.
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c != quote) {
            out += c;
            continue;
        }
        if (pos < text.size() && text[pos] == quote) {
            out += quote;
            ++pos;
            continue;
        }
        break;
    }
    return out;
}

} // namespace

std::size_t TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        IndexError(index);
    return static_cast<std::size_t>(index);
}

const std::string& TStringList::Strings(int index) const
{
    return items_[CheckIndex(index)].text;
}

void TStringList::Put(int index, const std::string& s)
{
    if (sorted_)
        SortedListError();
    items_[CheckIndex(index)].text = s;
}

void* TStringList::Objects(int index) const
{
    return items_[CheckIndex(index)].object;
}

void TStringList::PutObject(int index, void* object)
{
    items_[CheckIndex(index)].object = object;
}

int TStringList::Add(const std::string& s)
{
    // Add is virtual and the text setters go through it, whereas AddObject, Insert and AddStrings
    // do not reach an override of it.
    return AddObject(s, nullptr);
}

int TStringList::AddObject(const std::string& s, void* object)
{
    int index = Count();
    // In an unsorted list index stays at Count, which appends. In a sorted one Find replaces it
    // with the first equal line or the insertion place, so an accepted duplicate goes in front of
    // its equals. With dupIgnore the existing line's index is returned and the new object pointer
    // is dropped.
    if (sorted_ && Find(s, index)) {
        switch (duplicates_) {
        case TDuplicates::dupIgnore: return index;
        case TDuplicates::dupError: throw EStringListError("String list does not allow duplicates");
        case TDuplicates::dupAccept: break;
        }
    }
    InsertItem(index, s, object);
    return index;
}

void TStringList::Insert(int index, const std::string& s)
{
    InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, const std::string& s, void* object)
{
    if (sorted_)
        SortedListError();
    // An index equal to Count is allowed here, unlike in CheckIndex, and appends the line.
    if (index < 0 || index > Count())
        IndexError(index);
    InsertItem(index, s, object);
}

void TStringList::InsertItem(int index, const std::string& s, void* object)
{
    items_.insert(items_.begin() + index, Item{s, object});
}

void TStringList::Delete(int index)
{
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(CheckIndex(index)));
}

void TStringList::Clear()
{
    items_.clear();
}

void TStringList::Exchange(int index1, int index2)
{
    if (sorted_)
        SortedListError();
    std::swap(items_[CheckIndex(index1)], items_[CheckIndex(index2)]);
}

void TStringList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    // The item is copied and both indexes are checked before anything is erased, so a bad index
    // leaves the list unchanged. The new index counts in the list after removal: moving 0 to 2 in
    // A B C gives B C A.
    const Item item = items_[CheckIndex(curIndex)];
    CheckIndex(newIndex);
    items_.erase(items_.begin() + curIndex);
    items_.insert(items_.begin() + newIndex, item);
}

void TStringList::Assign(const TStringList& source)
{
    if (&source == this)
        return;
    // Takes over lines and pointers but none of the source's settings, hence the sort under this
    // list's own case rule.
    items_ = source.items_;
    if (sorted_)
        Sort();
}

void TStringList::AddStrings(const TStringList& source)
{
    // Working from a copy lets a list be added to itself; inserting into the vector being walked
    // would invalidate the loop.
    const std::vector<Item> copy = source.items_;
    for (const Item& item : copy)
        AddObject(item.text, item.object);
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const
{
    // Sort and Find share this comparison. If they disagreed, the binary search would miss lines
    // that are present.
    return caseSensitive_ ? CompareStr(a, b) : CompareText(a, b);
}

int TStringList::IndexOf(const std::string& s) const
{
    if (sorted_) {
        int index = 0;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(items_[static_cast<std::size_t>(i)].text, s) == 0)
            return i;
    return -1;
}

int TStringList::IndexOfObject(const void* object) const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<std::size_t>(i)].object == object)
            return i;
    return -1;
}

bool TStringList::Find(const std::string& s, int& index) const
{
    // Narrows the half-open range lo to hi to the first line not less than s, so among equal lines
    // the first one is found. Searching d in a, c, e: mid 1 moves lo to 2, mid 2 moves hi to 2,
    // and the result is false with index 2, where d belongs.
    int lo = 0;
    int hi = Count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (CompareStrings(items_[static_cast<std::size_t>(mid)].text, s) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    index = lo;
    return lo < Count() && CompareStrings(items_[static_cast<std::size_t>(lo)].text, s) == 0;
}

int TStringList::IndexOfName(const std::string& name) const
{
    // A linear search even in a sorted list, since the order is that of whole lines and not of
    // names. The first '=' splits a line: a=b=c has the name a and the value b=c.
    for (int i = 0; i < Count(); ++i) {
        const std::string& line = items_[static_cast<std::size_t>(i)].text;
        const auto eq = line.find('=');
        if (eq != std::string::npos && CompareStrings(line.substr(0, eq), name) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Names(int index) const
{
    const std::string& line = Strings(index);
    const auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

std::string TStringList::Values(const std::string& name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(const std::string& name, const std::string& value)
{
    const int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    if (i < 0) {
        Add(name + "=" + value);
    } else if (sorted_) {
        // The new text may belong elsewhere in the order, so the line is removed and added again,
        // with its object saved first because Delete discards it.
        void* object = items_[static_cast<std::size_t>(i)].object;
        Delete(i);
        AddObject(name + "=" + value, object);
    } else {
        items_[static_cast<std::size_t>(i)].text = name + "=" + value;
    }
}

std::string TStringList::ValueFromIndex(int index) const
{
    const std::string& line = Strings(index);
    const auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

void TStringList::SetValueFromIndex(int index, const std::string& value)
{
    // Names checks the index and raises if it is out of range, which is why the accesses below can
    // index directly.
    const std::string name = Names(index);
    if (value.empty()) {
        Delete(index);
        return;
    }
    if (sorted_) {
        void* object = items_[static_cast<std::size_t>(index)].object;
        Delete(index);
        AddObject(name + "=" + value, object);
    } else {
        items_[static_cast<std::size_t>(index)].text = name + "=" + value;
    }
}

std::string TStringList::Text() const
{
    std::string out;
    for (const Item& item : items_) {
        out += item.text;
        out += '\n';
    }
    return out;
}

void TStringList::SetText(const std::string& text)
{
    Clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // CR LF counts as one break, as each of the two is skipped at most once per line.
        // "a\r\n\r\nb" gives a, an empty line and b, while "a\n" gives just a, so the output of
        // Text reads back without an extra line.
        while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r')
            ++pos;
        Add(text.substr(start, pos - start));
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
}

std::string TStringList::DelimitedText() const
{
    // A single empty line is written as a pair of quotes, because an empty text would read back as
    // a list with no lines.
    if (Count() == 1 && items_[0].text.empty())
        return std::string(2, quoteChar_);
    std::string out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const std::string& s = items_[i].text;
        const bool needsQuotes = std::any_of(s.begin(), s.end(), [this](char c) {
            return c == quoteChar_ || c == delimiter_ || (!strictDelimiter_ && IsBlankOrControl(c));
        });
        if (i > 0)
            out += delimiter_;
        out += needsQuotes ? AnsiQuotedStr(s, quoteChar_) : s;
    }
    return out;
}

void TStringList::SetDelimitedText(const std::string& text)
{
    Clear();
    // A NUL ends the text, as the quoting rules cannot express one.
    const std::string value = text.substr(0, text.find('\0'));
    const auto skipBlanks = [&](std::size_t& p) {
        if (!strictDelimiter_)
            while (p < value.size() && IsBlankOrControl(value[p]))
                ++p;
    };
    std::size_t pos = 0;
    skipBlanks(pos);
    while (pos < value.size()) {
        std::string entry;
        if (value[pos] == quoteChar_) {
            entry = ExtractQuoted(value, pos, quoteChar_);
        } else {
            // An entry that starts at a delimiter is empty, so ",a" gives an empty line and a.
            // Without strict mode a blank also ends the entry, so "a b" gives two lines although
            // no delimiter stands between them.
            const std::size_t start = pos;
            while (pos < value.size() && value[pos] != delimiter_ && (strictDelimiter_ || !IsBlankOrControl(value[pos])))
                ++pos;
            entry = value.substr(start, pos - start);
        }
        Add(entry);
        skipBlanks(pos);
        if (pos < value.size() && value[pos] == delimiter_) {
            ++pos;
            // A delimiter at the very end announces one more, empty entry: "a," gives a and an
            // empty line. The loop would end without adding it.
            if (pos == value.size())
                Add(std::string());
            skipBlanks(pos);
        }
    }
}

std::string TStringList::CommaText() const
{
    // A fresh list supplies the default ',' and '"' settings, leaving this list's own ones alone.
    TStringList tmp;
    tmp.items_ = items_;
    return tmp.DelimitedText();
}

void TStringList::SetCommaText(const std::string& text)
{
    TStringList tmp;
    tmp.SetDelimitedText(text);
    Clear();
    // Adding through this list, instead of taking over the parsed items, applies its sorting and
    // duplicates rule.
    for (const Item& item : tmp.items_)
        Add(item.text);
}

void TStringList::SetSorted(bool on)
{
    if (on && !sorted_)
        Sort();
    sorted_ = on;
}

void TStringList::SetCaseSensitive(bool on)
{
    if (on == caseSensitive_)
        return;
    caseSensitive_ = on;
    // The old order may be wrong under the new rule, and Find depends on it.
    if (sorted_)
        Sort();
}

void TStringList::Sort()
{
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare)
{
    if (sorted_)
        SortedListError();
    // Sort a permutation, comparing through the list so the callback sees the current lines.
    std::vector<int> order(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // The items stay untouched until the permutation is complete, so an exception from the
    // callback leaves the list as it was. Equal lines keep their relative order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : order)
        sorted.push_back(items_[static_cast<std::size_t>(i)]);
    items_ = std::move(sorted);
}

void TStringList::LoadFromStream(TStream& stream)
{
    SetText(stream.ReadString());
}

void TStringList::SaveToStream(TStream& stream) const
{
    stream.WriteString(Text());
}

void TStringList::LoadFromFile(const std::string& fileName)
{
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TStringList::SaveToFile(const std::string& fileName) const
{
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

std::vector<std::string> TStringList::Lines() const
{
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const Item& item : items_)
        out.push_back(item.text);
    return out;
}
