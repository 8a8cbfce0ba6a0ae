/*
 * Runs a bargain search as a chain of single-page requests, one worker at a time. A start resets
 * the counters, creates the parser, fills in the filters that hold for the whole search and
 * launches the worker for the first category. The worker's termination event appends its page to
 * the shared result list, asks NeedsMoreResults and launches the next worker, so the chain
 * advances from event to event. The category index, the offset and the per-category hit counts
 * carry the position between these events. The API variant replaces only the parser, filter and
 * launch steps and falls back to the web versions for standard-type marketplaces.
 */
#include "Threads/UnitThreadHandlerSnaepp.h"

#include "ObjectList/UnitResultList.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "Parser/UnitXMLeBayApiParser.h"
#include "Shared/CheckedInt.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitLogging.h"
#include "Threads/UnitAPICall.h"
#include "Threads/UnitThreads.h"

#include <numeric>

namespace {

// This floor is applied after the page-size cap, so it wins over both the even share and a smaller
// page size.
constexpr std::int32_t MinEntriesPerCategory = 20;

} // namespace

// ---- TThreadHandlerSnaepp -------------------------------------------------------------------

TThreadHandlerSnaepp::TThreadHandlerSnaepp(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart)
    : TThreadHandlerSearch(std::move(onFinished), std::move(onStart)), categories_(std::make_unique<TStringList>())
{
}

// Each destructor of this hierarchy waits for itself: a worker's event calls virtual methods and
// uses members that are gone once the derived part is destroyed.
TThreadHandlerSnaepp::~TThreadHandlerSnaepp()
{
    WaitUntilIdle();
}

void TThreadHandlerSnaepp::StartNewSnaeppSearch(const TUserInputParams& params)
{
    // Returns before anything is reset, because a running search still uses the counters, the
    // results and the category list.
    if (!IsIdle())
        return;
    // Only hsRunning counts as started further down, so the state an earlier search left behind is
    // wiped first.
    state_ = hsIdle;
    try {
        categoryIndex_ = 0;
        hits_ = 0;
        offset_ = 0;
        pagesStarted_ = 0;
        lastResult_ = 0;
        ClearResults();
        resultsAtPassStart_ = 0;
        // One slot per category: a further pass overwrites a category's count instead of adding it
        // a second time.
        categoryHits_.assign(static_cast<std::size_t>(categories_->Count()), 0);

        // An empty category list divides by zero: the start fails with a logged exception.
        entriesPerCategory_ = zv::CheckedDiv(params.WantedResults, static_cast<std::int32_t>(categories_->Count()));
        if (entriesPerCategory_ > GetPageSize())
            entriesPerCategory_ = GetPageSize();
        // Example: 100 wanted results over 10 categories give 10 each, which is raised to 20; over
        // 4 categories they give 25, which stays if the page size allows it.
        if (entriesPerCategory_ < MinEntriesPerCategory)
            entriesPerCategory_ = MinEntriesPerCategory;

        // An unknown id would search with the empty fallback marketplace, at an empty address.
        TMarketPlaceParameterList& marketplaces = MarketPlaceParams();
        if (!marketplaces.HasMarketplaceID(params.MarketPlaceID)) {
            LogFmt("Suche nicht gestartet - Unbekannte Marktplatz-ID %d (TThreadHandlerSnaepp.StartNewSnaeppSearch)",
                   {params.MarketPlaceID}, LogLevelError);
            return;
        }
        // Must be known before the next steps, since the API variant chooses between web and API
        // by it.
        parseType_ = marketplaces.GetMarketplaceByID(params.MarketPlaceID)->ParserType;
        if (parseType_ != ptStandard && !CreateCallSearchResults())
            return;
        // The parser has to exist before InitSnaeppSearch, which writes the search settings into
        // it.
        if (!CreateMarketPlaceParser(params.MarketPlaceID))
            return;
        InitSnaeppSearch(params, false);
        CreateNewSnaeppThread();
        // CreateNewSnaeppThread catches its own exceptions, so a failed launch shows only in the
        // state.
        if (state_ == hsRunning)
            FireStart();
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".StartNewSnaeppSearch", true);
    }
    // A start that ran no page ends the search as well: the section fills the list anew.
    if (state_ != hsRunning)
        categories_->Clear();
}

void TThreadHandlerSnaepp::InitSnaeppSearch(const TUserInputParams& params, bool /*inAllStores*/)
{
    // Works on a copy, so the caller's parameters keep their key words while the search runs
    // without any.
    TUserInputParams bargain = params;
    bargain.KeyWords.clear();
    maxResults_ = params.WantedResults;
    marketPlaceID_ = params.MarketPlaceID;
    marketPlaceParser_->SnaeppStringBuilder()->SetParams(bargain);
}

// Sets only what changes from page to page; the other filters remain in the builder from
// InitSnaeppSearch. A failure is not passed on as an exception, so callers have to look at state_
// afterwards.
void TThreadHandlerSnaepp::CreateNewSnaeppThread()
{
    try {
        TSearchStringBuilder& builder = *marketPlaceParser_->SnaeppStringBuilder();
        builder.SetMaxResults(std::to_string(entriesPerCategory_));
        builder.SetCategory((*categories_)[categoryIndex_]);
        std::string url;
        builder.BuildSearchString(offset_, GetPageSize(), url);
        ++pagesStarted_;
        NewHtmlWorker(url, [this](TThread* sender) { OnTerminateThreadSnaepp(sender); });
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".CreateNewSnaeppThread", true);
        HandleThreadError(tsThreadFailed);
    }
}

void TThreadHandlerSnaepp::OnTerminateThreadSnaepp(TThread* sender)
{
    // A sender of another type yields null and takes the same path as a failed page: cancel and
    // clear the categories.
    auto* worker = dynamic_cast<TThreadAuctionSearchBase*>(sender);
    std::uint8_t status = tsThreadFailed;
    try {
        if (worker && CheckThreadResult(worker, status)) {
            SetMarketplaceOfResults(worker->Results());
            results_->AppendFrom(worker->Results());
            categoryHits_.at(static_cast<std::size_t>(categoryIndex_)) = worker->TotalHits();
            // The total is summed anew from the slots, for example 40, 0 and 25 give 65.
            // Categories not reached yet count as 0.
            hits_ = std::accumulate(categoryHits_.begin(), categoryHits_.end(), std::int32_t{0},
                                    [](std::int32_t sum, std::int32_t h) { return zv::CheckedAdd(sum, h); });
            results_->TotalHits = hits_;
            if (NeedsMoreResults(hits_)) {
                // After a rewind the index is -1, so this step lands on category 0.
                ++categoryIndex_;
                CreateNewSnaeppThread();
                // A next page that could not start ends the search as well.
                if (state_ == hsError)
                    categories_->Clear();
            } else {
                categories_->Clear();
            }
        } else {
            CancelAll();
            categories_->Clear();
        }
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".OnTerminateThreadSnaepp", true);
        CancelAll();
        categories_->Clear();
    }
    RemoveAuctionThread(sender);
    // Reported after every page, not just the last one; the state tells whether the search goes
    // on.
    FireFinished(hits_, state_, status);
}

// Not a pure query: when a further pass is due it also rewinds the category index and moves the
// offset, so it must be called once per finished page. Example with 33 entries per category and 80
// hits in the first category: 80 > 33 starts a pass at offset 33, 80 > 66 one at offset 66, and 80
// > 99 fails, which ends the search.
bool TThreadHandlerSnaepp::NeedsMoreResults(std::int32_t /*hits*/)
{
    const int have = results_->GetCount();
    if (categoryIndex_ < categories_->Count() - 1)
        return have < maxResults_ && state_ != hsCancelling;
    if (have >= maxResults_ || state_ == hsCancelling)
        return false;
    // A pass that brought nothing ends the search: a marketplace that reports more hits than it
    // serves would otherwise be asked for one empty page after the other up to its hit count.
    if (have == resultsAtPassStart_)
        return false;
    // Another pass over the categories, one page further in.
    if (!categoryHits_.empty() && categoryHits_.front() > zv::CheckedAdd(offset_, entriesPerCategory_)) {
        categoryIndex_ = -1;
        offset_ = zv::CheckedAdd(offset_, entriesPerCategory_);
        resultsAtPassStart_ = have;
        return true;
    }
    return false;
}

// ---- TThreadHandlerHtmlSnaepp ---------------------------------------------------------------

TThreadHandlerHtmlSnaepp::TThreadHandlerHtmlSnaepp(TThreadHandlerFinishedEvent onFinished,
                                                   TThreadHandlerNotifyEvent onStart)
    : TThreadHandlerSnaepp(std::move(onFinished), std::move(onStart))
{
    apiCallOk_ = CreateCallSearchResults();
}

TThreadHandlerHtmlSnaepp::~TThreadHandlerHtmlSnaepp()
{
    WaitUntilIdle();
}

bool TThreadHandlerHtmlSnaepp::CreateMarketPlaceParser(std::int32_t marketplaceID)
{
    return CreateHtmlMarketPlaceParser(marketplaceID);
}

// ---- TThreadHandlerAPISnaepp ----------------------------------------------------------------

TThreadHandlerAPISnaepp::TThreadHandlerAPISnaepp(TThreadHandlerFinishedEvent onFinished,
                                                 TThreadHandlerNotifyEvent onStart)
    : TThreadHandlerSnaepp(std::move(onFinished), std::move(onStart))
{
    // Called here rather than in the base constructor, where the call would not reach this class's
    // override.
    apiCallOk_ = CreateCallSearchResults();
}

TThreadHandlerAPISnaepp::~TThreadHandlerAPISnaepp()
{
    // The wait comes first because a running worker holds plain pointers to the parser and the
    // call object released below.
    WaitUntilIdle();
    apiParser_.reset();
    apiCall_.reset();
}

bool TThreadHandlerAPISnaepp::CreateCallSearchResults()
{
    return CreateApiSearchCall(apiCall_, apiCallOk_);
}

bool TThreadHandlerAPISnaepp::CreateMarketPlaceParser(std::int32_t marketplaceID)
{
    return CreateApiSearchParser(marketplaceID, apiParser_);
}

void TThreadHandlerAPISnaepp::FreeParsers()
{
    apiParser_.reset();
    TThreadHandlerSnaepp::FreeParsers();
}

void TThreadHandlerAPISnaepp::InitSnaeppSearch(const TUserInputParams& params, bool inAllStores)
{
    if (parseType_ == ptStandard) {
        TThreadHandlerSnaepp::InitSnaeppSearch(params, inAllStores);
        return;
    }
    // The bid limit is given to the parser, which sees the items of the answer; no field of the
    // call is set from it here.
    apiParser_->SetHighestBidCount(params.BidCount);
    marketPlaceID_ = params.MarketPlaceID;
    maxResults_ = params.WantedResults;
    TAPICallEbaySearchResults& call = *apiCall_;
    // The call object is reused from search to search, so filters of the previous one must go
    // before new ones are set.
    call.ResetFilters();
    call.SiteID = MarketPlaceParams().GetMarketplaceByID(params.MarketPlaceID)->APISiteID;
    // Category and page size are only starting values: CreateNewSnaeppThread overwrites both
    // before each request.
    call.CategoryID = params.CategoryID;
    call.MaxPrice = params.PriceTo;
    call.MinPrice = params.PriceFrom;
    call.EntriesPerPage = params.WantedResults;
    const TTimeZoneUtils& zones = TimeZoneUtils();
    // Both ends of the window derive from one reading of the clock. With local time two hours
    // ahead of UTC, 14:00 and 2 hours give 12:00 to 14:00 UTC.
    const TDateTime now = ExactTime().Now();
    call.EndTimeFrom = zones.LocalToUTC(now);
    call.EndTimeTo = zones.LocalToUTC(IncHour(now, params.Hours));
}

void TThreadHandlerAPISnaepp::CreateNewSnaeppThread()
{
    if (parseType_ == ptStandard) {
        TThreadHandlerSnaepp::CreateNewSnaeppThread();
        return;
    }
    try {
        TAPICallEbaySearchResults& call = *apiCall_;
        call.Query.clear();
        // A text that is not a number becomes category 0 instead of raising an exception.
        call.CategoryID = StrToIntDef((*categories_)[categoryIndex_], 0);
        call.EntriesPerPage = entriesPerCategory_;
        NewApiWorker(apiCall_.get(), apiParser_.get(), [this](TThread* sender) { OnTerminateThreadSnaepp(sender); });
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".CreateNewSnaeppThread", true);
        HandleThreadError(tsThreadFailed);
    }
}
