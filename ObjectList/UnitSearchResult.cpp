/*
 * Turns the stored numbers, flags and times of a result into the prices and texts shown in the
 * tables, and copies freshly fetched data into an article that is already kept. Price texts run
 * through one money formatter, with the currency sign or code added behind. End times are stored
 * in UTC and converted to local time before they are shown or compared with the program clock. An
 * update of a watched article first copies the general auction fields, then the detail fields, and
 * touches the reminder only on request.
 */
#include "ObjectList/UnitSearchResult.h"

#include "Shared/UnitConvert.h"
#include "Shared/UnitLogging.h"

#include <cmath>

namespace {

// Prices are shown with two decimals and the user's decimal separator.
std::string MoneyText(float value)
{
    return Format("%f", {static_cast<double>(value)});
}

// A price of a comparison offer: "ab" in front where the shipping is a lowest price, the currency behind.
std::string OfferMoneyText(float value, bool from, const std::string& currency)
{
    std::string text = MoneyText(value);
    if (from)
        text = "ab " + text;
    // With no currency the text ends at the number, without a trailing space. A lower bound of 4.9
    // in EUR gives "ab 4.90 EUR" where the decimal separator is a point.
    if (!currency.empty())
        text += " " + currency;
    return text;
}

} // namespace

const TFormatSettings& zv::WatchListFormatSettings()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const TFormatSettings settings = [] {
        TFormatSettings fs;
        fs.DecimalSeparator = '.';
        fs.DateSeparator = '.';
        fs.TimeSeparator = ':';
        fs.ShortDateFormat = "dd.mm.yyyy";
        fs.LongTimeFormat = "hh:nn:ss";
        return fs;
    }();
    return settings;
}

std::string CurrencySymbol(std::int32_t currencyID)
{
    // Several ids share "$", so the sign cannot be turned back into an id. An id not listed here,
    // including the initial 0, gets the euro sign.
    switch (currencyID) {
    case 1:
    case 2:
    case 5:
    case 41:
        return "$";
    case 3:
        return "\u00A3"; // pound sign
    case 7:
        return "EUR";
    case 13:
        return "CHF";
    default:
        return "\u20AC"; // euro sign
    }
}

// ---- TSearchResultAuction -------------------------------------------------------------------

float TSearchResultAuction::GetPriceStandard() const
{
    // The small tolerance treats a float that is almost zero as no bid price. With BuyNow set, a
    // bid price of 0 and a buy-now price of 25 give 25; a bid price of 3.5 gives 3.5.
    if (std::fabs(static_cast<double>(PriceStandard)) <= 0.0001 && BuyNow)
        return PriceBuyNow;
    return PriceStandard;
}

TDateTime TSearchResultAuction::GetEndTimeLocal() const
{
    // Clamped before the conversion so that it gets a date within the calendar, and again
    // afterwards because the zone offset can push a date at the edge over it.
    return ClampToCalendar(TimeZoneUtils().UTCToLocal(ClampToCalendar(EndTime)));
}

bool TSearchResultAuction::IsFinished() const
{
    // The comparison is strict: at the exact end moment this is still false, while IsEndTimePassed
    // is already true.
    return IsEndTimeKnown() && ExactTime().Now() > GetEndTimeLocal() && !NeverEnding;
}

bool TSearchResultAuction::IsEndTimePassed() const
{
    // A zero end time of an article whose pages never gave one is no end in the past.
    return IsEndTimeKnown() && ExactTime().Now() >= GetEndTimeLocal();
}

std::string TSearchResultAuction::GetBidCountText() const
{
    return BidCount <= 0 ? std::string("-") : std::to_string(BidCount);
}

std::string TSearchResultAuction::GetBidCountPlainText() const
{
    return std::to_string(BidCount);
}

std::string TSearchResultAuction::GetPriceStandardText() const
{
    if (PriceStandard <= 0 && BuyNow)
        return MoneyText(PriceBuyNow);
    return MoneyText(PriceStandard);
}

std::string TSearchResultAuction::GetPriceBuyNowText() const
{
    // Mirrors the fallback of GetPriceStandardText: a fixed-price article with buy-now price 0 and
    // standard price 12.5 shows 12.5.
    if (BuyNow && PriceBuyNow <= 0)
        return MoneyText(PriceStandard);
    return MoneyText(PriceBuyNow);
}

std::string TSearchResultAuction::GetPriceText() const
{
    // A buy-now article gets an amount even when both prices are 0; the dash is left for articles
    // with neither a price nor the flag.
    if (GetPriceStandard() != 0 || BuyNow)
        return GetPriceStandardText() + " " + CurrencySymbol();
    return "-";
}

std::string TSearchResultAuction::GetBuyNowText() const
{
    if (BuyNow)
        return GetPriceBuyNowText() + " " + CurrencySymbol();
    return "-";
}

std::string TSearchResultAuction::GetEndTimeText() const
{
    // An unknown end is not shown as a date long past.
    if (NeverEnding || !IsEndTimeKnown())
        return "-";
    return DateTimeToStr(GetEndTimeLocal());
}

std::string TSearchResultAuction::GetTimeLeftText(bool longForm) const
{
    if (NeverEnding || EndTime == 0)
        return "-";
    return TimeLeftTextOf(GetEndTimeLocal(), longForm);
}

std::string TSearchResultAuction::GetEndTimeUTCText() const
{
    // An end past the calendar is written as its last moment: still far in the future when read.
    return DateTimeToStr(ClampToCalendar(EndTime), zv::WatchListFormatSettings());
}

std::string TSearchResultAuction::GetMinimumToBidText() const
{
    return MoneyText(MinimumToBid);
}

void TSearchResultAuction::CopyFrom(const TSearchResultAuction& source)
{
    ArticleID = source.ArticleID;
    BidCount = source.BidCount;
    BuyNow = source.BuyNow;
    Category = source.Category;
    CurrencyID = source.CurrencyID;
    Description = source.Description;
    EndTime = source.EndTime;
    GaleryLink = source.GaleryLink;
    HasGaleryPic = source.HasGaleryPic;
    HasPic = source.HasPic;
    SetLink(source.GetLink());
    MinimumToBid = source.MinimumToBid;
    PriceBuyNow = source.PriceBuyNow;
    // Stores the effective price, not the raw field: a source with bid price 0 and buy-now price
    // 19.99 leaves 19.99 here. Code that reads PriceStandard directly then finds a usable value.
    PriceStandard = source.GetPriceStandard();
    Quantity = source.Quantity;
    SideID = source.SideID;
    MarketPlaceID = source.MarketPlaceID;
    NeverEnding = source.NeverEnding;
    MarketPlaceName = source.MarketPlaceName;
}

// ---- TSearchResultAuctionDetails ------------------------------------------------------------

TSearchResultAuctionDetails::TSearchResultAuctionDetails()
    : DetailGalleryLinks(std::make_unique<TStringList>())
{
}

float TSearchResultAuctionDetails::GetTotalPrice() const
{
    // A positive bid price wins over the buy-now price: 10 bid, 15 buy-now and 4 shipping total
    // 14; without a bid price the total is 19.
    if (PriceStandard > 0)
        return PriceStandard + ShippingAmount;
    return PriceBuyNow + ShippingAmount;
}

std::string TSearchResultAuctionDetails::GetTotalPriceText() const
{
    return MoneyText(GetTotalPrice()) + " " + CurrencySymbol();
}

float TSearchResultAuctionDetails::GetTotalPriceForSort() const
{
    if (ShippingUnknown)
        return PriceStandard;
    return PriceStandard + ShippingAmount;
}

std::string TSearchResultAuctionDetails::GetShippingAmountText() const
{
    return MoneyText(ShippingAmount);
}

std::string TSearchResultAuctionDetails::GetShippingText() const
{
    return GetShippingAmountText() + " " + CurrencySymbol();
}

std::string TSearchResultAuctionDetails::GetFeedBackText() const
{
    return std::to_string(FeedBack);
}

std::string TSearchResultAuctionDetails::GetLastUpdateText() const
{
    return DateText(LastUpdate, true, false);
}

std::string TSearchResultAuctionDetails::GetRemindTimeText() const
{
    return DateTimeToStr(RemindTime);
}

void TSearchResultAuctionDetails::ClearReminder()
{
    // Priority is not reset, although UpdateFrom moves it together with the reminder fields.
    RemindType = 0;
    RemindTime = 0;
    Reminded = false;
}

void TSearchResultAuctionDetails::SetDetailGalleryLinks(const TStringList& links)
{
    // The getter hands out the list itself, so it can come back as the argument; clearing it first
    // would then lose the links to be copied.
    if (&links == DetailGalleryLinks.get())
        return;
    DetailGalleryLinks->Clear();
    for (const std::string& line : links.Lines())
        DetailGalleryLinks->Add(line);
}

void TSearchResultAuctionDetails::UpdateFrom(const TSearchResultAuctionDetails* source, bool withReminder)
{
    if (!source) {
        Log("Quelle ist nil - Kopieren nicht möglich (TSearchResultAuctionDetails.UpdateFrom)", LogLevelWarning);
        return;
    }
    if (source == this)
        return;
    // Saved before CopyFrom overwrites both. If this article has id 3 and the source 0, CopyFrom
    // writes 0 and the check below restores 3. Id and name are checked separately.
    const auto ownMarketPlaceID = MarketPlaceID;
    const std::string ownMarketPlaceName = MarketPlaceName;
    CopyFrom(*source);
    // A detail answer without marketplace must not strip the watched article of its own.
    if (source->MarketPlaceID == 0)
        MarketPlaceID = ownMarketPlaceID;
    if (source->MarketPlaceName.empty())
        MarketPlaceName = ownMarketPlaceName;
    // CopyFrom leaves these two fields out, so they are taken over here.
    PictureFilename = source->PictureFilename;
    FullKey = source->FullKey;

    FeedBack = source->FeedBack;
    LastUpdate = source->LastUpdate;
    Location = source->Location;
    MemberSince = source->MemberSince;
    PositiveFeedB = source->PositiveFeedB;
    QuestionLink = source->QuestionLink;
    Region = source->Region;
    SellerName = source->SellerName;
    ShippingAmount = source->ShippingAmount;
    ShippingTo = source->ShippingTo;
    Stars = source->Stars;
    DetailImageLink = source->DetailImageLink;
    SetDetailGalleryLinks(source->GetDetailGalleryLinks());
    RelatedGroup = source->RelatedGroup;

    // TDetailsList::AddOrUpdate passes false: a listed article keeps its reminder and priority,
    // and a newly added one starts with the defaults, priority 1 and no reminder.
    if (withReminder) {
        Reminded = source->Reminded;
        RemindTime = source->RemindTime;
        RemindType = source->RemindType;
        Priority = source->Priority;
        RelatedGroup = source->RelatedGroup;
    }
}

// ---- TPriceCompareResult --------------------------------------------------------------------

void TPriceCompareResult::SetCurrency(const std::string& value)
{
    // Only an exact "?" is replaced; an empty value stays empty, and the price texts then show no
    // currency.
    Currency = value == "?" ? std::string("EUR") : value;
}

std::string TPriceCompareResult::GetPriceText() const
{
    return OfferMoneyText(Price, false, Currency);
}

std::string TPriceCompareResult::GetShippingText() const
{
    return OfferMoneyText(Shipping, ShippingFrom, Currency);
}

float TPriceCompareResult::GetTotalPrice() const
{
    return Price + Shipping;
}

std::string TPriceCompareResult::GetTotalPriceText() const
{
    // A lower bound for shipping makes the sum a lower bound too, so the total carries the same
    // "ab".
    return OfferMoneyText(GetTotalPrice(), ShippingFrom, Currency);
}

std::string TPriceCompareResult::GetDateText() const
{
    return DateText(OfferDate, false, true);
}
