// The worker threads of a search: each performs exactly one network request (one result page, one
// article's detail page, one price-comparison answer), parses it into objects it was given or created,
// sets its outcome flags and ends. The handler that created it reads the outcome in the worker's
// termination event, which runs in the GUI thread after Execute returned; then the worker frees itself.
//
// Until the termination event a worker reads only what it was given (parser bundle, proxy settings,
// address) and writes only its own results and flags, or the one article / offer list it was handed;
// the handler keeps its hands off them until then.
#pragma once

#include "Shared/Thread.h"
#include "Shared/UnitInternet.h"
#include "Shared/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>

class TAPICallEbayArticleDetails;
class TAPICallEbaySearchResults;
class TMarketPlaceParserBase;
class TPriceCompareList;
class TProxySettings;
class TSearchResultAuctionDetails;
class TSearchResultList;
class TXMLeBayApiDetailParser;
class TXMLeBayApiSearchParser;

class TThreadAuctionBase : public TThread {
public:
    TThreadAuctionBase();
    ~TThreadAuctionBase() override;

    bool DownloadOk() const { return downloadOk_; }
    bool ParseOk() const { return parseOk_; }
    // The TInternetResult of a failed request; 0 otherwise.
    std::uint8_t ResultCode() const { return resultCode_; }
    // False when the worker was told to stop before its request began: it then made none.
    bool RequestMade() const { return requestMade_; }
    // Told to stop, and its request never began or was given up for it: nothing failed, there is
    // just nothing to take from it.
    bool Cancelled() const { return Terminated() && (!requestMade_ || resultCode_ == iyCancelled); }

    // Detaches the termination event, tells the worker to stop and reports that through OnCancel.
    // The request under way is given up; nobody hears of it.
    void CancelThread();

    TNotifyEvent OnCancel;

    // The read time-out of a web page in seconds. Tests shorten it; 0 restores the default of 20.
    static void SetPageReadTimeout(int seconds);
    static int PageReadTimeout();

protected:
    // One web page as text, within the page read time-out and in one try, given up when the worker
    // is told to stop. Sets the flags and, on failure, the result code; true when the page came.
    bool FetchPage(const TProxySettings* proxy, const std::string& url, std::string& page);

    bool downloadOk_ = false;
    bool parseOk_ = false;
    std::uint8_t resultCode_ = 0;
    bool requestMade_ = false;
};

class TThreadAuctionSearchBase : public TThreadAuctionBase {
public:
    TThreadAuctionSearchBase();
    ~TThreadAuctionSearchBase() override;

    // The items of the page; the handler takes them over in the termination event.
    TSearchResultList* Results() const { return results_.get(); }
    // The number of hits the marketplace reported for the query.
    std::int32_t TotalHits() const { return totalHits_; }

protected:
    std::unique_ptr<TSearchResultList> results_;
    std::int32_t totalHits_ = 0;
};

// One result page of a marketplace's web search.
class TThreadAuctionSearchHtml : public TThreadAuctionSearchBase {
public:
    // The bundle belongs to the handler and outlives the worker.
    explicit TThreadAuctionSearchHtml(TMarketPlaceParserBase* parser);

    void SetProxySettings(const TProxySettings* settings) { proxySettings_ = settings; }
    void SetURL(const std::string& url) { url_ = url; }
    const std::string& URL() const { return url_; }

protected:
    void Execute() override;

private:
    TMarketPlaceParserBase* parser_;
    std::string url_;
    const TProxySettings* proxySettings_ = nullptr;
};

// One result page of an eBay API search: the call object asks for its next page.
class TThreadAuctionSearchAPI : public TThreadAuctionSearchBase {
public:
    // Call object and parser belong to the handler and outlive the worker. The worker frees itself
    // when it ends.
    TThreadAuctionSearchAPI(TAPICallEbaySearchResults* call, TXMLeBayApiSearchParser* parser);

protected:
    void Execute() override;

private:
    TAPICallEbaySearchResults* call_;
    TXMLeBayApiSearchParser* parser_;
};

class TThreadAuctionDetailsBase : public TThreadAuctionBase {
public:
    // The pending article the worker updates in place (the handler's, not owned).
    void SetArticle(TSearchResultAuctionDetails* article) { article_ = article; }
    TSearchResultAuctionDetails* Article() const { return article_; }

protected:
    TSearchResultAuctionDetails* article_ = nullptr;
};

// One article's detail page.
class TThreadDetailSearchHtml : public TThreadAuctionDetailsBase {
public:
    TThreadDetailSearchHtml(const std::string& url, TMarketPlaceParserBase* parser);

    void SetProxySettings(const TProxySettings* settings) { proxySettings_ = settings; }
    const std::string& URL() const { return url_; }

protected:
    void Execute() override;

private:
    TMarketPlaceParserBase* parser_;
    const TProxySettings* proxySettings_ = nullptr;
    std::string url_;
};

// One article's GetItem answer of the eBay API.
class TThreadDetailSearchAPI : public TThreadAuctionDetailsBase {
public:
    // Parser and call object belong to the handler and outlive the worker.
    TThreadDetailSearchAPI(TXMLeBayApiDetailParser* parser, TAPICallEbayArticleDetails* call);

protected:
    void Execute() override;

private:
    TXMLeBayApiDetailParser* parser_;
    TAPICallEbayArticleDetails* call_;
};

// One price-comparison answer, parsed straight into the handler's offer list.
class TThreadSearchPriceComp : public TThread {
public:
    // The settings are the handler's and outlive the worker.
    explicit TThreadSearchPriceComp(const TProxySettings* proxySettings);

    void SetURL(const std::string& url) { url_ = url; }
    void SetCurrency(const std::string& currency) { currency_ = currency; }
    // How the service writes its numbers and dates.
    void SetFormatSettings(const TFormatSettings& settings) { formatSettings_ = settings; }
    void SetResults(TPriceCompareList* results) { results_ = results; }

    std::uint8_t ResultCode() const { return resultCode_; }
    bool ParseOk() const { return parseOk_; }
    // Told to stop, and its request never began or was given up for it.
    bool Cancelled() const { return Terminated() && (!requestMade_ || resultCode_ == iyCancelled); }

protected:
    void Execute() override;

private:
    const TProxySettings* proxySettings_;
    std::string url_;
    std::string currency_;
    TFormatSettings formatSettings_;
    TPriceCompareList* results_ = nullptr;
    std::uint8_t resultCode_;
    bool parseOk_ = false;
    bool requestMade_ = false;
};
