// The page "Schnäppchensuche": the bargain search over one category of a marketplace for auctions
// that end soon, shown like the auctions page. Its watch column always offers to add the article.
#pragma once

#include "src/UnitSectionAuctions.h"

#include <memory>

class TThreadHandlerSnaepp;

class TSectionSnaepp final : public TSectionAuctionResults {
public:
    explicit TSectionSnaepp(TZvStringGrid* grid);
    ~TSectionSnaepp() override;

    // Starts a bargain search in the record's category, or cancels the running one.
    void StartSearch(TUserInputParams params) override;

    TThreadHandlerSnaepp* Handler() const { return handler_.get(); }

protected:
    TThreadHandlerSearch* SearchHandler() const override;
    int ColumnWidth(int gridWidth, int weight) const override;
    bool ShowsWatchState() const override { return false; }

private:
    std::unique_ptr<TThreadHandlerSnaepp> handler_;
};
