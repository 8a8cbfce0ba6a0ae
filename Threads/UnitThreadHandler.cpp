#include "Threads/UnitThreadHandler.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "Shared/CheckedInt.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Shared/UnitProxySettings.h"
#include "Threads/UnitThreads.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int DefaultPageSize = 50;

} // namespace

void zv::ProcessGuiEvents()
{
    if (auto* queue = dynamic_cast<TQueueDispatcher*>(GuiDispatcher())) {
        queue->Drain();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- TThreadHandlerBase ---------------------------------------------------------------------

TThreadHandlerBase::TThreadHandlerBase(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart)
    : OnStart(std::move(onStart)), OnFinished(std::move(onFinished)),
      proxySettings_(std::make_unique<TProxySettings>())
{
    proxySettings_->Reset();
    LoadProxySettings();
}

TThreadHandlerBase::~TThreadHandlerBase()
{
    WaitUntilIdle();
}

void TThreadHandlerBase::LoadProxySettings()
{
    Preferences().Proxy().GetProxySettings(*proxySettings_);
}

void TThreadHandlerBase::AddThread(TThread* worker)
{
    threads_.push_back(worker);
    state_ = hsRunning;
}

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
        state_ = hsIdle;
        FreeParsers();
    }
}

bool TThreadHandlerBase::CheckThreadResult(const TThreadAuctionBase* worker, std::uint8_t& status)
{
    status = tsOk;
    // Cancelled before its request began: nothing failed, there is just nothing to merge.
    if (!worker->RequestMade() && worker->Terminated())
        return false;
    if (!worker->DownloadOk()) {
        status = tsDownloadFailed;
        lastResult_ = worker->ResultCode();
        return false;
    }
    if (!worker->ParseOk()) {
        status = tsParseFailed;
        return false;
    }
    return true;
}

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

void TThreadHandlerBase::CancelAll()
{
    if (state_ != hsRunning)
        return;
    state_ = hsCancelling;
    for (TThread* worker : threads_) {
        try {
            worker->Terminate();
        } catch (...) {
        }
    }
}

void TThreadHandlerBase::WaitUntilIdle()
{
    CancelAll();
    if (threads_.empty())
        return;
    while (state_ != hsIdle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        try {
            zv::ProcessGuiEvents();
        } catch (...) {
        }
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

void TThreadHandlerSearch::StartNewAuctionSearch(const TUserInputParams& params, bool inAllStores)
{
    if (!IsIdle())
        return;
    state_ = hsIdle;
    try {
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
    if (state_ == hsRunning)
        FireStart();
}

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
    marketPlaceParser_->SearchStringBuilder()->SetParams(params);
}

TThread* TThreadHandlerSearch::NewHtmlWorker(const std::string& url, std::function<void(TThread*)> onTerminate)
{
    auto worker = std::make_unique<TThreadAuctionSearchHtml>(marketPlaceParser_.get());
    worker->SetProxySettings(proxySettings_.get());
    worker->SetURL(url);
    worker->SetFreeOnTerminate(true);
    worker->OnTerminate = std::move(onTerminate);
    AddThread(worker.get());
    try {
        worker->Start();
    } catch (...) {
        // Never started: it would never end and the handler would wait for it for ever.
        threads_.erase(std::find(threads_.begin(), threads_.end(), worker.get()));
        throw;
    }
    return worker.release();
}

void TThreadHandlerSearch::CreateNewSearchThread()
{
    Log("Starte neue Suche (TThreadHandlerSearch.CreateNewSearchThread)", LogLevelInfo);
    try {
        std::string url;
        marketPlaceParser_->SearchStringBuilder()->BuildSearchString(offset_, GetPageSize(), url);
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

bool TThreadHandlerSearch::NeedsMoreResults(std::int32_t hits)
{
    const int have = results_->GetCount();
    return have < maxResults_ && hits > have && state_ != hsCancelling;
}

void TThreadHandlerSearch::SetMarketplaceOfResults(TResultList* list)
{
    TResultList* target = list ? list : results_.get();
    const TMarketPlaceParameter& marketplace = *MarketPlaceParams().GetMarketplaceByID(marketPlaceID_);
    for (int i = 0; i < target->GetCount(); ++i) {
        if (auto* auction = dynamic_cast<TSearchResultAuction*>(target->GetListItem(i))) {
            auction->SetMarketPlaceID(marketPlaceID_);
            auction->SetMarketPlaceName(marketplace.Name);
        }
    }
}

void TThreadHandlerSearch::OnTerminateThreadSearch(TThread* sender)
{
    auto* worker = dynamic_cast<TThreadAuctionSearchBase*>(sender);
    hits_ = 0;
    std::uint8_t status = tsThreadFailed;
    try {
        if (worker && CheckThreadResult(worker, status)) {
            TSearchResultList* page = worker->Results();
            if (page->GetCount() > 0) {
                results_->AppendFrom(page);
                SetMarketplaceOfResults(nullptr);
                hits_ = worker->TotalHits();
                results_->TotalHits = hits_;
                if (NeedsMoreResults(hits_)) {
                    AdvanceOffset();
                    CreateNewSearchThread();
                }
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
    marketPlaceParser_->SearchParser()->SetMarketPlaceID(marketplaceID);
    marketPlaceParser_->DetailsParser()->SetMarketPlaceID(marketplaceID);
    return true;
}

void TThreadHandlerHtmlSearch::AdvanceOffset()
{
    offset_ = zv::CheckedMul(GetPageSize(), pagesStarted_);
}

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
