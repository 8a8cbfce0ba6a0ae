/*
 * Checks TStringList as a plain list, as text, as name=value lines, as delimited text and as a
 * sorted list. Most tests fill a list through one form and compare the result with Lines, often
 * reading it back through another form. Settings such as delimiter, strictness, case and sorting
 * are made before the filling, since they decide how entries are split, compared and placed.
 */
#include "Shared/StringList.h"

#include "Shared/Streams.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

using Lines = std::vector<std::string>;

TEST(StringList, AddInsertDeleteAndIndexErrors)
{
    TStringList l;
    l.Add("b");
    l.Insert(0, "a");
    l.Add("c");
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(l.Lines(), (Lines{"a", "b", "c"}));
    l.Delete(1);
    EXPECT_EQ(l.Lines(), (Lines{"a", "c"}));
    l.Move(0, 1);
    EXPECT_EQ(l.Lines(), (Lines{"c", "a"}));
    EXPECT_EQ(l.IndexOf("A"), 1) << "case-insensitive by default";
    EXPECT_EQ(l.IndexOf("x"), -1);
    l.SetCaseSensitive(true);
    EXPECT_EQ(l.IndexOf("A"), -1);

    EXPECT_THROW(l.Strings(2), EStringListError);
    EXPECT_THROW(l.Strings(-1), EStringListError);
    EXPECT_THROW(l.Delete(5), EStringListError);
    // The list holds two lines here. Inserting at 2, the count, is allowed and appends, as shown
    // below; 3 would leave a gap and raises.
    EXPECT_THROW(l.Insert(3, "x"), EStringListError);
    l.Insert(2, "end");
    EXPECT_EQ(l[2], "end");
}

TEST(StringList, ObjectsAreCarriedWithTheirLines)
{
    // The objects are addresses of local variables declared before the list, so they outlive it,
    // and the list only carries the pointers.
    int one = 1, two = 2;
    TStringList l;
    l.AddObject("two", &two);
    l.AddObject("one", &one);
    l.Add("none");
    l.Sort();
    EXPECT_EQ(l.Lines(), (Lines{"none", "one", "two"}));
    EXPECT_EQ(l.Objects(0), nullptr);
    EXPECT_EQ(l.Objects(1), &one);
    EXPECT_EQ(l.IndexOfObject(&two), 2);
    // Exchange swaps the pointers along with the lines, so position 1 now refers to `two`.
    l.Exchange(1, 2);
    EXPECT_EQ(l.Objects(1), &two);
}

TEST(StringList, TextSplitsAtEveryLineBreakKindAndJoinsWithLineFeeds)
{
    // A line break ends a line and does not open another: "a\n" is one line and "\n" is one empty
    // line. CR LF counts as one break, but CR CR as two, which gives "a" and an empty line.
    struct Case {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\r\r", {"a", ""}},
    };
    for (const Case& c : cases) {
        TStringList l;
        l.SetText(c.text);
        EXPECT_EQ(l.Lines(), c.lines) << "text: " << testing::PrintToString(c.text);
    }
    TStringList l;
    l.SetText("x\r\ny");
    // Text also ends the last line with a line feed, though the input had none there.
    EXPECT_EQ(l.Text(), "x\ny\n");
}

TEST(StringList, NameValueLines)
{
    TStringList l;
    l.SetText("Host=example.org\nnoequals\n=empty name\nKey=a=b\nEmpty=");
    EXPECT_EQ(l.Values("host"), "example.org") << "names compare without case";
    EXPECT_EQ(l.Values("Key"), "a=b") << "only the first '=' separates";
    EXPECT_EQ(l.Values("noequals"), "") << "a line without '=' has no name";
    EXPECT_EQ(l.IndexOfName("noequals"), -1);
    EXPECT_EQ(l.Names(1), "");
    EXPECT_EQ(l.ValueFromIndex(1), "") << "nor a value";
    EXPECT_EQ(l.Names(2), "");
    EXPECT_EQ(l.ValueFromIndex(2), "empty name");
    EXPECT_EQ(l.Values(""), "empty name");
    EXPECT_EQ(l.IndexOfName("Empty"), 4);
    EXPECT_EQ(l.Values("Empty"), "");

    l.SetValue("Key", "c");
    EXPECT_EQ(l[3], "Key=c") << "replaced in place";
    l.SetValue("New", "1");
    EXPECT_EQ(l[5], "New=1") << "appended";
    // Deleting the first line moves the others up by one, so "New" no longer stands at 5 and is
    // looked up again below.
    l.SetValue("HOST", "");
    EXPECT_EQ(l.IndexOfName("Host"), -1) << "an empty value deletes the line";
    const int before = l.Count();
    l.SetValue("absent", "");
    EXPECT_EQ(l.Count(), before);
    // Only the part after "=" is replaced; the name stays.
    l.SetValueFromIndex(l.IndexOfName("New"), "2");
    EXPECT_EQ(l.Values("New"), "2");
}

TEST(StringList, DelimitedTextReading)
{
    // In the loose mode blanks separate entries just like the delimiter, and those around it are
    // dropped. In strict mode only the delimiter separates and blanks belong to the entry, while
    // quotes still protect a delimiter. In both modes a trailing delimiter adds one empty entry.
    struct Case {
        std::string text;
        char delimiter;
        bool strict;
        Lines lines;
    } cases[] = {
        {"", ',', false, {}},
        {"a,b,c", ',', false, {"a", "b", "c"}},
        {"  a , b", ',', false, {"a", "b"}},
        {"a b,c", ',', false, {"a", "b", "c"}},      // blanks end an entry outside quotes
        {"a\tb", ',', false, {"a", "b"}},            // so do control characters
        {"\"a b\",c", ',', false, {"a b", "c"}},
        {"\"say \"\"hi\"\"\"", ',', false, {"say \"hi\""}},
        {"\"a,b\"", ',', false, {"a,b"}},
        {"\"ab\"cd", ',', false, {"ab", "cd"}},        // text right after a closing quote is a new entry
        {"\"open", ',', false, {"open"}},            // an unclosed quote runs to the end
        {"a,", ',', false, {"a", ""}},
        {",a", ',', false, {"", "a"}},
        {"a,,b", ',', false, {"a", "", "b"}},
        {"a, ,b", ',', false, {"a", "", "b"}},
        {"1;2; 3", ';', false, {"1", "2", "3"}},
        {"1;x y;3", ';', false, {"1", "x", "y", "3"}},
        {"a b;c ", ';', true, {"a b", "c "}},
        {" a;;\"q;r\"", ';', true, {" a", "", "q;r"}},
        {"a;", ';', true, {"a", ""}},
    };
    for (const Case& c : cases) {
        TStringList l;
        l.SetDelimiter(c.delimiter);
        l.SetStrictDelimiter(c.strict);
        l.SetDelimitedText(c.text);
        EXPECT_EQ(l.Lines(), c.lines) << "text: " << c.text << " strict " << c.strict;
    }
}

TEST(StringList, DelimitedTextWritingQuotesOnlyWhereNeededAndReadsBack)
{
    // A single empty line is written as a pair of quotes, since an empty text would read back as
    // no lines at all. Among other entries an empty one needs no quotes, because the delimiter
    // already marks it. Blanks and tabs force quotes only in the loose mode.
    struct Case {
        Lines lines;
        char delimiter;
        bool strict;
        std::string text;
    } cases[] = {
        {{}, ',', false, ""},
        {{""}, ',', false, "\"\""},
        {{"a", "b"}, ',', false, "a,b"},
        {{"a b", "c,d", "say \"x\"", ""}, ',', false, "\"a b\",\"c,d\",\"say \"\"x\"\"\","},
        {{"a b", "c;d"}, ';', true, "a b;\"c;d\""},
        {{"tab\there"}, ',', false, "\"tab\there\""},
    };
    for (const Case& c : cases) {
        TStringList l;
        l.SetDelimiter(c.delimiter);
        l.SetStrictDelimiter(c.strict);
        for (const auto& s : c.lines)
            l.Add(s);
        EXPECT_EQ(l.DelimitedText(), c.text);
        // The second list needs the same settings before reading: loosely read, "a b" from the
        // strict row would fall into two entries.
        TStringList back;
        back.SetDelimiter(c.delimiter);
        back.SetStrictDelimiter(c.strict);
        back.SetDelimitedText(c.text);
        EXPECT_EQ(back.Lines(), c.lines) << c.text;
    }
}

TEST(StringList, CommaTextIgnoresTheListsOwnDelimiterSettings)
{
    TStringList l;
    l.SetDelimiter(';');
    l.SetQuoteChar('\'');
    l.SetStrictDelimiter(true);
    l.SetCommaText("a b,\"c;d\"");
    EXPECT_EQ(l.Lines(), (Lines{"a", "b", "c;d"}));
    // The semicolon needs no quotes here, since comma text separates with commas. DelimitedText
    // below follows the list's own settings and puts the same entry in single quotes.
    EXPECT_EQ(l.CommaText(), "a,b,c;d");
    EXPECT_EQ(l.DelimitedText(), "a;b;'c;d'");
}

TEST(StringList, SortedListsFindAndHandleDuplicates)
{
    TStringList l;
    l.SetSorted(true);
    for (const char* s : {"pear", "Apple", "fig", "apple"})
        l.Add(s);
    // The later "apple" is dropped and the first spelling stays.
    EXPECT_EQ(l.Lines(), (Lines{"Apple", "fig", "pear"})) << "dupIgnore drops a case-insensitive duplicate";
    int index = -1;
    EXPECT_TRUE(l.Find("FIG", index));
    EXPECT_EQ(index, 1);
    // "grape" belongs between "fig" at 1 and "pear" at 2, so a failed search still yields a usable
    // index.
    EXPECT_FALSE(l.Find("grape", index));
    EXPECT_EQ(index, 2) << "the insertion place";
    EXPECT_EQ(l.IndexOf("PEAR"), 2);
    // A position chosen by the caller could break the order, so a sorted list refuses Insert and
    // Put and takes new lines through Add.
    EXPECT_THROW(l.Insert(0, "x"), EStringListError);
    EXPECT_THROW(l.Put(0, "x"), EStringListError);

    l.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(l.Add("apple"), EStringListError);
    l.SetDuplicates(TDuplicates::dupAccept);
    l.Add("apple");
    EXPECT_EQ(l.Count(), 4);

    TStringList cs;
    cs.SetCaseSensitive(true);
    cs.SetSorted(true);
    cs.Add("b");
    cs.Add("B");
    cs.Add("a");
    // With case counting, capitals sort before small letters, so "B" comes ahead of "a".
    EXPECT_EQ(cs.Lines(), (Lines{"B", "a", "b"}));

    // Setting a value in a sorted list keeps it sorted.
    TStringList nv;
    nv.SetSorted(true);
    nv.Add("m=1");
    nv.Add("z=2");
    nv.SetValue("a", "0");
    nv.SetValue("z", "9");
    EXPECT_EQ(nv.Lines(), (Lines{"a=0", "m=1", "z=9"}));
}

TEST(StringList, CustomSortComparesThroughTheList)
{
    TStringList l;
    l.SetText("10\n9\n100");
    // The callback receives positions and reads the lines through the list. Comparing as numbers
    // matters: as text, "10" and "100" would come before "9".
    l.CustomSort([](const TStringList& list, int a, int b) {
        return std::stoi(list[a]) - std::stoi(list[b]);
    });
    EXPECT_EQ(l.Lines(), (Lines{"9", "10", "100"}));
}

TEST(StringList, FileRoundTrip)
{
    zv::test::ScratchDir dir;
    const std::string name = dir.Path("list.txt");
    TStringList l;
    // Quotes, an empty line and a non-ASCII letter go to the file unchanged, and the last line
    // gains a line feed that adds no entry when read back.
    l.SetText("eins\nzwei=2\n\"drei\"\n\nü");
    l.SaveToFile(name);
    TMemoryStream raw;
    raw.LoadFromFile(name);
    EXPECT_EQ(raw.DataString(), "eins\nzwei=2\n\"drei\"\n\nü\n");
    TStringList back;
    back.LoadFromFile(name);
    EXPECT_EQ(back.Lines(), l.Lines());
    std::filesystem::remove(name);
    EXPECT_THROW(back.LoadFromFile(name), EFOpenError);
}
