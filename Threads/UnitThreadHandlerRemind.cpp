/*
 * Keeps a list of watched auctions and refreshes articles one at a time in background workers.
 * AddArticle puts an article on the watch list, into pending_ for a fetch or, while the handler is
 * busy, into the queue. StartArticleUpdate walks pending_ by currentIndex_; each ended worker
 * reports to OnTerminateThreadDetails, which merges the fetched article into the watch list and
 * starts the next worker or ends the run. Once no worker is left, ProcessQueue distributes the
 * queued articles and may start another run. A worker is given a pointer to an article inside
 * pending_, so that list must not be cleared while one is fetching.
 */
#include "Threads/UnitThreadHandlerRemind.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "Parser/UnitXMLeBayApiParser.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/Exceptions.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLogging.h"
#include "Threads/UnitAPICall.h"
#include "Threads/UnitThreads.h"

#include <QTimer>

#include <algorithm>

namespace {

// Preserves the dynamic type: a details article is copied as one, so that the dynamic_cast in
// ProcessQueue still recognises it later. The queue owns the copy and does not depend on the
// caller's article staying alive.
std::unique_ptr<TSearchResultAuction> CopyForQueue(const TSearchResultAuction& article)
{
    if (const auto* details = dynamic_cast<const TSearchResultAuctionDetails*>(&article)) {
        auto copy = std::make_unique<TSearchResultAuctionDetails>();
        copy->UpdateFrom(details, true);
        return copy;
    }
    auto copy = std::make_unique<TSearchResultAuction>();
    copy->CopyFrom(article);
    return copy;
}

// A plain article has no group and yields 0, which lets ProcessQueue assign the group without
// looking at the type.
std::int64_t GroupOf(const TSearchResultAuction& article)
{
    const auto* details = dynamic_cast<const TSearchResultAuctionDetails*>(&article);
    return details ? details->RelatedGroup : 0;
}

} // namespace

// ---- TQueListItem ---------------------------------------------------------------------------

TQueListItem::TQueListItem(const TSearchResultAuction& article, bool updateFirst)
    : UpdateFirst(updateFirst), RelatedGroup(GroupOf(article)), Article(CopyForQueue(article))
{
}

TQueListItem::~TQueListItem() = default;

// ---- TRemiderQueue --------------------------------------------------------------------------

TRemiderQueue::TRemiderQueue(int purgeIntervalMs) : timer_(std::make_unique<QTimer>())
{
    timer_->setInterval(purgeIntervalMs);
    // Dequeue only marks an item as consumed; this timer erases the marked ones later.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { PurgeConsumed(); });
    timer_->start();
}

TRemiderQueue::~TRemiderQueue()
{
    timer_->stop();
}

void TRemiderQueue::Enqueue(const TSearchResultAuction& article, bool updateFirst)
{
    std::lock_guard lock(lock_);
    items_.push_back(std::make_shared<TQueListItem>(article, updateFirst));
}

// Hands out the oldest pending item, or nullptr when none is left. The flag is cleared under the
// lock, so two callers cannot get the same item, and the shared pointer keeps the item alive for
// the caller even if a purge erases it from the list meanwhile.
std::shared_ptr<TQueListItem> TRemiderQueue::Dequeue()
{
    std::lock_guard lock(lock_);
    for (const auto& item : items_) {
        if (item->pending_) {
            item->pending_ = false;
            return item;
        }
    }
    return nullptr;
}

int TRemiderQueue::PendingCount() const
{
    std::lock_guard lock(lock_);
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const auto& item) { return item->pending_; }));
}

int TRemiderQueue::Count() const
{
    std::lock_guard lock(lock_);
    return static_cast<int>(items_.size());
}

void TRemiderQueue::PurgeConsumed()
{
    std::lock_guard lock(lock_);
    // Walks backwards so that an erase moves only items already looked at. With consumed, pending,
    // consumed, index 2 is erased, 1 is kept and 0 is erased, leaving the pending one.
    for (auto i = items_.size(); i-- > 0;)
        if (!items_[i]->pending_)
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
}

// ---- TThreadHandlerRemind -------------------------------------------------------------------

TThreadHandlerRemind::TThreadHandlerRemind(bool useApi, TThreadHandlerFinishedEvent onFinished,
                                           TThreadHandlerNotifyEvent onStart, bool loadList)
    : TThreadHandlerBase(std::move(onFinished), std::move(onStart)), pending_(std::make_unique<TDetailsList>()),
      useApi_(useApi), queue_(std::make_unique<TRemiderQueue>())
{
    // The list must be a TDetailsList, because GetWatchList casts results_ statically, without a
    // check.
    results_ = std::make_unique<TDetailsList>();
    // OnListChanged is looked up at each deletion, so it can be assigned after construction.
    results_->OnItemDeleted = [this](TResultList*) {
        if (OnListChanged)
            OnListChanged(this);
    };
    if (loadList)
        listLoadFailed_ = !results_->LoadFromFile(Environment().GetRemindListFileName());
}

TThreadHandlerRemind::~TThreadHandlerRemind()
{
    // Comes first because a live worker still uses the pending article, the parser and the call
    // object released below, and its termination event writes to the watch list.
    WaitUntilIdle();
    queue_.reset();
    pending_.reset();
    results_.reset();
    FreeParsers();
    apiCall_.reset();
}

TDetailsList* TThreadHandlerRemind::GetWatchList() const
{
    return static_cast<TDetailsList*>(results_.get());
}

int TThreadHandlerRemind::GetPendingCount() const
{
    return pending_->GetCount();
}

TSearchResultAuctionDetails* TThreadHandlerRemind::Pending(int index) const
{
    return pending_->GetAuction(index);
}

void TThreadHandlerRemind::FreeParsers()
{
    parser_.reset();
    apiParser_.reset();
}

// With updateFirst an idle handler only collects the article in pending_; the fetch begins with
// StartArticleUpdate, so several articles can be gathered for one run. Without it the article goes
// straight onto the watch list.
void TThreadHandlerRemind::AddArticle(const TSearchResultAuction& article, bool updateFirst)
{
    if (!IsIdle()) {
        queue_->Enqueue(article, updateFirst);
        if (OnQueued)
            OnQueued(this);
        return;
    }
    const auto* details = dynamic_cast<const TSearchResultAuctionDetails*>(&article);
    if (updateFirst) {
        if (article.NeverEnding)
            return;
        try {
            auto copy = std::make_unique<TSearchResultAuctionDetails>();
            copy->CopyFrom(article);
            // The group belongs to the details type, so it is carried over separately; a plain
            // article leaves the new object's value as it is.
            if (details)
                copy->RelatedGroup = details->RelatedGroup;
            pending_->Add(std::move(copy));
        } catch (const std::exception& e) {
            LogException(e, std::string(ClassName()) + ".AddArticle", true);
        }
        return;
    }
    auto copy = std::make_unique<TSearchResultAuctionDetails>();
    if (details)
        copy->UpdateFrom(details, true);
    else
        copy->CopyFrom(article);
    GetWatchList()->Add(std::move(copy));
    // No worker runs here and so no termination event follows, which is why the end event is fired
    // directly. It carries the size of the watch list, whereas a run reports currentIndex_.
    FireFinished(GetWatchList()->GetCount(), hsIdle, tsOk);
}

void TThreadHandlerRemind::StartArticleUpdate()
{
    if (!IsIdle() || pending_->GetCount() == 0)
        return;
    // Clears an error state left by an earlier set-up failure, which IsIdle lets through.
    state_ = hsIdle;
    currentIndex_ = 0;
    lastResult_ = 0;
    UpdateArticles();
    if (currentIndex_ < pending_->GetCount() && state_ != hsCancelling)
        StartDetailThread(Pending(currentIndex_));
    else
        pending_->Clear();
}

// Moves currentIndex_ to the next article whose marketplace is known, or to the end of pending_.
// If the first two of three ids are unknown, the index goes from 0 to 2. Skipped articles thus
// count in the index that progress and end events report.
void TThreadHandlerRemind::UpdateArticles()
{
    const TMarketPlaceParameterList& marketplaces = MarketPlaceParams();
    while (currentIndex_ < pending_->GetCount() && !marketplaces.HasMarketplaceID(Pending(currentIndex_)->MarketPlaceID)) {
        LogFmt("Aktualisieren nicht möglich - unbekannte ID %d (TThreadHandlerRemind.UpdateArticles)",
               {Pending(currentIndex_)->MarketPlaceID}, LogLevelError);
        ++currentIndex_;
    }
}

// Builds the parser and worker for one article. Parser and call object are members because the
// worker gets bare pointers to them; each call replaces them, which relies on the previous worker
// having reported its end.
void TThreadHandlerRemind::StartDetailThread(TSearchResultAuctionDetails* article)
{
    try {
        const TMarketPlaceParameter& marketplace = *MarketPlaceParams().GetMarketplaceByID(article->MarketPlaceID);
        std::unique_ptr<TThreadAuctionDetailsBase> worker;
        if (marketplace.ParserType == ptEbay && useApi_) {
            try {
                apiCall_ = std::make_unique<TAPICallEbayArticleDetails>(ZandrovikDat().APIServerProduction);
                zv::ConfigureApiCall(*apiCall_, *proxySettings_);
                apiParser_ = std::make_unique<TXMLeBayApiDetailParser>();
            } catch (const std::exception& e) {
                LogException(e, std::string(ClassName()) + ".StartDetailThread", true);
                HandleThreadError(tsParseFailed);
                throw Exception("fehler beim erzeugen des remindthread");
            }
            worker = std::make_unique<TThreadDetailSearchAPI>(apiParser_.get(), apiCall_.get());
        } else {
            try {
                if (marketplace.ParserType == ptEbay)
                    parser_ = std::make_unique<TMarketPlaceParserEbay>(marketplace);
                else
                    parser_ = std::make_unique<TMarketPlaceParserDefault>(marketplace);
            } catch (const std::exception& e) {
                LogException(e, std::string(ClassName()) + ".StartDetailThread", true);
                HandleThreadError(tsParseFailed);
                throw Exception("fehler beim erzeugen des remindthread");
            }
            auto html = std::make_unique<TThreadDetailSearchHtml>(marketplace.UpdateURL + article->ArticleID,
                                                                  parser_.get());
            html->SetProxySettings(proxySettings_.get());
            worker = std::move(html);
        }
        worker->SetArticle(Pending(currentIndex_));
        worker->SetFreeOnTerminate(true);
        worker->OnTerminate = [this](TThread* sender) { OnTerminateThreadDetails(sender); };
        // The start event is passed along for each worker, so a run over three articles fires it
        // three times.
        StartThread(std::move(worker), [this] { FireStart(); });
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".StartDetailThread", true);
        // No worker will end this run: what was pending is dropped.
        pending_->Clear();
        HandleThreadError(tsThreadFailed);
    }
}

// Decides how the run goes on after each worker. Success advances to the next article; any other
// outcome ends the whole run, so if the second of four articles fails, the last two are not
// fetched and the end event reports 1.
void TThreadHandlerRemind::OnTerminateThreadDetails(TThread* sender)
{
    auto* worker = dynamic_cast<TThreadAuctionDetailsBase*>(sender);
    try {
        if (worker && worker->Article() && worker->DownloadOk() && worker->ParseOk()) {
            if (!GetWatchList()->AddOrUpdate(*worker->Article()))
                Log("Update fehlgeschlagen - TThreadHandlerRemind.OnTerminateThreadDetails", LogLevelError);
            ++currentIndex_;
            // The index has already been advanced, so progress counts from 1. This must come
            // before pending_ is cleared, since the article passed on lies in that list.
            if (OnProgress)
                OnProgress(this, currentIndex_, worker->Article());
            UpdateArticles();
            if (currentIndex_ < pending_->GetCount() && state_ != hsCancelling) {
                StartDetailThread(Pending(currentIndex_));
            } else {
                pending_->Clear();
                FireFinished(currentIndex_, hsIdle, tsOk);
            }
        } else {
            std::uint8_t status = tsThreadFailed;
            if (worker && worker->Article()) {
                if (worker->Cancelled()) {
                    status = tsOk;  // cancelled before or during its request
                    // Has to run before the Clear below, which drops the articles it copies from.
                    KeepUnfetchedArticles();
                } else if (!worker->DownloadOk()) {
                    status = tsDownloadFailed;
                    lastResult_ = worker->ResultCode();
                } else {
                    status = tsParseFailed;
                }
            }
            pending_->Clear();
            FireFinished(currentIndex_, hsIdle, status);
        }
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".OnTerminateThreadDetails", true);
    }
    // The ended worker is removed only after a successor may have been started, so threads_ stays
    // filled between two articles and the queue is not touched until the run is over.
    RemoveAuctionThread(sender);
    if (threads_.empty()) {
        try {
            ProcessQueue();
        } catch (const std::exception& e) {
            LogException(e, std::string(ClassName()) + ".ProcessQueue", true);
        }
    }
}

void TThreadHandlerRemind::KeepUnfetchedArticles()
{
    // A run given up (the program ends) must not lose an article the user has just put on the list:
    // one not on the list yet joins as it was given, to be brought up to date by a later refresh.
    for (int i = currentIndex_; i < pending_->GetCount(); ++i) {
        const TSearchResultAuctionDetails& article = *Pending(i);
        if (GetWatchList()->FindByArticleID(article.ArticleID))
            continue;
        auto copy = std::make_unique<TSearchResultAuctionDetails>();
        copy->UpdateFrom(&article, true);
        copy->RelatedGroup = article.RelatedGroup;
        GetWatchList()->Add(std::move(copy));
    }
}

void TThreadHandlerRemind::ProcessQueue()
{
    bool updateDue = false;
    // The count is taken once, so items queued during the loop do not prolong it.
    for (int n = queue_->PendingCount(); n > 0; --n) {
        std::shared_ptr<TQueListItem> item = queue_->Dequeue();
        if (!item)
            break;
        const TSearchResultAuction& queued = *item->Article;
        auto article = std::make_unique<TSearchResultAuctionDetails>();
        if (item->UpdateFirst) {
            // Only these fields are taken over; the others keep the values of a new object until
            // the article has been fetched.
            article->ArticleID = queued.ArticleID;
            article->MarketPlaceID = queued.MarketPlaceID;
            article->MarketPlaceName = queued.MarketPlaceName;
            article->BuyNow = queued.BuyNow;
            article->Link = queued.Link;
            article->HasGaleryPic = queued.HasGaleryPic;
            article->GaleryLink = queued.GaleryLink;
            article->HasPic = queued.HasPic;
            article->Description = queued.Description;
            article->RelatedGroup = item->RelatedGroup;
            pending_->Add(std::move(article));
            updateDue = true;
        } else {
            // Queued while busy or not, an article joins with its reminder.
            if (const auto* details = dynamic_cast<const TSearchResultAuctionDetails*>(&queued))
                article->UpdateFrom(details, true);
            else
                article->CopyFrom(queued);
            article->RelatedGroup = item->RelatedGroup;
            // Taken before the move, because the unique_ptr is empty afterwards and OnProgress
            // still needs the article.
            TSearchResultAuctionDetails* added = article.get();
            GetWatchList()->Add(std::move(article));
            if (OnProgress)
                OnProgress(this, 0, added);
        }
    }
    // Started once after the loop, so that all queued articles needing a fetch share one run.
    if (updateDue)
        StartArticleUpdate();
}
