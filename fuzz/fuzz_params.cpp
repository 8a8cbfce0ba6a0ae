// A decrypted marketplace parameter file, read as the program reads it (every expression compiled).
#include "Parser/UnitMarketPlaceParams.h"
#include "ObjectList/UnitSearchResult.h"
#include "fuzz/FuzzSupport.h"

#include <exception>

// The input is stored as a file, loaded as a parameter list and prepared; each marketplace that
// results then builds a bidding address for one fixed article, so only the parameters vary. With
// no marketplaces the loop does nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = zv::fuzz::ScratchDir::Get().Write("SearchRegExpressions2.xml", data, size);
    try {
        TMarketPlaceParameterList params(file, "");
        params.InitParserParams(nullptr, nullptr);
        TSearchResultAuction article;
        article.ArticleID = "123";
        article.FullKey = "x,123";
        for (int i = 0; i < params.GetMarketplaceCount(); ++i)
            (void)params.GetMarketplace(i)->GetBiddingURL(article);
    } catch (const std::exception&) {
    }
    return 0;
}
