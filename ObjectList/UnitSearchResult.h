// One object per article found: an auction or fixed-price offer, a watched article with seller,
// shipping and reminder data, or one offer of a price-comparison service. The objects hold data and
// derive prices and the column texts of the result tables from it; they do nothing else.
#pragma once

#include "Shared/StringList.h"
#include "Shared/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>

// The currency sign shown after prices, by the marketplace's currency id, in the locale's code set.
std::string CurrencySymbol(std::int32_t currencyID);

namespace zv {

// The one number and date format of the watch-list file, whatever the user's locale: "." before the
// decimals, dates as dd.mm.yyyy hh:nn:ss (no time at exact midnight).
const TFormatSettings& WatchListFormatSettings();

} // namespace zv

class TSearchResult {
public:
    TSearchResult() = default;
    virtual ~TSearchResult() = default;
    TSearchResult(const TSearchResult&) = delete;
    TSearchResult& operator=(const TSearchResult&) = delete;
};

class TSearchResultAuction : public TSearchResult {
public:
    std::string ArticleID;          // "0" when the page parser finds none
    std::int32_t BidCount = 0;
    bool BuyNow = false;            // can be bought at a fixed price
    std::int32_t Category = 0;
    std::int32_t CurrencyID = 0;
    std::string Description;        // article title
    TDateTime EndTime = 0;          // always UTC
    std::string GaleryLink;
    bool HasGaleryPic = false;
    bool HasPic = false;
    std::string Link;
    float MinimumToBid = 0;
    std::string PictureFilename;
    float PriceBuyNow = 0;
    float PriceStandard = 0;        // current bid price
    std::int32_t Quantity = 0;
    std::int32_t SideID = 0;
    std::string MarketPlaceName;
    std::int32_t MarketPlaceID = 0;
    bool NeverEnding = false;       // shop article without end time
    std::string FullKey;            // marketplace-specific long key (bidding addresses)

    // The current price: the buy-now price of a fixed-price offer without bid price. Every reader of
    // the current price goes through here.
    float GetPriceStandard() const;
    TDateTime GetEndTimeLocal() const;
    // Past its end by the program clock; a never-ending article, or one whose end is not known,
    // never finishes.
    bool IsFinished() const;
    // At or past the end time, whether never-ending or not; never while the end is not known.
    bool IsEndTimePassed() const;
    // The article has an end time, or is known to have none; false when its pages never gave one.
    bool IsEndTimeKnown() const { return NeverEnding || EndTime != 0; }

    std::string CurrencySymbol() const { return ::CurrencySymbol(CurrencyID); }

    // Column texts.
    std::string GetBidCountText() const;       // "-" for no bids
    std::string GetBidCountPlainText() const;  // always the number
    std::string GetPriceStandardText() const;
    std::string GetPriceBuyNowText() const;
    std::string GetPriceText() const;
    std::string GetBuyNowText() const;
    std::string GetEndTimeText() const;
    std::string GetTimeLeftText(bool longForm) const;
    // The UTC end time in the fixed day.month.year form that the watch-list file uses.
    std::string GetEndTimeUTCText() const;
    std::string GetMinimumToBidText() const;

    const std::string& GetLink() const { return Link; }
    void SetLink(const std::string& value) { Link = value; }
    std::int32_t GetMarketPlaceID() const { return MarketPlaceID; }
    void SetMarketPlaceID(std::int32_t value) { MarketPlaceID = value; }
    void SetMarketPlaceName(const std::string& value) { MarketPlaceName = value; }
    void SetEndTime(TDateTime value) { EndTime = value; }

    // Takes over what a found article contributes when it becomes a watched one: everything but the
    // local picture file and the long key; the price as the source's current price.
    void CopyFrom(const TSearchResultAuction& source);
};

class TSearchResultAuctionDetails : public TSearchResultAuction {
public:
    TSearchResultAuctionDetails();

    std::int32_t FeedBack = 0;
    std::string Location;
    TDateTime MemberSince = 0;
    float PositiveFeedB = 0;        // percent of positive ratings
    std::int32_t Priority = 1;
    std::string QuestionLink;
    std::string Region;
    bool Reminded = false;          // a reminder is armed
    TDateTime RemindTime = 0;       // local time
    std::uint8_t RemindType = 0;
    std::string SellerName;
    float ShippingAmount = 0;
    float Stars = 0;
    TDateTime LastUpdate = 0;
    bool ShippingUnknown = false;   // no readable shipping cost; ShippingAmount stays 0
    std::int64_t RelatedGroup = 0;
    std::string ShippingTo;
    std::string DetailImageLink;

    float GetTotalPrice() const;
    std::string GetTotalPriceText() const;
    // The total-price sort key: an unknown shipping cost does not count as free shipping.
    float GetTotalPriceForSort() const;
    std::string GetShippingAmountText() const;
    std::string GetShippingText() const;
    std::string GetFeedBackText() const;
    std::string GetLastUpdateText() const;
    std::string GetRemindTimeText() const;

    bool GetReminded() const { return Reminded; }
    void SetReminded(bool value) { Reminded = value; }
    void SetRemindTime(TDateTime value) { RemindTime = value; }
    void ClearReminder();

    TStringList& GetDetailGalleryLinks() { return *DetailGalleryLinks; }
    const TStringList& GetDetailGalleryLinks() const { return *DetailGalleryLinks; }
    void SetDetailGalleryLinks(const TStringList& links);

    // Takes fresh details of the same article. A marketplace the source lacks keeps the target's;
    // the reminder fields move only with `withReminder`. A null source is logged and changes nothing.
    void UpdateFrom(const TSearchResultAuctionDetails* source, bool withReminder);

private:
    std::unique_ptr<TStringList> DetailGalleryLinks;
};

class TPriceCompareResult : public TSearchResult {
public:
    float Shipping = 0;
    float Price = 0;
    std::string Description;        // product text
    TDateTime OfferDate = 0;
    std::string Dealer;
    std::string Link;
    bool ShippingFrom = false;      // the shipping cost is a lower bound ("ab")

    const std::string& GetCurrency() const { return Currency; }
    // Services that do not know the currency send "?"; their prices are in euro.
    void SetCurrency(const std::string& value);

    std::string GetPriceText() const;
    std::string GetShippingText() const;
    float GetTotalPrice() const;
    std::string GetTotalPriceText() const;
    std::string GetDateText() const;

private:
    std::string Currency;
};
