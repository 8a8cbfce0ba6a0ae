/*
 * Builds eBay XML API requests and sends them over HTTP, reporting the outcome as a result code,
 * an error text and a response stream. A Call method first fills the request body and the header
 * lines, then hands over to Post, which checks the credentials, applies proxy and secure handler,
 * sends, and translates exceptions into codes. The base class writes the opening of the XML
 * document with the credentials, and the derived classes add their own elements and close the
 * root. Body, headers, response and error text live in the object and are overwritten by the next
 * call. The factory for secure handlers is shared by the whole process and guarded by a lock.
 */
#include "Threads/UnitAPICall.h"

#include "Shared/Thread.h"

#include "Shared/CheckedInt.h"
#include "Shared/IdHTTP.h"
#include "Shared/Streams.h"
#include "Shared/UnitInternet.h"
#include "Shared/UnitProxySettings.h"
#include "Shared/TextSearch.h"
#include "Shared/UnitSimpleXML.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr int DefaultReadTimeoutMs = 20000;
constexpr int MaxEntriesPerPage = 400;
// A maximum price at or above this bound is left out of the request, which means no upper limit.
constexpr double PriceLimit = 2147483647.0;

std::mutex factoryLock;
// A function-local static is built on first use, so the factory can be set or read even while
// other globals are still being initialised. Callers must hold factoryLock.
TSSLIOHandlerFactory& Factory()
{
    static TSSLIOHandlerFactory factory;
    return factory;
}

std::unique_ptr<TIdSSLIOHandlerSocket> NewSSLIOHandler()
{
    TSSLIOHandlerFactory factory;
    {
        // Only the copy is taken under the lock. The factory itself runs outside it, so a slow one
        // does not hold up other threads, and one that sets a new factory does not deadlock.
        std::lock_guard lock(factoryLock);
        factory = Factory();
    }
    return factory ? factory() : nullptr;
}

// Prices with a point and up to 15 significant digits, whatever the user's settings.
std::string PriceText(double value)
{
    TFormatSettings fs;
    fs.DecimalSeparator = '.';
    return FloatToStr(value, fs);
}

// The value is formatted as it stands, without any time zone conversion, so the caller must pass
// UTC. In the pattern "mm" is the month and "nn" the minutes, as in 2008-03-05 14:07:09; the
// separators are fixed here so that the user's settings cannot change them.
std::string ApiTimeText(TDateTime utc)
{
    TFormatSettings fs;
    fs.DateSeparator = '-';
    fs.TimeSeparator = ':';
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", utc, fs);
}

// The text goes in unescaped, so user text must pass through XMLEscape first. An empty text still
// gives an element, an empty one; callers that want it left out must test before.
std::string Element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + text + "</" + name + ">";
}

// Types 0 and 3 share one filter text; the body builder tells them apart by an extra search flag
// for 3.
const char* ItemTypeText(std::uint8_t type)
{
    switch (type) {
    case 1: return "AuctionItemsOnly";
    case 2: return "FixedPricedItem";
    case 0:
    case 3: return "AllItems";
    default: throw ERangeError("TAPICallEbaySearchResults.ItemType: " + std::to_string(type) + " außerhalb 0..3");
    }
}

const char* StoreSearchText(std::uint8_t kind)
{
    switch (kind) {
    case 1: return "AllItemsInTheStore";
    case 2: return "AuctionItemsInTheStore";
    case 3: return "BuyItNowItemsInTheStore";
    case 4: return "BuyItNowItemsInAllStores";
    default:
        throw ERangeError("TAPICallEbaySearchResults.StoreSearch: " + std::to_string(kind) + " außerhalb 1..4");
    }
}

const char* OrderText(std::uint8_t order)
{
    switch (order) {
    case 0: return "SortByEndDate";
    case 1: return "SortByStartDate";
    case 2: return "SortByCurrentBid";
    case 3: return "SortByListingDate";
    case 4: return "SortByCurrentBidAsc";
    case 5: return "SortByCurrentBidDesc";
    default: throw ERangeError("TAPICallEbaySearchResults.Order: " + std::to_string(order) + " außerhalb 0..5");
    }
}

// Whether a credential can stand in the request as the user gave it. The body is UTF-8, so the text
// must be valid UTF-8 (no overlong forms, no encoded surrogates, nothing above U+10FFFF); XML cannot
// carry the control characters below U+0020 nor U+FFFE and U+FFFF, escaped or not. Tab, line feed
// and carriage return are refused as well, and DEL with them: a parser turns line ends into line
// feeds, so the server would read another credential than the one typed.
bool UsableCredential(const std::string& text)
{
    // This comes first because the byte test below relies on it: in valid UTF-8 an EF byte always
    // leads a three-byte character, so EF BF followed by BE or more can only be U+FFFE or U+FFFF.
    if (!zv::IsValidUtf8(text))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, the bytes of an umlaut such as C3 BC would be negative and count
        // as below 0x20; the cast keeps them in 128 to 255.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            static_cast<unsigned char>(text[i + 2]) >= 0xBE)
            return false;
    }
    return true;
}

} // namespace

// ---- TAPICallBase ---------------------------------------------------------------------------

TAPICallBase::TAPICallBase(const std::string& url)
    : URL(url), response_(std::make_unique<TMemoryStream>()), proxySettings_(std::make_unique<TProxySettings>())
{
    proxySettings_->Reset();
}

TAPICallBase::~TAPICallBase() = default;

// Takes effect with the next Post; a request already running keeps the handler it got. An empty
// factory leaves later requests without a secure handler.
void TAPICallBase::SetSSLIOHandlerFactory(TSSLIOHandlerFactory factory)
{
    std::lock_guard lock(factoryLock);
    Factory() = std::move(factory);
}

int TAPICallBase::GetReadTimeout() const
{
    return DefaultReadTimeoutMs;
}

int TAPICallBase::GetDeadline() const
{
    return static_cast<int>(DefaultRequestDeadlineMs);
}

// Collects the headers as "name=value" lines, which Post splits again. The list is emptied first,
// so a derived class must call this before adding its own lines, or they are lost.
void TAPICallBase::BuildHeaders(const std::string& /*detailLevel*/)
{
    headers_.Clear();
    headers_.Add("X-EBAY-API-COMPATIBILITY-LEVEL=" + std::to_string(CompatibilityLevel));
    headers_.Add("X-EBAY-API-SESSION-CERTIFICATE=" + DevName + ";" + AppName + ";" + CertName);
    headers_.Add("X-EBAY-API-DEV-NAME=" + DevName);
    headers_.Add("X-EBAY-API-APP-NAME=" + AppName);
    headers_.Add("X-EBAY-API-CERT-NAME=" + CertName);
    headers_.Add("X-EBAY-API-SITEID=" + std::to_string(SiteID));
    headers_.Add("&Content-Type=text/xml");
}

// Leaves the root element open: the derived class appends its elements and must close it with the
// same callName.
void TAPICallBase::BuildRequestBody(const std::string& callName, const std::string& detailLevel)
{
    std::string& b = requestBody_;
    b = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
    b += "<" + callName + " xmlns=\"urn:ebay:apis:eBLBaseComponents\">";
    if (!Trim(detailLevel).empty())
        b += Element("DetailLevel", detailLevel);
    // The credentials are the user's own text: a '<' or '&' in a password must neither break the
    // document nor add elements to it.
    b += "<RequesterCredentials>";
    // A token takes precedence, and name and password are then not sent. Without one, the user
    // name is written even when empty, while an empty password is omitted.
    if (AuthToken.empty()) {
        b += Element("Username", zv::XMLEscape(Username));
        if (!Password.empty())
            b += Element("Password", zv::XMLEscape(Password));
    } else {
        b += Element("eBayAuthToken", zv::XMLEscape(AuthToken));
    }
    b += "</RequesterCredentials>";
}

bool TAPICallBase::Post(std::uint8_t& code)
{
    attempts_ = 0;
    success_ = false;
    errorText_.clear();
    response_->Clear();
    // All three are checked, even those the request will not carry, before any connection is made.
    // On refusal attempts_ stays 0.
    for (const std::string* credential : {&Username, &Password, &AuthToken})
        if (!UsableCredential(*credential)) {
            code = iyUnknown;
            errorText_ = UnusableCredentials;
            return false;
        }

    TIdHTTP http;
    // One handler serves every try of this call. It stays owned here; http receives only a raw
    // pointer.
    std::unique_ptr<TIdSSLIOHandlerSocket> secure = NewSSLIOHandler();
    http.ReadTimeout = GetReadTimeout();
    http.Deadline = GetDeadline();
    if (proxySettings_->UsesProxy) {
        http.ProxyParams.ProxyServer = proxySettings_->Server;
        http.ProxyParams.ProxyPort = proxySettings_->Port;
        if (proxySettings_->NeedsAuthentication) {
            http.ProxyParams.BasicAuthentication = true;
            http.ProxyParams.ProxyUsername = proxySettings_->UserName;
            http.ProxyParams.ProxyPassword = proxySettings_->Password;
        }
    }
    if (secure)
        http.SetIOHandler(secure.get());
    http.ContentType = "text/xml";
    for (int i = 0; i < headers_.Count(); ++i) {
        const std::string& line = headers_[i];
        // Only the first '=' separates, so a value may contain more: "A=b=c" becomes the name "A"
        // with the value "b=c".
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            http.CustomHeaders.emplace_back(line, "");
        else
            http.CustomHeaders.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    // The body is written in UTF-8, the program's own code set.
    const std::string body = requestBody_;

    try {
        // Runs at least once, even with MaxTries at 0 or below; the message then reads (1/1). With
        // MaxTries 3 and two failures before a success, attempts_ ends at 2 and errorText_ keeps
        // both messages, joined by " | ", although success_ is true.
        do {
            try {
                // Drops what a failed try may have written, so that the next answer does not
                // follow a fragment.
                response_->Clear();
                http.Post(URL, body, *response_);
                success_ = true;
            } catch (const EIdException&) {
                // Exceptions of this family are not retried: they leave the loop for the handlers
                // below, which turn them into a code. Only other exceptions use up tries.
                throw;
            } catch (const std::exception& e) {
                ++attempts_;
                if (!errorText_.empty())
                    errorText_ += " | ";
                errorText_ += Format("%s.Post (%d/%d): %s",
                                     {ClassName(), attempts_, std::max<std::int32_t>(MaxTries, 1), Trim(e.what())});
            }
        } while (!success_ && attempts_ < MaxTries);
        // Also reached when every try has failed, not only after a success.
        code = HttpStatusToInternetResult(http.ResponseCode());
        // An answer without content returns false, although code still holds the result of the
        // HTTP status.
        return response_->Size() > 0;
    } catch (const EIdResponseTooLarge&) {
        // The specific handlers must stand before the one for EIdException, since the first match
        // wins and a base class would take its derived ones too.
        code = iyTooLarge;
    } catch (const EIdDeadline&) {
        code = iyDeadline;
    } catch (const EIdReadTimeout&) {
        code = iyRequestTimeout;
    } catch (const EIdConnectTimeout&) {
        code = iyRequestTimeout;
    } catch (const EIdSocketError&) {
        // A worker told to stop gives its request up; that is no failure of the connection.
        code = CurrentThreadTerminated() ? iyCancelled : iyProxy;
    } catch (const EIdHTTPProtocolException& e) {
        // An error status is a failed request with that status, not an answer to read.
        code = HttpStatusToInternetResult(e.ErrorCode());
    } catch (const EIdException& e) {
        // Closed without an answer, an unreadable answer, a server the secure handler refused (its
        // reason is the message), or https without a secure handler.
        code = iyUnknown;
        // Keeps the messages of earlier tries. The other handlers add no text and report through
        // code alone.
        if (!errorText_.empty())
            errorText_ += " | ";
        errorText_ += Trim(e.what());
    }
    // After a caught exception no partial answer remains for a caller to read.
    response_->Clear();
    return false;
}

// ---- TAPICallEbaySearchResults --------------------------------------------------------------

TAPICallEbaySearchResults::TAPICallEbaySearchResults(const std::string& url) : TAPICallBase(url) {}

// Resets the search criteria only; credentials, site and the other request settings keep their
// values.
void TAPICallEbaySearchResults::ResetFilters()
{
    CategoryID = 0;
    Charity = false;
    MaxPrice = 9999999.0;
    ItemType = 0;
    MinPrice = 0;
    EntriesPerPage = 100;
    Order = 0;
    Query.clear();
    RegionID.clear();
    SearchInDescription = false;
    Gallery = false;
    StoreName.clear();
    StoreSearch = 0;
    PayPal = false;
    Lot = false;
    ModTimeFrom = 0;
    MaxDistance.clear();
    PostalCode.clear();
    IncludeSellers.clear();
    ExcludeSellers.clear();
    EndTimeFrom = 0;
    EndTimeTo = 0;
    ItemLocation.clear();
    CountryCode.clear();
    // The body builder adds 1 before writing the number, so the first request after a reset asks
    // for page 1.
    PageNumber = 0;
}

// The base value of 20000 ms becomes 60000 ms when descriptions are searched.
int TAPICallEbaySearchResults::GetReadTimeout() const
{
    // A search through the descriptions takes the API longer.
    return SearchInDescription ? zv::CheckedMul(TAPICallBase::GetReadTimeout(), 3) : TAPICallBase::GetReadTimeout();
}

void TAPICallEbaySearchResults::BuildHeaders(const std::string& detailLevel)
{
    TAPICallBase::BuildHeaders(detailLevel);
    headers_.Add("X-EBAY-API-CALL-NAME=GetSearchResults");
    headers_.Add("X-EBAY-API-DETAIL-LEVEL=" + detailLevel);
}

// Not a pure builder: each call advances PageNumber. Selectors out of range raise ERangeError from
// here, before anything is sent.
void TAPICallEbaySearchResults::BuildRequestBody(const std::string& callName, const std::string& detailLevel)
{
    TAPICallBase::BuildRequestBody(callName, detailLevel);
    std::string& b = requestBody_;
    // Texts the user typed are escaped; the query comes entity-encoded already.
    using zv::XMLEscape;
    // A store search ignores the price, type, seller, location and time filters; besides the store
    // it sends only paging and query.
    if (StoreSearch != 0) {
        b += "<StoreSearchFilter>";
        b += Element("StoreSearch", StoreSearchText(StoreSearch));
        // Kind 4 covers all stores, so no single name applies.
        if (StoreSearch != 4)
            b += Element("StoreName", XMLEscape(StoreName));
        b += "</StoreSearchFilter>";
    } else {
        b += Element("DetailLevel", detailLevel);
        b += "<PriceRangeFilter>";
        // Each bound is optional on its own; with neither, an empty PriceRangeFilter is sent. The
        // reset value 9999999 lies below the limit and is therefore written.
        if (MaxPrice > 0 && MaxPrice < PriceLimit)
            b += Element("MaxPrice", PriceText(MaxPrice));
        if (MinPrice > 0)
            b += Element("MinPrice", PriceText(MinPrice));
        b += "</PriceRangeFilter>";
        b += Element("ItemTypeFilter", ItemTypeText(ItemType));
        if (Order != 0)
            b += Element("Order", OrderText(Order));
        if (Charity)
            b += Element("SearchFlags", "Charity");
        if (SearchInDescription)
            b += Element("SearchFlags", "SearchInDescription");
        if (ItemType == 3)
            b += Element("SearchFlags", "NowAndNew");
        if (PayPal)
            b += Element("SearchFlags", "PayPalBuyerPaymentOption");
        b += "<UserIdFilter>";
        if (!ExcludeSellers.empty())
            b += Element("ExcludeSellers", XMLEscape(ExcludeSellers));
        if (!IncludeSellers.empty())
            b += Element("IncludeSellers", XMLEscape(IncludeSellers));
        b += "</UserIdFilter>";
        b += "<SearchLocationFilter>";
        // A location of nothing but blanks counts as none: the country code is then dropped as
        // well, and the site's own location is sent instead.
        const bool located = !Trim(ItemLocation).empty();
        if (located) {
            b += Element("ItemLocation", XMLEscape(ItemLocation));
            if (!CountryCode.empty())
                b += Element("CountryCode", XMLEscape(CountryCode));
        }
        b += "<SearchLocation>";
        if (!RegionID.empty())
            b += Element("RegionID", XMLEscape(RegionID));
        if (!located)
            b += "<SiteLocation><SiteID>SiteImplied</SiteID></SiteLocation>";
        b += "</SearchLocation></SearchLocationFilter>";
        if (Gallery)
            b += Element("SearchType", "Gallery");
        if (CategoryID != 0)
            b += Element("CategoryID", std::to_string(CategoryID));
        if (Lot)
            b += Element("Lot", "1");
        // For the three times, zero means no limit.
        if (ModTimeFrom > 0)
            b += Element("ModTimeFrom", ApiTimeText(ModTimeFrom));
        if (EndTimeFrom > 0)
            b += Element("EndTimeFrom", ApiTimeText(EndTimeFrom));
        if (EndTimeTo > 0)
            b += Element("EndTimeTo", ApiTimeText(EndTimeTo));
        b += "<ProximitySearch>";
        if (!MaxDistance.empty())
            b += Element("MaxDistance", XMLEscape(MaxDistance));
        if (!PostalCode.empty())
            b += Element("PostalCode", XMLEscape(PostalCode));
        b += "</ProximitySearch>";
    }
    b += "<Pagination>";
    // A larger wish is cut down, 1000 to 400 for example; zero or less leaves the element out.
    if (EntriesPerPage > 0)
        b += Element("EntriesPerPage", std::to_string(std::min(EntriesPerPage, MaxEntriesPerPage)));
    PageNumber = zv::CheckedAdd(PageNumber, 1);
    b += Element("PageNumber", std::to_string(PageNumber));
    b += "</Pagination>";
    // Escaping here would encode twice and turn "&amp;" into "&amp;amp;".
    b += Element("Query", Query);
    b += "</" + callName + ">";
}

// Repeated calls walk through the pages. The number advances even when the request fails, so
// asking for the same page again needs PageNumber lowered by one first. The result is nullptr on
// failure; otherwise it points to the object's own response, which the next call overwrites, so
// the caller must not delete it.
TStream* TAPICallEbaySearchResults::CallSearchResults(std::uint8_t& code)
{
    BuildRequestBody("GetSearchResultsRequest", "ItemReturnAttributes");
    BuildHeaders("ItemReturnAttributes");
    return Post(code) ? &Response() : nullptr;
}

// ---- TAPICallEbayArticleDetails -------------------------------------------------------------

TAPICallEbayArticleDetails::TAPICallEbayArticleDetails(const std::string& url) : TAPICallBase(url) {}

// The detail level gets no header here, unlike in the search call; it travels only in the body.
void TAPICallEbayArticleDetails::BuildHeaders(const std::string& detailLevel)
{
    TAPICallBase::BuildHeaders(detailLevel);
    headers_.Add("X-EBAY-API-CALL-NAME=GetItem");
}

void TAPICallEbayArticleDetails::BuildRequestBody(const std::string& callName, const std::string& detailLevel)
{
    TAPICallBase::BuildRequestBody(callName, detailLevel);
    requestBody_ += Element("ItemID", zv::XMLEscape(ItemID));
    requestBody_ += "</" + callName + ">";
}

TStream* TAPICallEbayArticleDetails::CallArticleDetails(const std::string& itemID, std::uint8_t& code)
{
    // Must be set before the body is built, because BuildRequestBody takes the number from the
    // member.
    ItemID = itemID;
    BuildRequestBody("GetItemRequest", "ReturnAll");
    BuildHeaders("ReturnAll");
    return Post(code) ? &Response() : nullptr;
}
