// Each reader of this folder reads its kind of document up to that kind's byte limit and refuses
// one byte more (a limit smaller than the general one, so a reader left on the general limit fails).
#include "ObjectList/UnitResultList.h"
#include "Parser/UnitAPIErrorParser.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitXMLeBayApiParser.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/Streams.h"
#include "Shared/UnitSimpleXML.h"
#include "testsupport/PaddedDocument.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using zv::test::PaddedDocument;
using zv::test::ScratchDir;

// Four readers with different interfaces share one loop: each table entry brings the markup that
// goes around the padding and a callback that turns that reader's own sign of success into a bool.
// To cover another reader, add an entry; the loop needs no change.
TEST(DocumentLimits, EveryReaderKeepsToTheLimitOfItsKind)
{
    struct Reader {
        const char* what;
        TXMLDocumentKind kind;
        // Together these must form a document the reader accepts, because the run at exactly the
        // limit expects true.
        std::string head, tail;
        // True when the document was read.
        std::function<bool(const std::string&)> read;
    };
    const std::vector<Reader> readers = {
        {"product file", TXMLDocumentKind::ProductFile, "<Z><API><APIActive>Ja</APIActive></API>", "</Z>",
         [](const std::string& text) {
             ScratchDir dir;
             TZandrovikDat dat;
             dat.LoadFromFile(dir.WriteFile("product.xml", text), "");
             // Loaded alone would not show that the content arrived, so the value from the head is
             // checked as well.
             return dat.Loaded() && dat.APIActive;
         }},
        {"parameter file", TXMLDocumentKind::ParameterFile,
         "<P><Marketplaces></Marketplaces><PriceCompares></PriceCompares><WebSearches></WebSearches>", "</P>",
         [](const std::string& text) {
             ScratchDir dir;
             TMarketPlaceParameterList params(dir.WriteFile("params.xml", text), "");
             params.InitParserParams(nullptr, nullptr);
             return params.ParamsLoaded();
         }},
        {"search answer", TXMLDocumentKind::ApiAnswer, "<GetSearchResultsResponse><Ack>Success</Ack>",
         "</GetSearchResultsResponse>",
         [](const std::string& text) {
             TStringStream answer(text);
             TSearchResultList list;
             TXMLeBayApiSearchParser parser("");
             parser.Parse(answer, &list);
             // The head holds no articles, so the result code decides, not the length of the list.
             return parser.ResultCode() == aeNoError;
         }},
        {"error answer", TXMLDocumentKind::ApiAnswer, "<GetItemResponse><Ack>Success</Ack>", "</GetItemResponse>",
         [](const std::string& text) {
             TAPIErrorParser parser;
             parser.ParseText(text);
             return parser.KnownAnswer;
         }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.what);
        const std::size_t limit = XMLLimits(r.kind).MaxBytes;
        // A kind whose limit equalled the general one could not show which of the two its reader
        // applies.
        ASSERT_LT(limit, XMLLimits(TXMLDocumentKind::General).MaxBytes);
        EXPECT_TRUE(r.read(PaddedDocument(r.head, r.tail, limit)));
        // Together with the line above, this pins MaxBytes as inclusive: the limit itself passes,
        // one byte more fails.
        EXPECT_FALSE(r.read(PaddedDocument(r.head, r.tail, limit + 1)));
    }
}

} // namespace
