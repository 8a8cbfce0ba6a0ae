// The fake marketplace of the tests (testsupport/fake_marketplace.py) on 127.0.0.1, with the test
// parameter file that points at it. Result pages honour the offset (eBay type) and page (standard
// type) of the address; detail pages sit at the marketplaces' update address; price comparisons
// answer from the same catalogue (testsupport/data/catalogue.json).
#pragma once

#include "Shared/UnitInternet.h"
#include "testsupport/PeerProcess.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zv::test {

class FakeMarketplace {
public:
    // The marketplaces and the price comparison of the test parameter file.
    static constexpr int EbayMarketplaceID = 9000001;      // eBay type, Windows-1252, offset paging
    static constexpr int StandardMarketplaceID = 9000002;  // standard type, UTF-8, page numbers
    static constexpr int PriceCompareID = 9100001;

    FakeMarketplace() : server_({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/fake_marketplace.py"})
    {
        const std::string& line = server_.FirstLine();
        if (line.rfind("PORT ", 0) != 0)
            throw std::runtime_error("fake marketplace did not start: " + line);
        port_ = std::stoi(line.substr(5));
    }

    int Port() const { return port_; }
    std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Writes the test parameter file with this server's port (plain XML: read it with an empty pass
    // phrase) and returns its name.
    std::string WriteParameterFile(const std::string& fileName) const
    {
        std::ifstream in(std::string(ZV_SOURCE_DIR) + "/testsupport/data/TestSearchRegExpressions.xml",
                         std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string xml = text.str();
        const std::string placeholder = "@PORT@";
        for (std::size_t at; (at = xml.find(placeholder)) != std::string::npos;)
            xml.replace(at, placeholder.size(), std::to_string(port_));
        std::ofstream(fileName, std::ios::binary) << xml;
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

private:
    PeerProcess server_;
    int port_ = 0;
};

} // namespace zv::test
