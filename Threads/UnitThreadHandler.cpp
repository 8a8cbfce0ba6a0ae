/*
 * Runs marketplace searches page by page on worker threads and collects the hits in one result
 * list. A search creates its parser, and for the eBay API its call object, then starts a worker
 * for the first page. When that worker ends, its termination event checks the outcome, merges the
 * page and, if more hits are wanted and reported, starts the next worker before the old one is
 * taken off the list. Once that list is empty the state turns idle and the parsers are freed.
 * Workers borrow parser and call object by raw pointer, so the destructors wait for them before
 * releasing anything.
 */
#include "Threads/UnitThreadHandler.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "Parser/UnitXMLeBayApiParser.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/UnitConvert.h"
#include "Shared/CheckedInt.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Shared/UnitProxySettings.h"
#include "Threads/UnitAPICall.h"
#include "Threads/UnitThreads.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Page size used when the preference holds zero or a negative number.
constexpr int DefaultPageSize = 50;

} // namespace

// Delivers pending calls on the calling thread. With a queue dispatcher installed it drains that
// queue; otherwise it lets Qt process its events, but just on the application's own thread, and
// does nothing there when no application object exists. Parked calls run in both cases.
void zv::ProcessGuiEvents()
{
    if (auto* queue = dynamic_cast<TQueueDispatcher*>(GuiDispatcher())) {
        queue->Drain();
    } else {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Termination events of workers that ended while no dispatcher was installed.
    RunParkedCalls();
}

// ---- TThreadHandlerBase ---------------------------------------------------------------------

TThreadHandlerBase::TThreadHandlerBase(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart)
    : OnStart(std::move(onStart)), OnFinished(std::move(onFinished)),
      proxySettings_(std::make_unique<TProxySettings>())
{
    // Defaults first, then the stored preferences on top, so the settings are defined before the
    // first worker is given them.
    proxySettings_->Reset();
    LoadProxySettings();
}

// Derived handlers wait in their own destructors too: termination events handled during the wait
// call virtual methods such as FreeParsers, and these must still find the derived part of the
// object alive. By the time this wait runs, the derived members are gone.
TThreadHandlerBase::~TThreadHandlerBase()
{
    WaitUntilIdle();
}

void TThreadHandlerBase::LoadProxySettings()
{
    Preferences().Proxy().GetProxySettings(*proxySettings_);
}

// Stores a plain pointer without taking ownership. Adding a worker also turns a cancelling handler
// back to running, which lets the next CancelAll reach the new worker.
void TThreadHandlerBase::AddThread(TThread* worker)
{
    threads_.push_back(worker);
    state_ = hsRunning;
}

// Takes ownership until the worker has started, then lets go of it. If beforeStart or Start
// throws, the worker is destroyed here and the exception goes on to the caller, which has to set
// the error state because state_ still says running.
TThread* TThreadHandlerBase::StartThread(std::unique_ptr<TThread> worker, const std::function<void()>& beforeStart)
{
    // Registered before Start, since a quick worker could end at once and RemoveAuctionThread must
    // then find it in the list.
    AddThread(worker.get());
    try {
        if (beforeStart)
            beforeStart();
        worker->Start();
    } catch (...) {
        // The unique_ptr deletes the worker during unwinding; an entry left behind would dangle,
        // and WaitUntilIdle would wait for it forever.
        threads_.erase(std::find(threads_.begin(), threads_.end(), worker.get()));
        throw;
    }
    return worker.release();
}

// Called from a worker's termination event. An unknown worker is logged and otherwise ignored, but
// the state is still recomputed from what is left in the list.
void TThreadHandlerBase::RemoveAuctionThread(TThread* worker)
{
    auto it = std::find(threads_.begin(), threads_.end(), worker);
    if (it == threads_.end())
        Log("Thread nicht gefunden - TThreadHandlerBase.RemoveAuctionThread()", LogLevelWarning);
    else
        threads_.erase(it);
    if (!threads_.empty()) {
        state_ = hsRunning;
    } else {
        // The last worker is gone, so nobody uses the parsers any more. The next search has to
        // create them again.
        state_ = hsIdle;
        FreeParsers();
    }
}

// Sorts a finished worker into cancelled, download failed, parse failed or usable, in that order.
// True means the results may be merged. False with tsOk means cancelled, and
// OnTerminateThreadSearch relies on that pair to tell a cancelled page from a failed one.
bool TThreadHandlerBase::CheckThreadResult(const TThreadAuctionBase* worker, std::uint8_t& status)
{
    status = tsOk;
    // Cancelled before or during its request: nothing failed, there is just nothing to merge.
    if (worker->Cancelled())
        return false;
    if (!worker->DownloadOk()) {
        status = tsDownloadFailed;
        // The internet result code of the failed request is kept beside the status, which says no
        // more than that the download failed.
        lastResult_ = worker->ResultCode();
        return false;
    }
    if (!worker->ParseOk()) {
        status = tsParseFailed;
        return false;
    }
    return true;
}

// Reports a failure that has no finished worker behind it, such as a parser or thread that could
// not be created. The state is set before the event fires, so a listener that asks the handler
// sees hsError as well.
void TThreadHandlerBase::HandleThreadError(std::uint8_t status)
{
    LogFmt("Fehler im Thread (%d - %s)", {static_cast<int>(status), ClassName()}, LogLevelError);
    state_ = hsError;
    FireFinished(0, hsError, status);
}

void TThreadHandlerBase::FireStart()
{
    if (OnStart)
        OnStart(this);
}

void TThreadHandlerBase::FireFinished(std::int32_t hits, std::uint8_t state, std::uint8_t status)
{
    if (OnFinished)
        OnFinished(this, hits, state, status);
}

// Asks the workers to stop and returns without waiting. Outside hsRunning it does nothing, so
// repeated calls are harmless. The entries stay in the list until their termination events remove
// them.
void TThreadHandlerBase::CancelAll()
{
    if (state_ != hsRunning)
        return;
    state_ = hsCancelling;
    for (TThread* worker : threads_) {
        // Caught per worker, so that one failing Terminate does not keep the others from being
        // told.
        try {
            worker->Terminate();
        } catch (...) {
        }
    }
}

// Blocks the caller until the last worker has been removed, looking every 100 ms. No time limit
// applies: a worker that is slow to react to Terminate holds up the destructor for as long as it
// runs.
void TThreadHandlerBase::WaitUntilIdle()
{
    CancelAll();
    // What the wait is for is the workers. The last termination event may hand over to work that
    // fails to start (the watch list takes over its queue): that leaves the error state without a
    // worker, and nothing would ever bring the state back to idle.
    while (!threads_.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Termination events have to be delivered from here, because they are what empties
        // threads_; sleeping alone would never end the loop. An exception from a listener must not
        // leave a destructor, so it is swallowed.
        try {
            zv::ProcessGuiEvents();
        } catch (...) {
        }
        // A worker started meanwhile (the watch list takes over what was queued) is stopped too.
        CancelAll();
    }
}

// ---- TThreadHandlerSearch -------------------------------------------------------------------

TThreadHandlerSearch::TThreadHandlerSearch(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart)
    : TThreadHandlerBase(std::move(onFinished), std::move(onStart))
{
    results_ = std::make_unique<TSearchResultList>();
}

TThreadHandlerSearch::~TThreadHandlerSearch()
{
    // Must come before the parser is released, since running HTML workers hold a raw pointer to
    // it.
    WaitUntilIdle();
    marketPlaceParser_.reset();
}

TSearchResultList* TThreadHandlerSearch::GetSearchResultList() const
{
    return static_cast<TSearchResultList*>(results_.get());
}

void TThreadHandlerSearch::ClearResults()
{
    results_->Clear();
    results_->TotalHits = 0;
}

int TThreadHandlerSearch::GetPageSize() const
{
    // A page size of 0 would fetch the first page over and over.
    const int size = Preferences().ClusterSize();
    return size > 0 ? size : DefaultPageSize;
}

// Order matters: the marketplace decides the parser type, the type decides whether an API call
// object is needed, and InitSearch fills the parser or call created before it. An unknown
// marketplace ends the attempt with a log entry and an idle state, without firing an event.
void TThreadHandlerSearch::StartNewAuctionSearch(const TUserInputParams& params, bool inAllStores)
{
    if (!IsIdle())
        return;
    state_ = hsIdle;
    try {
        // Paging and hit counters belong to one search. A leftover offset would make the new
        // search begin in the middle of its results.
        offset_ = 0;
        pagesStarted_ = 0;
        maxResults_ = 0;
        hits_ = 0;
        lastResult_ = 0;
        ClearResults();

        TMarketPlaceParameterList& marketplaces = MarketPlaceParams();
        if (!marketplaces.HasMarketplaceID(params.MarketPlaceID)) {
            LogFmt("Suche nicht gestartet - Unbekannte Marktplatz-ID %d (TThreadHandlerSearch.StartNewAuctionSearch)",
                   {params.MarketPlaceID}, LogLevelError);
            return;
        }
        parseType_ = marketplaces.GetMarketplaceByID(params.MarketPlaceID)->ParserType;
        if (parseType_ != ptStandard && !CreateCallSearchResults()) {
            Log("Suche nicht gestartet - (FParseType = ptStandard) or CreateCallSearchResults() liefert False "
                "(TThreadHandlerSearch.StartNewAuctionSearch)",
                LogLevelError);
            return;
        }
        if (!CreateMarketPlaceParser(params.MarketPlaceID))
            return;
        InitSearch(params, inAllStores);
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".StartNewAuctionSearch", true);
        HandleThreadError(tsThreadFailed);
        return;
    }
    CreateNewSearchThread();
    // A worker that failed to start has already been reported through HandleThreadError and left
    // hsError, so OnStart fires just for a search that is really running.
    if (state_ == hsRunning)
        FireStart();
}

// The basic version serves ptStandard marketplaces and answers False for other types. It fires no
// event; CreateHtmlMarketPlaceParser adds the error report.
bool TThreadHandlerSearch::CreateMarketPlaceParser(std::int32_t marketplaceID)
{
    try {
        const TMarketPlaceParameter& marketplace = *MarketPlaceParams().GetMarketplaceByID(marketplaceID);
        if (marketplace.ParserType != ptStandard)
            return false;
        marketPlaceParser_ = std::make_unique<TMarketPlaceParserDefault>(marketplace);
        return true;
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".CreateMarketPlaceParser", true);
        return false;
    }
}

void TThreadHandlerSearch::InitSearch(const TUserInputParams& params, bool /*inAllStores*/)
{
    maxResults_ = params.WantedResults;
    marketPlaceID_ = params.MarketPlaceID;
    // Needs the parser made by CreateMarketPlaceParser, whose string builder later turns these
    // parameters into the URL of each page.
    marketPlaceParser_->SearchStringBuilder()->SetParams(params);
}

TThread* TThreadHandlerSearch::NewHtmlWorker(const std::string& url, std::function<void(TThread*)> onTerminate)
{
    auto worker = std::make_unique<TThreadAuctionSearchHtml>(marketPlaceParser_.get());
    worker->SetProxySettings(proxySettings_.get());
    worker->SetURL(url);
    // The worker frees itself after its termination event, as StartThread gives up ownership once
    // it runs.
    worker->SetFreeOnTerminate(true);
    worker->OnTerminate = std::move(onTerminate);
    return StartThread(std::move(worker));
}

TThread* TThreadHandlerSearch::NewApiWorker(TAPICallEbaySearchResults* call, TXMLeBayApiSearchParser* parser,
                                            std::function<void(TThread*)> onTerminate)
{
    auto worker = std::make_unique<TThreadAuctionSearchAPI>(call, parser);
    worker->OnTerminate = std::move(onTerminate);
    return StartThread(std::move(worker));
}

// Creates the call object on first use and keeps it for later searches; FreeParsers leaves it
// alone. On failure the pointer is reset, so the next search tries again instead of reusing a
// half-configured call.
bool TThreadHandlerSearch::CreateApiSearchCall(std::unique_ptr<TAPICallEbaySearchResults>& call, bool& callOk)
{
    if (call)
        return callOk;
    try {
        call = std::make_unique<TAPICallEbaySearchResults>(ZandrovikDat().APIServerProduction);
        zv::ConfigureApiCall(*call, *proxySettings_);
        callOk = true;
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".CreateCallSearchResults", true);
        call.reset();
        state_ = hsError;
        HandleThreadError(tsApiCallFailed);
        callOk = false;
    }
    return callOk;
}

// ptEbay gets the XML parser. Other types go to the HTML route, which accepts ptStandard and
// reports an error for the rest, so an API handler can also search standard marketplaces through
// their web pages.
bool TThreadHandlerSearch::CreateApiSearchParser(std::int32_t marketplaceID,
                                                 std::unique_ptr<TXMLeBayApiSearchParser>& parser)
{
    const TMarketPlaceParameter& marketplace = *MarketPlaceParams().GetMarketplaceByID(marketplaceID);
    if (marketplace.ParserType != ptEbay)
        return CreateHtmlMarketPlaceParser(marketplaceID);
    try {
        parser = std::make_unique<TXMLeBayApiSearchParser>(marketplace.DomainForLinkReplace);
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".CreateMarketPlaceParser", true);
        HandleThreadError(tsParseFailed);
        return false;
    }
    return true;
}

void TThreadHandlerSearch::CreateNewSearchThread()
{
    Log("Starte neue Suche (TThreadHandlerSearch.CreateNewSearchThread)", LogLevelInfo);
    try {
        std::string url;
        marketPlaceParser_->SearchStringBuilder()->BuildSearchString(offset_, GetPageSize(), url);
        // Counted before the worker starts, so it already includes the current page when
        // AdvanceOffset computes the next offset.
        ++pagesStarted_;
        NewHtmlWorker(url, [this](TThread* sender) { OnTerminateThreadSearch(sender); });
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".CreateNewSearchThread", true);
        HandleThreadError(tsThreadFailed);
    }
}

void TThreadHandlerSearch::FreeParsers()
{
    marketPlaceParser_.reset();
}

// Both limits must leave room: with 120 wanted and 300 reported, 100 held asks for another page
// and 150 held does not. Pages are merged whole, so the list may end up longer than wanted. A
// cancelled search never continues.
bool TThreadHandlerSearch::NeedsMoreResults(std::int32_t hits)
{
    const int have = results_->GetCount();
    return have < maxResults_ && hits > have && state_ != hsCancelling;
}

void TThreadHandlerSearch::SetMarketplaceOfResults(TResultList* list)
{
    // Null stands for the handler's whole result list. Entries that are not auctions are skipped
    // by the cast below.
    TResultList* target = list ? list : results_.get();
    const TMarketPlaceParameter& marketplace = *MarketPlaceParams().GetMarketplaceByID(marketPlaceID_);
    for (int i = 0; i < target->GetCount(); ++i) {
        if (auto* auction = dynamic_cast<TSearchResultAuction*>(target->GetListItem(i))) {
            auction->SetMarketPlaceID(marketPlaceID_);
            auction->SetMarketPlaceName(marketplace.Name);
        }
    }
}

// Handles the end of one page and drives the paging. OnFinished fires for this page even when
// another follows; the state passed along tells them apart, hsRunning while a further worker is
// listed and hsIdle after the last.
void TThreadHandlerSearch::OnTerminateThreadSearch(TThread* sender)
{
    auto* worker = dynamic_cast<TThreadAuctionSearchBase*>(sender);
    hits_ = 0;
    // Stands if the sender is not a search worker, because CheckThreadResult is then not called to
    // replace it.
    std::uint8_t status = tsThreadFailed;
    try {
        if (worker && CheckThreadResult(worker, status)) {
            TSearchResultList* page = worker->Results();
            if (page->GetCount() > 0) {
                // Only the page's items are new; those merged before carry the marketplace already.
                SetMarketplaceOfResults(page);
                results_->AppendFrom(page);
                hits_ = worker->TotalHits();
                results_->TotalHits = hits_;
                if (NeedsMoreResults(hits_)) {
                    AdvanceOffset();
                    CreateNewSearchThread();
                }
            } else {
                // A page past what the marketplace serves ends the search; the hits it reported
                // for the pages before still stand (none when the first page was empty).
                hits_ = results_->TotalHits;
            }
        } else {
            // A page cancelled before its request leaves the hits known so far.
            if (worker && status == tsOk)
                hits_ = results_->TotalHits;
            // The worker has ended already; telling it to stop only marks it as given up.
            sender->Terminate();
        }
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".OnTerminateThreadSearch", true);
    }
    // Has to follow the start of the next page. With the new worker already listed, the list does
    // not become empty between two pages; removed earlier, the sender would be the last entry and
    // FreeParsers would delete the parser the next page needs.
    RemoveAuctionThread(sender);
    FireFinished(hits_, state_, status);
}

// ---- TThreadHandlerHtmlSearch ---------------------------------------------------------------

TThreadHandlerHtmlSearch::~TThreadHandlerHtmlSearch()
{
    WaitUntilIdle();
}

bool TThreadHandlerHtmlSearch::CreateMarketPlaceParser(std::int32_t marketplaceID)
{
    return CreateHtmlMarketPlaceParser(marketplaceID);
}

// Creates the eBay parser or falls back to the basic one. The fallback names its class explicitly:
// a virtual call would land in the HTML handler's override, which calls this method again without
// end.
bool TThreadHandlerSearch::CreateHtmlMarketPlaceParser(std::int32_t marketplaceID)
{
    const TMarketPlaceParameter& marketplace = *MarketPlaceParams().GetMarketplaceByID(marketplaceID);
    if (marketplace.ParserType == ptEbay) {
        try {
            marketPlaceParser_ = std::make_unique<TMarketPlaceParserEbay>(marketplace);
        } catch (const std::exception& e) {
            LogException(e, std::string(ClassName()) + ".CreateMarketPlaceParser", true);
            HandleThreadError(tsParseFailed);
            return false;
        }
    } else if (!TThreadHandlerSearch::CreateMarketPlaceParser(marketplaceID)) {
        HandleThreadError(tsParseFailed);
        return false;
    }
    // Search and details parser are separate objects, so both need the marketplace ID.
    marketPlaceParser_->SearchParser()->SetMarketPlaceID(marketplaceID);
    marketPlaceParser_->DetailsParser()->SetMarketPlaceID(marketplaceID);
    return true;
}

void TThreadHandlerHtmlSearch::AdvanceOffset()
{
    // Computed from the page count rather than added up: with a page size of 50, the offset is 50
    // after the first page and 100 after the second.
    offset_ = zv::CheckedMul(GetPageSize(), pagesStarted_);
}

// Builds the entity-encoded query; the three cases exclude each other. Keywords "lamp" with
// excluded words "red old" give "lamp -red -old". With ExactWord and nothing excluded, asterisks
// are removed, so "lamp*" becomes "lamp". Otherwise "lamp" becomes "lamp*", unless the user
// already typed an asterisk somewhere.
void TThreadHandlerSearch::BuildQuery(const TUserInputParams& params, std::string& query)
{
    query = EncodeHtmlEntities(params.KeyWords);
    if (!params.ExcludeKeyWords.empty()) {
        std::string excluded;
        for (char c : EncodeHtmlEntities(params.ExcludeKeyWords))
            excluded += c == ' ' ? std::string(" -") : std::string(1, c);
        query += " -" + excluded;
    } else if (params.ExactWord) {
        query.erase(std::remove(query.begin(), query.end(), '*'), query.end());
    } else if (params.KeyWords.find('*') == std::string::npos) {
        query += '*';
    }
}

// ---- TThreadHandlerAPISearch ----------------------------------------------------------------

void zv::ConfigureApiCall(TAPICallBase& call, const TProxySettings& proxy)
{
    // Sets what stays the same for all searches: keys, token, compatibility level and proxy. The
    // site ID depends on the marketplace and is set by MapSearchToApiCall.
    const TZandrovikDat& product = ZandrovikDat();
    call.DevName = product.APIDevID;
    call.AppName = product.APIAppID;
    call.CertName = product.APICertID;
    call.AuthToken = product.APIAuthorizationToken;
    call.CompatibilityLevel = TThreadHandlerAPISearch::CompatibilityLevel;
    // The API goes through the same proxy as the web pages.
    call.ProxySettings().Assign(&proxy);
}

void zv::MapSearchToApiCall(const TUserInputParams& params, bool inAllStores, std::int32_t siteID,
                            TAPICallEbaySearchResults& call)
{
    // The call object is reused between searches and several fields below are set in some modes
    // only. Without the reset, seller names or time limits of the previous search would still
    // apply; it also sends the paging back to page 1.
    call.ResetFilters();
    call.SiteID = siteID;
    call.CategoryID = params.CategoryID;
    call.MaxPrice = params.PriceTo;
    call.MinPrice = params.PriceFrom;
    // Capped at 200 entries: 30 wanted results ask for a page of 30, 500 ask for 200 and get the
    // rest from further pages.
    call.EntriesPerPage = std::min<std::int32_t>(200, params.WantedResults);
    TThreadHandlerSearch::BuildQuery(params, call.Query);

    switch (params.LocationMode) {
    case 1:
        call.ItemLocation = "ebayctry";
        call.CountryCode = params.CountryCode;
        break;
    case 2:
        call.ItemLocation = "ebayavail";
        call.CountryCode = params.CountryCode;
        break;
    default:
        call.ItemLocation.clear();
        call.CountryCode.clear();
    }
    // Postal code and region exclude each other. Mode 1 searches around the postal code, with a
    // distance of 10 when none above zero is given. In mode 2 the PostalCode parameter carries the
    // region ID and the distance is fixed at 10.
    switch (params.ProximityMode) {
    case 1:
        call.PostalCode = params.PostalCode;
        call.RegionID.clear();
        call.MaxDistance = params.MaxDistance > 0 ? std::to_string(params.MaxDistance) : "10";
        break;
    case 2:
        call.RegionID = params.PostalCode;
        call.PostalCode.clear();
        call.MaxDistance = "10";
        break;
    default:
        call.PostalCode.clear();
        call.RegionID.clear();
        call.MaxDistance.clear();
    }
    call.SearchInDescription = params.TitleAndDescription;
    call.Lot = params.Lot;
    call.Gallery = params.Gallery;
    call.StoreName = params.StoreName;
    if (params.SellerMode == 1)
        call.IncludeSellers = params.SellerNames;
    else if (params.SellerMode == 2)
        call.ExcludeSellers = params.SellerNames;

    const TTimeZoneUtils& zones = TimeZoneUtils();
    const TDateTime now = ExactTime().Now();
    const double hours = params.Hours;
    // Inputs are local time, the call's fields UTC. With 3 hours at 12:00 local time, mode 1
    // covers auctions ending from 12:00 to 15:00, mode 2 those ending from 15:00 with no upper
    // limit, and mode 4 items modified since 9:00. Mode 3 takes the user's own dates.
    switch (params.TimeMode) {
    case 1:
        call.EndTimeFrom = zones.LocalToUTC(now);
        call.EndTimeTo = zones.LocalToUTC(IncHour(now, hours));
        break;
    case 2:
        call.EndTimeFrom = zones.LocalToUTC(IncHour(now, hours));
        break;
    case 3:
        call.EndTimeFrom = zones.LocalToUTC(params.DateFrom);
        call.EndTimeTo = zones.LocalToUTC(params.DateTo);
        break;
    case 4:
        call.ModTimeFrom = zones.LocalToUTC(IncHour(now, -hours));
        break;
    default:
        // Without a time filter the search still skips auctions that end within the next 30
        // seconds.
        call.EndTimeFrom = zones.LocalToUTC(IncSecond(now, 30));
        break;
    }
    // Checked before the cast to an unsigned byte, which would turn -1 into 255 and 256 into 0.
    // The exception reaches StartNewAuctionSearch, which reports tsThreadFailed.
    if (params.SearchIn < 0 || params.SearchIn > 3)
        throw ERangeError("Suchbereich " + std::to_string(params.SearchIn) + " außerhalb 0..3");
    call.ItemType = static_cast<std::uint8_t>(params.SearchIn);
    call.StoreSearch = inAllStores ? 4 : 0;
}

TThreadHandlerAPISearch::TThreadHandlerAPISearch(TThreadHandlerFinishedEvent onFinished,
                                                 TThreadHandlerNotifyEvent onStart)
    : TThreadHandlerSearch(std::move(onFinished), std::move(onStart))
{
}

TThreadHandlerAPISearch::~TThreadHandlerAPISearch()
{
    // Workers hold raw pointers to both the parser and the call object, so neither may go before
    // the last worker has ended.
    WaitUntilIdle();
    apiParser_.reset();
    apiCall_.reset();
}

bool TThreadHandlerAPISearch::CreateCallSearchResults()
{
    return CreateApiSearchCall(apiCall_, apiCallOk_);
}

bool TThreadHandlerAPISearch::CreateMarketPlaceParser(std::int32_t marketplaceID)
{
    return CreateApiSearchParser(marketplaceID, apiParser_);
}

void TThreadHandlerAPISearch::InitSearch(const TUserInputParams& params, bool inAllStores)
{
    // Standard marketplaces are searched through web pages and have no API call prepared. For the
    // other types StartNewAuctionSearch has made sure that apiCall_ exists.
    if (parseType_ == ptStandard) {
        TThreadHandlerSearch::InitSearch(params, inAllStores);
        return;
    }
    marketPlaceID_ = params.MarketPlaceID;
    maxResults_ = params.WantedResults;
    const TMarketPlaceParameter& marketplace = *MarketPlaceParams().GetMarketplaceByID(params.MarketPlaceID);
    zv::MapSearchToApiCall(params, inAllStores, marketplace.APISiteID, *apiCall_);
}

void TThreadHandlerAPISearch::CreateNewSearchThread()
{
    if (parseType_ == ptStandard) {
        TThreadHandlerSearch::CreateNewSearchThread();
        return;
    }
    try {
        // Pages share one call object and one parser. That works because the next worker is
        // started from the termination event of the one before, so two never use them at the same
        // time.
        NewApiWorker(apiCall_.get(), apiParser_.get(), [this](TThread* sender) { OnTerminateThreadSearch(sender); });
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".CreateNewSearchThread", true);
        HandleThreadError(tsThreadFailed);
    }
}

void TThreadHandlerAPISearch::FreeParsers()
{
    // Both kinds are released, as the marketplace type decides which of them the finished search
    // had created.
    TThreadHandlerSearch::FreeParsers();
    apiParser_.reset();
}

void TThreadHandlerAPISearch::AdvanceOffset()
{
    // The API call counts its pages itself.
    if (parseType_ == ptStandard)
        offset_ = zv::CheckedAdd(offset_, GetPageSize());
}
