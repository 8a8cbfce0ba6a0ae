#include "ObjectList/UnitResultList.h"

#include "ObjectList/UnitXMLReaderAndWriter.h"
#include "Shared/CheckedInt.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using TCompare = std::function<int(const TSearchResult&, const TSearchResult&)>;

template <class T>
int CompareValues(T a, T b)
{
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

// Compares byte by byte; a text that is a prefix of the other is the smaller.
int CompareBytes(const std::string& a, const std::string& b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Letters a-z equal A-Z; every other byte compares by its value.
int CompareAsciiNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return CompareValues(a.size(), b.size());
}

// End times closer than a millisecond count as equal.
int CompareEndTimes(TDateTime a, TDateTime b)
{
    constexpr double oneMillisecond = 1.0 / (24.0 * 60 * 60 * 1000);
    const double d = a - b;
    if (std::fabs(d) < oneMillisecond)
        return 0;
    return d < 0 ? -1 : 1;
}

// A kind requested for items of another kind of list compares them as empty results, so that the
// request sorts nothing instead of failing.
const TSearchResultAuction& AsAuction(const TSearchResult& item)
{
    if (auto* a = dynamic_cast<const TSearchResultAuction*>(&item))
        return *a;
    static const TSearchResultAuction empty;
    return empty;
}

const TSearchResultAuctionDetails& AsDetails(const TSearchResult& item)
{
    if (auto* d = dynamic_cast<const TSearchResultAuctionDetails*>(&item))
        return *d;
    static const TSearchResultAuctionDetails empty;
    return empty;
}

const TPriceCompareResult& AsOffer(const TSearchResult& item)
{
    if (auto* o = dynamic_cast<const TPriceCompareResult*>(&item))
        return *o;
    static const TPriceCompareResult empty;
    return empty;
}

// The ascending compare of each kind pair; the odd kind of a pair is its reverse. Kinds whose
// table entry is empty are handled in CompareFor.
int CompareAscending(int kind, const TSearchResult& x, const TSearchResult& y)
{
    switch (kind / 2) {
    case 0:
        return CompareValues(AsAuction(x).GetPriceStandard(), AsAuction(y).GetPriceStandard());
    case 1:
        return CompareValues(AsAuction(x).PriceBuyNow, AsAuction(y).PriceBuyNow);
    case 2:
        return CompareAsciiNoCase(Trim(AsAuction(x).Description), Trim(AsAuction(y).Description));
    case 3:
        return CompareValues(AsAuction(x).BidCount, AsAuction(y).BidCount);
    case 4:
        return CompareEndTimes(AsAuction(x).GetEndTimeLocal(), AsAuction(y).GetEndTimeLocal());
    case 5:
        return CompareAsciiNoCase(AsAuction(x).ArticleID, AsAuction(y).ArticleID);
    case 9:
        return CompareAsciiNoCase(Trim(AsAuction(x).MarketPlaceName), Trim(AsAuction(y).MarketPlaceName));
    case 10:
        return CompareValues(AsDetails(x).ShippingAmount, AsDetails(y).ShippingAmount);
    case 11:
        return CompareValues(AsDetails(x).GetTotalPriceForSort(), AsDetails(y).GetTotalPriceForSort());
    case 12:
        return CompareValues(AsDetails(x).Priority, AsDetails(y).Priority);
    case 13:
        return CompareBytes(AsOffer(x).Description, AsOffer(y).Description);
    case 14:
        return CompareValues(AsOffer(x).Price, AsOffer(y).Price);
    case 15:
        return CompareValues(AsOffer(x).Shipping, AsOffer(y).Shipping);
    case 16:
        return CompareValues(AsOffer(x).GetTotalPrice(), AsOffer(y).GetTotalPrice());
    case 17:
        return CompareValues(AsOffer(x).OfferDate, AsOffer(y).OfferDate);
    case 18:
        return CompareBytes(AsOffer(x).Dealer, AsOffer(y).Dealer);
    case 20:
        return CompareBytes(AsOffer(x).GetCurrency(), AsOffer(y).GetCurrency());
    default:
        return 0;
    }
}

// True (1) sorts before False (0) under "first".
int CompareFlagFirst(bool x, bool y)
{
    return CompareValues(static_cast<int>(y), static_cast<int>(x));
}

TCompare CompareFor(int kind)
{
    switch (kind) {
    case skGaleryPicFirst:
        return [](const TSearchResult& x, const TSearchResult& y) {
            return CompareFlagFirst(AsAuction(x).HasGaleryPic, AsAuction(y).HasGaleryPic);
        };
    case skGaleryPicLast:
        return [](const TSearchResult& x, const TSearchResult& y) {
            return -CompareFlagFirst(AsAuction(x).HasGaleryPic, AsAuction(y).HasGaleryPic);
        };
    case skPriceBuyNowAsc2:
        return [](const TSearchResult& x, const TSearchResult& y) {
            return CompareAscending(skPriceBuyNowAsc, x, y);
        };
    case skBuyNowLast:
        return [](const TSearchResult& x, const TSearchResult& y) {
            return -CompareFlagFirst(AsAuction(x).BuyNow, AsAuction(y).BuyNow);
        };
    case skRemindedFirst:
        return [](const TSearchResult& x, const TSearchResult& y) {
            return CompareFlagFirst(AsDetails(x).Reminded, AsDetails(y).Reminded);
        };
    case skRemindedLast:
        return [](const TSearchResult& x, const TSearchResult& y) {
            return -CompareFlagFirst(AsDetails(x).Reminded, AsDetails(y).Reminded);
        };
    default:
        if (kind % 2 == 0)
            return [kind](const TSearchResult& x, const TSearchResult& y) { return CompareAscending(kind, x, y); };
        return [kind](const TSearchResult& x, const TSearchResult& y) { return -CompareAscending(kind, x, y); };
    }
}

} // namespace

// ---- TObjectListEx --------------------------------------------------------------------------

TObjectListEx::~TObjectListEx()
{
    for (TSearchResult* item : items_)
        Release(item);
}

void TObjectListEx::Release(TSearchResult* item)
{
    if (ownsObjects_)
        delete item;
}

TSearchResult* TObjectListEx::Get(int index) const
{
    return zv::At(items_, index);
}

int TObjectListEx::Add(std::unique_ptr<TSearchResult> item)
{
    // Room first, so that the list owns the item once it lets go of it; grown by doubling, as a
    // page adds its articles one by one.
    if (items_.size() == items_.capacity())
        items_.reserve(std::max<std::size_t>(16, items_.capacity() * 2));
    items_.push_back(item.release());
    return Count() - 1;
}

void TObjectListEx::Delete(int index)
{
    const std::size_t i = zv::CheckedIndex(index, items_.size());
    TSearchResult* item = items_[i];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    Release(item);
    if (OnDeleted)
        OnDeleted();
}

void TObjectListEx::Clear()
{
    while (!items_.empty())
        Delete(Count() - 1);
}

std::vector<std::unique_ptr<TSearchResult>> TObjectListEx::TakeAll()
{
    std::vector<std::unique_ptr<TSearchResult>> taken;
    taken.reserve(items_.size());
    for (TSearchResult* item : items_)
        taken.emplace_back(item);
    items_.clear();
    return taken;
}

// A stable merge sort, bottom-up. Runs of a few items are first put in order by insertion, then
// neighbouring runs are merged until one is left. Every step reads only inside the two runs it
// merges, so a compare that is not transitive (the end-time compare's "equal within a millisecond")
// gives some order but never leaves the list or loops; the number of compares is O(n log n) for every
// input, already sorted runs and organ pipes included, and O(n) when the list is already in order.
// The order is built in two arrays of the sort's own and only then taken over: a compare that throws
// (an allocation failing in it) leaves the list as it was, each item in it once.
void TObjectListEx::Sort(const std::function<int(const TSearchResult&, const TSearchResult&)>& compare)
{
    const std::size_t n = items_.size();
    if (n < 2)
        return;
    std::vector<TSearchResult*> work(items_);
    std::vector<TSearchResult*> buffer(n);
    constexpr std::size_t Run = 24;
    for (std::size_t start = 0; start < n; start += Run) {
        const std::size_t end = std::min(n, start + Run);
        for (std::size_t i = start + 1; i < end; ++i) {
            TSearchResult* item = work[i];
            std::size_t j = i;
            for (; j > start && compare(*item, *work[j - 1]) < 0; --j)
                work[j] = work[j - 1];
            work[j] = item;
        }
    }
    std::vector<TSearchResult*>* from = &work;
    std::vector<TSearchResult*>* to = &buffer;
    for (std::size_t width = Run; width < n; width *= 2) {
        for (std::size_t left = 0; left < n; left += 2 * width) {
            const std::size_t middle = std::min(n, left + width);
            const std::size_t right = std::min(n, left + 2 * width);
            const auto& src = *from;
            auto& dst = *to;
            std::size_t i = left;
            std::size_t j = middle;
            std::size_t k = left;
            // Two runs already in order against each other are copied without a merge.
            if (j < right && compare(*src[j], *src[j - 1]) < 0) {
                while (i < middle && j < right)
                    dst[k++] = compare(*src[j], *src[i]) < 0 ? src[j++] : src[i++];
            }
            while (i < middle)
                dst[k++] = src[i++];
            while (j < right)
                dst[k++] = src[j++];
        }
        std::swap(from, to);
    }
    items_.swap(*from);
}

// ---- TResultList ----------------------------------------------------------------------------

TResultList::TResultList()
{
    Items.OnDeleted = [this] {
        if (OnItemDeleted)
            OnItemDeleted(this);
    };
}

bool TResultList::LoadFromFile(const std::string&)
{
    throw Exception("nicht implementiert");
}

void TResultList::SaveToFile(const std::string&) {}

void TResultList::Clear()
{
    Items.Clear();
    TotalHits = 0;
}

int TResultList::Add(std::unique_ptr<TSearchResult> item)
{
    return Items.Add(std::move(item));
}

void TResultList::Delete(int index)
{
    if (index < 0)
        return;
    Items.Delete(index);
}

TSearchResult* TResultList::GetListItem(int index) const
{
    if (index < 0 || index >= GetCount())
        throw Exception("Unzulaessiger Listenindex: GetListItem");
    return Items.Get(index);
}

void TResultList::Sort(int kind)
{
    if (kind < 0 || kind >= SortKindCount)
        throw EArgumentException("Nicht unterstuetzte Sortierfunktion!");
    // These two kinds have no column and no key: the order stays as it is.
    if (kind == skUnused38 || kind == skUnused39)
        return;
    Items.Sort(CompareFor(kind));
}

void TResultList::TakeItemsOf(TResultList& source)
{
    if (&source == this)
        return;
    for (auto& item : source.Items.TakeAll())
        Items.Add(std::move(item));
}

// ---- TSearchResultList ----------------------------------------------------------------------

void TSearchResultList::AppendFrom(TResultList* source)
{
    if (source)
        TakeItemsOf(*source);
}

TSearchResultAuction* TSearchResultList::GetSearchResult(int index) const
{
    if (index < 0 || index >= GetCount())
        throw Exception("Unzulaessiger Listenindex: TSearchResultList.GetSearchResult");
    auto* item = dynamic_cast<TSearchResultAuction*>(Items.Get(index));
    if (!item)
        throw EInvalidOperation("TSearchResultList.GetSearchResult: Element ist keine Auktion");
    return item;
}

// ---- TPriceCompareList ----------------------------------------------------------------------

void TPriceCompareList::AppendFrom(TResultList* source)
{
    if (source)
        TakeItemsOf(*source);
}

TPriceCompareResult* TPriceCompareList::GetSearchResults(int index) const
{
    if (index < 0 || index >= GetCount())
        throw Exception("Unzulaessiger Listenindex: TPriceCompareList.GetSearchResults");
    auto* item = dynamic_cast<TPriceCompareResult*>(Items.Get(index));
    if (!item)
        throw EInvalidOperation("TPriceCompareList.GetSearchResults: Element ist kein Angebot");
    return item;
}

// ---- TDetailsList ---------------------------------------------------------------------------

bool TDetailsList::LoadFromFile(const std::string& fileName)
{
    TXMLReaderAndWriterRemindList reader;
    return reader.Load(fileName, *this);
}

void TDetailsList::SaveToFile(const std::string& fileName)
{
    TXMLReaderAndWriterRemindList writer;
    writer.Save(fileName, *this);
}

void TDetailsList::AppendFrom(TResultList*)
{
    throw Exception("nicht implementiert");
}

TSearchResultAuctionDetails* TDetailsList::GetAuction(int index) const
{
    if (index < 0 || index >= GetCount())
        throw Exception("Unzulaessiger Listenindex: TDetailsList.GetAuction");
    auto* item = dynamic_cast<TSearchResultAuctionDetails*>(Items.Get(index));
    if (!item)
        throw EInvalidOperation("TDetailsList.GetAuction: Element ist kein beobachteter Artikel");
    return item;
}

int TDetailsList::IndexOfArticleID(const std::string& articleID) const
{
    for (int i = 0; i < GetCount(); ++i) {
        auto* item = dynamic_cast<const TSearchResultAuction*>(Items.Get(i));
        if (item && item->ArticleID == articleID)
            return i;
    }
    return -1;
}

TSearchResultAuctionDetails* TDetailsList::FindByArticleID(const std::string& articleID) const
{
    const int index = IndexOfArticleID(articleID);
    return index < 0 ? nullptr : GetAuction(index);
}

bool TDetailsList::AddOrUpdate(const TSearchResultAuctionDetails& article)
{
    try {
        if (auto* listed = FindByArticleID(article.ArticleID)) {
            listed->UpdateFrom(&article, false);
            return true;
        }
        auto added = std::make_unique<TSearchResultAuctionDetails>();
        added->UpdateFrom(&article, false);
        Add(std::move(added));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TDetailsList::DeleteFinished()
{
    const TDateTime now = ExactTime().Now();
    for (int i = GetCount() - 1; i >= 0; --i) {
        auto* item = dynamic_cast<const TSearchResultAuction*>(Items.Get(i));
        // An article whose end is not known has not ended: only a refresh can tell.
        if (item && item->IsEndTimeKnown() && !item->NeverEnding && !(item->GetEndTimeLocal() > now))
            Delete(i);
    }
}
