/*
 * Checks how typed values are read from the children and attributes of an XML document: numbers,
 * booleans, dates and lists. The fixture loads one document that all tests share in form, and each
 * test asks for a child or attribute by name and compares the converted value. Text that does not
 * convert mostly gives a default, and only the cardinal getters raise, for numbers outside their
 * range. Two readers run side by side, because fractions can be read only after the decimal
 * separator has been set.
 */
#include "Shared/UnitParserBaseSimpleXML.h"

#include "Shared/StringList.h"

#include <gtest/gtest.h>

namespace {

class TypedReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The children cover good values, borders and misfits: 4294967295 is the largest 32-bit
        // cardinal and 4294967296 the first number beyond it, the text of i has blanks around it,
        // and the list has an empty piece in the middle.
        doc_.LoadFromString("<r><i> 42 </i><f>1.5</f><cur>1.23456</cur><hex1>#FF</hex1><hex2>FF</hex2>"
                            "<hex3>$1a</hex3><xyz>xyz</xyz><neg>-1</neg><abc>abc</abc><big>4294967296</big>"
                            "<max>4294967295</max><t>true</t><F>FALSE</F><n>7</n><z>0</z>"
                            "<d>24.12.2026 18:30:05</d><d2>24.12.2026</d2><iso>2026-12-24</iso>"
                            "<list>a|b||c</list><grp><x>1</x><y>2</y><x>3</x></grp>"
                            "<e a=\"Yes\" n=\"12\" neg=\"-3\" f=\"2.5\" b=\"True\" b2=\"maybe\"/></r>",
                            false);
        root_ = doc_.GetRoot();
        dotted_.SetDecimalSeparator('.');
    }
    // Relies on the document having a child e; the pointer is not checked.
    const TSimpleXMLNode& E() const { return *root_->FindChild("e"); }

    TSimpleXMLDocument doc_;
    // Points into doc_, which keeps the node, so it holds only as long as the loaded document
    // does.
    TSimpleXMLNode* root_ = nullptr;
    TParserBaseSimpleXML plain_;   // decimal separator never set
    TParserBaseSimpleXML dotted_;  // as the answer parsers set it
};

TEST_F(TypedReader, OwnFormatRecordIsFixedAndLocaleFree)
{
    const TFormatSettings& fs = plain_.GetFormatSettings();
    EXPECT_EQ(fs.DateSeparator, '.');
    EXPECT_EQ(fs.TimeSeparator, ':');
    EXPECT_EQ(fs.ShortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(fs.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(fs.LongTimeFormat, "hh:mm:ss");
    // NUL stands for "not set": a new reader takes no separator from the system's locale.
    EXPECT_EQ(fs.DecimalSeparator, '\0');
    EXPECT_EQ(fs.ThousandSeparator, '\0');
    EXPECT_EQ(dotted_.GetFormatSettings().DecimalSeparator, '.');
}

TEST_F(TypedReader, NumbersConvertOrGiveTheirDefault)
{
    // The text in the document is " 42 ", so the blanks at both ends are cut off.
    EXPECT_EQ(dotted_.GetChildString(*root_, "i"), "42");
    EXPECT_EQ(dotted_.GetChildString(*root_, "missing"), "");
    EXPECT_EQ(dotted_.GetString(nullptr), "");

    EXPECT_EQ(dotted_.GetChildInteger(*root_, "i", -1), 42);
    EXPECT_EQ(dotted_.GetChildInteger(*root_, "abc", -1), -1);
    EXPECT_EQ(dotted_.GetChildInteger(*root_, "big", -1), -1);  // beyond 32 bits
    EXPECT_EQ(dotted_.GetChildInteger(*root_, "missing", -7), -7);
    // The same text that gave the default as a 32-bit integer fits into 64 bits.
    EXPECT_EQ(dotted_.GetChildInt64(*root_, "big", -1), 4294967296LL);

    EXPECT_DOUBLE_EQ(dotted_.GetChildFloat(*root_, "f", -1), 1.5);
    // Without a decimal separator "1.5" is not a number, so the default comes back and not 1 or
    // 15.
    EXPECT_DOUBLE_EQ(plain_.GetChildFloat(*root_, "f", -1), -1);
    EXPECT_EQ(dotted_.GetChildExtended(*root_, "f", -1), 1.5L);
    // Currency keeps four decimals and rounds: the fifth digit of 1.23456 is a 6, so the result is
    // 1.2346.
    EXPECT_DOUBLE_EQ(dotted_.GetChildCurrency(*root_, "cur", 0), 1.2346);
    EXPECT_DOUBLE_EQ(plain_.GetChildCurrency(*root_, "cur", 9), 9);

    struct Hex {
        const char* child;
        std::int32_t value;
    };
    // A leading # or $ is allowed but not needed: #FF is 15 * 16 + 15 = 255 and $1a is 1 * 16 + 10
    // = 26. Without a prefix abc is a valid hex number too. Text that is no hex number and a
    // missing child both give 0.
    for (const Hex& h : {Hex{"hex1", 255}, Hex{"hex2", 255}, Hex{"hex3", 26}, Hex{"abc", 0xabc}, Hex{"xyz", 0},
                         Hex{"missing", 0}})
        EXPECT_EQ(dotted_.GetChildHexInteger(*root_, h.child), h.value) << h.child;
}

TEST_F(TypedReader, CardinalsRaiseOutsideTheirRangeOnly)
{
    EXPECT_EQ(dotted_.GetChildCardinal(*root_, "max"), 4294967295u);
    // Text that is no number gives 0 quietly. A real number out of range raises instead, as the
    // lines for -1 and 2 to the power of 32 show.
    EXPECT_EQ(dotted_.GetChildCardinal(*root_, "abc"), 0u);
    EXPECT_EQ(dotted_.GetChildCardinal(*root_, "missing"), 0u);
    EXPECT_THROW(dotted_.GetChildCardinal(*root_, "neg"), ERangeError);
    EXPECT_THROW(dotted_.GetChildCardinal(*root_, "big"), ERangeError);
    EXPECT_EQ(dotted_.GetAttributeCardinal(E(), "n"), 12u);
    EXPECT_EQ(dotted_.GetAttributeCardinal(E(), "missing"), 0u);
    EXPECT_THROW(dotted_.GetAttributeCardinal(E(), "neg"), ERangeError);
}

TEST_F(TypedReader, BooleansAndValueSets)
{
    struct Case {
        const char* child;
        bool value;
    };
    // True are the word "true" and a number other than 0. The word false in any case, 0, other
    // text and a missing child are all false.
    for (const Case& c : {Case{"t", true}, Case{"F", false}, Case{"n", true}, Case{"z", false}, Case{"abc", false},
                          Case{"missing", false}})
        EXPECT_EQ(dotted_.GetChildBoolean(*root_, c.child), c.value) << c.child;

    EXPECT_TRUE(dotted_.IsChildValueIn(*root_, "abc", {"x", "abc"}));
    // Values are compared with their case, unlike the attribute values further down.
    EXPECT_FALSE(dotted_.IsChildValueIn(*root_, "abc", {"ABC"}));
    // The default counts only when the child is missing. A missing child is also not taken for an
    // empty text, so {""} does not match it, and a child that is there but not in the set gives
    // false even when the default is true.
    EXPECT_TRUE(dotted_.IsChildValueInDef(*root_, "missing", {"abc"}, true));
    EXPECT_FALSE(dotted_.IsChildValueInDef(*root_, "missing", {""}, false));
    EXPECT_FALSE(dotted_.IsChildValueInDef(*root_, "abc", {"x"}, true));
}

TEST_F(TypedReader, AttributesReadWithDefaults)
{
    EXPECT_TRUE(dotted_.IsAttributeValue(E(), "a", "yes"));
    // A missing attribute reads as empty text and therefore equals "", which differs from the rule
    // for children.
    EXPECT_TRUE(dotted_.IsAttributeValue(E(), "missing", ""));
    // The name must match in case, the value need not: "a" with "yes" finds "Yes", but "A" finds
    // nothing.
    EXPECT_FALSE(dotted_.IsAttributeValue(E(), "A", "yes"));
    EXPECT_EQ(dotted_.GetAttributeString(E(), "missing"), "");
    EXPECT_EQ(dotted_.GetAttributeInteger(E(), "n", 0), 12);
    // The attribute holds "Yes", which is no number, so the default 5 comes back.
    EXPECT_EQ(dotted_.GetAttributeInteger(E(), "a", 5), 5);
    EXPECT_DOUBLE_EQ(dotted_.GetAttributeFloat(E(), "f", 0), 2.5);
    EXPECT_DOUBLE_EQ(plain_.GetAttributeFloat(E(), "f", 0), 0);
    EXPECT_TRUE(dotted_.GetAttributeBoolean(E(), "b"));
    EXPECT_FALSE(dotted_.GetAttributeBoolean(E(), "b2"));
}

TEST_F(TypedReader, DatesUnderTheOwnOrAGivenRecord)
{
    EXPECT_DOUBLE_EQ(dotted_.GetChildDateTime(*root_, "d"), EncodeDateTime(2026, 12, 24, 18, 30, 5, 0));
    // A date without a time means midnight of that day.
    EXPECT_DOUBLE_EQ(dotted_.GetChildDateTime(*root_, "d2"), EncodeDate(2026, 12, 24));
    // The reader's own record wants dd.mm.yyyy, so the year-first form does not convert and gives
    // 0, the same as a missing child.
    EXPECT_DOUBLE_EQ(dotted_.GetChildDateTime(*root_, "iso"), 0);
    EXPECT_DOUBLE_EQ(dotted_.GetChildDateTime(*root_, "missing"), 0);
    TFormatSettings iso;
    iso.DateSeparator = '-';
    iso.TimeSeparator = ':';
    iso.ShortDateFormat = "yyyy-mm-dd";
    // The same text converts once the caller hands over a record that fits it.
    EXPECT_DOUBLE_EQ(dotted_.GetChildDateTimeFS(*root_, "iso", iso), EncodeDate(2026, 12, 24));
}

TEST_F(TypedReader, ListsFromSeparatedTextAndChildTexts)
{
    TStringList list;
    dotted_.GetChildStrings(*root_, "list", "|", list);
    // Two separators in a row give an empty line, so the pieces keep their positions.
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"a", "b", "", "c"}));

    // Left in the list to show that the next call replaces the content and does not add to it.
    list.Add("stale");
    dotted_.GetChildSubNodeTexts(*root_, "grp", list, false);
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"1", "2", "3"}));
    // By name: a second child of the same name replaces the first one's line.
    dotted_.GetChildSubNodeTexts(*root_, "grp", list, true);
    // The line of x keeps its first place and only its value changes: x=1, then y=2, then x=3
    // written over the first line.
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"x=3", "y=2"}));
    dotted_.GetChildSubNodeTexts(*root_, "missing", list, true);
    // A missing node also empties the list, so the caller never sees the lines of an earlier call.
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
