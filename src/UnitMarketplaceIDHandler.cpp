/*
 * Keeps one list of ids per combo number, where an id's position is the index of its item. Ids
 * must therefore be added in the order in which the combo shows its items.
 */
#include "src/UnitMarketplaceIDHandler.h"

#include <string>

void TMarketplaceIDHandler::Add(int combo, int id)
{
    if (combo < 0)
        throw EAssertionFailed("Assertion fehlgeschlagen: Kombinationsfeld " + std::to_string(combo) +
                               " (src/UnitMarketplaceIDHandler)");
    // Adding to combo 3 first creates lists 0 to 3; the unused ones stay empty and answer 0.
    while (static_cast<int>(lists_.size()) <= combo)
        lists_.push_back(std::make_unique<TIntegerList>());
    lists_[static_cast<std::size_t>(combo)]->Add(id);
}

int TMarketplaceIDHandler::IdOf(int itemIndex, int combo) const
{
    if (combo < 0 || combo >= static_cast<int>(lists_.size()))
        throw EAssertionFailed("Assertion fehlgeschlagen: Kombinationsfeld " + std::to_string(combo) +
                               " (src/UnitMarketplaceIDHandler)");
    const TIntegerList& list = *lists_[static_cast<std::size_t>(combo)];
    // Covers -1, the index of a combo box without a selection.
    if (itemIndex < 0 || itemIndex >= list.GetCount())
        return 0;
    return list.GetItem(itemIndex);
}
