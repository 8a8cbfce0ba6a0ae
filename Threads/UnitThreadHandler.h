// Thread handlers run one search of one section page by page: one worker thread per result page, each
// page merged into the handler's result list when its worker ends, the decision whether another page is
// needed, and the start and end reported to the section that owns the handler.
//
// All handler code runs in the GUI thread: the section calls the handler, and the workers' termination
// events arrive there. The end event fires after every page, with state 1 while the next page's worker
// runs and state 0 after the last page.
#pragma once

#include "Parser/UnitUserInputParams.h"
#include "Shared/Thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TAPICallBase;
class TAPICallEbaySearchResults;
class TMarketPlaceParserBase;
class TProxySettings;
class TResultList;
class TSearchResultList;
class TThreadAuctionBase;
class TThreadAuctionSearchBase;
class TXMLeBayApiSearchParser;

// Handler states.
enum : std::uint8_t {
    hsIdle = 0,        // no live worker
    hsRunning = 1,     // workers running
    hsError = 3,       // set by HandleThreadError, until a worker is removed
    hsCancelling = 4,  // set by CancelAll, until the last worker is removed
};

// How the last worker or step ended.
enum : std::uint8_t {
    tsOk = 0,              // download and parse done
    tsParseFailed = 1,     // parse failed, or the marketplace's parser bundle could not be created
    tsDownloadFailed = 2,  // LastResult holds the TInternetResult
    tsThreadFailed = 3,    // a worker could not be created or started
    tsApiCallFailed = 4,   // the API call object could not be created
};

using TThreadHandlerNotifyEvent = std::function<void(void* sender)>;
// Sender, the number of hits the marketplace reported, the handler's state at the call, the status.
using TThreadHandlerFinishedEvent =
    std::function<void(void* sender, std::int32_t hits, std::uint8_t state, std::uint8_t status)>;

namespace zv {

// Lets the GUI thread run what is waiting for it: the calls of a hand-drained dispatcher, or the
// events of Qt's event loop, and the calls parked while no dispatcher was installed.
void ProcessGuiEvents();

} // namespace zv

class TThreadHandlerBase {
public:
    TThreadHandlerBase(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart);
    // A subclass whose workers use its own members waits in its own destructor (WaitUntilIdle): by
    // the time this one runs, termination events could no longer be delivered to it.
    virtual ~TThreadHandlerBase();
    TThreadHandlerBase(const TThreadHandlerBase&) = delete;
    TThreadHandlerBase& operator=(const TThreadHandlerBase&) = delete;

    std::uint8_t State() const { return state_; }
    // Ready for a start: no worker alive and no cancel under way. A set-up failure leaves the error
    // state behind without a worker; it must not lock the section out of every later start.
    bool IsIdle() const { return state_ == hsIdle || (state_ == hsError && threads_.empty()); }
    std::uint8_t LastResult() const { return lastResult_; }
    TResultList* Results() const { return results_.get(); }
    TProxySettings& ProxySettings() const { return *proxySettings_; }
    int ThreadCount() const { return static_cast<int>(threads_.size()); }

    // Tells every live worker to stop: a request under way is given up within about a second, and
    // the workers end through the normal termination path, where no further page is started.
    void CancelAll();
    // Cancels and lets the GUI thread process events in 100 ms steps until no worker is left.
    void WaitUntilIdle();

    // Copies the user's proxy settings.
    virtual void LoadProxySettings();

    TThreadHandlerNotifyEvent OnStart;
    TThreadHandlerFinishedEvent OnFinished;

protected:
    virtual void CreateNewSearchThread() = 0;
    virtual void FreeParsers() = 0;

    void AddThread(TThread* worker);
    // Adds the worker to the live ones and starts it; beforeStart, when given, runs in between. A
    // worker that did not start would never end and the handler would wait for it for ever: it is
    // taken out of the live ones again and the failure passed on.
    TThread* StartThread(std::unique_ptr<TThread> worker, const std::function<void()>& beforeStart = {});
    void RemoveAuctionThread(TThread* worker);
    // Status and LastResult from the worker's flags; True when download and parse were done. A worker
    // cancelled before its request began gives False with status 0.
    bool CheckThreadResult(const TThreadAuctionBase* worker, std::uint8_t& status);
    void HandleThreadError(std::uint8_t status);
    void FireStart();
    void FireFinished(std::int32_t hits, std::uint8_t state, std::uint8_t status);
    // The class name in log lines.
    virtual const char* ClassName() const { return "TThreadHandlerBase"; }

    std::uint8_t state_ = hsIdle;
    std::vector<TThread*> threads_;  // not owning: workers free themselves
    std::unique_ptr<TResultList> results_;
    std::unique_ptr<TProxySettings> proxySettings_;
    std::uint8_t lastResult_ = 0;
};

class TThreadHandlerSearch : public TThreadHandlerBase {
public:
    TThreadHandlerSearch(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart);
    ~TThreadHandlerSearch() override;

    // Starts a search; ignored unless the handler is idle. InAllStores asks the API variant for a
    // search in all stores.
    void StartNewAuctionSearch(const TUserInputParams& params, bool inAllStores);

    TSearchResultList* GetSearchResultList() const;
    virtual void ClearResults();
    virtual int GetPageSize() const;

    // The query text of an API request: the words entity-encoded, exclude words each with a leading
    // minus, and a trailing wildcard unless the exact word is asked for.
    static void BuildQuery(const TUserInputParams& params, std::string& query);

    std::int32_t Offset() const { return offset_; }
    std::int32_t Hits() const { return hits_; }

protected:
    void CreateNewSearchThread() override;
    void FreeParsers() override;
    virtual bool CreateCallSearchResults() = 0;
    virtual bool CreateMarketPlaceParser(std::int32_t marketplaceID);
    virtual bool NeedsMoreResults(std::int32_t hits);
    // Stamps the running search's marketplace on the items of the list (nullptr: Results); the
    // handlers stamp each page before it is merged, so that every item is stamped once.
    virtual void SetMarketplaceOfResults(TResultList* list);
    virtual void AdvanceOffset() = 0;
    virtual void InitSearch(const TUserInputParams& params, bool inAllStores);

    // The termination event of every search worker.
    void OnTerminateThreadSearch(TThread* sender);
    // The bundle of the web-page search: eBay or standard type; a failure is reported with status 1.
    bool CreateHtmlMarketPlaceParser(std::int32_t marketplaceID);
    // A started web-page worker for the url, wired to the given termination event and added to the
    // live workers.
    TThread* NewHtmlWorker(const std::string& url, std::function<void(TThread*)> onTerminate);
    // The same for an API worker over the call object and the parser.
    TThread* NewApiWorker(TAPICallEbaySearchResults* call, TXMLeBayApiSearchParser* parser,
                          std::function<void(TThread*)> onTerminate);
    // The API search's call object, made once from the product data; a failure is reported with
    // status 4 and leaves no call object. CallOk keeps the outcome for the later searches.
    bool CreateApiSearchCall(std::unique_ptr<TAPICallEbaySearchResults>& call, bool& callOk);
    // The API answer parser for an eBay-type marketplace, the web-page bundle for any other; a
    // failure is reported with status 1.
    bool CreateApiSearchParser(std::int32_t marketplaceID, std::unique_ptr<TXMLeBayApiSearchParser>& parser);
    const char* ClassName() const override { return "TThreadHandlerSearch"; }

    std::int32_t offset_ = 0;
    std::int32_t pagesStarted_ = 0;
    std::int32_t maxResults_ = 0;
    std::int32_t hits_ = 0;
    std::unique_ptr<TMarketPlaceParserBase> marketPlaceParser_;
    std::uint8_t parseType_ = 0;
    std::int32_t marketPlaceID_ = 0;
};

// The auction search over the marketplaces' web pages.
class TThreadHandlerHtmlSearch : public TThreadHandlerSearch {
public:
    using TThreadHandlerSearch::TThreadHandlerSearch;
    ~TThreadHandlerHtmlSearch() override;

protected:
    bool CreateCallSearchResults() override { return true; }
    bool CreateMarketPlaceParser(std::int32_t marketplaceID) override;
    void AdvanceOffset() override;
    const char* ClassName() const override { return "TThreadHandlerHtmlSearch"; }
};

// The auction search over the eBay XML API for eBay-type marketplaces and over the web pages for
// standard-type ones. The call object is made at the first search from the product data (endpoint,
// credentials) and serves every later one; the API counts the pages itself.
class TThreadHandlerAPISearch : public TThreadHandlerSearch {
public:
    TThreadHandlerAPISearch(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart);
    ~TThreadHandlerAPISearch() override;

    // The compatibility level the requests declare.
    static constexpr std::int32_t CompatibilityLevel = 459;

    // nullptr before the first search of an eBay-type marketplace.
    TAPICallEbaySearchResults* ApiCall() const { return apiCall_.get(); }

protected:
    void CreateNewSearchThread() override;
    void FreeParsers() override;
    bool CreateCallSearchResults() override;
    bool CreateMarketPlaceParser(std::int32_t marketplaceID) override;
    void AdvanceOffset() override;
    void InitSearch(const TUserInputParams& params, bool inAllStores) override;
    const char* ClassName() const override { return "TThreadHandlerAPISearch"; }

    bool apiCallOk_ = false;
    std::unique_ptr<TAPICallEbaySearchResults> apiCall_;
    std::unique_ptr<TXMLeBayApiSearchParser> apiParser_;
};

namespace zv {

// Maps the search record onto the filters of an API search call (after resetting them).
void MapSearchToApiCall(const TUserInputParams& params, bool inAllStores, std::int32_t siteID,
                        TAPICallEbaySearchResults& call);
// Gives a call object the product data's credentials, the compatibility level of the handlers and
// the user's proxy settings.
void ConfigureApiCall(TAPICallBase& call, const TProxySettings& proxy);

} // namespace zv
