// The watch list and its updater: each watched article's detail page (or its API answer) is fetched
// one article at a time and the fresh values are written into the watched article. Articles added
// while an update runs wait in a queue and are taken over when the handler is idle again.
#pragma once

#include "Threads/UnitThreadHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;
class TAPICallEbayArticleDetails;
class TXMLeBayApiDetailParser;
class TDetailsList;
class TMarketPlaceParserBase;
class TSearchResultAuction;
class TSearchResultAuctionDetails;

// Sender, the number of pending articles done (0 for an article taken from the queue), the article.
using TRemindProgressEvent =
    std::function<void(void* sender, std::int32_t index, TSearchResultAuctionDetails* article)>;

// An article that was added while an update ran.
class TQueListItem {
public:
    // A watched article (details) is copied with all its values, its reminder included, and keeps its
    // group; a found article is copied as one becomes a watched one, with group 0.
    TQueListItem(const TSearchResultAuction& article, bool updateFirst);
    ~TQueListItem();
    TQueListItem(const TQueListItem&) = delete;
    TQueListItem& operator=(const TQueListItem&) = delete;

    const bool UpdateFirst;
    const std::int64_t RelatedGroup;
    // A TSearchResultAuctionDetails when a watched article was queued.
    const std::unique_ptr<TSearchResultAuction> Article;

private:
    friend class TRemiderQueue;
    bool pending_ = true;  // guarded by the queue's lock
};

// The articles waiting for the handler. Every operation holds the queue's lock for its whole
// duration, so threads other than the GUI thread may use it too. A taken item stays in the queue
// until the next purge tick; whoever took it shares it, so it lives as long as the taker holds it.
class TRemiderQueue {
public:
    // Taken items are purged every purgeIntervalMs (a timer of the creating thread's event loop).
    explicit TRemiderQueue(int purgeIntervalMs = 8000);
    ~TRemiderQueue();
    TRemiderQueue(const TRemiderQueue&) = delete;
    TRemiderQueue& operator=(const TRemiderQueue&) = delete;

    void Enqueue(const TSearchResultAuction& article, bool updateFirst);
    // The oldest item not taken yet, now taken; nullptr when none.
    std::shared_ptr<TQueListItem> Dequeue();
    int PendingCount() const;
    // Items held, taken or not.
    int Count() const;
    // Drops every taken item.
    void PurgeConsumed();

private:
    std::vector<std::shared_ptr<TQueListItem>> items_;
    std::unique_ptr<QTimer> timer_;
    mutable std::mutex lock_;
};

class TThreadHandlerRemind : public TThreadHandlerBase {
public:
    // With loadList the watch list is read from the watch-list file of the data directory.
    // useApi: eBay-type articles are brought up to date over the eBay API.
    TThreadHandlerRemind(bool useApi, TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart,
                         bool loadList);
    ~TThreadHandlerRemind() override;

    // updateFirst: the article waits for an update and joins the watch list with fresh values;
    // otherwise it joins at once with the values it has. While an update runs it is queued.
    void AddArticle(const TSearchResultAuction& article, bool updateFirst);
    // Updates every pending article, one after the other.
    void StartArticleUpdate();

    TDetailsList* GetWatchList() const;
    int GetPendingCount() const;
    TRemiderQueue& Queue() const { return *queue_; }
    std::int32_t CurrentIndex() const { return currentIndex_; }
    // Whether the watch-list file asked for at construction could not be read.
    bool ListLoadFailed() const { return listLoadFailed_; }

    TRemindProgressEvent OnProgress;
    TThreadHandlerNotifyEvent OnListChanged;
    TThreadHandlerNotifyEvent OnQueued;

protected:
    // The watch list starts its workers per article (StartDetailThread).
    void CreateNewSearchThread() override {}
    void FreeParsers() override;
    const char* ClassName() const override { return "TThreadHandlerRemind"; }

private:
    // Skips the pending articles of marketplaces the parameters do not know.
    void UpdateArticles();
    void StartDetailThread(TSearchResultAuctionDetails* article);
    void OnTerminateThreadDetails(TThread* sender);
    // Takes over what was queued while the update ran.
    void ProcessQueue();
    TSearchResultAuctionDetails* Pending(int index) const;
    // Puts the pending articles from the current one on that are not on the list yet onto it as
    // they are.
    void KeepUnfetchedArticles();

    std::int32_t currentIndex_ = 0;
    bool listLoadFailed_ = false;
    std::unique_ptr<TDetailsList> pending_;
    bool useApi_;
    // One call object per article update: the next update releases the previous one.
    std::unique_ptr<TAPICallEbayArticleDetails> apiCall_;
    std::unique_ptr<TMarketPlaceParserBase> parser_;
    std::unique_ptr<TXMLeBayApiDetailParser> apiParser_;
    std::unique_ptr<TRemiderQueue> queue_;
};
