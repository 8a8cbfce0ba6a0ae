// The bargain search: auctions that end soon and carry few bids, searched without words over a list
// of categories, one result page per category at a time, coming back for further pages while fewer
// results than wanted have arrived. States, events, statuses, cancel and wait are the search
// handler's.
#pragma once

#include "Shared/StringList.h"
#include "Threads/UnitThreadHandler.h"

#include <cstdint>
#include <memory>
#include <vector>

class TAPICallEbaySearchResults;
class TXMLeBayApiSearchParser;

class TThreadHandlerSnaepp : public TThreadHandlerSearch {
public:
    TThreadHandlerSnaepp(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart);
    ~TThreadHandlerSnaepp() override;

    // Starts a bargain search over the categories; ignored unless the handler is idle.
    void StartNewSnaeppSearch(const TUserInputParams& params);

    // The category ids (decimal texts) of the next search. The section fills the list before every
    // start; the handler empties it when a search ends.
    TStringList& Categories() const { return *categories_; }

    std::int32_t CategoryIndex() const { return categoryIndex_; }
    std::int32_t EntriesPerCategory() const { return entriesPerCategory_; }

protected:
    bool NeedsMoreResults(std::int32_t hits) override;
    // Pages advance through NeedsMoreResults: a further pass over the categories moves the offset.
    void AdvanceOffset() override {}
    virtual void InitSnaeppSearch(const TUserInputParams& params, bool inAllStores);
    virtual void CreateNewSnaeppThread();

    // The termination event of every bargain worker.
    void OnTerminateThreadSnaepp(TThread* sender);
    const char* ClassName() const override { return "TThreadHandlerSnaepp"; }

    bool apiCallOk_ = false;
    std::unique_ptr<TStringList> categories_;
    std::int32_t categoryIndex_ = 0;
    std::int32_t entriesPerCategory_ = 0;
    std::vector<std::int32_t> categoryHits_;
};

// The bargain search over the marketplaces' web pages.
class TThreadHandlerHtmlSnaepp : public TThreadHandlerSnaepp {
public:
    TThreadHandlerHtmlSnaepp(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart);
    ~TThreadHandlerHtmlSnaepp() override;

protected:
    bool CreateCallSearchResults() override { return true; }
    bool CreateMarketPlaceParser(std::int32_t marketplaceID) override;
    const char* ClassName() const override { return "TThreadHandlerHtmlSnaepp"; }
};

// The bargain search over the eBay XML API for eBay-type marketplaces and over the web pages for
// standard-type ones. The call object is made with the handler, from the product data.
class TThreadHandlerAPISnaepp : public TThreadHandlerSnaepp {
public:
    TThreadHandlerAPISnaepp(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart);
    ~TThreadHandlerAPISnaepp() override;

    TAPICallEbaySearchResults* ApiCall() const { return apiCall_.get(); }

protected:
    bool CreateCallSearchResults() override;
    bool CreateMarketPlaceParser(std::int32_t marketplaceID) override;
    void FreeParsers() override;
    void InitSnaeppSearch(const TUserInputParams& params, bool inAllStores) override;
    void CreateNewSnaeppThread() override;
    const char* ClassName() const override { return "TThreadHandlerAPISnaepp"; }

    std::unique_ptr<TAPICallEbaySearchResults> apiCall_;
    std::unique_ptr<TXMLeBayApiSearchParser> apiParser_;
};
