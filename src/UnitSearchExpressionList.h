// The keyword and exclude-word histories of the search mask: "expression=timestamp" lines, the
// timestamp being the date-time as a number of days. The newest MaxCount entries are kept. A search
// term may hold "=" itself: a line is split at its last "=", which no timestamp contains.
#pragma once

#include "Shared/StringList.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitFileUtils.h"

#include <cstddef>
#include <string>

class TSearchExpressionList : public TStringList {
public:
    // The most entries the program keeps, and the longest search word it takes (the search mask
    // lets no more than MaxExpressionChars characters be typed, each at most three bytes of UTF-8).
    static constexpr int MaxEntries = 200;
    static constexpr int MaxExpressionChars = 350;
    static constexpr std::size_t MaxExpressionBytes = 3 * MaxExpressionChars;
    // The longest file that is read and written: MaxEntries of the longest words with their stamps
    // take some 215 KB.
    static constexpr std::size_t MaxFileBytes = 256 * 1024;

    explicit TSearchExpressionList(int maxCount);

    // Stamps the expression with `time` (0: now), adding it when new; then trims. An empty
    // expression is no search word and is not recorded, nor one longer than MaxExpressionBytes.
    void AddExpression(const std::string& text, TDateTime time = 0);
    int MaxCount() const { return maxCount_; }
    // A new maximum trims at once; 0 empties the list.
    void SetMaxCount(int n);
    // Replaces the strings by the expressions in alphabetical order.
    void FillItems(TStringList& strings);
    // The expression and the timestamp text of entry i.
    std::string Expression(int i) const;
    std::string Stamp(int i) const;
    // The entry of the expression (compared without regard to case), -1 when there is none.
    int IndexOfExpression(const std::string& text) const;

    // Reads the file, then keeps only the newest MaxCount entries. A file that is not a regular one
    // of at most MaxFileBytes leaves the list as it was; the result says why.
    zv::TLocalFileRead LoadFromFile(const std::string& fileName);
    // Replaces the file as a whole, so a crash while writing leaves the old history. Raises
    // EFCreateError, and leaves the file as it is, when the text is longer than its reader takes.
    void SaveToFile(const std::string& fileName) const;

private:
    void Trim();

    int maxCount_;
};
