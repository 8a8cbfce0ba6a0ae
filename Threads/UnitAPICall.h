// The requests of the eBay XML API: GetSearchResults for a page of search results and GetItem for
// one article. A call object builds the API's header lines and the XML request body and posts them
// to its endpoint; the answer stays in the call object until its next post. The handlers create and
// configure the call objects, the worker threads run them, one worker at a time per call object.
//
// Transport: every post runs on a fresh HTTP client (Shared/IdHTTP.h). The endpoint is https; the
// secure I/O handler that carries it is made per post by the factory the program installs with
// SetSSLIOHandlerFactory. Without a factory a plain http endpoint still works (tests), and an https
// endpoint fails before anything is sent: the post answers False with iyUnknown.
#pragma once

#include "Shared/IdIOHandler.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TMemoryStream;
class TProxySettings;
class TStream;

// Why a post with a user name, password or token that cannot stand in the request sends nothing:
// text that is no valid UTF-8, a control character, or a character XML does not allow.
inline constexpr const char* UnusableCredentials =
    "Benutzername, Passwort oder Token sind kein gültiges UTF-8 oder enthalten Steuerzeichen oder in XML "
    "unzulässige Zeichen; die Anfrage wurde nicht gesendet.";

// Makes the secure I/O handler of one request.
using TSSLIOHandlerFactory = std::function<std::unique_ptr<TIdSSLIOHandlerSocket>()>;

class TAPICallBase {
public:
    // url: the endpoint (the product data's production address).
    explicit TAPICallBase(const std::string& url);
    virtual ~TAPICallBase();
    TAPICallBase(const TAPICallBase&) = delete;
    TAPICallBase& operator=(const TAPICallBase&) = delete;

    // Installs the process's maker of secure handlers (an empty function removes it). Install it at
    // start, before any worker runs a request.
    static void SetSSLIOHandlerFactory(TSSLIOHandlerFactory factory);

    // Read time-out of a post in milliseconds.
    virtual int GetReadTimeout() const;
    // The time a post may take as a whole, in milliseconds.
    virtual int GetDeadline() const;
    // Posts the request body with the header lines. True when an answer with content arrived; code
    // is the TInternetResult of the answer's status, or of the failure: 19 a time-out, 33 a socket
    // failure, 34 no answer at all (also an https endpoint without a secure handler, a server the
    // secure handler refused, or unusable credentials (UnusableCredentials), which are never sent;
    // the reason is then in ErrorText), iyTooLarge an
    // answer above the page limit, iyDeadline a post past its deadline, iyCancelled a worker told to
    // stop.
    virtual bool Post(std::uint8_t& code);
    // Writes the opening of the request body: declaration, call element, detail level, credentials.
    virtual void BuildRequestBody(const std::string& callName, const std::string& detailLevel);
    // The header lines (name=value) common to both calls.
    virtual void BuildHeaders(const std::string& detailLevel);

    // Used only when no token is set.
    std::string Username;
    std::string Password;
    std::int32_t SiteID = 77;
    std::string CertName;
    std::string AppName;
    std::string DevName;
    std::int32_t CompatibilityLevel = 0;
    std::string URL;
    std::string AuthToken;
    // Attempts of a post that fails other than on its connection; 0 and 1 both mean one.
    std::int32_t MaxTries = 0;

    TProxySettings& ProxySettings() const { return *proxySettings_; }
    const std::string& RequestBody() const { return requestBody_; }
    const TStringList& HeaderLines() const { return headers_; }
    // The answer of the last post; valid until the next one.
    TMemoryStream& Response() const { return *response_; }
    // The texts of the failed attempts of the last post, separated by " | ".
    const std::string& ErrorText() const { return errorText_; }
    int Attempts() const { return attempts_; }

protected:
    virtual const char* ClassName() const { return "TAPICallBase"; }

    std::string requestBody_;
    TStringList headers_;

private:
    std::unique_ptr<TMemoryStream> response_;
    std::unique_ptr<TProxySettings> proxySettings_;
    int attempts_ = 0;
    bool success_ = false;
    std::string errorText_;
};

class TAPICallEbaySearchResults : public TAPICallBase {
public:
    explicit TAPICallEbaySearchResults(const std::string& url);

    // Posts the next page of the search; the answer, or nullptr when none arrived.
    TStream* CallSearchResults(std::uint8_t& code);
    // Every filter back to its start value (the next request asks for page 1).
    void ResetFilters();

    int GetReadTimeout() const override;
    void BuildRequestBody(const std::string& callName, const std::string& detailLevel) override;
    void BuildHeaders(const std::string& detailLevel) override;

    std::int32_t CategoryID = 0;
    bool Charity = false;
    double MaxPrice = 9999999.0;
    std::uint8_t ItemType = 0;      // 0 all, 1 auctions, 2 fixed price, 3 new items (all items)
    double MinPrice = 0;
    std::int32_t EntriesPerPage = 100;
    std::uint8_t Order = 0;         // 0 end date (no element) .. 5
    std::string Query;              // entity-encoded already
    std::string RegionID;
    bool SearchInDescription = false;
    bool Gallery = false;
    std::string StoreName;
    std::uint8_t StoreSearch = 0;   // 0 none .. 4 buy-it-now items in all stores
    bool PayPal = false;
    bool Lot = false;
    TDateTime ModTimeFrom = 0;      // UTC
    std::string MaxDistance;
    std::string PostalCode;
    std::string IncludeSellers;
    std::string ExcludeSellers;
    TDateTime EndTimeFrom = 0;      // UTC
    TDateTime EndTimeTo = 0;        // UTC
    std::string ItemLocation;
    std::string CountryCode;
    std::int32_t PageNumber = 0;    // the page of the last request

protected:
    const char* ClassName() const override { return "TAPICallEbaySearchResults"; }
};

class TAPICallEbayArticleDetails : public TAPICallBase {
public:
    explicit TAPICallEbayArticleDetails(const std::string& url);

    // Posts GetItem for the article; the answer, or nullptr when none arrived.
    TStream* CallArticleDetails(const std::string& itemID, std::uint8_t& code);

    void BuildRequestBody(const std::string& callName, const std::string& detailLevel) override;
    void BuildHeaders(const std::string& detailLevel) override;

    std::string ItemID;

protected:
    const char* ClassName() const override { return "TAPICallEbayArticleDetails"; }
};
