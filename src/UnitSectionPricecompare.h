// The page "Preisvergleich": a product price comparison at a price-comparison service, with the
// offers in a six-column grid. It also keeps the best-offer labels of the search pages up to date:
// after every comparison they show the first offer, and a click on them opens it.
#pragma once

#include "src/UnitSectionBase.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class TPriceCompareList;
class TThreadhandlerPriceCompare;

class TSectionPricecompare final : public TSectionSearch {
public:
    // Grid columns.
    enum : int {
        colDescription = 0, colPrice = 1, colShipping = 2, colTotal = 3, colDate = 4, colDealer = 5,
        ColumnCount = 6,
    };

    explicit TSectionPricecompare(TZvStringGrid* grid);
    ~TSectionPricecompare() override;

    void PanelResized() override { SetColumnWidths(); }
    void SetColumnWidths() override;
    void FillPage() override;
    std::string GetItemURL(int index) override;
    std::string GetPictureURL(int) override { return std::string(); }
    void SortByColumn(int ACol) override;
    void ExportCSV(TStringList& lines, int count, const std::string& delimiter) override;
    bool IsSearching() const override;

    // Starts a comparison for the record's keywords at the service of its MarketPlaceID.
    void StartSearch(TUserInputParams params) override;

    // Best-offer labels of the pages: each shows the hand cursor while it has a text and opens the
    // first offer when clicked.
    void AddBestOfferNameLabel(QLabel* label);
    void AddBestOfferPriceLabel(QLabel* label);
    void OpenBestOffer();
    void UpdateBestOffer();

    TThreadhandlerPriceCompare* Handler() const { return handler_.get(); }
    TPriceCompareList* GetPriceCompareList() const;

protected:
    // A comparison cannot be stopped: it runs out, and what it brings is dropped.
    void CancelHandler() override {}
    // The worker fills the offer list while a comparison runs.
    bool ResultsReadable() const override;

private:
    void OnSearchBegin(void* sender);
    void OnSearchEnd(void* sender, std::int32_t hits, std::uint8_t state, std::uint8_t status);
    void WatchBestOfferLabel(QLabel* label);

    std::unique_ptr<TThreadhandlerPriceCompare> handler_;
    std::vector<QPointer<QLabel>> nameLabels_;
    std::vector<QPointer<QLabel>> priceLabels_;
};
