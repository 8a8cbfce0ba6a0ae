// Reading result pages two ways. The shipped expressions with "(?:)" before each mean the same
// but offer the parser neither a fixed start nor a fixed span, so each is searched over its whole
// input; a page read with them and with the shipped ones must give the same articles.
#pragma once

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"

#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace zv::test {

// The marketplace list read from the shipped XML source with every expression behind "(?:)",
// written to file (a path of the caller's) for reading.
inline std::unique_ptr<TMarketPlaceParameterList> LoadSearchedWhole(const std::string& shippedXml,
                                                                     const std::string& file)
{
    std::ifstream in(shippedXml, std::ios::binary);
    std::stringstream xml;
    xml << in.rdbuf();
    std::string text = xml.str();
    const std::string open = "<RegExpression>";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1))
        if (text.compare(at + open.size(), 2, "</") != 0)
            text.insert(at + open.size(), "(?:)");
    std::ofstream(file, std::ios::binary) << text;
    auto params = std::make_unique<TMarketPlaceParameterList>(file, "");
    params->InitParserParams(nullptr, nullptr);
    return params;
}

// Every field of every article of a result page, and the page's own figures or failure, as one text.
inline std::string ReadResultPage(const TMarketPlaceParameter& mp, const std::string& page)
{
    std::unique_ptr<TMarketPlaceParserBase> bundle;
    if (mp.ParserType == ptEbay)
        bundle = std::make_unique<TMarketPlaceParserEbay>(mp);
    else
        bundle = std::make_unique<TMarketPlaceParserDefault>(mp);
    TSearchResultList list;
    std::ostringstream out;
    bundle->SearchParser()->SetPageText(page);
    try {
        bundle->SearchParser()->ParseSearchResults(&list);
    } catch (const std::exception& e) {
        out << "raised " << e.what() << "\n";
    }
    out << "hits " << list.TotalHits << " count " << list.GetCount() << "\n";
    for (int i = 0; i < list.GetCount(); ++i) {
        const TSearchResultAuction& a = *list.GetSearchResult(i);
        out << a.ArticleID << "|" << a.Category << "|" << a.FullKey << "|" << a.Description << "|" << a.HasPic << "|"
            << a.HasGaleryPic << "|" << a.GaleryLink << "|" << a.BidCount << "|" << a.PriceStandard << "|"
            << a.CurrencyID << "|" << a.BuyNow << "|" << a.PriceBuyNow << "|" << a.Link << "|" << a.EndTime << "|"
            << a.NeverEnding << "\n";
    }
    return out.str();
}

} // namespace zv::test
