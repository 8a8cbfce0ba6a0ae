/*
 * Checks the list and text helpers from UnitIntegerList and UnitUtils. The parsing and text-search
 * tests run tables of inputs, while the list, keyed-value and tag tests apply a fixed series of
 * calls to one object. In those series the order matters, since later expectations build on what
 * earlier calls left behind.
 */
#include "Shared/UnitIntegerList.h"

#include "Shared/Streams.h"
#include "Shared/UnitUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies through GetCount and GetItem, so one comparison covers number, order and values.
std::vector<int> Items(const TIntegerList& l)
{
    std::vector<int> v;
    for (int i = 0; i < l.GetCount(); ++i)
        v.push_back(l.GetItem(i));
    return v;
}

} // namespace

TEST(IntegerList, LoadFromTextSplitsBySemicolonOrByLine)
{
    struct Case {
        const char* text;
        std::vector<int> items;
    } cases[] = {
        {"3;abc;1;2", {3, 1, 2}},
        {"3\nabc\n1\n2", {3, 1, 2}},
        {"3 1", {}},                          // no ';': the line is one entry, not an integer
        {"3 1\n2", {2}},
        {"3; 1;   2", {3, 1, 2}},             // blanks after ';' are skipped
        {"3 1;2", {3, 1, 2}},                 // with ';', a blank also separates
        {"\"7\";8", {7, 8}},
        {"-1;-2;0", {-1, -2, 0}},             // -1 and -2 are values, not failures
        {"2147483647;2147483648", {2147483647}},
        {";;5;", {5}},
        {"", {}},
        {" 12 \r\n 13 ", {12, 13}},
    };
    for (const Case& c : cases) {
        TIntegerList l;
        // The 99 appears in no expected result, so a load that appended instead of replacing would
        // fail each case, even the empty text.
        l.Add(99);
        l.LoadFromText(c.text);
        EXPECT_EQ(Items(l), c.items) << c.text;
    }
}

TEST(IntegerList, IndexOfFindsTheFirstAndGetItemChecksTheIndex)
{
    TIntegerList l;
    for (int v : {5, 7, 5})
        l.Add(v);
    EXPECT_EQ(l.IndexOf(5), 0);
    EXPECT_EQ(l.IndexOf(7), 1);
    EXPECT_EQ(l.IndexOf(8), -1);
    // Three items give valid indexes 0 to 2, so 3 is the first past the end; -1 is also what
    // IndexOf returns for a missing value.
    EXPECT_THROW(l.GetItem(3), EStringListError);
    EXPECT_THROW(l.GetItem(-1), EStringListError);
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0);
}

TEST(TrackerList, ValuesUnderIntegerKeys)
{
    TTrackerList t;
    EXPECT_EQ(t.GetValue(77), "");
    t.SetValue(77, "a=b");
    // 7 is a leading part of 77, so a lookup that matched only the start of a key would mix up the
    // two.
    t.SetValue(7, "x");
    t.SetValue(77, "c");
    EXPECT_EQ(t.GetValue(77), "c") << "replaced, not added";
    EXPECT_EQ(t.GetValue(7), "x");
    t.SetValue(77, "");
    EXPECT_EQ(t.GetValue(77), "");
    EXPECT_EQ(t.GetValue(7), "x");
    t.SetValue(-3, "neg");
    EXPECT_EQ(t.GetValue(-3), "neg");
    t.Clear();
    EXPECT_EQ(t.GetValue(7), "");
}

TEST(ContainsText, FoldsOnlyAsciiLetters)
{
    struct Case {
        const char* text;
        const char* part;
        bool ignoreCase;
        bool result;
    } cases[] = {
        {"Sofort-Kaufen", "KAUFEN", true, true},
        {"Sofort-Kaufen", "KAUFEN", false, false},
        {"GRÜN", "grün", true, false},        // capital umlaut does not match its small form
        {"GRüN", "grün", true, true},
        {"abc", "", true, true},
        {"", "a", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainsText(c.text, c.part, c.ignoreCase), c.result) << c.text << " / " << c.part;
}

TEST(CompactTagWhitespace, RemovesOnlyRunsThatFillTheSpaceBetweenTags)
{
    TMemoryStream s;
    // The doubled backslash puts a literal backslash and n into the text, and that pair is removed
    // along with blanks and line breaks. The tab between <d> and <e> stays.
    s.WriteString("<a>\r\n  <b>x</b> \\n <c> y <d>\t<e></e>\n</a>");
    CompactTagWhitespace(s);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.DataString(), "<a><b>x</b><c> y <d>\t<e></e></a>");
}
