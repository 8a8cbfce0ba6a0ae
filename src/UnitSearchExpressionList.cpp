#include "src/UnitSearchExpressionList.h"

#include "Shared/UnitConvert.h"
#include "Shared/UnitFileUtils.h"

#include <algorithm>

TSearchExpressionList::TSearchExpressionList(int maxCount) : maxCount_(maxCount) {}

void TSearchExpressionList::AddExpression(const std::string& text, TDateTime time)
{
    if (text.empty())
        return;
    if (time == 0)
        time = ExactTime().Now();
    const std::string stamp = FloatToStr(time);
    const int index = IndexOfName(text);
    if (index >= 0)
        SetValueFromIndex(index, stamp);
    else
        Add(text + "=" + stamp);
    Trim();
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
        return CompareText(list.ValueFromIndex(b), list.ValueFromIndex(a));
    });
    while (Count() > std::max(0, maxCount_))
        Delete(Count() - 1);
}

void TSearchExpressionList::FillItems(TStringList& strings)
{
    strings.Clear();
    CustomSort([](const TStringList& list, int a, int b) { return CompareText(list.Names(a), list.Names(b)); });
    for (int i = 0; i < Count(); ++i)
        strings.Add(Names(i));
}

void TSearchExpressionList::LoadFromFile(const std::string& fileName)
{
    TStringList::LoadFromFile(fileName);
    Trim();
}

void TSearchExpressionList::SaveToFile(const std::string& fileName) const
{
    zv::SaveFileAtomically(fileName, Text());
}
