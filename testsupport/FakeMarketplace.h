// The fake marketplace of the tests (testsupport/fake_marketplace.py) on 127.0.0.1, with the test
// parameter file that points at it. Result pages honour the offset (eBay type) and page (standard
// type) of the address; detail pages sit at the marketplaces' update address; price comparisons
// answer from the same catalogue (testsupport/data/catalogue.json).
#pragma once

#include "Parser/UnitUserInputParams.h"
#include "Shared/UnitInternet.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zv::test {

class FakeMarketplace : public ScriptServer {
public:
    // The marketplaces and the price comparison of the test parameter file.
    static constexpr int EbayMarketplaceID = 9000001;      // eBay type, Windows-1252, offset paging
    static constexpr int StandardMarketplaceID = 9000002;  // standard type, UTF-8, page numbers
    static constexpr int PriceCompareID = 9100001;

    FakeMarketplace()
        : ScriptServer(std::string(ZV_SOURCE_DIR) + "/testsupport/fake_marketplace.py", "fake marketplace")
    {
    }

    // Writes the test parameter file with this server's port (plain XML: read it with an empty pass
    // phrase) and returns its name. Each replacement then puts its second text wherever the first
    // stands (other paths, other ports, answers held back).
    std::string WriteParameterFile(const std::string& fileName,
                                   const std::vector<std::pair<std::string, std::string>>& replacements = {}) const
    {
        std::string xml = ReadWholeFile(std::string(ZV_SOURCE_DIR) + "/testsupport/data/TestSearchRegExpressions.xml");
        const std::string placeholder = "@PORT@";
        for (std::size_t at; (at = xml.find(placeholder)) != std::string::npos;)
            xml.replace(at, placeholder.size(), std::to_string(Port()));
        for (const auto& [from, to] : replacements)
            for (std::size_t at = 0; (at = xml.find(from, at)) != std::string::npos; at += to.size())
                xml.replace(at, from.size(), to);
        WriteWholeFile(fileName, xml);
        return fileName;
    }

    // The paths with queries requested so far, in order.
    std::vector<std::string> Requests() const
    {
        TInternetIndy http;
        TInternetResult code{};
        std::stringstream text(http.FetchText(nullptr, BaseURL() + "/requests", code, 5, 1));
        std::vector<std::string> paths;
        for (std::string line; std::getline(text, line);)
            paths.push_back(line);
        return paths;
    }
};

// A search of the fake marketplace for the words, asking for `wanted` results.
inline TUserInputParams SearchFor(int marketplace, const std::string& words, int wanted)
{
    TUserInputParams p;
    p.MarketPlaceID = marketplace;
    p.KeyWords = words;
    p.WantedResults = wanted;
    return p;
}

} // namespace zv::test
