// Maps the item index of a marketplace combo box to the marketplace's id. Combo numbers: 0
// auctions, 1 bargain search, 3 price comparison (2, the watch list, has no combo and stays empty).
#pragma once

#include "Shared/Exceptions.h"
#include "Shared/UnitIntegerList.h"

#include <memory>
#include <vector>

ZV_DECLARE_EXCEPTION(EAssertionFailed, Exception);

class TMarketplaceIDHandler {
public:
    // Appends the id to the combo's list, creating the lists up to that combo number.
    void Add(int combo, int id);
    // The id behind the item; 0 for an index outside the list. A combo number without a list is
    // a programming error and raises EAssertionFailed.
    int IdOf(int itemIndex, int combo) const;

    int ComboCount() const { return static_cast<int>(lists_.size()); }

private:
    std::vector<std::unique_ptr<TIntegerList>> lists_;
};
