/*
 * Checks what search results compute and display: prices, bid counts, end times, reminders and
 * shipping, and which fields survive when one article is copied into another. Many tests run a
 * table of inputs and expected texts, with non-ASCII signs often written as UTF-8 bytes. Format
 * settings and the program clock are process-wide, so ScopedSeparators and PinnedClock change them
 * for one scope and undo that at its end. FillAuction sets up a search hit, FillDetails builds on
 * it through CopyFrom, and the copy tests compare their targets with those values.
 */
#include "ObjectList/UnitSearchResult.h"

#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitLogging.h"

#include <gtest/gtest.h>

namespace {

// Switches the process-wide decimal and date separators for one test and restores them.
class ScopedSeparators {
public:
    // The whole settings object is copied before the body changes it, so the destructor also
    // undoes other settings altered in between. As a destructor it runs even when a failed ASSERT
    // leaves the test early.
    ScopedSeparators(char decimal, char date) : saved_(FormatSettings())
    {
        FormatSettings().DecimalSeparator = decimal;
        FormatSettings().DateSeparator = date;
    }
    ~ScopedSeparators() { FormatSettings() = saved_; }

private:
    TFormatSettings saved_;
};

TEST(CurrencySymbol, MapsIdsToSignsInUtf8)
{
    // Several ids share the dollar sign, while 7 and 13 give letters instead of a sign. The ids
    // without an entry of their own, such as -1 and 77, fall back to the euro sign rather than to
    // an error.
    const struct {
        int id;
        const char* sign;
    } cases[] = {
        {1, "$"}, {2, "$"}, {5, "$"}, {41, "$"}, {3, "\xC2\xA3"}, {7, "EUR"}, {13, "CHF"},
        {0, "\xE2\x82\xAC"}, {4, "\xE2\x82\xAC"}, {-1, "\xE2\x82\xAC"}, {77, "\xE2\x82\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CurrencySymbol(c.id), c.sign) << "id " << c.id;
}

TEST(SearchResultAuction, CurrentPriceFallsBackToBuyNowPriceOnlyForFixedPriceOffers)
{
    // The buy-now price steps in only when BuyNow is set and the bid price is within 0.0001 of
    // zero on either side. So 0.00005 gives 3, but 0.0002 is kept as a price, and 0 stays 0
    // without BuyNow.
    const struct {
        float standard;
        float buyNow;
        bool isBuyNow;
        float expected;
    } cases[] = {
        {0, 12.5f, true, 12.5f},
        {0.00005f, 3, true, 3},      // zero within 0.0001
        {-0.00005f, 3, true, 3},
        {0.0002f, 3, true, 0.0002f},
        {0, 12.5f, false, 0},
        {7, 12.5f, true, 7},
    };
    for (const auto& c : cases) {
        TSearchResultAuction a;
        a.PriceStandard = c.standard;
        a.PriceBuyNow = c.buyNow;
        a.BuyNow = c.isBuyNow;
        EXPECT_EQ(a.GetPriceStandard(), c.expected) << c.standard << "/" << c.buyNow << "/" << c.isBuyNow;
    }
}

TEST(SearchResultAuction, PriceColumnTexts)
{
    ScopedSeparators separators(',', '.');
    const std::string euro = "\xE2\x82\xAC";
    // Amounts have two decimals and no thousands separator: 1234.5 becomes "1234,50". For a zero
    // price the price column shows a dash where the plain text shows "0,00", and the buy-now
    // column shows a dash when BuyNow is not set.
    const struct {
        float standard;
        float buyNow;
        bool isBuyNow;
        int currency;
        const char* standardText;
        const char* priceColumn;
        const char* buyNowColumn;
    } cases[] = {
        // A fixed-price offer shows its buy-now price in both columns.
        {0, 12.5f, true, 0, "12,50", "12,50 \xE2\x82\xAC", "12,50 \xE2\x82\xAC"},
        // Above zero for the text, zero for the current price.
        {0.00005f, 3, true, 3, "0,00", "0,00 \xC2\xA3", "3,00 \xC2\xA3"},
        {0, 0, false, 7, "0,00", "-", "-"},
        {7.25f, 0, false, 7, "7,25", "7,25 EUR", "-"},
        // A buy-now offer without its own buy-now price shows the bid price there.
        {5, 0, true, 1, "5,00", "5,00 $", "5,00 $"},
        {1234.5f, 99.99f, true, 13, "1234,50", "1234,50 CHF", "99,99 CHF"},
    };
    for (const auto& c : cases) {
        TSearchResultAuction a;
        a.PriceStandard = c.standard;
        a.PriceBuyNow = c.buyNow;
        a.BuyNow = c.isBuyNow;
        a.CurrencyID = c.currency;
        EXPECT_EQ(a.GetPriceStandardText(), c.standardText) << c.standard;
        EXPECT_EQ(a.GetPriceText(), c.priceColumn) << c.standard;
        EXPECT_EQ(a.GetBuyNowText(), c.buyNowColumn) << c.standard;
    }
}

TEST(SearchResultAuction, BidCountTexts)
{
    // The column hides zero and negative counts behind a dash; the plain text prints the number as
    // stored, so -2 stays visible there.
    const struct {
        int bids;
        const char* column;
        const char* plain;
    } cases[] = {{0, "-", "0"}, {-2, "-", "-2"}, {1, "1", "1"}, {42, "42", "42"}};
    for (const auto& c : cases) {
        TSearchResultAuction a;
        a.BidCount = c.bids;
        EXPECT_EQ(a.GetBidCountText(), c.column);
        EXPECT_EQ(a.GetBidCountPlainText(), c.plain);
    }
}

TEST(SearchResultAuction, NeverEndingArticleHasNoEndAndNeverFinishes)
{
    TSearchResultAuction a;
    a.NeverEnding = true;
    EXPECT_EQ(a.GetEndTimeText(), "-");
    EXPECT_EQ(a.GetTimeLeftText(true), "-");
    EXPECT_EQ(a.GetTimeLeftText(false), "-");
    // The two questions differ: NeverEnding keeps IsFinished false, while IsEndTimePassed is true
    // for the same article.
    EXPECT_FALSE(a.IsFinished());
    EXPECT_TRUE(a.IsEndTimePassed()); // the zero end time lies in the past
}

// Pins the program clock for one test.
class PinnedClock {
public:
    // Set may be called again to move the clock within a test. The destructor installs an empty
    // clock function, not the previous one, so two pins must not overlap.
    explicit PinnedClock(TDateTime now) { Set(now); }
    ~PinnedClock() { ExactTime().SetClock({}); }
    // The lambda keeps the time by value, because it is called after Set has returned.
    void Set(TDateTime now) { ExactTime().SetClock([now] { return now; }); }
};

TEST(SearchResultAuction, EndStateFollowsTheClock)
{
    PinnedClock clock(EncodeDateTime(2026, 6, 15, 12, 0, 0, 0));
    // End times are UTC and the clock is local, so the reference is converted first. Below, 1.0 /
    // 24 is one hour and 3.0 is three days.
    const TDateTime nowUtc = TimeZoneUtils().LocalToUTC(ExactTime().Now());
    TSearchResultAuction past;
    past.EndTime = nowUtc - 1.0 / 24;
    EXPECT_TRUE(past.IsFinished());
    EXPECT_TRUE(past.IsEndTimePassed());
    EXPECT_EQ(past.GetTimeLeftText(true), "Beendet");

    TSearchResultAuction future;
    future.EndTime = nowUtc + 3.0;
    EXPECT_FALSE(future.IsFinished());
    EXPECT_FALSE(future.IsEndTimePassed());
    // rfind with position 0 tests for a prefix. The literal is split because b and e are hex
    // digits and would otherwise be read as part of the \xBC escape.
    EXPECT_EQ(future.GetTimeLeftText(true).rfind("\xC3\xBC" "ber ", 0), 0u) << future.GetTimeLeftText(true);

    // No end time known: neither ended nor shown as a date long past.
    TSearchResultAuction unknown;
    EXPECT_EQ(unknown.GetTimeLeftText(false), "-");
    EXPECT_EQ(unknown.GetEndTimeText(), "-");
    EXPECT_FALSE(unknown.IsFinished());
    EXPECT_FALSE(unknown.IsEndTimePassed());

    // Exactly at the end: the end time has passed, but the auction is not yet finished.
    TSearchResultAuction now;
    now.EndTime = nowUtc;
    // The clock takes the end time after its way through UTC and back, since rounding could make
    // it differ from noon in the last bits and spoil the equality.
    clock.Set(now.GetEndTimeLocal());
    EXPECT_TRUE(now.IsEndTimePassed());
    EXPECT_FALSE(now.IsFinished());
}

// The time left comes from the end time itself, not from its date text read back: a short date
// format with a two-digit year must not make an end in 2150 or in 9999 one of the past.
TEST(SearchResultAuction, TimeLeftDoesNotDependOnHowDatesAreWritten)
{
    const TDateTime now = EncodeDateTime(2026, 6, 15, 12, 0, 0, 0);
    PinnedClock clock(now);
    const TFormatSettings saved = FormatSettings();
    // The far ends lie at 18:00 and the clock at 12:00, so the time left is whole days plus 0.25,
    // and dropping the fraction gives the plain date difference: 15 June 2026 to 1 January 2150 is
    // 45125 days. The near end, 3/24 + 20/1440 of a day, is shown in hours and minutes.
    const struct {
        TDateTime endLocal;
        std::string longText;
    } cases[] = {
        {now + 3.0 / 24 + 20.0 / 1440, "3 Std 20 Min"},
        {EncodeDateTime(2150, 1, 1, 18, 0, 0, 0),
         "\xC3\xBC" "ber " + std::to_string(int(EncodeDate(2150, 1, 1) - EncodeDate(2026, 6, 15))) + " Tag(e)"},
        {EncodeDateTime(9999, 12, 31, 18, 0, 0, 0),
         "\xC3\xBC" "ber " + std::to_string(int(EncodeDate(9999, 12, 31) - EncodeDate(2026, 6, 15))) + " Tag(e)"},
    };
    for (const char* format : {"dd.mm.yyyy", "dd.mm.yy", "m/d/yy"}) {
        FormatSettings().ShortDateFormat = format;
        // The second character picks the separator: it is '/' in "m/d/yy" and 'd' in the other two
        // formats, which get the dot.
        FormatSettings().DateSeparator = format[1] == '/' ? '/' : '.';
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(format) + " " + c.longText);
            TSearchResultAuction a;
            a.EndTime = TimeZoneUtils().LocalToUTC(c.endLocal);
            EXPECT_EQ(a.GetTimeLeftText(true), c.longText);
            EXPECT_NE(a.GetTimeLeftText(false), "Beendet");
        }
    }
    // Restored by hand. The loop uses EXPECT and not ASSERT, so a failed check does not skip this
    // line.
    FormatSettings() = saved;
}

TEST(SearchResultAuction, EndTimeUtcTextIgnoresTheUserLocale)
{
    // The slash is there to be ignored: the UTC text keeps its dots.
    ScopedSeparators separators(',', '/');
    TSearchResultAuction a;
    a.EndTime = EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
    EXPECT_EQ(a.GetEndTimeUTCText(), "04.03.2026 05:06:07");
    // A time of exactly midnight drops the time part, leaving the date alone.
    a.EndTime = EncodeDate(2026, 12, 31);
    EXPECT_EQ(a.GetEndTimeUTCText(), "31.12.2026");
}

TEST(SearchResultAuction, EndTimeTextShowsLocalTime)
{
    TSearchResultAuction a;
    a.EndTime = EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
    // The expected values come from the same conversion instead of fixed texts, so the test holds
    // in whatever time zone the machine runs.
    EXPECT_EQ(a.GetEndTimeLocal(), TimeZoneUtils().UTCToLocal(a.EndTime));
    EXPECT_EQ(a.GetEndTimeText(), DateTimeToStr(TimeZoneUtils().UTCToLocal(a.EndTime)));
}

// PriceStandard is 0 while BuyNow is set and PriceBuyNow is 20. That makes the stored price (0)
// and the current price (20) differ, so a test can tell which of them was copied.
void FillAuction(TSearchResultAuction& a)
{
    a.ArticleID = "4711";
    a.BidCount = 3;
    a.BuyNow = true;
    a.Category = 12;
    a.CurrencyID = 7;
    a.Description = "Schöne Uhr";
    a.EndTime = 46000.5;
    a.GaleryLink = "http://img/g.jpg";
    a.HasGaleryPic = true;
    a.HasPic = true;
    a.Link = "http://shop/item?id=4711";
    a.MinimumToBid = 1.5f;
    a.PictureFilename = "/tmp/pic.jpg";
    a.PriceBuyNow = 20;
    a.PriceStandard = 0;
    a.Quantity = 2;
    a.SideID = 77;
    a.MarketPlaceName = "eBay.de";
    a.MarketPlaceID = 1;
    a.NeverEnding = true;
    a.FullKey = "key-4711";
}

TEST(SearchResultAuction, CopyFromTakesTheFoundArticleButNotItsPictureFileOrKey)
{
    TSearchResultAuction source;
    FillAuction(source);
    TSearchResultAuctionDetails target;
    // These three values differ from what a full copy would bring, so overwriting one of them
    // would show.
    target.PictureFilename = "keep.jpg";
    target.FullKey = "keep";
    target.Reminded = true;
    target.CopyFrom(source);

    EXPECT_EQ(target.ArticleID, "4711");
    EXPECT_EQ(target.BidCount, 3);
    EXPECT_TRUE(target.BuyNow);
    EXPECT_EQ(target.Category, 12);
    EXPECT_EQ(target.CurrencyID, 7);
    EXPECT_EQ(target.Description, "Schöne Uhr");
    EXPECT_EQ(target.EndTime, 46000.5);
    EXPECT_EQ(target.GaleryLink, "http://img/g.jpg");
    EXPECT_TRUE(target.HasGaleryPic);
    EXPECT_TRUE(target.HasPic);
    EXPECT_EQ(target.Link, "http://shop/item?id=4711");
    EXPECT_EQ(target.MinimumToBid, 1.5f);
    EXPECT_EQ(target.PriceBuyNow, 20);
    EXPECT_EQ(target.PriceStandard, 20); // the source's current price
    EXPECT_EQ(target.Quantity, 2);
    EXPECT_EQ(target.SideID, 77);
    EXPECT_EQ(target.MarketPlaceName, "eBay.de");
    EXPECT_EQ(target.MarketPlaceID, 1);
    EXPECT_TRUE(target.NeverEnding);
    EXPECT_EQ(target.PictureFilename, "keep.jpg");
    EXPECT_EQ(target.FullKey, "keep");
    EXPECT_TRUE(target.Reminded);
}

void FillDetails(TSearchResultAuctionDetails& d)
{
    TSearchResultAuction found;
    FillAuction(found);
    // CopyFrom puts the current price, 20, into PriceStandard and leaves out the picture file and
    // the key, which is why those two are set by hand next.
    d.CopyFrom(found);
    d.PictureFilename = "/tmp/pic.jpg";
    d.FullKey = "key-4711";
    d.FeedBack = 150;
    d.Location = "Berlin";
    d.MemberSince = 40000;
    d.PositiveFeedB = 99.5f;
    d.Priority = 4;
    d.QuestionLink = "http://ask";
    d.Region = "Nord";
    d.Reminded = true;
    d.RemindTime = 46000.25;
    d.RemindType = 2;
    d.SellerName = "hans";
    d.ShippingAmount = 4.9f;
    d.Stars = 3;
    d.LastUpdate = 45999;
    // Larger than 32 bits can hold, so a copy through a narrower integer would be noticed.
    d.RelatedGroup = 1234567890123LL;
    d.ShippingTo = "DE, AT";
    d.DetailImageLink = "http://img/big.jpg";
    // Links are appended, so the counts in the tests rely on d starting with an empty gallery
    // list.
    d.GetDetailGalleryLinks().Add("http://img/1.jpg?w=1");
    d.GetDetailGalleryLinks().Add("http://img/2.jpg");
}

TEST(SearchResultAuctionDetails, UpdateFromWithoutReminderKeepsTheTargetsReminder)
{
    TSearchResultAuctionDetails source;
    FillDetails(source);
    source.MarketPlaceID = 0;       // a detail answer without marketplace
    source.MarketPlaceName.clear();

    TSearchResultAuctionDetails target;
    // The target's marketplace and reminder values differ from the source's, so the checks at the
    // end can tell keeping from copying.
    target.MarketPlaceID = 5;
    target.MarketPlaceName = "Hood";
    target.Reminded = true;
    target.RemindTime = 1;
    target.RemindType = 1;
    target.Priority = 9;
    // This link must disappear: the gallery list is replaced by the source's two links, not
    // extended.
    target.GetDetailGalleryLinks().Add("old");
    target.UpdateFrom(&source, false);

    EXPECT_EQ(target.ArticleID, "4711");
    EXPECT_EQ(target.PriceStandard, 20);
    // Here UpdateFrom goes further than CopyFrom, which leaves the target's picture file and key
    // alone.
    EXPECT_EQ(target.PictureFilename, "/tmp/pic.jpg");
    EXPECT_EQ(target.FullKey, "key-4711");
    EXPECT_EQ(target.FeedBack, 150);
    EXPECT_EQ(target.Location, "Berlin");
    EXPECT_EQ(target.MemberSince, 40000);
    EXPECT_EQ(target.PositiveFeedB, 99.5f);
    EXPECT_EQ(target.QuestionLink, "http://ask");
    EXPECT_EQ(target.Region, "Nord");
    EXPECT_EQ(target.SellerName, "hans");
    EXPECT_EQ(target.ShippingAmount, 4.9f);
    EXPECT_EQ(target.Stars, 3);
    EXPECT_EQ(target.LastUpdate, 45999);
    EXPECT_EQ(target.RelatedGroup, 1234567890123LL);
    EXPECT_EQ(target.ShippingTo, "DE, AT");
    EXPECT_EQ(target.DetailImageLink, "http://img/big.jpg");
    EXPECT_EQ(target.GetDetailGalleryLinks().Lines(),
              (std::vector<std::string>{"http://img/1.jpg?w=1", "http://img/2.jpg"}));
    EXPECT_TRUE(target.NeverEnding);

    EXPECT_EQ(target.MarketPlaceID, 5);
    EXPECT_EQ(target.MarketPlaceName, "Hood");
    EXPECT_TRUE(target.Reminded);
    EXPECT_EQ(target.RemindTime, 1);
    EXPECT_EQ(target.RemindType, 1);
    // Priority goes with the reminder: with false the target keeps 9 instead of taking the
    // source's 4.
    EXPECT_EQ(target.Priority, 9);
}

TEST(SearchResultAuctionDetails, UpdateFromWithReminderTakesReminderAndMarketplace)
{
    TSearchResultAuctionDetails source;
    FillDetails(source);
    TSearchResultAuctionDetails target;
    target.MarketPlaceID = 5;
    target.MarketPlaceName = "Hood";
    target.UpdateFrom(&source, true);
    // This source names a marketplace, so 5 and "Hood" give way to 1 and "eBay.de", unlike in the
    // test before, where the source had none.
    EXPECT_EQ(target.MarketPlaceID, 1);
    EXPECT_EQ(target.MarketPlaceName, "eBay.de");
    EXPECT_TRUE(target.Reminded);
    EXPECT_EQ(target.RemindTime, 46000.25);
    EXPECT_EQ(target.RemindType, 2);
    EXPECT_EQ(target.Priority, 4);
}

TEST(SearchResultAuctionDetails, UpdateFromNullChangesNothingAndIsLogged)
{
    TLoggingThread queue;
    zv::SetLoggingSwitch(true);
    // The logger is given the address of a local queue, so that messages can be read back without
    // a log file. The pointer has to be taken out again before the queue goes out of scope.
    zv::SetLoggingThread(&queue);
    const std::uint8_t mode = Logging().Mode;
    Logging().Mode = 1;

    TSearchResultAuctionDetails target;
    FillDetails(target);
    target.UpdateFrom(nullptr, true);

    // The global logging state is put back before the checks, so a failing check cannot leave it
    // changed for later tests.
    Logging().Mode = mode;
    zv::SetLoggingThread(nullptr);
    zv::SetLoggingSwitch(false);
    EXPECT_EQ(target.ArticleID, "4711");
    EXPECT_EQ(target.GetDetailGalleryLinks().Count(), 2);
    // Comparing the whole list also proves that the null source is logged exactly once.
    EXPECT_EQ(queue.TakeMessages().Lines(),
              std::vector<std::string>{"1Quelle ist nil - Kopieren nicht möglich (TSearchResultAuctionDetails.UpdateFrom)"});
}

TEST(SearchResultAuctionDetails, NewArticleHasPriorityOneAndClearReminderDisarms)
{
    TSearchResultAuctionDetails d;
    EXPECT_EQ(d.Priority, 1);
    EXPECT_EQ(d.GetDetailGalleryLinks().Count(), 0);
    // The reminder fields are given values other than zero first, otherwise the zeros after
    // ClearReminder would prove nothing.
    d.SetReminded(true);
    d.SetRemindTime(46000);
    d.RemindType = 3;
    d.ClearReminder();
    EXPECT_FALSE(d.GetReminded());
    EXPECT_EQ(d.RemindTime, 0);
    EXPECT_EQ(d.RemindType, 0);
}

TEST(SearchResultAuctionDetails, TotalPriceAndShippingTexts)
{
    ScopedSeparators separators('.', '.');
    // The total adds shipping to the current price, the sort key adds it to the stored bid price:
    // with 0, buy-now 20 and shipping 4.5 that is 24.5 against 4.5. If shipping is unknown, the
    // sort key leaves it out, so 10 and 3 total 13 but sort as 10.
    const struct {
        float standard;
        float buyNow;
        float shipping;
        bool unknown;
        float total;
        float sortKey;
        const char* totalText;
    } cases[] = {
        {10, 0, 4.5f, false, 14.5f, 14.5f, "14.50 EUR"},
        {0, 20, 4.5f, false, 24.5f, 4.5f, "24.50 EUR"}, // the sort key takes the stored bid price
        {10, 0, 0, true, 10, 10, "10.00 EUR"},
        {10, 0, 3, true, 13, 10, "13.00 EUR"},
    };
    for (const auto& c : cases) {
        TSearchResultAuctionDetails d;
        d.CurrencyID = 7;
        d.PriceStandard = c.standard;
        d.PriceBuyNow = c.buyNow;
        // Derived from the price, so only the row with a buy-now price counts as a fixed-price
        // offer.
        d.BuyNow = c.buyNow > 0;
        d.ShippingAmount = c.shipping;
        d.ShippingUnknown = c.unknown;
        EXPECT_EQ(d.GetTotalPrice(), c.total);
        EXPECT_EQ(d.GetTotalPriceForSort(), c.sortKey);
        EXPECT_EQ(d.GetTotalPriceText(), c.totalText);
    }
    // CurrencyID is not set on this article, so the shipping text ends in the euro sign and not in
    // the "EUR" that id 7 gives above.
    TSearchResultAuctionDetails d;
    d.ShippingAmount = 4.9f;
    d.FeedBack = -3;
    EXPECT_EQ(d.GetShippingAmountText(), "4.90");
    EXPECT_EQ(d.GetShippingText(), "4.90 \xE2\x82\xAC");
    EXPECT_EQ(d.GetFeedBackText(), "-3");
}

TEST(SearchResultAuctionDetails, LastUpdateTextHasShortDateAndMinutes)
{
    TSearchResultAuctionDetails d;
    d.LastUpdate = EncodeDateTime(2025, 1, 2, 3, 4, 5, 0);
    // The year has two digits and the seconds are dropped: 03:04:05 becomes "03:04".
    EXPECT_EQ(d.GetLastUpdateText(), "02.01.25 03:04");
}

TEST(PriceCompareResult, UnknownCurrencyMeansEuro)
{
    TPriceCompareResult r;
    // The question mark is the placeholder for an unknown currency and reads back as "EUR"; a real
    // code such as "USD" is kept.
    r.SetCurrency("?");
    EXPECT_EQ(r.GetCurrency(), "EUR");
    r.SetCurrency("USD");
    EXPECT_EQ(r.GetCurrency(), "USD");
    r.SetCurrency("");
    EXPECT_EQ(r.GetCurrency(), "");
}

TEST(PriceCompareResult, ColumnTexts)
{
    ScopedSeparators separators(',', '.');
    // ShippingFrom marks the shipping cost as a minimum, so "ab" goes before the shipping and the
    // total, since the total contains it, but not before the price. The mark stays even when
    // shipping is 0.
    const struct {
        float price;
        float shipping;
        bool from;
        const char* currency;
        const char* priceText;
        const char* shippingText;
        const char* totalText;
    } cases[] = {
        {10, 4.95f, false, "EUR", "10,00 EUR", "4,95 EUR", "14,95 EUR"},
        {10, 4.95f, true, "EUR", "10,00 EUR", "ab 4,95 EUR", "ab 14,95 EUR"},
        {3.5f, 0, true, "", "3,50", "ab 0,00", "ab 3,50"},
    };
    for (const auto& c : cases) {
        TPriceCompareResult r;
        r.Price = c.price;
        r.Shipping = c.shipping;
        r.ShippingFrom = c.from;
        r.SetCurrency(c.currency);
        EXPECT_EQ(r.GetPriceText(), c.priceText);
        EXPECT_EQ(r.GetShippingText(), c.shippingText);
        EXPECT_EQ(r.GetTotalPriceText(), c.totalText);
        // Compared with the same float sum instead of a literal, because 10 + 4.95f need not be
        // exactly 14.95.
        EXPECT_EQ(r.GetTotalPrice(), c.price + c.shipping);
    }
}

TEST(PriceCompareResult, DateTextMarksToday)
{
    TPriceCompareResult r;
    r.OfferDate = EncodeDate(2024, 2, 29);
    // This check can run on the real clock, since a day in 2024 is not today.
    EXPECT_EQ(r.GetDateText(), "29.02.24");
    // One minute before midnight separates calendar day from elapsed time: 00:01 on the same day
    // is almost 24 hours back and still gets "(Heute)", while 23:59 on the day before does not.
    PinnedClock clock(EncodeDateTime(2026, 6, 15, 23, 59, 0, 0));
    r.OfferDate = EncodeDateTime(2026, 6, 15, 0, 1, 0, 0);
    EXPECT_EQ(r.GetDateText(), "15.06.26 (Heute)");
    r.OfferDate = EncodeDateTime(2026, 6, 14, 23, 59, 0, 0);
    EXPECT_EQ(r.GetDateText(), "14.06.26");
}

} // namespace
