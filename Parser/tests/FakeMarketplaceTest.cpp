// Searches against the fake marketplace of the tests: addresses from the test parameter file,
// pages fetched over HTTP and read by the marketplaces' parsers.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/tests/ParserTestSupport.h"
#include "Shared/UnitInternet.h"
#include "testsupport/FakeMarketplace.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

using namespace zv::test;

namespace {

// Joins the real address builders, HTTP client and parsers to a local server. SetUp has the server
// write a parameter file and loads it; Search then builds an address, fetches it and parses the
// page, while the detail and price tests call Fetch and their parsers themselves.
class FakeMarketplaceTest : public ScratchDirTest {
protected:
    void SetUp() override
    {
        params = std::make_unique<TMarketPlaceParameterList>(
            server.WriteParameterFile(Path("params.xml")), "");
        params->InitParserParams(nullptr, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use params
        // without checking it.
        ASSERT_TRUE(params->ParamsLoaded());
    }

    // The check is not fatal, since gtest's ASSERT macros cannot be used in a function that
    // returns a value. After a failed request the text is still returned, and the caller's own
    // checks run on it.
    std::string Fetch(const std::string& url)
    {
        TInternetIndy http;
        TInternetResult code{};
        std::string text = http.FetchText(nullptr, url, code, 20, 1);
        EXPECT_TRUE(InternetResultIsSuccess(code)) << url;
        return text;
    }

    // One result page of a search for the words, `offset` results in.
    std::unique_ptr<TSearchResultList> Search(int marketplace, const std::string& words, int offset, std::string& url)
    {
        auto bundle = BundleFor(*params->GetMarketplaceByID(marketplace));
        TUserInputParams p;
        p.KeyWords = words;
        p.WantedResults = 100;
        bundle->SearchStringBuilder()->SetClusterSize(50);
        bundle->SearchStringBuilder()->SetParams(p);
        // Cluster size and parameters are set before the address is built. The address goes out
        // through url, so a test can compare it with what it expects.
        bundle->SearchStringBuilder()->BuildSearchString(offset, 50, url);
        bundle->SearchParser()->SetPageText(Fetch(url));
        auto list = std::make_unique<TSearchResultList>();
        bundle->SearchParser()->ParseSearchResults(list.get());
        return list;
    }

    // Declared before params, so it is constructed first and destroyed after it, and is there when
    // SetUp asks for the parameter file.
    FakeMarketplace server;
    std::unique_ptr<TMarketPlaceParameterList> params;
    PinnedClock clock{EncodeDateTime(2026, 11, 20, 10, 0, 0, 0)};
};

TEST_F(FakeMarketplaceTest, EbayTypePagesFollowTheOffset)
{
    std::string url;
    auto first = Search(FakeMarketplace::EbayMarketplaceID, "kamera", 0, url);
    EXPECT_EQ(url, server.BaseURL() + "/ebay/search?exact=n&site=de&kw=kamera&count=50&offset=0");
    EXPECT_EQ(first->TotalHits, 1104);
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(first->GetCount(), 50);
    const TSearchResultAuction& a = *first->GetSearchResult(0);
    EXPECT_EQ(a.ArticleID, "900000000001");
    EXPECT_EQ(a.Description, "Canon EOS 400D Kamera & Tasche");
    EXPECT_FLOAT_EQ(a.PriceStandard, 1234.5f);
    EXPECT_EQ(a.MarketPlaceName, "Testmarkt eBay");
    EXPECT_EQ(first->GetSearchResult(1)->Description, "Ärmel-Tasche für Kamera");
    EXPECT_EQ(first->GetSearchResult(2)->EndTime, 0);  // never ending

    auto second = Search(FakeMarketplace::EbayMarketplaceID, "kamera", 50, url);
    ASSERT_EQ(second->GetCount(), 50);
    EXPECT_EQ(second->GetSearchResult(0)->ArticleID, "900000001046");
    EXPECT_EQ(second->GetSearchResult(0)->Description, "Kamera Zubehör Nr. 47");
    // Compares the full request log in order, so an additional, repeated or swapped fetch fails as
    // well.
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/ebay/search?exact=n&site=de&kw=kamera&count=50&offset=0",
                                                           "/ebay/search?exact=n&site=de&kw=kamera&count=50&offset=50"}));
}

TEST_F(FakeMarketplaceTest, StandardTypePagesFollowThePageNumber)
{
    std::string url;
    auto second = Search(FakeMarketplace::StandardMarketplaceID, "Kamera Zubehör", 50, url);
    // With 50 results a page, offset 50 becomes page 2. The space is sent as %20 and the ö as its
    // two UTF-8 bytes, C3 and B6.
    EXPECT_EQ(url, server.BaseURL() + "/std/search?x=1&q=Kamera%20Zubeh%C3%B6r&count=50&page=2");
    EXPECT_EQ(second->TotalHits, 1100);
    ASSERT_EQ(second->GetCount(), 50);
    // The first 50 articles belong to page 1, so this page opens with number 51.
    EXPECT_EQ(second->GetSearchResult(0)->Description, "Kamera Zubehör Nr. 51");
    EXPECT_EQ(second->GetSearchResult(0)->MarketPlaceID, FakeMarketplace::StandardMarketplaceID);
}

TEST_F(FakeMarketplaceTest, DetailPagesAtTheUpdateAddress)
{
    for (int id : {FakeMarketplace::EbayMarketplaceID, FakeMarketplace::StandardMarketplaceID}) {
        const TMarketPlaceParameter& mp = *params->GetMarketplaceByID(id);
        auto bundle = BundleFor(mp);
        TSearchResultAuctionDetails a;
        // The test supplies the number itself, as the address is the marketplace's UpdateURL with
        // the number appended.
        a.ArticleID = "900000000001";
        bundle->DetailsParser()->SetPageText(Fetch(mp.UpdateURL + a.ArticleID));
        bundle->DetailsParser()->ParseDetails(&a);
        SCOPED_TRACE(mp.Name);
        EXPECT_EQ(a.Description, "Canon EOS 400D Kamera & Tasche");
        EXPECT_FLOAT_EQ(a.ShippingAmount, 6.9f);
        EXPECT_FLOAT_EQ(a.PriceStandard, 1234.5f);
        EXPECT_EQ(a.BidCount, 3);
        EXPECT_EQ(a.Location, "Berlin");
        // Only shows that an end time was read; 0 is the value an article without an end has in
        // the first test.
        EXPECT_NE(a.EndTime, 0);
    }
}

TEST_F(FakeMarketplaceTest, PriceComparison)
{
    const TPriceCompareParameter& service = *params->GetPriceCompareByID(FakeMarketplace::PriceCompareID);
    TUserInputParams p;
    p.KeyWords = "canon eos";
    p.PriceTo = 1000;
    std::string url;
    TSearchStringbuilderPriceCompare(service.SearchServer).BuildURL(p, url);
    // Spaces become plus signs here, unlike the %20 of the marketplace search. No lower price was
    // set, which gives min=0.
    EXPECT_EQ(url, server.BaseURL() + "/pc?q=canon+eos&min=0&max=1000");
    TParserPriceCompare parser;
    // Currency and number format come from the service's parameters and are handed over before
    // parsing, as the parser is created without them.
    parser.SetCurrency(service.DefaultCurrency);
    parser.SetFormatSettings(service.FormatSettings);
    parser.SetPageText(Fetch(url));
    TPriceCompareList offers;
    parser.ParseSearchResults(&offers);
    ASSERT_EQ(offers.GetCount(), 1);
    EXPECT_EQ(offers.GetSearchResults(0)->Description, "Canon EOS 400D Gehäuse");
    EXPECT_FLOAT_EQ(offers.GetSearchResults(0)->Price, 489.0f);
    EXPECT_EQ(offers.GetSearchResults(0)->GetCurrency(), "EUR");
}

} // namespace
