// Result, detail and gallery pages through the shipped marketplaces' parsers, and price-comparison
// answers. The first byte chooses the marketplace and the kind of page.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "fuzz/FuzzSupport.h"

#include <exception>
#include <memory>

namespace {

const TMarketPlaceParameterList& Shipped()
{
    static const std::unique_ptr<TMarketPlaceParameterList> params = [] {
        auto p = std::make_unique<TMarketPlaceParameterList>(
            std::string(ZV_SOURCE_DIR) + "/data/src/SearchRegExpressions2.xml", "");
        p->InitParserParams(nullptr, nullptr);
        if (!p->ParamsLoaded() || p->GetMarketplaceCount() == 0)
            std::abort();
        return p;
    }();
    return *params;
}

std::unique_ptr<TMarketPlaceParserBase> BundleFor(const TMarketPlaceParameter& mp)
{
    if (mp.ParserType == ptEbay)
        return std::make_unique<TMarketPlaceParserEbay>(mp);
    return std::make_unique<TMarketPlaceParserDefault>(mp);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)Shipped();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zv::fuzz::Selected in = zv::fuzz::Select(data, size, 256);
    const std::string page = in.Text();
    const TMarketPlaceParameterList& params = Shipped();
    const unsigned kind = in.choice % 4;
    const TMarketPlaceParameter& mp = *params.GetMarketplace(int(in.choice / 4) % params.GetMarketplaceCount());
    try {
        switch (kind) {
        case 0: {
            auto bundle = BundleFor(mp);
            TSearchResultList list;
            bundle->SearchParser()->SetPageText(page);
            bundle->SearchParser()->ParseSearchResults(&list);
            break;
        }
        case 1: {
            auto bundle = BundleFor(mp);
            TSearchResultAuctionDetails article;
            bundle->DetailsParser()->SetPageText(page);
            bundle->DetailsParser()->ParseDetails(&article);
            break;
        }
        case 2: {
            auto bundle = BundleFor(mp);
            TSearchResultAuctionDetails article;
            bundle->DetailsParser()->ParseGallery(page, article);
            break;
        }
        default: {
            TParserPriceCompare parser;
            parser.SetCurrency("EUR");
            parser.SetPageText(page);
            TPriceCompareList list;
            parser.ParseSearchResults(&list);
            break;
        }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
