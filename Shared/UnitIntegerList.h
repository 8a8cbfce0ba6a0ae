// Small shared containers: an ordered list of integers, texts stored under integer keys, and a
// substring test with optional ASCII case folding.
#pragma once

#include "Shared/StringList.h"

#include <string>

// Integers in insertion order, duplicates allowed; each kept as its decimal text.
class TIntegerList {
public:
    TIntegerList() = default;
    virtual ~TIntegerList() = default;

    void Add(int value);
    void Clear();
    int GetCount() const;
    // An index outside the list raises EStringListError.
    int GetItem(int index) const;
    // Index of the first equal entry, -1 when none.
    int IndexOf(int value) const;
    // Replaces the content: a text holding ';' is split as delimited text with ';' as delimiter
    // (blanks also separate entries, a double-quoted run is one entry), any other text line by
    // line. Entries are trimmed; an entry that is no 32-bit integer is skipped.
    void LoadFromText(const std::string& text);

private:
    TStringList items_;
};

// Texts under integer keys, held as "key=value" lines.
class TTrackerList {
public:
    TTrackerList() = default;
    virtual ~TTrackerList() = default;

    // A non-empty value replaces or adds the key's line; an empty value removes it.
    void SetValue(int key, const std::string& value);
    // Empty when the key is absent.
    std::string GetValue(int key) const;
    void Clear();

private:
    TStringList items_;
};

// True when part occurs in text; with ignoreCase only ASCII letters are folded (umlauts and
// every other byte compare exactly).
bool ContainsText(const std::string& text, const std::string& part, bool ignoreCase);
