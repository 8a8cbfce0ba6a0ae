// The eBay API requests: header lines and XML bodies as the API expects them, posted to a local
// fake endpoint, and every way a post can fail ending in its result code.
#include "Shared/IdHTTP.h"
#include "Shared/Thread.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitInternet.h"
#include "Shared/UnitProxySettings.h"
#include "Shared/UnitSimpleXML.h"
#include "Threads/UnitAPICall.h"
#include "testsupport/FakeEbayApi.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace zv::test;

namespace {

const std::string Head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
const std::string SearchOpen = "<GetSearchResultsRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                               "<DetailLevel>ItemReturnAttributes</DetailLevel>"
                               "<RequesterCredentials><eBayAuthToken>TOKEN-1</eBayAuthToken></RequesterCredentials>";

void Configure(TAPICallBase& call)
{
    call.DevName = "dev-id";
    call.AppName = "app-id";
    call.CertName = "cert-id";
    call.AuthToken = "TOKEN-1";
    call.CompatibilityLevel = 459;
}

std::string SearchBody(TAPICallEbaySearchResults& call)
{
    call.BuildRequestBody("GetSearchResultsRequest", "ItemReturnAttributes");
    return call.RequestBody();
}

TEST(APICallBody, SearchWithTheFiltersAtTheirStartValues)
{
    TAPICallEbaySearchResults call("http://127.0.0.1:1/api");
    Configure(call);
    call.ResetFilters();
    call.Query = "kamera*";
    EXPECT_EQ(SearchBody(call),
              Head + SearchOpen +
                  "<DetailLevel>ItemReturnAttributes</DetailLevel>"
                  "<PriceRangeFilter><MaxPrice>9999999</MaxPrice></PriceRangeFilter>"
                  "<ItemTypeFilter>AllItems</ItemTypeFilter><UserIdFilter></UserIdFilter>"
                  "<SearchLocationFilter><SearchLocation><SiteLocation><SiteID>SiteImplied</SiteID></SiteLocation>"
                  "</SearchLocation></SearchLocationFilter><ProximitySearch></ProximitySearch>"
                  "<Pagination><EntriesPerPage>100</EntriesPerPage><PageNumber>1</PageNumber></Pagination>"
                  "<Query>kamera*</Query></GetSearchResultsRequest>");
    // The next request asks for the next page.
    EXPECT_NE(SearchBody(call).find("<PageNumber>2</PageNumber>"), std::string::npos);
    EXPECT_EQ(call.PageNumber, 2);
    call.ResetFilters();
    EXPECT_NE(SearchBody(call).find("<PageNumber>1</PageNumber>"), std::string::npos);
}

TEST(APICallBody, SearchWithEveryFilter)
{
    TAPICallEbaySearchResults call("http://127.0.0.1:1/api");
    Configure(call);
    call.ResetFilters();
    call.CategoryID = 15230;
    call.Charity = true;
    call.MaxPrice = 250.5;
    call.MinPrice = 10;
    call.ItemType = 3;
    call.EntriesPerPage = 500;
    call.Order = 4;
    call.Query = "lamp -foo -bar";
    call.RegionID = "r12";
    call.SearchInDescription = true;
    call.Gallery = true;
    call.PayPal = true;
    call.Lot = true;
    call.ModTimeFrom = EncodeDateTime(2005, 8, 14, 8, 5, 4, 0);
    call.EndTimeFrom = EncodeDateTime(2005, 8, 14, 18, 35, 4, 0);
    call.EndTimeTo = EncodeDateTime(2005, 8, 15, 0, 0, 0, 0);
    call.MaxDistance = "25";
    call.PostalCode = "10115";
    call.IncludeSellers = "anna";
    call.ExcludeSellers = "bert";
    call.ItemLocation = "ebayctry";
    call.CountryCode = "DE";
    EXPECT_EQ(SearchBody(call),
              Head + SearchOpen +
                  "<DetailLevel>ItemReturnAttributes</DetailLevel>"
                  "<PriceRangeFilter><MaxPrice>250.5</MaxPrice><MinPrice>10</MinPrice></PriceRangeFilter>"
                  "<ItemTypeFilter>AllItems</ItemTypeFilter><Order>SortByCurrentBidAsc</Order>"
                  "<SearchFlags>Charity</SearchFlags><SearchFlags>SearchInDescription</SearchFlags>"
                  "<SearchFlags>NowAndNew</SearchFlags><SearchFlags>PayPalBuyerPaymentOption</SearchFlags>"
                  "<UserIdFilter><ExcludeSellers>bert</ExcludeSellers><IncludeSellers>anna</IncludeSellers></UserIdFilter>"
                  "<SearchLocationFilter><ItemLocation>ebayctry</ItemLocation><CountryCode>DE</CountryCode>"
                  "<SearchLocation><RegionID>r12</RegionID></SearchLocation></SearchLocationFilter>"
                  "<SearchType>Gallery</SearchType><CategoryID>15230</CategoryID><Lot>1</Lot>"
                  "<ModTimeFrom>2005-08-14 08:05:04</ModTimeFrom><EndTimeFrom>2005-08-14 18:35:04</EndTimeFrom>"
                  "<EndTimeTo>2005-08-15 00:00:00</EndTimeTo>"
                  "<ProximitySearch><MaxDistance>25</MaxDistance><PostalCode>10115</PostalCode></ProximitySearch>"
                  "<Pagination><EntriesPerPage>400</EntriesPerPage><PageNumber>1</PageNumber></Pagination>"
                  "<Query>lamp -foo -bar</Query></GetSearchResultsRequest>");
    EXPECT_EQ(call.GetReadTimeout(), 60000);  // a search through descriptions waits longer
}

TEST(APICallBody, PricesItemTypesAndOrders)
{
    TAPICallEbaySearchResults call("http://127.0.0.1:1/api");
    struct Case {
        double maxPrice, minPrice;
        std::uint8_t itemType, order;
        std::string expected;  // the part between the second detail level and the user filter
    };
    const std::vector<Case> cases = {
        {2147483647.0, 0, 1, 0, "<PriceRangeFilter></PriceRangeFilter><ItemTypeFilter>AuctionItemsOnly</ItemTypeFilter>"},
        {0, 0.01, 2, 1,
         "<PriceRangeFilter><MinPrice>0.01</MinPrice></PriceRangeFilter><ItemTypeFilter>FixedPricedItem</ItemTypeFilter>"
         "<Order>SortByStartDate</Order>"},
        {2147483646.5, -1, 0, 2,
         "<PriceRangeFilter><MaxPrice>2147483646.5</MaxPrice></PriceRangeFilter><ItemTypeFilter>AllItems</ItemTypeFilter>"
         "<Order>SortByCurrentBid</Order>"},
        {1e-5, 0, 0, 3,
         "<PriceRangeFilter><MaxPrice>1E-5</MaxPrice></PriceRangeFilter><ItemTypeFilter>AllItems</ItemTypeFilter>"
         "<Order>SortByListingDate</Order>"},
        {99.95, 0, 0, 5,
         "<PriceRangeFilter><MaxPrice>99.95</MaxPrice></PriceRangeFilter><ItemTypeFilter>AllItems</ItemTypeFilter>"
         "<Order>SortByCurrentBidDesc</Order>"},
    };
    for (const Case& c : cases) {
        call.ResetFilters();
        call.MaxPrice = c.maxPrice;
        call.MinPrice = c.minPrice;
        call.ItemType = c.itemType;
        call.Order = c.order;
        const std::string body = SearchBody(call);
        const std::string from = "</RequesterCredentials><DetailLevel>ItemReturnAttributes</DetailLevel>";
        const std::size_t start = body.find(from) + from.size();
        EXPECT_EQ(body.substr(start, body.find("<UserIdFilter>") - start), c.expected) << c.maxPrice;
    }
    // Out of their ranges the enumerations are refused, not sent as something else.
    call.ResetFilters();
    call.ItemType = 4;
    EXPECT_THROW(SearchBody(call), ERangeError);
    call.ResetFilters();
    call.Order = 6;
    EXPECT_THROW(SearchBody(call), ERangeError);
    call.ResetFilters();
    call.StoreSearch = 5;
    EXPECT_THROW(SearchBody(call), ERangeError);
}

TEST(APICallBody, StoreSearchesCarryOnlyTheStoreFilter)
{
    TAPICallEbaySearchResults call("http://127.0.0.1:1/api");
    Configure(call);
    call.ResetFilters();
    call.Query = "stativ*";
    call.CategoryID = 7;
    call.Gallery = true;
    call.StoreSearch = 4;
    call.StoreName = "ignored";
    EXPECT_EQ(SearchBody(call),
              Head + SearchOpen +
                  "<StoreSearchFilter><StoreSearch>BuyItNowItemsInAllStores</StoreSearch></StoreSearchFilter>"
                  "<Pagination><EntriesPerPage>100</EntriesPerPage><PageNumber>1</PageNumber></Pagination>"
                  "<Query>stativ*</Query></GetSearchResultsRequest>");
    // A store name the user typed stays well-formed XML.
    call.StoreSearch = 2;
    call.StoreName = "Foto & <Optik>";
    EXPECT_NE(SearchBody(call).find("<StoreSearchFilter><StoreSearch>AuctionItemsInTheStore</StoreSearch>"
                                    "<StoreName>Foto &amp; &lt;Optik&gt;</StoreName></StoreSearchFilter>"),
              std::string::npos);
    call.EntriesPerPage = 0;
    EXPECT_NE(SearchBody(call).find("<Pagination><PageNumber>3</PageNumber></Pagination>"), std::string::npos);
}

TEST(APICallBody, CredentialsWithoutTokenAndTheItemCall)
{
    TAPICallEbayArticleDetails call("http://127.0.0.1:1/api");
    call.Username = "nutzer";
    call.BuildRequestBody("GetItemRequest", "ReturnAll");
    const std::string open = "<GetItemRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\"><DetailLevel>ReturnAll</DetailLevel>";
    EXPECT_EQ(call.RequestBody(), Head + open + "<RequesterCredentials><Username>nutzer</Username></RequesterCredentials>"
                                                "<ItemID></ItemID></GetItemRequest>");
    call.Password = "geheim";
    call.ItemID = "4561237890";
    call.BuildRequestBody("GetItemRequest", " ");
    EXPECT_EQ(call.RequestBody(), Head + "<GetItemRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                                         "<RequesterCredentials><Username>nutzer</Username><Password>geheim</Password>"
                                         "</RequesterCredentials><ItemID>4561237890</ItemID></GetItemRequest>");
}

TEST(APICallBody, CredentialsAreEscapedLikeTheSearchTexts)
{
    // Markup in a credential must stay text: unescaped, this password would close its element and
    // smuggle a token element of its own into the request.
    struct Case {
        const char* user;
        const char* password;
        const char* token;
        const char* credentials;
    };
    const Case cases[] = {
        {"a&b", "x</Password><eBayAuthToken>T</eBayAuthToken><Password>", "",
         "<Username>a&amp;b</Username><Password>x&lt;/Password&gt;&lt;eBayAuthToken&gt;T&lt;/eBayAuthToken&gt;"
         "&lt;Password&gt;</Password>"},
        {"<nutzer>", "", "", "<Username>&lt;nutzer&gt;</Username>"},
        {"", "", "AB&CD<1>", "<eBayAuthToken>AB&amp;CD&lt;1&gt;</eBayAuthToken>"},
    };
    for (const Case& c : cases) {
        TAPICallEbayArticleDetails call("http://127.0.0.1:1/api");
        call.Username = c.user;
        call.Password = c.password;
        call.AuthToken = c.token;
        call.BuildRequestBody("GetItemRequest", " ");
        EXPECT_NE(call.RequestBody().find(std::string("<RequesterCredentials>") + c.credentials +
                                          "</RequesterCredentials>"),
                  std::string::npos)
            << call.RequestBody();
    }
}

TEST(APICallHeaders, LinesOfBothCalls)
{
    TAPICallEbaySearchResults search("http://127.0.0.1:1/api");
    Configure(search);
    search.SiteID = 16;
    search.BuildHeaders("ItemReturnAttributes");
    const std::vector<std::string> common = {
        "X-EBAY-API-COMPATIBILITY-LEVEL=459", "X-EBAY-API-SESSION-CERTIFICATE=dev-id;app-id;cert-id",
        "X-EBAY-API-DEV-NAME=dev-id",          "X-EBAY-API-APP-NAME=app-id",
        "X-EBAY-API-CERT-NAME=cert-id",        "X-EBAY-API-SITEID=16",
        "&Content-Type=text/xml"};
    std::vector<std::string> expected = common;
    expected.push_back("X-EBAY-API-CALL-NAME=GetSearchResults");
    expected.push_back("X-EBAY-API-DETAIL-LEVEL=ItemReturnAttributes");
    std::vector<std::string> lines;
    for (int i = 0; i < search.HeaderLines().Count(); ++i)
        lines.push_back(search.HeaderLines()[i]);
    EXPECT_EQ(lines, expected);

    TAPICallEbayArticleDetails item("http://127.0.0.1:1/api");
    Configure(item);
    EXPECT_EQ(item.SiteID, 77);
    item.BuildHeaders("ReturnAll");
    expected = common;
    expected[5] = "X-EBAY-API-SITEID=77";
    expected.push_back("X-EBAY-API-CALL-NAME=GetItem");
    lines.clear();
    for (int i = 0; i < item.HeaderLines().Count(); ++i)
        lines.push_back(item.HeaderLines()[i]);
    EXPECT_EQ(lines, expected);
}

// ---- posts against the fake endpoint -------------------------------------------------------

// A port that refuses connections: bound for a moment and released again.
int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A call whose read time-out the test chooses.
template <class TCall>
class ShortTimeout : public TCall {
public:
    ShortTimeout(const std::string& url, int ms) : TCall(url), ms_(ms) {}
    int GetReadTimeout() const override { return ms_; }

private:
    int ms_;
};

class APICallPost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { api = new FakeEbayApi; }
    static void TearDownTestSuite()
    {
        delete api;
        api = nullptr;
    }
    static inline FakeEbayApi* api = nullptr;
};

TEST_F(APICallPost, SendsHeadersAndBodyAsBuilt)
{
    const std::size_t before = api->Requests().size();
    TAPICallEbaySearchResults call(api->URL("/api/search"));
    Configure(call);
    call.ResetFilters();
    call.Query = "kamera*";
    call.EntriesPerPage = 10;
    std::uint8_t code = 99;
    TStream* answer = call.CallSearchResults(code);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(code, iyOK);
    EXPECT_GT(answer->Size(), 0);

    const std::vector<ApiRequest> requests = api->Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const ApiRequest& r = requests.back();
    EXPECT_EQ(r.path, "/api/search");
    EXPECT_EQ(r.body, call.RequestBody());
    EXPECT_EQ(r.Header("Content-Type"), "text/xml");
    EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(api->Port()));
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(call.RequestBody().size()));
    // The API's own lines, in their order, each split at its first "=".
    std::vector<std::string> sent;
    for (const auto& [name, value] : r.headers)
        if (name.rfind("X-EBAY", 0) == 0 || name.rfind("&", 0) == 0)
            sent.push_back(name + ": " + value);
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "X-EBAY-API-COMPATIBILITY-LEVEL: 459", "X-EBAY-API-SESSION-CERTIFICATE: dev-id;app-id;cert-id",
                        "X-EBAY-API-DEV-NAME: dev-id", "X-EBAY-API-APP-NAME: app-id", "X-EBAY-API-CERT-NAME: cert-id",
                        "X-EBAY-API-SITEID: 77", "&Content-Type: text/xml", "X-EBAY-API-CALL-NAME: GetSearchResults",
                        "X-EBAY-API-DETAIL-LEVEL: ItemReturnAttributes"}));

    TAPICallEbayArticleDetails item(api->URL("/api/item"));
    Configure(item);
    ASSERT_NE(item.CallArticleDetails("300000007", code), nullptr);
    EXPECT_EQ(code, iyOK);
    const ApiRequest last = api->Requests().back();
    EXPECT_EQ(last.body, Head + "<GetItemRequest xmlns=\"urn:ebay:apis:eBLBaseComponents\"><DetailLevel>ReturnAll"
                                "</DetailLevel><RequesterCredentials><eBayAuthToken>TOKEN-1</eBayAuthToken>"
                                "</RequesterCredentials><ItemID>300000007</ItemID></GetItemRequest>");
    EXPECT_EQ(last.Header("X-EBAY-API-CALL-NAME"), "GetItem");
    EXPECT_NE(item.Response().DataString().find("<Title>Kamera 8 aktualisiert</Title>"), std::string::npos);
}

struct FailureCase {
    const char* name;
    std::string url;
    int readTimeoutMs;
    bool answered;
    std::uint8_t code;
};

TEST_F(APICallPost, EveryFailureEndsInItsCode)
{
    const std::vector<FailureCase> cases = {
        {"error answer with content", api->URL("/api/fixture/ErrorInvalidToken"), 5000, true, iyOK},
        {"empty answer", api->URL("/api/empty"), 5000, false, iyOK},
        {"server error", api->URL("/api/status/500"), 5000, false, iyInternalServerError},
        {"not found", api->URL("/api/status/404"), 5000, false, iyNotFound},
        {"redirect is not followed", api->URL("/api/status/302"), 5000, true, iyMovedTemporarily},
        {"closed without an answer", api->URL("/api/hangup"), 5000, false, iyUnknown},
        {"slow server", api->URL("/api/search?delay_ms=3000"), 300, false, iyRequestTimeout},
        {"connection refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/api", 5000, false, iyProxy},
        {"not an address", "ftp://127.0.0.1/api", 5000, false, iyUnknown},
    };
    for (const FailureCase& c : cases) {
        ShortTimeout<TAPICallEbaySearchResults> call(c.url, c.readTimeoutMs);
        call.ResetFilters();
        std::uint8_t code = 99;
        const auto start = std::chrono::steady_clock::now();
        TStream* answer = call.CallSearchResults(code);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(answer != nullptr, c.answered) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_LT(took, std::chrono::milliseconds(2500)) << c.name;
    }
}

TEST_F(APICallPost, HttpsWithoutASecureHandlerSendsNothing)
{
    const std::size_t before = api->Requests().size();
    TAPICallEbaySearchResults call("https://127.0.0.1:" + std::to_string(api->Port()) + "/api/search");
    call.ResetFilters();
    std::uint8_t code = 0;
    EXPECT_EQ(call.CallSearchResults(code), nullptr);
    EXPECT_EQ(code, iyUnknown);
    EXPECT_EQ(api->Requests().size(), before);
}

TEST_F(APICallPost, CredentialsTheRequestCannotCarryAreNeverSent)
{
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"line feed", "nutzer\n", "geheim", ""},
        {"C0 control", "nutzer", "ge\x01heim", ""},
        {"NUL", "nutzer", std::string("ge\0heim", 7), ""},
        {"DEL", "nutzer", "geheim\x7F", ""},
        {"tab in the token", "", "", "T\tK"},
        {"byte 0xff", "nutzer", "geheim\xFF", ""},
        {"cut sequence", "M\xC3", "geheim", ""},
        {"overlong slash", "nutzer", "ge\xC0\xAFheim", ""},
        {"encoded surrogate", "nutzer", "ge\xED\xA0\x80heim", ""},
        {"above U+10FFFF", "", "", "T\xF4\x90\x80\x80K"},
        {"U+FFFE", "nutzer", "ge\xEF\xBF\xBEheim", ""},
        {"U+FFFF", "", "", "T\xEF\xBF\xBFK"},
    };
    for (const Case& c : cases) {
        const std::size_t before = api->Requests().size();
        TAPICallEbayArticleDetails call(api->URL("/api/item"));
        call.Username = c.user;
        call.Password = c.password;
        call.AuthToken = c.token;
        std::uint8_t code = 0;
        EXPECT_EQ(call.CallArticleDetails("300000001", code), nullptr) << c.name;
        EXPECT_EQ(code, iyUnknown) << c.name;
        EXPECT_EQ(call.ErrorText(), UnusableCredentials) << c.name;
        EXPECT_EQ(api->Requests().size(), before) << c.name;
    }

    // Letters beyond ASCII, the characters of the markup and the last characters XML allows go out
    // in a document an XML parser reads, and come back as given.
    const std::vector<Case> accepted = {
        {"umlaut", "Müller", "geheim", ""},
        {"markup", "a<b>&\"c'", "<Password>&amp;", ""},
        {"U+FFFD, U+FDD0 and a character beyond the BMP", "\xEF\xBF\xBD\xEF\xB7\x90", "\xF0\x9F\x98\x80", ""},
        {"token", "", "", "Tök<en>&"},
    };
    for (const Case& c : accepted) {
        TAPICallEbayArticleDetails call(api->URL("/api/item"));
        call.Username = c.user;
        call.Password = c.password;
        call.AuthToken = c.token;
        std::uint8_t code = 0;
        EXPECT_NE(call.CallArticleDetails("300000001", code), nullptr) << c.name;
        const ApiRequest sent = api->Requests().back();
        EXPECT_EQ(sent.xml, "well-formed") << c.name << ": " << sent.body;
        // The text of an element, its entities read back.
        auto text = [&](const std::string& element) {
            const std::size_t start = sent.body.find("<" + element + ">");
            const std::size_t end = sent.body.find("</" + element + ">");
            if (start == std::string::npos || end == std::string::npos)
                return std::string("(none)");
            const std::size_t from = start + element.size() + 2;
            return zv::XMLDecodeEntities(sent.body.substr(from, end - from));
        };
        if (c.token.empty()) {
            EXPECT_EQ(text("Username"), c.user) << c.name;
            EXPECT_EQ(text("Password"), c.password) << c.name;
        } else {
            EXPECT_EQ(text("eBayAuthToken"), c.token) << c.name;
        }
    }
}

// A secure handler that only records how the client set it up (its bytes go out plain, so the
// fake endpoint can answer).
class RecordingSecureHandler : public TIdSSLIOHandlerSocket {
public:
    void SetPassthrough(bool value) override
    {
        settings.push_back(value);
        TIdSSLIOHandlerSocket::SetPassthrough(value);
    }
    static inline std::vector<bool> settings;
    static inline int made = 0;
};

TEST_F(APICallPost, EveryPostGetsASecureHandlerOfItsOwn)
{
    RecordingSecureHandler::settings.clear();
    RecordingSecureHandler::made = 0;
    TAPICallBase::SetSSLIOHandlerFactory([] {
        ++RecordingSecureHandler::made;
        return std::make_unique<RecordingSecureHandler>();
    });
    TAPICallEbaySearchResults plain(api->URL("/api/search"));
    plain.ResetFilters();
    std::uint8_t code = 99;
    EXPECT_NE(plain.CallSearchResults(code), nullptr);
    TAPICallEbaySearchResults secure("https://127.0.0.1:" + std::to_string(api->Port()) + "/api/search");
    secure.ResetFilters();
    EXPECT_NE(secure.CallSearchResults(code), nullptr);
    TAPICallBase::SetSSLIOHandlerFactory({});
    EXPECT_EQ(code, iyOK);
    EXPECT_EQ(RecordingSecureHandler::made, 2);
    // Pass-through for the plain address, secure for the https one.
    EXPECT_EQ(RecordingSecureHandler::settings, (std::vector<bool>{true, false}));
}

TEST_F(APICallPost, ThroughTheProxyOfItsSettings)
{
    TAPICallEbaySearchResults call("http://api.example.invalid:8080/api/search");
    call.ResetFilters();
    call.ProxySettings().UsesProxy = true;
    call.ProxySettings().Server = "127.0.0.1";
    call.ProxySettings().Port = api->Port();
    call.ProxySettings().NeedsAuthentication = true;
    call.ProxySettings().UserName = "nutzer";
    call.ProxySettings().Password = "geheim";
    std::uint8_t code = 99;
    ASSERT_NE(call.CallSearchResults(code), nullptr);
    EXPECT_EQ(code, iyOK);
    const ApiRequest r = api->Requests().back();
    EXPECT_EQ(r.path, "http://api.example.invalid:8080/api/search");
    EXPECT_EQ(r.Header("Proxy-Authorization"), "Basic bnV0emVyOmdlaGVpbQ==");
    EXPECT_EQ(r.Header("Host"), "api.example.invalid:8080");
}

TEST_F(APICallPost, AnswerStaysUntilTheNextPost)
{
    TAPICallEbaySearchResults call(api->URL("/api/search"));
    call.ResetFilters();
    call.Query = "leer";
    std::uint8_t code = 99;
    TStream* first = call.CallSearchResults(code);
    ASSERT_NE(first, nullptr);
    const std::string text = call.Response().DataString();
    EXPECT_NE(text.find("<TotalNumberOfEntries>0</TotalNumberOfEntries>"), std::string::npos);
    call.URL = api->URL("/api/empty");
    EXPECT_EQ(call.CallSearchResults(code), nullptr);
    EXPECT_EQ(call.Response().Size(), 0);
}

} // namespace

// A worker whose call waits for a slow answer gives it up as soon as the worker is told to stop,
// long before its read time-out, and says it was cancelled.
TEST_F(APICallPost, AWorkerToldToStopGivesUpItsCall)
{
    struct Caller : TThread {
        explicit Caller(const std::string& url) : call(url, 60000) { call.ResetFilters(); }
        void Execute() override { answered = call.CallSearchResults(code) != nullptr; }
        ShortTimeout<TAPICallEbaySearchResults> call;
        std::uint8_t code = 0;
        bool answered = true;
    };
    TQueueDispatcher gui;
    SetGuiDispatcher(&gui);
    const std::size_t before = api->Requests().size();
    Caller caller(api->URL("/api/search?delay_ms=30000"));
    caller.Start();
    for (int i = 0; i < 2000 && api->Requests().size() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(api->Requests().size(), before + 1);
    const auto start = std::chrono::steady_clock::now();
    caller.Terminate();
    caller.WaitFor();
    // Generous: the call's own time-out is a minute, the server's answer half of that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(caller.answered);
    EXPECT_EQ(caller.code, iyCancelled);
    gui.Drain();
    SetGuiDispatcher(nullptr);
}

// An endpoint that sends too much, or keeps its answer coming too slowly for the read time-out ever
// to end it, ends the call with the code of its limit.
TEST(APICallLimits, TooLargeAndTooSlowAnswersEndWithTheirCodes)
{
    struct Call : TAPICallEbaySearchResults {
        Call(const std::string& url, int deadlineMs) : TAPICallEbaySearchResults(url), deadlineMs(deadlineMs) {}
        int GetReadTimeout() const override { return 5000; }
        int GetDeadline() const override { return deadlineMs; }
        int deadlineMs;
    };
    PeerProcess slow({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/slow_http.py"});
    const std::string base = "http://127.0.0.1:" + slow.FirstLine().substr(5);
    // The flood gets a deadline it cannot reach first, however busy the machine: it must end on its size.
    const struct {
        const char* path;
        std::uint8_t code;
        int deadlineMs;
    } cases[] = {{"/flood/300000000", iyTooLarge, 600000}, {"/drip/1000", iyDeadline, 1500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Call call(base + c.path, c.deadlineMs);
        call.ResetFilters();
        std::uint8_t code = 0;
        EXPECT_EQ(call.CallSearchResults(code), nullptr);
        EXPECT_EQ(code, c.code);
    }
}
