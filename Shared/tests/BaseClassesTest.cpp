/*
 * Checks the owning and the borrowing mode of TLstBase and the reset and copy rules of
 * TProxySettings. The list tests hand a local counter to their Items, whose constructor raises it
 * and whose destructor lowers it, so the count tells which calls free an element and which merely
 * remove it. The counter is declared before the list and before anything that takes items over,
 * because their destructors still write to it.
 */
#include "Shared/UnitBaseClasses.h"
#include "Shared/UnitProxySettings.h"

#include <gtest/gtest.h>

namespace {

// Knows whether it is still alive, so the tests see what the list frees.
struct Item {
    explicit Item(int& alive) : alive_(alive) { ++alive_; }
    ~Item() { --alive_; }
    int& alive_;
};

// Forwards to the base's item calls; the argument type of Add picks the owning path (unique_ptr)
// or the borrowing one (raw pointer).
class ItemList : public TLstBase<Item> {
public:
    using TLstBase::TLstBase;
    Item* Add(std::unique_ptr<Item> item) { return AddItem(std::move(item)); }
    Item* Add(Item* item) { return AddItem(item); }
    Item* Insert(int index, std::unique_ptr<Item> item) { return InsertItem(index, std::move(item)); }
    Item* Get(int index) const { return GetItem(index); }
    std::unique_ptr<Item> Extract(int index) { return ExtractItem(index); }
};

TEST(LstBase, OwningListFreesOnDeleteClearAndDestruction)
{
    int alive = 0;
    {
        ItemList list(true);
        Item* a = list.Add(std::make_unique<Item>(alive));
        Item* b = list.Add(std::make_unique<Item>(alive));
        // Inserting at 0 moves a to 1 and b to 2, so Delete(1) below frees a and b drops back to
        // 1.
        Item* c = list.Insert(0, std::make_unique<Item>(alive));
        EXPECT_EQ(list.GetCount(), 3);
        EXPECT_EQ(list.IndexOf(c), 0);
        EXPECT_EQ(list.IndexOf(a), 1);
        EXPECT_EQ(list.IndexOf(nullptr), -1);
        list.Delete(1);
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(list.Get(1), b);
        list.Clear();
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(list.GetCount(), 0);
        // Left in the list on purpose: the count returns to 0 after the block only if the
        // destructor frees it.
        list.Add(std::make_unique<Item>(alive));
    }
    EXPECT_EQ(alive, 0);
}

TEST(LstBase, ClearWithoutFreeingHandsTheItemsOverAndKeepsOwningLaterOnes)
{
    int alive = 0;
    std::vector<std::unique_ptr<Item>> taken;
    {
        ItemList list(true);
        Item* a = list.Add(std::make_unique<Item>(alive));
        list.Add(std::make_unique<Item>(alive));
        taken = list.ClearWithoutFreeing();
        EXPECT_EQ(list.GetCount(), 0);
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[0].get(), a);
        EXPECT_TRUE(list.OwnsItems());
        list.Add(std::make_unique<Item>(alive));
        // Two items are held by taken and one by the list; leaving the block frees the latter, so
        // 2 remain.
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 2);
    taken.clear();
    EXPECT_EQ(alive, 0);
}

TEST(LstBase, NonOwningListNeverFrees)
{
    int alive = 0;
    // These live on the stack, so a list that deleted one would destroy it a second time at the
    // end of the test.
    Item a(alive), b(alive), c(alive);
    {
        ItemList list(false);
        list.Add(&a);
        list.Add(&b);
        list.Add(&c);
        list.Delete(0);
        EXPECT_EQ(alive, 3);
        // A borrowing list has no ownership to give and returns null, yet the entry still goes: of
        // b and c, one is left.
        EXPECT_EQ(list.Extract(0), nullptr);
        EXPECT_EQ(list.GetCount(), 1);
        EXPECT_TRUE(list.ClearWithoutFreeing().empty());
        list.Add(&a);
        list.Clear();
        list.Add(&b);
    }
    EXPECT_EQ(alive, 3);
}

TEST(LstBase, ExtractFromAnOwningListPassesOwnership)
{
    int alive = 0;
    ItemList list(true);
    Item* a = list.Add(std::make_unique<Item>(alive));
    auto taken = list.Extract(0);
    EXPECT_EQ(taken.get(), a);
    EXPECT_EQ(list.GetCount(), 0);
    list.Clear();
    EXPECT_EQ(alive, 1);
}

TEST(LstBase, BadIndexesAndSecondOwnersRaise)
{
    int alive = 0;
    Item outside(alive);
    ItemList owning(true);
    ItemList borrowing(false);
    EXPECT_THROW(owning.Get(0), EListError);
    EXPECT_THROW(owning.Delete(-1), EListError);
    // The list is still empty, so position 1 lies past its end. The refused item dies with its
    // unique_ptr, and the final count of 1 is outside alone.
    EXPECT_THROW(owning.Insert(1, std::make_unique<Item>(alive)), EListError);
    EXPECT_THROW(owning.Add(&outside), EInvalidOperation);
    EXPECT_THROW(borrowing.Add(std::make_unique<Item>(alive)), EInvalidOperation);
    EXPECT_EQ(alive, 1);
}

TEST(ProxySettings, FreshObjectIsEmptyUntilReset)
{
    TProxySettings p;
    EXPECT_EQ(p.Port, 0);
    EXPECT_FALSE(p.UsesProxy);
    p.UsesProxy = p.NeedsAuthentication = true;
    p.Server = "proxy";
    p.UserName = "u";
    p.Password = "pw";
    p.Port = 3128;
    p.Reset();
    EXPECT_FALSE(p.UsesProxy);
    EXPECT_FALSE(p.NeedsAuthentication);
    EXPECT_EQ(p.Port, 80);
    // The joined text is empty only if all three fields are.
    EXPECT_EQ(p.Server + p.UserName + p.Password, "");
}

TEST(ProxySettings, AssignCopiesEveryFieldAndIgnoresNull)
{
    TProxySettings source;
    source.UsesProxy = true;
    source.NeedsAuthentication = true;
    source.Port = 8080;
    source.Server = "10.0.0.1";
    source.UserName = "anna";
    source.Password = "geheim";
    TProxySettings target;
    target.Assign(&source);
    EXPECT_TRUE(target.UsesProxy);
    EXPECT_TRUE(target.NeedsAuthentication);
    EXPECT_EQ(target.Port, 8080);
    EXPECT_EQ(target.Server, "10.0.0.1");
    EXPECT_EQ(target.UserName, "anna");
    EXPECT_EQ(target.Password, "geheim");
    target.Assign(nullptr);
    EXPECT_EQ(target.Port, 8080);
    EXPECT_EQ(target.Password, "geheim");
}

} // namespace
