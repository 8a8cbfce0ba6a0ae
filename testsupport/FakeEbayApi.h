// The fake eBay XML API of the tests (testsupport/fake_ebay_api.py) on 127.0.0.1, plain HTTP, and
// the POSTs it received, each with its headers in the order sent and its body as sent.
#pragma once

#include "Shared/UnitInternet.h"
#include "testsupport/PeerProcess.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zv::test {

struct ApiRequest {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (exact), empty when absent.
    std::string Header(const std::string& name) const
    {
        for (const auto& [n, v] : headers)
            if (n == name)
                return v;
        return {};
    }
};

class FakeEbayApi : public ScriptServer {
public:
    FakeEbayApi() : ScriptServer(std::string(ZV_SOURCE_DIR) + "/testsupport/fake_ebay_api.py", "fake eBay API") {}

    // The address of a path ("/api/search").
    std::string URL(const std::string& path) const { return BaseURL() + path; }

    std::vector<ApiRequest> Requests() const
    {
        TInternetIndy http;
        TInternetResult code{};
        const std::string text = http.FetchText(nullptr, URL("/requests"), code, 5, 1);
        std::vector<ApiRequest> requests;
        std::size_t pos = 0;
        auto line = [&] {
            const std::size_t end = text.find('\n', pos);
            std::string l = text.substr(pos, end - pos);
            pos = end == std::string::npos ? text.size() : end + 1;
            return l;
        };
        while (pos < text.size()) {
            std::string l = line();
            if (l.rfind("REQUEST ", 0) == 0) {
                requests.push_back({l.substr(8), {}, {}});
            } else if (l.rfind("H ", 0) == 0 && !requests.empty()) {
                const std::size_t colon = l.find(": ", 2);
                requests.back().headers.emplace_back(l.substr(2, colon - 2), l.substr(colon + 2));
            } else if (l.rfind("B ", 0) == 0 && !requests.empty()) {
                const std::size_t length = std::stoul(l.substr(2));
                requests.back().body = text.substr(pos, length);
                pos += length + 1;
            }
        }
        return requests;
    }
};

} // namespace zv::test
