// Result, detail and gallery pages through the shipped marketplaces' parsers, and price-comparison
// answers. The first byte chooses the marketplace and the kind of page. A result page is also read
// with the shipped expressions each behind "(?:)": the same expressions, searched over their whole
// input instead of from the places of their fixed starts; the articles must be the same.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"
#include "fuzz/FuzzSupport.h"
#include "testsupport/SearchedWhole.h"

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

const TMarketPlaceParameterList& SearchedWhole()
{
    static const zv::fuzz::ScratchDir scratch;
    static const std::unique_ptr<TMarketPlaceParameterList> params = [] {
        auto p = zv::test::LoadSearchedWhole(std::string(ZV_SOURCE_DIR) + "/data/src/SearchRegExpressions2.xml",
                                             scratch.Path("searched-whole.xml"));
        if (!p->ParamsLoaded() || p->GetMarketplaceCount() != Shipped().GetMarketplaceCount())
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
    (void)SearchedWhole();
    // Both readings of a page count a time left from the same moment.
    ExactTime().SetClock([] { return EncodeDateTime(2026, 11, 20, 10, 0, 0, 0); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zv::fuzz::Selected in = zv::fuzz::Select(data, size, 256);
    const std::string page = in.Text();
    const TMarketPlaceParameterList& params = Shipped();
    const unsigned kind = in.choice % 4;
    const int index = int(in.choice / 4) % params.GetMarketplaceCount();
    const TMarketPlaceParameter& mp = *params.GetMarketplace(index);
    try {
        switch (kind) {
        case 0: {
            const std::string read = zv::test::ReadResultPage(mp, page);
            if (read != zv::test::ReadResultPage(*SearchedWhole().GetMarketplace(index), page))
                std::abort();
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
