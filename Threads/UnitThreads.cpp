/*
 * Carries out one request per worker and turns the answer into result objects plus outcome flags.
 * The flags are set in the order of the work, so their combination shows how far a worker came:
 * request begun, answer received, answer parsed. Web result and detail pages are fetched through
 * the common FetchPage, while the API workers read a stream from their call object. Parser
 * exceptions are logged and end within Execute, leaving the parse flag false for the creator to
 * read.
 */
#include "Threads/UnitThreads.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "Parser/UnitXMLeBayApiParser.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitSimpleXML.h"
#include "Shared/UnitInternet.h"
#include "Shared/UnitLogging.h"
#include "Threads/UnitAPICall.h"

#include <atomic>

namespace {

constexpr int DefaultPageReadTimeout = 20;
// In seconds, like the default above; the price comparison waits less per read but may try several
// times, whereas a web page gets one try.
constexpr int PriceCompareReadTimeout = 5;
constexpr int PriceCompareTries = 3;

// Atomic because the setter and the running workers may be on different threads. 0 means that the
// default applies.
std::atomic<int> pageReadTimeout{0};

} // namespace

// ---- TThreadAuctionBase ---------------------------------------------------------------------

TThreadAuctionBase::TThreadAuctionBase() = default;
TThreadAuctionBase::~TThreadAuctionBase() = default;

// The event is detached before the stop is requested, so a worker that ends at once can no longer
// reach it.
void TThreadAuctionBase::CancelThread()
{
    OnTerminate = nullptr;
    Terminate();
    if (OnCancel)
        OnCancel(this);
}

void TThreadAuctionBase::SetPageReadTimeout(int seconds)
{
    // Negative values are stored as 0: after a call with -5 PageReadTimeout returns 20.
    pageReadTimeout = seconds > 0 ? seconds : 0;
}

int TThreadAuctionBase::PageReadTimeout()
{
    // Read once, so the value tested is also the one returned if another thread changes it in
    // between.
    const int seconds = pageReadTimeout.load();
    return seconds > 0 ? seconds : DefaultPageReadTimeout;
}

bool TThreadAuctionBase::FetchPage(const TProxySettings* proxy, const std::string& url, std::string& page)
{
    // Set before the request begins, since Cancelled() takes a stopped worker without this flag as
    // one that never asked.
    requestMade_ = true;
    parseOk_ = false;
    TInternetResult code = iyUnknown;
    page = TInternetIndy().FetchText(proxy, url, code, PageReadTimeout(), 1);
    downloadOk_ = InternetResultIsSuccess(code);
    if (!downloadOk_)
        resultCode_ = code;
    return downloadOk_;
}

// ---- TThreadAuctionSearchBase ---------------------------------------------------------------

TThreadAuctionSearchBase::TThreadAuctionSearchBase() : results_(std::make_unique<TSearchResultList>()) {}
TThreadAuctionSearchBase::~TThreadAuctionSearchBase() = default;

// ---- TThreadAuctionSearchHtml ---------------------------------------------------------------

TThreadAuctionSearchHtml::TThreadAuctionSearchHtml(TMarketPlaceParserBase* parser) : parser_(parser) {}

void TThreadAuctionSearchHtml::Execute()
{
    std::string page;
    if (!FetchPage(proxySettings_, url_, page))
        return;
    // A page the parser chokes on is a parse failure of this page, not the end of the program.
    try {
        TParserBase* parser = parser_->SearchParser();
        parser->SetPageText(page);
        parser->ParseSearchResults(results_.get());
        // Getting through without an exception is not enough: a page the parser did not understand
        // counts as a parse failure, even though the list and the hit count are still taken.
        parseOk_ = parser->PageUnderstood();
        totalHits_ = results_->TotalHits;
    } catch (const std::exception& e) {
        LogException(e, "TThreadAuctionSearchHtml.Execute", true);
    }
}

// ---- TThreadAuctionSearchAPI ----------------------------------------------------------------

TThreadAuctionSearchAPI::TThreadAuctionSearchAPI(TAPICallEbaySearchResults* call, TXMLeBayApiSearchParser* parser)
    : call_(call), parser_(parser)
{
    SetFreeOnTerminate(true);
}

void TThreadAuctionSearchAPI::Execute()
{
    requestMade_ = true;
    downloadOk_ = false;
    parseOk_ = false;
    try {
        std::uint8_t code = iyUnknown;
        TStream* answer = call_->CallSearchResults(code);
        // Codes 0 to 2 count as an answer received. A higher one is kept as the result code and
        // the parser is not called.
        downloadOk_ = code < 3;
        if (!downloadOk_) {
            resultCode_ = code;
            return;
        }
        // A successful code without a stream is a parse failure; the download still counts as
        // done.
        parseOk_ = answer ? parser_->Parse(*answer, results_.get()) : false;
        totalHits_ = results_->TotalHits;
    } catch (const std::exception& e) {
        // A failure nobody mapped to a code: no answer, as far as the handler can tell.
        LogException(e, "TThreadAuctionSearchAPI.Execute", true);
        // Tells the two halves apart: an exception from the call is recorded as a failed request,
        // one from the parser leaves the result code at 0.
        if (!downloadOk_)
            resultCode_ = iyUnknown;
    }
}

// ---- TThreadDetailSearchAPI -----------------------------------------------------------------

TThreadDetailSearchAPI::TThreadDetailSearchAPI(TXMLeBayApiDetailParser* parser, TAPICallEbayArticleDetails* call)
    : parser_(parser), call_(call)
{
}

void TThreadDetailSearchAPI::Execute()
{
    requestMade_ = true;
    downloadOk_ = false;
    parseOk_ = false;
    if (!article_)
        return;
    try {
        std::uint8_t code = iyUnknown;
        TStream* answer = call_->CallArticleDetails(article_->ArticleID, code);
        downloadOk_ = code < 3;
        if (!downloadOk_) {
            resultCode_ = code;
            return;
        }
        // The parser writes straight into the article, so no separate result has to be handed
        // over.
        parseOk_ = answer ? TXMLParserResult::IsOK(parser_->GetItem(*answer, article_)) : false;
    } catch (const std::exception& e) {
        LogException(e, "TThreadDetailSearchAPI.Execute", true);
        if (!downloadOk_)
            resultCode_ = iyUnknown;
    }
}

// ---- TThreadDetailSearchHtml ----------------------------------------------------------------

TThreadDetailSearchHtml::TThreadDetailSearchHtml(const std::string& url, TMarketPlaceParserBase* parser)
    : parser_(parser), url_(url)
{
}

void TThreadDetailSearchHtml::Execute()
{
    std::string page;
    if (!FetchPage(proxySettings_, url_, page))
        return;
    // Without an article the page is still fetched, and the worker ends with the download flag set
    // and the parse flag not.
    if (!article_)
        return;
    try {
        TParserDetailsBase* parser = parser_->DetailsParser();
        // The details parser comes from the handler's bundle, so the marketplace is set anew for
        // this article before parsing.
        parser->SetMarketPlaceID(article_->MarketPlaceID);
        parser->SetPageText(page);
        parser->ParseDetails(article_);
        // The reminder dialogs tell the user how fresh these values are, as for an API answer.
        article_->LastUpdate = ExactTime().Now();
        // Reached only when parsing threw nothing; after an exception the flag stays false and
        // LastUpdate is not stamped here.
        parseOk_ = true;
    } catch (const std::exception& e) {
        LogException(e, "TThreadDetailSearchHtml.Execute", true);
    }
}

// ---- TThreadSearchPriceComp -----------------------------------------------------------------

TThreadSearchPriceComp::TThreadSearchPriceComp(const TProxySettings* proxySettings)
    : proxySettings_(proxySettings), formatSettings_(zv::GermanFormatSettings()), resultCode_(iyUnknown)
{
}

void TThreadSearchPriceComp::Execute()
{
    requestMade_ = true;
    TParserPriceCompare parser;
    TInternetResult code = iyUnknown;
    std::string page;
    {
        // The inner block ends the connection object's life before parsing starts.
        TInternetIndy http;
        page = http.FetchText(proxySettings_, url_, code, PriceCompareReadTimeout, PriceCompareTries);
    }
    // Stored on success as well, unlike in the workers above, which record a code only on failure.
    resultCode_ = code;
    if (!InternetResultIsSuccess(code) || !results_)
        return;
    try {
        parser.SetPageText(page);
        // Currency and number format must be in place before ParseSearchResults. The parser is
        // local, so these settings affect no other worker.
        parser.SetCurrency(currency_);
        parser.SetFormatSettings(formatSettings_);
        parser.ParseSearchResults(results_);
        parseOk_ = true;
    } catch (const std::exception& e) {
        LogException(e, "TThreadSearchPriceComp.Execute", true);
    }
}
