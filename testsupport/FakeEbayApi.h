// The fake eBay XML API of the tests (testsupport/fake_ebay_api.py) on 127.0.0.1, plain HTTP or,
// given a certificate and its key (PEM files), HTTPS; and the POSTs it received, each with its
// headers in the order sent and its body as sent.
#pragma once

#include "Shared/UnitInternet.h"
#include "testsupport/PeerProcess.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zv::test {

struct ApiRequest {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // "well-formed", or "not well-formed: " and the reason, by an XML parser.
    std::string xml;

    // The value of the first header of that name (exact), empty when absent.
    std::string Header(const std::string& name) const
    {
        for (const auto& [n, v] : headers)
            if (n == name)
                return v;
        return {};
    }
};

class FakeEbayApi {
public:
    FakeEbayApi() : FakeEbayApi(std::vector<std::string>{}) {}
    // HTTPS with that certificate and key.
    FakeEbayApi(const std::string& certFile, const std::string& keyFile)
        : FakeEbayApi(std::vector<std::string>{"--https", certFile, keyFile})
    {
    }

    int Port() const { return port_; }
    bool Https() const { return plainPort_ != port_; }
    // The address of a path ("/api/search"), under that host name.
    std::string URL(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return (Https() ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
    }

    std::vector<ApiRequest> Requests() const
    {
        TInternetIndy http;
        TInternetResult code{};
        const std::string text =
            http.FetchText(nullptr, "http://127.0.0.1:" + std::to_string(plainPort_) + "/requests", code, 5, 1);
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
                requests.push_back({l.substr(8), {}, {}, {}});
            } else if (l.rfind("H ", 0) == 0 && !requests.empty()) {
                const std::size_t colon = l.find(": ", 2);
                requests.back().headers.emplace_back(l.substr(2, colon - 2), l.substr(colon + 2));
            } else if (l.rfind("X ", 0) == 0 && !requests.empty()) {
                requests.back().xml = l.substr(2);
            } else if (l.rfind("B ", 0) == 0 && !requests.empty()) {
                const std::size_t length = std::stoul(l.substr(2));
                requests.back().body = text.substr(pos, length);
                pos += length + 1;
            }
        }
        return requests;
    }

private:
    explicit FakeEbayApi(const std::vector<std::string>& options) : server_(Command(options))
    {
        // "PORT <n>", over HTTPS "PORT <n> PLAIN <plain port>".
        const std::string& line = server_.FirstLine();
        if (line.rfind("PORT ", 0) != 0)
            throw std::runtime_error("fake eBay API did not start: " + line);
        port_ = std::stoi(line.substr(5));
        const std::size_t plain = line.find(" PLAIN ");
        plainPort_ = plain == std::string::npos ? port_ : std::stoi(line.substr(plain + 7));
    }
    static std::vector<std::string> Command(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv{"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/fake_ebay_api.py"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }

    PeerProcess server_;
    int port_ = 0;
    int plainPort_ = 0;
};

} // namespace zv::test
