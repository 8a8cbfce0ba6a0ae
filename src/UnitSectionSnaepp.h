// The page "Schnäppchensuche": the bargain search over one category of a marketplace for auctions
// that end soon, shown like the auctions page. Its watch column always offers to add the article.
#pragma once

#include "src/UnitSectionAuctions.h"

#include <memory>

class TThreadHandlerSnaepp;

class TSectionSnaepp final : public TSectionAuctionResults {
public:
    explicit TSectionSnaepp(TZvStringGrid* grid);

    TThreadHandlerSnaepp* Handler() const;

protected:
    // A bargain search in the record's category.
    void StartHandler(const TUserInputParams& params) override;
    int ColumnWidth(int gridWidth, int weight) const override;
    bool ShowsWatchState() const override { return false; }
};
