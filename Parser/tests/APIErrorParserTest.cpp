// The error block of eBay API answers reduced to one result code.
#include "Parser/UnitAPIErrorParser.h"
#include "Shared/UnitSimpleXML.h"

#include <gtest/gtest.h>

namespace {

// Wraps the error text in a root element of the given name. The Ack text is a meaningless "x"
// throughout, so the expected codes can depend only on the root name and the error block.
std::string Answer(const std::string& root, const std::string& errors)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root + " xmlns=\"urn:ebay:apis:eBLBaseComponents\">" +
           "<Ack>x</Ack>" + errors + "</" + root + ">";
}

// Builds one error block; the two switches leave out a message element to show which of them the
// parser insists on. The texts go in unescaped, so they have to be valid XML content already.
std::string Errors(const std::string& code, const std::string& severity, const std::string& classification,
                   bool withShort = true, bool withLong = true)
{
    std::string e = "<Errors>";
    if (withShort)
        e += "<ShortMessage>Kurz &amp; knapp</ShortMessage>";
    if (withLong)
        e += "<LongMessage>Lange Meldung</LongMessage>";
    e += "<Code>" + code + "</Code><SeverityCode>" + severity + "</SeverityCode><ErrorClassification>" +
         classification + "</ErrorClassification></Errors>";
    return e;
}

struct ErrorCase {
    const char* name;
    std::string text;
    std::uint8_t result;
    bool ok;
};

TEST(APIErrorParser, ReducesTheAnswerToOneResultCode)
{
    // The expected codes show the order of the checks. The root name comes first: AddItemResponse
    // gives 2 although its block holds 931. A block without its short message or code gives 4.
    // Then 931 and 932 give 6 and 7, and 931 does so even with severity 2, which otherwise means a
    // warning, 9. What remains is 8. Only 1 and 9 count as OK.
    const std::vector<ErrorCase> cases = {
        {"item answer without errors", Answer("GetItemResponse", ""), 1, true},
        {"root compared without regard to case", Answer("getsearchresultsRESPONSE", ""), 1, true},
        {"legacy root", Answer("eBay", ""), 1, true},
        {"error page instead of XML", "<html><body>Wartung</body></html>", 2, false},
        {"unknown answer root", Answer("AddItemResponse", Errors("931", "1", "RequestError")), 2, false},
        {"empty answer", "", 2, false},
        {"no tags at all", "Service Unavailable", 2, false},
        {"severity 2 is a warning", Answer("GetItemResponse", Errors("123", "2", "RequestError")), 9, true},
        {"severity 2 with blanks", Answer("GetItemResponse", Errors("123", " 2 ", "SystemError")), 9, true},
        {"other severity text is an error", Answer("GetItemResponse", Errors("123", "Warning", "x")), 8, false},
        {"severity 1", Answer("GetItemResponse", Errors("10007", "1", "SystemError")), 8, false},
        {"931 whatever the severity", Answer("GetSearchResultsResponse", Errors("931", "2", "RequestError")), 6, false},
        {"931 as an error", Answer("GetSearchResultsResponse", Errors("931", "1", "RequestError")), 6, false},
        {"932", Answer("FetchTokenResponse", Errors("932", "1", "RequestError")), 7, false},
        {"code not a number", Answer("GetItemResponse", Errors("abc", "1", "RequestError")), 8, false},
        {"no short message", Answer("GetItemResponse", Errors("123", "2", "RequestError", false)), 4, false},
        {"long message is optional", Answer("GetItemResponse", Errors("123", "1", "RequestError", true, false)), 8, false},
        {"no code", Answer("GetItemResponse", "<Errors><ShortMessage>x</ShortMessage><SeverityCode>1</SeverityCode>"
                                              "<ErrorClassification>RequestError</ErrorClassification></Errors>"),
         4, false},
    };
    for (const ErrorCase& c : cases) {
        // A new parser for each case, so no value can carry over from the case before.
        TAPIErrorParser parser;
        parser.ParseText(c.text);
        EXPECT_EQ(parser.GetResult(), c.result) << c.name;
        EXPECT_EQ(TXMLParserResult::IsOK(parser.GetResult()), c.ok) << c.name;
    }
}

TEST(APIErrorParser, ReadsTheFirstErrorEntryOnly)
{
    TAPIErrorParser parser;
    // The two blocks differ in code, severity and classification, so a parser that read on would
    // show 123, 2 and 1 instead. The blanks and small letters around "requesterror" check that the
    // classification is trimmed and compared without regard to case.
    parser.ParseText(Answer("GetItemResponse", Errors("931", "1", "  requesterror ") + Errors("123", "2", "SystemError")));
    EXPECT_EQ(parser.Code, 931);
    EXPECT_EQ(parser.SeverityCode, 1);
    EXPECT_EQ(parser.ErrorClassification, 2);
    EXPECT_EQ(parser.ShortMessage, "Kurz & knapp");
    EXPECT_EQ(parser.LongMessage, "Lange Meldung");

    // A second text starts from scratch.
    parser.ParseText(Answer("GetItemResponse", Errors("5", "2", "SystemError", true, false)));
    // This block has no long message, so the empty text below proves that the one from the first
    // answer was cleared.
    EXPECT_EQ(parser.Code, 5);
    EXPECT_EQ(parser.ErrorClassification, 1);
    EXPECT_EQ(parser.LongMessage, "");
    EXPECT_EQ(parser.GetResult(), 9);

    parser.ParseText(Answer("GetItemResponse", Errors("5", "1", "Other")));
    // A classification other than the two known ones gives 0, not the 1 left by the previous
    // answer.
    EXPECT_EQ(parser.ErrorClassification, 0);
}

} // namespace
