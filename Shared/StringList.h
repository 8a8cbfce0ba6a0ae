// The string list: ordered lines, each with an optional non-owning object pointer, with
// name=value lines, delimited text (comma text) and optional sorting.
#pragma once

#include "Shared/Exceptions.h"

#include <functional>
#include <string>
#include <vector>

class TStream;

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    // Index errors raise EStringListError "List index out of bounds (n)".
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void Put(int index, const std::string& s);
    void* Objects(int index) const;
    void PutObject(int index, void* object);

    // Add and AddObject return the index of the line (its sorted place in a sorted list).
    virtual int Add(const std::string& s);
    int AddObject(const std::string& s, void* object);
    void Insert(int index, const std::string& s);
    void InsertObject(int index, const std::string& s, void* object);
    void Delete(int index);
    virtual void Clear();
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void Assign(const TStringList& source);
    void AddStrings(const TStringList& source);

    int IndexOf(const std::string& s) const;
    int IndexOfObject(const void* object) const;
    // Binary search of a sorted list: true when found; index is the match or the insertion place.
    bool Find(const std::string& s, int& index) const;

    // name=value lines. A line without '=' has no name and no value. Setting an empty value
    // deletes the line of that name.
    int IndexOfName(const std::string& name) const;
    std::string Names(int index) const;
    std::string Values(const std::string& name) const;
    void SetValue(const std::string& name, const std::string& value);
    std::string ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const std::string& value);

    // Every line followed by a line feed. Setting splits at CR LF, LF or CR.
    std::string Text() const;
    void SetText(const std::string& text);

    // Delimited text: lines joined by Delimiter, a line quoted with QuoteChar when it holds a
    // blank, a control character, the quote or the delimiter. Reading splits at the delimiter and,
    // unless StrictDelimiter is set, also at blanks and control characters outside quotes.
    std::string DelimitedText() const;
    void SetDelimitedText(const std::string& text);
    // The same with ',' and '"' and without StrictDelimiter, whatever the list's own settings.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);
    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char c) { delimiter_ = c; }
    char QuoteChar() const { return quoteChar_; }
    void SetQuoteChar(char c) { quoteChar_ = c; }
    bool StrictDelimiter() const { return strictDelimiter_; }
    void SetStrictDelimiter(bool on) { strictDelimiter_ = on; }

    bool Sorted() const { return sorted_; }
    void SetSorted(bool on);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }
    // Off by default: comparisons fold ASCII letters.
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool on);
    void Sort();
    // Sorts with a comparison of two indexes (<0, 0, >0); the list must not be Sorted.
    void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    // The plain lines, for range-for loops.
    std::vector<std::string> Lines() const;

protected:
    // <0, 0, >0 under the list's case rule.
    int CompareStrings(const std::string& a, const std::string& b) const;

private:
    struct Item {
        std::string text;
        void* object = nullptr;
    };
    std::size_t CheckIndex(int index) const;
    void InsertItem(int index, const std::string& s, void* object);

    std::vector<Item> items_;
    char delimiter_ = ',';
    char quoteChar_ = '"';
    bool strictDelimiter_ = false;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = TDuplicates::dupIgnore;
};
