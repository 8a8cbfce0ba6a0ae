/*
 * Keeps a bounded history of search expressions, each stored with its time as one line of the
 * underlying string list. Adding, loading and changing the maximum end in the same trim, which
 * sorts by time and drops lines from the end. Filling a list for display sorts this list by name
 * instead, so an entry's index holds only until the next of these calls.
 */
#include "src/UnitSearchExpressionList.h"

#include "Shared/Exceptions.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitFileUtils.h"

#include <algorithm>
#include <string>

TSearchExpressionList::TSearchExpressionList(int maxCount) : maxCount_(maxCount) {}

void TSearchExpressionList::AddExpression(const std::string& text, TDateTime time)
{
    if (text.empty() || text.size() > MaxExpressionBytes)
        return;
    if (time == 0)
        time = ExactTime().Now();
    const std::string stamp = FloatToStr(time);
    const int index = IndexOfExpression(text);
    // A known expression keeps its first spelling and gets only a new stamp: recording "lamp" when
    // "Lamp" is there leaves "Lamp".
    if (index >= 0)
        Put(index, Expression(index) + "=" + stamp);
    else
        Add(text + "=" + stamp);
    // With a full list and an old `time`, the entry just added may itself be the one dropped.
    Trim();
}

std::string TSearchExpressionList::Expression(int i) const
{
    const std::string& line = Strings(i);
    // "a=b=45000.5" gives the expression "a=b"; a line without "=" is an expression as a whole.
    const auto eq = line.rfind('=');
    return eq == std::string::npos ? line : line.substr(0, eq);
}

std::string TSearchExpressionList::Stamp(int i) const
{
    const std::string& line = Strings(i);
    const auto eq = line.rfind('=');
    // An empty stamp sorts behind all others, so such lines are the first to be dropped.
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

int TSearchExpressionList::IndexOfExpression(const std::string& text) const
{
    for (int i = 0; i < Count(); ++i)
        if (CompareText(Expression(i), text) == 0)
            return i;
    return -1;
}

void TSearchExpressionList::SetMaxCount(int n)
{
    if (n == maxCount_)
        return;
    maxCount_ = n;
    Trim();
}

void TSearchExpressionList::Trim()
{
    // Newest first: the timestamps compare as texts, which orders them by time while they have
    // the same number of digits.
    CustomSort([](const TStringList& list, int a, int b) {
        // The cast holds because this class passes the comparison only to its own sort. Taking b
        // before a puts the larger stamp first.
        const auto& self = static_cast<const TSearchExpressionList&>(list);
        return CompareText(self.Stamp(b), self.Stamp(a));
    });
    // A negative maximum counts as 0; otherwise the loop would go on deleting from an empty list.
    while (Count() > std::max(0, maxCount_))
        Delete(Count() - 1);
}

void TSearchExpressionList::FillItems(TStringList& strings)
{
    strings.Clear();
    // This reorders the history itself, not a copy. Trim sorts by time again before it deletes, so
    // the oldest entries still go first.
    CustomSort([](const TStringList& list, int a, int b) {
        const auto& self = static_cast<const TSearchExpressionList&>(list);
        return CompareText(self.Expression(a), self.Expression(b));
    });
    for (int i = 0; i < Count(); ++i)
        strings.Add(Expression(i));
}

zv::TLocalFileRead TSearchExpressionList::LoadFromFile(const std::string& fileName)
{
    std::string text;
    const zv::TLocalFileRead result = zv::ReadLocalFile(fileName, MaxFileBytes, text);
    if (result == zv::TLocalFileRead::Read) {
        SetText(text);
        // The file may hold more lines than the maximum, or lines in another order.
        Trim();
    }
    return result;
}

void TSearchExpressionList::SaveToFile(const std::string& fileName) const
{
    // The lines are written in their current order, which may be alphabetical; loading sorts them
    // by time again.
    const std::string text = Text();
    if (text.size() > MaxFileBytes)
        throw EFCreateError("Datei \"" + fileName + "\" wird nicht geschrieben: mit " + std::to_string(text.size()) +
                            " Bytes wäre sie größer als die 256 KB, die gelesen werden; die bisherige Datei bleibt "
                            "erhalten");
    zv::SaveFileAtomically(fileName, text);
}
