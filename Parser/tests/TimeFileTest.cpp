/*
 * Checks the reading of a text file in which lines are rows, "|" separates the entries of a row
 * and ";" the text, value and code of an entry. A lookup turns a value into its code within one
 * row, and a list can be filled with the texts and their values. The tests write small files into
 * a scratch directory, then cover fallbacks, malformed fields and missing rows; the last one reads
 * the shipped table.
 */
#include "Parser/UnitTimeFile.h"

#include "Shared/SysUtils.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TimeFileTest : public zv::test::ScratchDirTest {
protected:
    // Returns the path, so the result can go straight into the TTimeFile constructor.
    std::string Write(const std::string& content) { return WriteFile("times.txt", content); }
};

TEST_F(TimeFileTest, LookupFallsBackToTheMiddleEntry)
{
    TTimeFile file(Write("eine Stunde;1;10|zwei;2;20|fuenf;5;50\r\n"
                         "zwei Eintraege;1;11|b;2;22\n"
                         "einer;7;70\n"));
    const struct {
        int row;
        int value;
        int code;
    } cases[] = {
        {0, 1, 10}, {0, 2, 20}, {0, 5, 50},
        {0, 3, 20},   // absent: index 3 div 2 = 1
        {0, -1, 20},
        {1, 1, 11}, {1, 9, 22}, // absent: index 2 div 2 = 1, the second entry
        {2, 7, 70}, {2, 0, 70},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file.Lookup(c.value, c.row), c.code) << "row " << c.row << " value " << c.value;
    // Here the position in the row comes first and the row second: entry 2 of row 0 has the value
    // 5.
    EXPECT_EQ(file.GetValue(2, 0), 5);
    EXPECT_EQ(file.GetValue(0, 2), 7);
}

TEST_F(TimeFileTest, FirstEntryOfADuplicatedValueWins)
{
    TTimeFile file(Write("a;3;30|b;3;31|c;4;40\n"));
    EXPECT_EQ(file.Lookup(3, 0), 30);
}

TEST_F(TimeFileTest, FillStringsGivesTextsWithTheirValues)
{
    TTimeFile file(Write("x;1;1\n1 Stunde;1;101|2 Stunden; 2 ;102|1 Tag;24;124\n"));
    TStringList strings;
    // An old entry that must be gone after filling, hence the count of 3.
    strings.Add("alt");
    file.FillStrings(strings, 1);
    ASSERT_EQ(strings.Count(), 3);
    EXPECT_EQ(strings[0], "1 Stunde");
    EXPECT_EQ(strings[1], "2 Stunden");
    EXPECT_EQ(strings[2], "1 Tag");
    EXPECT_EQ(TTimeFile::ValueOfObject(strings.Objects(0)), 1);
    EXPECT_EQ(TTimeFile::ValueOfObject(strings.Objects(1)), 2);
    EXPECT_EQ(TTimeFile::ValueOfObject(strings.Objects(2)), 24);
}

TEST_F(TimeFileTest, FieldsThatAreNoIntegersRaiseConversionErrors)
{
    TTimeFile file(Write("a;eins;10|b;2;zwanzig\nc;3\n"));
    TStringList strings;
    EXPECT_THROW(file.FillStrings(strings, 0), EConvertError);
    EXPECT_THROW(file.GetValue(0, 0), EConvertError);
    EXPECT_THROW(file.Lookup(2, 0), EConvertError); // the value of the first entry is read first
    EXPECT_THROW(file.Lookup(3, 1), EConvertError); // the code field is missing
    // Fields are converted when they are asked for, so the value is readable although the code is
    // missing.
    EXPECT_EQ(file.GetValue(1, 0), 2);
}

TEST_F(TimeFileTest, MissingRowsAndFilesRaise)
{
    TTimeFile file(Write("a;1;10\n\n"));
    EXPECT_THROW(file.Lookup(1, 5), Exception);
    EXPECT_THROW(file.GetValue(3, 0), Exception);
    EXPECT_THROW(file.Lookup(1, 1), Exception); // an empty row has no middle entry
    EXPECT_THROW(TTimeFile(Path("missing.txt")), Exception);
}

TEST(ShippedTimeFile, FirstRowOffersTheBargainSearchDefaultOfOneHour)
{
    TTimeFile file(std::string(ZV_SOURCE_DIR) + "/data/times.txt");
    TStringList strings;
    file.FillStrings(strings, 0);
    ASSERT_GT(strings.Count(), 1);
    EXPECT_EQ(TTimeFile::ValueOfObject(strings.Objects(0)), 1);
    for (int i = 0; i < strings.Count(); ++i) {
        const int value = TTimeFile::ValueOfObject(strings.Objects(i));
        EXPECT_EQ(file.GetValue(i, 0), value);
        // The code is not compared; the call just must not raise for a value the list offers.
        file.Lookup(value, 0);
    }
}

} // namespace
