// eBay API answers: search results, item details and the error block on its own.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitAPIErrorParser.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitXMLeBayApiParser.h"
#include "Shared/Streams.h"
#include "fuzz/FuzzSupport.h"

#include <exception>

// Feeds each input to one of three parsers of eBay answers. The marketplace parameters are loaded
// once, before the first input, and the process aborts if that fails. After that the first byte of
// an input picks the parser and the remaining bytes become the text it reads.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The gallery links of an item are renamed by the shipped marketplaces' expressions.
    if (!CreateMarketPlaceParams(std::string(ZV_SOURCE_DIR) + "/data/src/SearchRegExpressions2.xml", nullptr,
                                 nullptr, "")
             .ParamsLoaded())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The byte is taken modulo 3, so 0x04 picks 1, the item details. An empty input gives choice 0
    // and an empty text.
    const zv::fuzz::Selected in = zv::fuzz::Select(data, size, 3);
    const std::string answer = in.Text();
    // Exceptions derived from std::exception count as a refused input; others leave the function.
    try {
        switch (in.choice) {
        case 0: {
            TXMLeBayApiSearchParser parser(".de");
            TStringStream stream(answer);
            TSearchResultList list;
            (void)parser.Parse(stream, &list);
            break;
        }
        case 1: {
            TXMLeBayApiDetailParser parser;
            TStringStream stream(answer);
            TSearchResultAuctionDetails article;
            (void)parser.GetItem(stream, &article);
            break;
        }
        default: {
            TAPIErrorParser parser;
            parser.ParseText(answer);
            (void)parser.GetResult();
            break;
        }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
