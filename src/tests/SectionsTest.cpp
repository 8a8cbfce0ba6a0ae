// The result pages end to end: searches against the fake marketplace through the real handlers and
// the Qt event loop, the grid filled page by page, paging, sorting by header clicks, clicks on link
// and watch cells, CSV export, the price comparison with its best-offer labels, the bargain search,
// and cancelling or destroying a page while its search runs.
#include "src/UnitSectionAuctions.h"
#include "src/UnitSectionPricecompare.h"
#include "src/UnitSectionSnaepp.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Shared/Qt/QtGuiDispatcher.h"
#include "Threads/UnitThreadHandler.h"
#include "Threads/UnitThreadHandlerPriceCompare.h"
#include "Threads/UnitThreadHandlerSnaepp.h"
#include "src/tests/AppTestSupport.h"
#include "testsupport/FakeMarketplace.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ReturnsWithin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace zv::test;

namespace {

// The widgets of one result page as the main window lays them out.
struct Page : zv::test::GridWindow {
    TZvSpeedButton* first;
    TZvSpeedButton* back;
    TZvSpeedButton* forward;
    TZvSpeedButton* last;
    TZvSpeedButton* search;
    QLabel* total;
    QLabel* from;
    QLabel* to;
    QLabel* statusLeft;
    QLabel* statusRight;
    QLabel* preview;

    explicit Page(const std::vector<std::string>& headers)
        : GridWindow(900, 700, 620, headers, [](int i) { return QColor::fromHsv(i * 40, 200, 200); })
    {
        first = new TZvSpeedButton(panel);
        back = new TZvSpeedButton(panel);
        forward = new TZvSpeedButton(panel);
        last = new TZvSpeedButton(panel);
        search = new TZvSpeedButton(&window);
        total = new QLabel(panel);
        from = new QLabel(panel);
        to = new QLabel(panel);
        statusLeft = new QLabel(&window);
        statusRight = new QLabel(&window);
        preview = new QLabel(&window);
        preview->setGeometry(750, 620, 150, 150);
    }

    void Wire(TSectionSearch& s)
    {
        s.SetPanel(panel);
        s.SetLblTotal(total);
        s.SetLblFrom(from);
        s.SetLblTo(to);
        s.SetBtnFirst(first);
        s.SetBtnBack(back);
        s.SetBtnForward(forward);
        s.SetBtnLast(last);
        s.SetSearchButton(search);
        s.SetStatusPanelLeft(statusLeft);
        s.SetStatusPanelRight(statusRight);
        s.SetPreviewImage(preview);
    }

    // Enabled states of first, back, forward, last.
    std::vector<bool> Buttons() const
    {
        return {first->isEnabled(), back->isEnabled(), forward->isEnabled(), last->isEnabled()};
    }

    // Whether the search button shows the picture of the file.
    bool SearchGlyphIs(const std::string& fileName) const
    {
        TGlyphBitmap expected;
        expected.LoadFromFile(fileName);
        return !expected.Empty() && search->Glyph().Image() == expected.Image();
    }

    void DoubleClick(int col, int row)
    {
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, Inside(col, row));
    }
};

const std::vector<std::string> AuctionHeaders = {"Artikelnummer", "Bild",   "Beschreibung", "Preis",
                                                 "Sofort-Kauf",   "Gebote", "Restzeit",     "Beobachten"};
const std::vector<std::string> OfferHeaders = {"Produktbeschreibung", "Preis",       "Versand",
                                               "Gesamtpreis",         "Angebot vom", "Händlername"};

class Sections : public zv::test::AppTest {
protected:
    void SetUp() override
    {
        UseHome(ZV_BIN_DIR, home);
        Preferences().WriteInteger("ZvOptions", "ClusterSize", 50);
        LoadParams({});
        LoadTrackers({FakeMarketplace::EbayMarketplaceID});
    }

    static bool WaitUntilIdle(TSectionSearch& s)
    {
        return SpinUntil([&] { return !s.IsSearching() && s.SearchButtonState() == 0; });
    }

    // Waits until the fake marketplace has received more requests than at the mark.
    static void WaitForRequest(std::size_t mark)
    {
        for (int i = 0; i < 1000 && server->Requests().size() <= mark; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(server->Requests().size(), mark);
    }

    // Every row of the auction grid shows the result of its index on the current page, or nothing.
    static void ExpectAuctionPage(TSectionAuctionResults& s, Page& page, const std::function<int(int)>& watchIcon)
    {
        const TSearchResultList& list = *s.GetSearchResultList();
        const int first = (s.CurrentPage() - 1) * s.RowsPerPage();
        for (int row = 1; row <= s.RowsPerPage(); ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            const int index = first + row - 1;
            if (index >= list.GetCount()) {
                for (int c = 0; c < TSectionAuctionResults::ColumnCount; ++c)
                    EXPECT_EQ(page.grid->Cells(c, row), "") << c;
                EXPECT_EQ(page.Icon(1, row), -1);
                EXPECT_EQ(page.Icon(7, row), -1);
                continue;
            }
            const TSearchResultAuction& a = *list.GetSearchResult(index);
            EXPECT_EQ(page.grid->Cells(0, row), a.ArticleID);
            if (a.HasPic)
                EXPECT_EQ(page.Icon(1, row), iconPicture);
            else if (a.HasGaleryPic)
                EXPECT_EQ(page.Icon(1, row), iconGallery);
            else
                EXPECT_EQ(page.grid->Cells(1, row), " - ");
            EXPECT_EQ(page.grid->Cells(2, row), a.Description);
            EXPECT_EQ(page.grid->Cells(3, row), a.GetPriceText());
            EXPECT_EQ(page.grid->Cells(4, row), a.GetBuyNowText());
            EXPECT_EQ(page.grid->Cells(5, row), a.GetBidCountText());
            EXPECT_EQ(page.grid->Cells(6, row), a.GetTimeLeftText(true));
            EXPECT_EQ(page.Icon(7, row), watchIcon(index));
        }
    }

    const fs::path home = dir_;
};

// ---- the auction page ---------------------------------------------------------------------------

TEST_F(Sections, AuctionSearchFillsThePageRowByRowAndPages)
{
    Preferences().Form().SetRowCount(40);
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    EXPECT_EQ(page.grid->RowCount(), 41);
    // An empty page: nothing to page to.
    EXPECT_EQ(page.Buttons(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(Text(page.total), "0");
    EXPECT_EQ(Text(page.from), "0");
    EXPECT_EQ(Text(page.statusRight), "Bereit");

    // The article on the second page that the watch list knows.
    const std::string watchedID = "900000001040";
    s.OnIsWatched = [&](const TSearchResultAuction& a, bool& watched) { watched = a.ArticleID == watchedID; };
    int started = 0;
    int finished = 0;
    s.OnSearchStarted = [&](TSectionBase*) { ++started; };
    s.OnSearchFinished = [&](TSectionBase*) { ++finished; };

    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100));
    EXPECT_TRUE(s.IsSearching());
    EXPECT_EQ(Text(page.statusLeft), "Suche");
    EXPECT_EQ(s.SearchButtonState(), 1);
    EXPECT_TRUE(page.search->isEnabled());
    const TPicturePaths& pictures = Environment().GetPicturePaths();
    EXPECT_TRUE(page.SearchGlyphIs(pictures.GetCancelPictureFileName()));  // a press now cancels
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_TRUE(page.SearchGlyphIs(pictures.GetSearchPictureFileName()));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 2);  // after each of the two pages
    EXPECT_EQ(Text(page.statusLeft), "Bereit");
    EXPECT_EQ(Text(page.statusRight), "Gefunden: 100");
    EXPECT_EQ(Text(page.total), "1104");
    EXPECT_TRUE(page.search->isEnabled());

    const TSearchResultList& list = *s.GetSearchResultList();
    ASSERT_EQ(list.GetCount(), 100);
    ASSERT_EQ(list.GetSearchResult(44)->ArticleID, watchedID);
    auto watchIcon = [&](int index) { return index == 44 ? iconWatched : iconAddToWatch; };

    // Pages of 40: 1-40, 41-80, 81-100.
    struct Step {
        TZvSpeedButton* button;
        int page;
        const char* from;
        const char* to;
        std::vector<bool> buttons;
    };
    const std::vector<Step> steps = {
        {nullptr, 1, "1", "40", {false, false, true, true}},
        {page.forward, 2, "41", "80", {true, true, true, true}},
        {page.forward, 3, "81", "100", {true, true, false, false}},
        {page.back, 2, "41", "80", {true, true, true, true}},
        {page.last, 3, "81", "100", {true, true, false, false}},
        {page.first, 1, "1", "40", {false, false, true, true}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("page " + std::to_string(step.page));
        if (step.button)
            step.button->Click();
        EXPECT_EQ(s.CurrentPage(), step.page);
        EXPECT_EQ(Text(page.from), step.from);
        EXPECT_EQ(Text(page.to), step.to);
        EXPECT_EQ(Text(page.total), "1104");
        EXPECT_EQ(page.Buttons(), step.buttons);
        ExpectAuctionPage(s, page, watchIcon);
    }

    // The first row in plain words: the first article of the catalogue.
    EXPECT_EQ(page.grid->Cells(0, 1), "900000000001");
    EXPECT_EQ(page.grid->Cells(2, 1), "Canon EOS 400D Kamera & Tasche");
    EXPECT_EQ(page.grid->Cells(5, 1), "3");
    EXPECT_EQ(page.Icon(1, 1), iconPicture);
    EXPECT_EQ(page.grid->Cells(0, 0), "Artikelnummer");  // the headers stay
}

TEST_F(Sections, ClicksOpenTheArticleAndHandItToTheWatchList)
{
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    page.ShowWindow();
    s.SetActive(true);
    std::vector<std::string> opened;
    std::vector<std::string> added;
    s.OnOpenURL = [&](const std::string& url) { opened.push_back(url); };
    s.OnAddToWatchList = [&](TSearchResultAuction& a) { added.push_back(a.ArticleID); };
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 60));
    ASSERT_TRUE(WaitUntilIdle(s));
    const TSearchResultList& list = *s.GetSearchResultList();
    ASSERT_EQ(list.GetCount(), 100);  // the second page of 50 overshoots

    // A single click on the description opens the article's page behind the tracker.
    page.Click(2, 2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], Tracker + list.GetSearchResult(1)->Link);
    EXPECT_NE(list.GetSearchResult(1)->Link.find("900000000002"), std::string::npos);
    // Other text columns open nothing; the watch column hands the article over.
    page.Click(3, 2);
    page.Click(7, 3);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(added, (std::vector<std::string>{list.GetSearchResult(2)->ArticleID}));

    // On page 2 the rows are the articles of that page; the header is no article.
    page.forward->Click();
    page.Click(2, 1);
    page.Click(7, 1);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], Tracker + list.GetSearchResult(50)->Link);
    EXPECT_EQ(added.back(), list.GetSearchResult(50)->ArticleID);
    QTest::mousePress(page.grid->viewport(), Qt::LeftButton, {}, page.Inside(2, 0));
    QTest::mouseRelease(page.grid->viewport(), Qt::LeftButton, {}, page.Inside(7, 0));
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(added.size(), 2u);

    // With visiting on a double click, a single click opens nothing.
    Preferences().SetVisitOnSingleClick(false);
    page.Click(2, 4);
    EXPECT_EQ(opened.size(), 2u);
    page.DoubleClick(2, 4);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2], Tracker + list.GetSearchResult(53)->Link);
    // A double click elsewhere opens nothing.
    page.DoubleClick(3, 4);
    EXPECT_EQ(opened.size(), 3u);
}

TEST_F(Sections, HeaderClicksSortBothWaysAndReturnToPageOne)
{
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    page.ShowWindow();
    s.SetActive(true);
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100));
    ASSERT_TRUE(WaitUntilIdle(s));
    const TSearchResultList& list = *s.GetSearchResultList();
    auto ids = [&] {
        std::vector<std::string> v;
        for (int i = 0; i < list.GetCount(); ++i)
            v.push_back(list.GetSearchResult(i)->ArticleID);
        return v;
    };
    std::vector<std::string> ascending = ids();
    std::sort(ascending.begin(), ascending.end());
    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());

    auto headerClick = [&](int col) { page.Click(col, 0); };
    page.forward->Click();
    ASSERT_EQ(s.CurrentPage(), 2);
    headerClick(0);
    EXPECT_EQ(ids(), ascending);
    EXPECT_EQ(s.CurrentPage(), 1);
    EXPECT_EQ(Text(page.from), "1");
    EXPECT_EQ(page.Buttons(), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(page.grid->SortColumn, 0);
    EXPECT_EQ(page.grid->SortDirection, TSortDirection::sdAscending);
    EXPECT_EQ(page.grid->Cells(0, 1), ascending.front());
    EXPECT_EQ(s.LastSortKind(), skArticleIDAsc);

    page.forward->Click();
    headerClick(0);
    EXPECT_EQ(ids(), descending);
    EXPECT_EQ(s.CurrentPage(), 1);
    EXPECT_EQ(page.grid->SortDirection, TSortDirection::sdDescending);
    EXPECT_EQ(page.grid->Cells(0, 1), descending.front());
    EXPECT_EQ(s.LastSortKind(), skArticleIDDesc);

    // Bids: the first click sorts by fewest bids.
    headerClick(5);
    EXPECT_EQ(s.LastSortKind(), skBidCountAsc);
    for (int i = 1; i < list.GetCount(); ++i)
        ASSERT_LE(list.GetSearchResult(i - 1)->BidCount, list.GetSearchResult(i)->BidCount);
    ExpectAuctionPage(s, page, [](int) { return iconAddToWatch; });

    // The watch column does not sort.
    const std::vector<std::string> before = ids();
    headerClick(7);
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(s.LastSortKind(), skBidCountAsc);
}

TEST_F(Sections, CsvExportWritesTheResultsOfThePage)
{
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "tasche", 100));
    ASSERT_TRUE(WaitUntilIdle(s));
    const TSearchResultList& list = *s.GetSearchResultList();
    ASSERT_EQ(list.GetCount(), 2);
    auto line = [&](int i) {
        const TSearchResultAuction& a = *list.GetSearchResult(i);
        return "\"" + a.ArticleID + "\";\"" + a.Description + "\";\"" + a.GetPriceText() + "\";\"" + a.GetBuyNowText() +
               "\";\"" + a.GetBidCountText() + "\";\"" + a.GetTimeLeftText(true) + "\";";
    };
    const std::string header = "\"Artikelnummer\";\"Beschreibung\";\"Preis\";\"Sofort-Kauf\";\"Gebote\";\"Restzeit\";";

    struct Case {
        int count;
        std::vector<std::string> lines;
    };
    for (const Case& c : {Case{-1, {header, line(0), line(1)}}, Case{1, {header, line(0)}}, Case{0, {header}},
                          Case{5, {header, line(0), line(1)}}}) {
        SCOPED_TRACE(c.count);
        TStringList lines;
        s.ExportCSV(lines, c.count, ";");
        const fs::path file = home / "export.csv";
        lines.SaveToFile(file.string());
        std::string expected;
        for (const std::string& l : c.lines)
            expected += l + "\n";
        EXPECT_EQ(ReadFile(file), expected);
    }
    EXPECT_EQ(line(0).substr(0, 49), "\"900000000001\";\"Canon EOS 400D Kamera & Tasche\";\"");

    // Another delimiter, and a quote inside a value stays inside its field.
    list.GetSearchResult(1)->Description = "Tasche \"Reise\"";
    TStringList lines;
    s.ExportCSV(lines, -1, ",");
    EXPECT_EQ(lines[0], "\"Artikelnummer\",\"Beschreibung\",\"Preis\",\"Sofort-Kauf\",\"Gebote\",\"Restzeit\",");
    EXPECT_EQ(lines[2].substr(0, 34), "\"900000000002\",\"Tasche \"\"Reise\"\"\",");
}

TEST_F(Sections, PressingSearchWhileRunningCancelsAndGreysTheButtonUntilIdle)
{
    LoadParams({{"/ebay/search?exact=n", "/ebay/search?delay_ms=400&exact=n"}});
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    const std::size_t mark = server->Requests().size();
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 500));
    WaitForRequest(mark);
    // A header click waits for the pages, and goes with the search it waited for.
    s.SortByColumn(0);
    EXPECT_EQ(page.grid->SortColumn, 0);
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 500));
    EXPECT_EQ(page.grid->SortColumn, -1);
    EXPECT_EQ(s.SearchButtonState(), 2);
    EXPECT_FALSE(page.search->isEnabled());
    EXPECT_EQ(s.Handler()->State(), hsCancelling);
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_TRUE(page.search->isEnabled());
    EXPECT_EQ(Text(page.statusLeft), "Bereit");
    // The page under way is given up, not waited for; no further page is asked for.
    EXPECT_EQ(s.GetSearchResultList()->GetCount(), 0);
    EXPECT_EQ(server->Requests().size(), mark + 1);
    // The next press starts a new search.
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "tasche", 10));
    EXPECT_EQ(s.SearchButtonState(), 1);
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(s.GetSearchResultList()->GetCount(), 2);
}

TEST_F(Sections, AFailedSearchSaysWhyAndLeavesNoCountOfTheSearchBefore)
{
    const std::string port = std::to_string(server->Port());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> params;
        const char* status;
    };
    const std::vector<Case> cases = {
        // Nothing listens on port 1.
        {"refused", {{"127.0.0.1:" + port + "/ebay/search", "127.0.0.1:1/ebay/search"}},
         "Suche fehlgeschlagen: keine Verbindung zum Server"},
        {"not found", {{"/ebay/search?exact=n", "/ebay/missing?exact=n"}}, "Suche fehlgeschlagen: Fehler des Servers"},
        // HTTP 200 with an HTML page that has none of a result page's marks.
        {"not understood", {{"/ebay/search?exact=n", "/ebay/item?answer=error&exact=n"}},
         "Suche fehlgeschlagen: Seite nicht verstanden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadParams({});
        Page page(AuctionHeaders);
        TSectionAuctions s(page.grid);
        page.Wire(s);
        s.SetActive(true);
        s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "tasche", 100));
        ASSERT_TRUE(WaitUntilIdle(s));
        ASSERT_EQ(Text(page.statusRight), "Gefunden: 2");

        LoadParams(c.params);
        s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100));
        ASSERT_TRUE(WaitUntilIdle(s));
        EXPECT_EQ(Text(page.statusRight), c.status);
        EXPECT_EQ(Text(page.statusLeft), "Bereit");
        EXPECT_EQ(Text(page.total), "0");
        EXPECT_EQ(page.grid->Cells(0, 1), "");
    }
}

TEST(SearchFailureText, NamesTheReasonClass)
{
    struct Case {
        std::uint8_t status;
        std::uint8_t lastResult;
        const char* text;
    };
    const Case cases[] = {
        {tsDownloadFailed, iyUnknown, "Suche fehlgeschlagen: keine Verbindung zum Server"},
        {tsDownloadFailed, iyProxy, "Suche fehlgeschlagen: keine Verbindung zum Server"},
        {tsDownloadFailed, iyInternalServerError, "Suche fehlgeschlagen: Fehler des Servers"},
        {tsDownloadFailed, iyNotFound, "Suche fehlgeschlagen: Fehler des Servers"},
        {tsParseFailed, iyOK, "Suche fehlgeschlagen: Seite nicht verstanden"},
        {tsApiCallFailed, iyOK, "Suche fehlgeschlagen: Suche konnte nicht gestartet werden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zv::SearchFailureText(c.status, c.lastResult), c.text) << int(c.status) << " " << int(c.lastResult);
}

TEST_F(Sections, ADiscardedSearchStopsAndNothingItStillBringsIsShown)
{
    LoadParams({{"/ebay/search?exact=n", "/ebay/search?delay_ms=400&exact=n"}});
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    const std::size_t mark = server->Requests().size();
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 500));
    WaitForRequest(mark);
    s.DiscardSearch();
    EXPECT_FALSE(page.search->isEnabled());
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_TRUE(page.search->isEnabled());
    EXPECT_EQ(s.ResultCount(), 0);
    EXPECT_EQ(page.grid->Cells(0, 1), "");
    EXPECT_EQ(Text(page.total), "0");
    EXPECT_EQ(Text(page.statusRight), "Bereit");
    EXPECT_EQ(server->Requests().size(), mark + 1);
    // The next search shows its results again.
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "tasche", 10));
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(s.ResultCount(), 2);
    EXPECT_EQ(Text(page.statusRight), "Gefunden: 2");
}

TEST_F(Sections, AHeaderClickDuringASearchShowsAtOnceAndSortsWhenThePagesAreIn)
{
    LoadParams({{"/ebay/search?exact=n", "/ebay/search?delay_ms=400&exact=n"}});
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    page.ShowWindow();
    s.SetActive(true);
    const TSearchResultList& list = *s.GetSearchResultList();
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 250));
    ASSERT_TRUE(s.IsSearching());
    // A click on the price header before any page is in: the indicator says at once what the list
    // will be sorted by. A second click turns the direction, as on a complete list.
    page.Click(TSectionAuctionResults::colPrice, 0);
    EXPECT_EQ(page.grid->SortColumn, TSectionAuctionResults::colPrice);
    EXPECT_EQ(page.grid->SortDirection, TSortDirection::sdAscending);
    page.Click(TSectionAuctionResults::colPrice, 0);
    EXPECT_EQ(page.grid->SortDirection, TSortDirection::sdDescending);

    // While the pages come in, the rows are the list's in arrival order: the grid does not sort alone.
    ASSERT_TRUE(SpinUntil([&] { return s.ResultCount() >= 50; }));
    ASSERT_TRUE(s.IsSearching());
    page.forward->Click();
    page.Click(TSectionAuctionResults::colDescription, 0);  // another column: the one that counts now
    EXPECT_EQ(page.grid->SortColumn, TSectionAuctionResults::colDescription);
    EXPECT_EQ(page.grid->SortDirection, TSortDirection::sdAscending);
    ExpectAuctionPage(s, page, [](int) { return iconAddToWatch; });
    page.Click(TSectionAuctionResults::colPrice, 0);
    EXPECT_EQ(page.grid->SortColumn, TSectionAuctionResults::colPrice);
    EXPECT_EQ(page.grid->SortDirection, TSortDirection::sdAscending);

    // Every page in: sorted as the indicator said, on page 1.
    ASSERT_TRUE(WaitUntilIdle(s));
    ASSERT_EQ(list.GetCount(), 250);
    EXPECT_EQ(s.LastSortKind(), skPriceStandardAsc);
    for (int i = 1; i < list.GetCount(); ++i)
        ASSERT_LE(list.GetSearchResult(i - 1)->GetPriceStandard(), list.GetSearchResult(i)->GetPriceStandard());
    EXPECT_EQ(s.CurrentPage(), 1);
    EXPECT_EQ(Text(page.from), "1");
    EXPECT_EQ(page.grid->SortColumn, TSectionAuctionResults::colPrice);
    EXPECT_EQ(page.grid->SortDirection, TSortDirection::sdAscending);
    ExpectAuctionPage(s, page, [](int) { return iconAddToWatch; });
    // The next click on the complete list turns it.
    page.Click(TSectionAuctionResults::colPrice, 0);
    EXPECT_EQ(s.LastSortKind(), skPriceStandardDesc);
    EXPECT_EQ(page.grid->SortDirection, TSortDirection::sdDescending);

    // A new search starts unsorted, and a click during it waits for its pages as well.
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 250));
    EXPECT_EQ(page.grid->SortColumn, -1);
    page.Click(TSectionAuctionResults::colBids, 0);
    EXPECT_EQ(page.grid->SortColumn, TSectionAuctionResults::colBids);
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(s.LastSortKind(), skBidCountAsc);
}

TEST_F(Sections, AHeaderClickDuringASearchThatFailsIsTakenBack)
{
    // No pages will come: the click is not carried out, and the indicator no longer claims it.
    LoadParams({{"/ebay/search?exact=n", "/ebay/missing?exact=n"}});
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    page.ShowWindow();
    s.SetActive(true);
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100));
    ASSERT_TRUE(s.IsSearching());
    page.Click(TSectionAuctionResults::colBids, 0);
    EXPECT_EQ(page.grid->SortColumn, TSectionAuctionResults::colBids);
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(Text(page.statusRight), "Suche fehlgeschlagen: Fehler des Servers");
    EXPECT_EQ(page.grid->SortColumn, -1);
    // The next search does not inherit it either.
    LoadParams({});
    s.StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 100));
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(page.grid->SortColumn, -1);
    EXPECT_EQ(s.LastSortKind(), 0);
}

TEST_F(Sections, AHeaderClickDuringABargainSearchSortsWhenThePagesAreIn)
{
    Page page(AuctionHeaders);
    TSectionSnaepp s(page.grid);
    page.Wire(s);
    page.ShowWindow();
    s.SetActive(true);
    TUserInputParams p = SearchFor(FakeMarketplace::EbayMarketplaceID, "", 100);
    p.CategoryID = 15234;
    s.StartSearch(p);
    ASSERT_TRUE(s.IsSearching());
    page.Click(TSectionAuctionResults::colBids, 0);
    EXPECT_EQ(page.grid->SortColumn, TSectionAuctionResults::colBids);
    ASSERT_TRUE(WaitUntilIdle(s));
    const TSearchResultList& list = *s.GetSearchResultList();
    ASSERT_EQ(list.GetCount(), 100);
    EXPECT_EQ(s.LastSortKind(), skBidCountAsc);
    for (int i = 1; i < list.GetCount(); ++i)
        ASSERT_LE(list.GetSearchResult(i - 1)->BidCount, list.GetSearchResult(i)->BidCount);
    ExpectAuctionPage(s, page, [](int) { return iconAddToWatch; });
}

TEST_F(Sections, AHeaderClickDuringAComparisonSortsTheOffersWhenTheyAreIn)
{
    Page page(OfferHeaders);
    TSectionPricecompare offers(page.grid);
    page.Wire(offers);
    QLabel* best = new QLabel(page.panel);
    offers.AddBestOfferNameLabel(best);
    page.ShowWindow();
    offers.SetActive(true);
    offers.StartSearch(SearchFor(FakeMarketplace::PriceCompareID, "Canon EOS 400D", 100));
    ASSERT_TRUE(offers.IsSearching());
    // Dearest first: two clicks on the price header before the answer is in.
    page.Click(1, 0);
    page.Click(1, 0);
    EXPECT_EQ(page.grid->SortColumn, 1);
    EXPECT_EQ(page.grid->SortDirection, TSortDirection::sdDescending);
    ASSERT_TRUE(WaitUntilIdle(offers));
    EXPECT_EQ(offers.LastSortKind(), skOfferPriceDesc);
    EXPECT_EQ(page.grid->Cells(0, 1), "Canon EOS 400D Kit");
    EXPECT_EQ(page.grid->Cells(0, 2), "Canon EOS 400D Gehäuse");
    EXPECT_EQ(page.grid->SortColumn, 1);
    // The best offer is still the cheapest, not the first row of the sort.
    EXPECT_EQ(Text(best), "Canon EOS 400D Gehäuse");

    // A comparison that finds nothing is not marked as sorted.
    offers.StartSearch(SearchFor(FakeMarketplace::PriceCompareID, "gibtsnicht", 100));
    page.Click(2, 0);
    EXPECT_EQ(page.grid->SortColumn, 2);
    ASSERT_TRUE(WaitUntilIdle(offers));
    EXPECT_EQ(offers.ResultCount(), 0);
    EXPECT_EQ(page.grid->SortColumn, -1);
}

TEST_F(Sections, AStartThatCannotRunLeavesTheSearchButton)
{
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    s.StartSearch(SearchFor(4242, "kamera", 100));  // no such marketplace
    EXPECT_FALSE(s.IsSearching());
    EXPECT_EQ(s.SearchButtonState(), 0);
    EXPECT_TRUE(page.search->isEnabled());
}

TEST_F(Sections, DestroyingAPageWhileItsSearchRunsEndsCleanly)
{
    LoadParams({{"/ebay/search?exact=n", "/ebay/search?delay_ms=300&exact=n"}});
    int events = 0;
    for (bool pageFirst : {false, true}) {
        SCOPED_TRACE(pageFirst ? "the page goes first" : "the section goes first");
        auto page = std::make_unique<Page>(AuctionHeaders);
        auto s = std::make_unique<TSectionAuctions>(page->grid);
        page->Wire(*s);
        s->SetActive(true);
        s->OnSearchFinished = [&](TSectionBase*) { ++events; };
        const std::size_t mark = server->Requests().size();
        s->StartSearch(SearchFor(FakeMarketplace::EbayMarketplaceID, "kamera", 500));
        WaitForRequest(mark);
        if (pageFirst) {
            page.reset();
            s.reset();
        } else {
            s.reset();
            EXPECT_FALSE(page->grid->OnClickCell);
            EXPECT_FALSE(page->forward->OnClick);
            page->forward->Click();  // nobody listens any more
            page.reset();
        }
        // Nothing arrives after the end.
        QTest::qWait(400);
        EXPECT_EQ(events, 0);
        EXPECT_EQ(server->Requests().size(), mark + 1);
    }
}

// The auction and the bargain page each run the eBay API's handler exactly when the product data
// switches the API on, and the web pages' handler otherwise.
TEST_F(Sections, EachSearchPageTakesTheHandlerOfTheProductDatasChoice)
{
    for (bool api : {false, true}) {
        SCOPED_TRACE(api ? "API" : "web pages");
        FreeZandrovikDat();
        const std::string flag = api ? "True" : "False";
        CreateZandrovikDat(WriteFile("product.xml", "<Z><API><APIActive>" + flag + "</APIActive></API></Z>"), "");
        Page auctionPage(AuctionHeaders);
        Page bargainPage(AuctionHeaders);
        TSectionAuctions auctions(auctionPage.grid);
        TSectionSnaepp bargains(bargainPage.grid);
        EXPECT_EQ(dynamic_cast<TThreadHandlerAPISearch*>(auctions.Handler()) != nullptr, api);
        EXPECT_EQ(dynamic_cast<TThreadHandlerHtmlSearch*>(auctions.Handler()) != nullptr, !api);
        EXPECT_EQ(dynamic_cast<TThreadHandlerAPISnaepp*>(bargains.Handler()) != nullptr, api);
        EXPECT_EQ(dynamic_cast<TThreadHandlerHtmlSnaepp*>(bargains.Handler()) != nullptr, !api);
    }
}

// ---- the price comparison -----------------------------------------------------------------------

TEST_F(Sections, PriceComparisonFillsItsGridAndTheBestOfferLabels)
{
    Page auctionPage(AuctionHeaders);
    Page offerPage(OfferHeaders);
    TSectionAuctions auctions(auctionPage.grid);
    TSectionPricecompare offers(offerPage.grid);
    auctionPage.Wire(auctions);
    offerPage.Wire(offers);
    offers.SetSearchButton(auctionPage.search);  // one search button for the pages
    auctionPage.ShowWindow();
    offerPage.ShowWindow();
    // Best-offer labels of two pages.
    QLabel* names[2] = {new QLabel(auctionPage.panel), new QLabel(offerPage.panel)};
    QLabel* prices[2] = {new QLabel(auctionPage.panel), new QLabel(offerPage.panel)};
    for (int i = 0; i < 2; ++i) {
        offers.AddBestOfferNameLabel(names[i]);
        offers.AddBestOfferPriceLabel(prices[i]);
    }
    std::vector<std::string> opened;
    offers.OnOpenURL = [&](const std::string& url) { opened.push_back(url); };
    offers.SetActive(false);
    auctions.SetActive(true);
    auctions.SetSearchButtonState(1);  // as with an auction search running

    // Started in the background beside an auction search: the auction page keeps its button.
    offers.StartSearch(SearchFor(FakeMarketplace::PriceCompareID, "Canon EOS 400D", 100));
    EXPECT_TRUE(offers.IsSearching());
    EXPECT_EQ(offers.ResultCount(), 0);  // the worker fills the list
    EXPECT_EQ(offers.SearchButtonState(), 1);
    offers.StartSearch(SearchFor(FakeMarketplace::PriceCompareID, "Canon EOS 400D", 100));
    EXPECT_EQ(offers.SearchButtonState(), 2);
    EXPECT_TRUE(auctionPage.search->isEnabled());
    ASSERT_TRUE(WaitUntilIdle(offers));
    EXPECT_TRUE(auctionPage.search->isEnabled());

    const TPriceCompareList& list = *offers.GetPriceCompareList();
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(offers.StatusText(), "Gefunden: 2");
    EXPECT_EQ(Text(offerPage.total), "2");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Text(names[i]), "Canon EOS 400D Gehäuse");
        EXPECT_EQ(Text(prices[i]), Money("489,00 EUR"));
    }

    // The page shows the offers once it is on screen.
    auctions.SetActive(false);
    offers.SetActive(true);
    EXPECT_EQ(Text(offerPage.statusRight), "Gefunden: 2");
    // The offers as the service lists them, in German money and dates.
    const std::vector<std::vector<std::string>> rows = {
        {"Canon EOS 400D Gehäuse", Money("489,00 EUR"), Money("4,90 EUR"), Money("493,90 EUR"), "12.11.26",
         "Foto Müller"},
        {"Canon EOS 400D Kit", Money("1129,00 EUR"), Money("ab 0,00 EUR"), Money("ab 1129,00 EUR"), "13.11.26",
         "Kamera-Markt"},
    };
    for (int row = 1; row <= 2; ++row)
        for (int col = 0; col < 6; ++col)
            EXPECT_EQ(offerPage.grid->Cells(col, row), rows[std::size_t(row - 1)][std::size_t(col)])
                << "row " << row << " column " << col;
    EXPECT_EQ(offerPage.grid->Cells(0, 3), "");

    // Price column: cheapest first, then dearest first.
    offerPage.Click(1, 0);
    EXPECT_EQ(offerPage.grid->Cells(0, 1), "Canon EOS 400D Gehäuse");
    EXPECT_EQ(offers.LastSortKind(), skOfferPriceAsc);
    offerPage.Click(1, 0);
    EXPECT_EQ(offerPage.grid->Cells(0, 1), "Canon EOS 400D Kit");
    EXPECT_EQ(offers.LastSortKind(), skOfferPriceDesc);
    // The description opens the offer.
    offerPage.Click(0, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "http://shop.example/kit");

    // A best-offer label shows the hand and opens the first offer.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(names[0], &enter);
    EXPECT_EQ(names[0]->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(names[0], Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "http://shop.example/kit");  // the first offer after sorting

    // CSV: five columns, no total price.
    TStringList lines;
    offers.ExportCSV(lines, -1, ";");
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines[0], "\"Beschreibung\";\"Preis\";\"Versand\";\"Angebot vom\";\"Händler\";");
    EXPECT_EQ(lines[1], "\"Canon EOS 400D Kit\";\"" + Money("1129,00 EUR") + "\";\"" + Money("ab 0,00 EUR") +
                            "\";\"13.11.26\";\"Kamera-Markt\";");

    // A comparison without offers empties the labels, which then show no hand.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(names[0], &leave);
    offers.StartSearch(SearchFor(FakeMarketplace::PriceCompareID, "gibtsnicht", 100));
    ASSERT_TRUE(WaitUntilIdle(offers));
    EXPECT_EQ(Text(names[0]), "");
    EXPECT_EQ(Text(prices[1]), "");
    QApplication::sendEvent(names[1], &enter);
    EXPECT_NE(names[1]->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(names[1], Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(Text(offerPage.total), "0");
}

TEST_F(Sections, AFailedComparisonLeavesNoOfferOfAnEarlierOne)
{
    Page page(OfferHeaders);
    TSectionPricecompare offers(page.grid);
    page.Wire(offers);
    QLabel* name = new QLabel(page.panel);
    offers.AddBestOfferNameLabel(name);
    offers.SetActive(true);
    offers.StartSearch(SearchFor(FakeMarketplace::PriceCompareID, "Kameratasche", 100));
    ASSERT_TRUE(WaitUntilIdle(offers));
    EXPECT_EQ(Text(name), "Kameratasche");
    LoadParams({{"/pc?q=", "/nirgends?q="}});
    offers.StartSearch(SearchFor(FakeMarketplace::PriceCompareID, "Kameratasche", 100));
    ASSERT_TRUE(WaitUntilIdle(offers));
    EXPECT_EQ(offers.Handler()->LastResult(), iyNotFound);
    EXPECT_EQ(Text(name), "");
    EXPECT_EQ(Text(page.statusLeft), "Bereit");
}

// ---- the bargain search -------------------------------------------------------------------------

TEST_F(Sections, BargainSearchRunsInTheRecordsCategoryAndAlwaysOffersToWatch)
{
    Page page(AuctionHeaders);
    TSectionSnaepp s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    s.OnIsWatched = [](const TSearchResultAuction&, bool& watched) { watched = true; };
    std::vector<std::string> added;
    s.OnAddToWatchList = [&](TSearchResultAuction& a) { added.push_back(a.ArticleID); };
    TUserInputParams p = SearchFor(FakeMarketplace::EbayMarketplaceID, "", 100);
    p.CategoryID = 15234;
    p.BidCount = 2;
    const std::size_t mark = server->Requests().size();
    s.StartSearch(p);
    EXPECT_EQ(Text(page.statusLeft), "Suche");
    EXPECT_EQ(s.SearchButtonState(), 1);
    ASSERT_TRUE(WaitUntilIdle(s));
    const std::vector<std::string> all = server->Requests();
    ASSERT_EQ(all.size(), mark + 2);
    for (std::size_t i = mark; i < all.size(); ++i) {
        EXPECT_NE(all[i].find("cat=15234"), std::string::npos) << all[i];
        EXPECT_NE(all[i].find("maxbids=2"), std::string::npos) << all[i];
    }
    ASSERT_EQ(s.GetSearchResultList()->GetCount(), 100);
    EXPECT_EQ(Text(page.statusRight), "Gefunden: 100");
    EXPECT_EQ(Text(page.from), "1");
    EXPECT_EQ(Text(page.to), "50");
    ExpectAuctionPage(s, page, [](int) { return iconAddToWatch; });
    s.CellClick(1, 7);
    EXPECT_EQ(added, (std::vector<std::string>{s.GetSearchResultList()->GetSearchResult(0)->ArticleID}));
    EXPECT_EQ(s.Handler()->Categories().Count(), 0);
}

// ---- layout, preview and bids -------------------------------------------------------------------

TEST_F(Sections, ColumnWidthsFollowTheGridWidth)
{
    // 184 pixels make several columns fall on a half pixel: the auction page rounds halves to even,
    // the others cut off.
    Page auctionPage(AuctionHeaders);
    Page bargainPage(AuctionHeaders);
    Page offerPage(OfferHeaders);
    TSectionAuctions auctions(auctionPage.grid);
    TSectionSnaepp bargains(bargainPage.grid);
    TSectionPricecompare offers(offerPage.grid);
    for (Page* page : {&auctionPage, &bargainPage, &offerPage})
        page->ShowWindow();
    auto widths = [](TZvStringGrid* grid) {
        std::vector<int> w;
        for (int c = 0; c < grid->ColCount(); ++c)
            w.push_back(grid->ColWidths(c));
        return w;
    };
    EXPECT_EQ(widths(auctionPage.grid), (std::vector<int>{90, 50, 240, 60, 70, 60, 70, 75}));
    for (Page* page : {&auctionPage, &bargainPage, &offerPage})
        page->grid->resize(184, 300);
    EXPECT_EQ(widths(auctionPage.grid), (std::vector<int>{22, 12, 60, 15, 18, 15, 18, 19}));
    EXPECT_EQ(widths(bargainPage.grid), (std::vector<int>{22, 12, 60, 15, 17, 15, 17, 18}));
    EXPECT_EQ(widths(offerPage.grid), (std::vector<int>{65, 15, 15, 15, 25, 43}));
    offerPage.grid->resize(1000, 300);
    EXPECT_EQ(widths(offerPage.grid), (std::vector<int>{353, 81, 81, 81, 135, 237}));
}

TEST(PreviewTargetRect, KeepsSmallPicturesAndScalesLargeOnesIntoTheBox)
{
    struct Case {
        int w, h, bw, bh;
        QRect expected;
    };
    const Case cases[] = {
        {300, 100, 150, 150, QRect(0, 50, 150, 50)},   // wide
        {100, 300, 150, 150, QRect(50, 0, 50, 150)},   // tall
        {80, 60, 150, 150, QRect(35, 45, 80, 60)},     // fits: own size, centred
        {150, 150, 150, 150, QRect(0, 0, 150, 150)},
        {400, 300, 200, 100, QRect(33, 0, 133, 100)},  // wide, but the height limits
        {300, 400, 100, 200, QRect(0, 33, 100, 133)},  // tall, but the width limits
        {0, 100, 150, 120, QRect(0, 0, 150, 120)},     // no size: the whole box
        {100, -1, 150, 120, QRect(0, 0, 150, 120)},
        {301, 300, 150, 150, QRect(0, 0, 150, 149)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zv::PreviewTargetRect(c.w, c.h, c.bw, c.bh), c.expected) << c.w << "x" << c.h;
}

TEST(CSVField, QuotesTheValueAndDoublesInnerQuotes)
{
    EXPECT_EQ(zv::CSVField("", ";"), "\"\";");
    EXPECT_EQ(zv::CSVField("a;b", ";"), "\"a;b\";");
    EXPECT_EQ(zv::CSVField("12\" Zoll \"neu\"", ","), "\"12\"\" Zoll \"\"neu\"\"\",");
    // The delimiter is taken as typed.
    EXPECT_EQ(zv::CSVField("x", ""), "\"x\"");
    EXPECT_EQ(zv::CSVField("x", " | "), "\"x\" | ");
}

// Articles put into the page's list by hand.
class HandFilledSection : public Sections {
protected:
    static std::unique_ptr<TSearchResultAuction> Article(const std::string& id, float price, float buyNow, double daysLeft)
    {
        auto a = std::make_unique<TSearchResultAuction>();
        a->ArticleID = id;
        a->Description = "Artikel " + id;
        a->MarketPlaceID = FakeMarketplace::EbayMarketplaceID;
        a->PriceStandard = price;
        a->PriceBuyNow = buyNow;
        a->BuyNow = buyNow > 0;
        a->EndTime = TTimeZoneUtils().LocalToUTC(ExactTime().Now() + daysLeft);
        a->Link = "http://127.0.0.1/item/" + id;
        return a;
    }
};

TEST_F(HandFilledSection, BidsGoToTheMarketplacesBiddingAddressBehindTheTracker)
{
    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    std::vector<std::string> opened;
    s.OnOpenURL = [&](const std::string& url) { opened.push_back(url); };
    std::vector<std::string> added;
    s.OnAddToWatchList = [&](TSearchResultAuction& a) { added.push_back(a.ArticleID); };
    TResultList& list = *s.Results();
    list.Add(Article("11", 10, 20, 1));      // can be bid on
    list.Add(Article("12", 20, 20, 1));      // both prices equal
    list.Add(Article("13", 10, 20, -1));     // ended
    auto other = Article("14", 10, 20, 1);
    other->MarketPlaceID = 4242;            // unknown marketplace
    list.Add(std::move(other));
    s.SetActive(true);
    const std::string bid = "http://127.0.0.1:" + std::to_string(server->Port()) + "/ebay/bid?item=";
    const std::vector<std::pair<int, bool>> rows = {{1, true}, {2, false}, {3, false}, {4, false}, {5, false}, {0, false}};
    for (const auto& [row, can] : rows)
        EXPECT_EQ(s.CanBid(row), can) << row;
    s.PlaceBid(1);
    s.PlaceBid(4);
    s.PlaceBid(9);
    EXPECT_EQ(opened, (std::vector<std::string>{Tracker + bid + "11"}));
    s.VisitArticle(2);
    EXPECT_EQ(opened.back(), Tracker + "http://127.0.0.1/item/12");
    // The watch column of a row without an article, and the menu's add on rows with and without.
    s.CellClick(5, 7);
    s.AddRowToWatchList(6);
    s.AddRowToWatchList(4);
    EXPECT_EQ(added, (std::vector<std::string>{"14"}));
}

// A picture server over a directory. A path under /hold/ is answered only once /release was asked
// for (or after half a minute), so a test decides when a picture arrives. A download given up meanwhile
// has left: its answer goes nowhere, without a word.
class PictureServer {
public:
    explicit PictureServer(const fs::path& dir)
        : process_({"python3", "-u", "-c",
                    "import functools, http.server as h, sys, threading\n"
                    "release = threading.Event()\n"
                    "class Quiet(h.SimpleHTTPRequestHandler):\n"
                    "    def log_message(self, *args): pass\n"
                    "    def do_GET(self):\n"
                    "        if self.path == '/release':\n"
                    "            release.set()\n"
                    "            self.send_response(204); self.end_headers(); return\n"
                    "        if self.path.startswith('/hold/'):\n"
                    "            release.wait(30)\n"
                    "            self.path = self.path[5:]\n"
                    "        try:\n"
                    "            super().do_GET()\n"
                    "        except (BrokenPipeError, ConnectionResetError):\n"
                    "            pass\n"
                    "s = h.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=sys.argv[1]))\n"
                    "print('PORT', s.server_address[1])\n"
                    "s.serve_forever()\n",
                    dir.string()})
    {
        const std::string& banner = process_.FirstLine();
        if (banner.rfind("PORT ", 0) != 0)
            throw std::runtime_error("picture server: " + banner);
        base_ = "http://127.0.0.1:" + banner.substr(5) + "/";
    }

    const std::string& Base() const { return base_; }
    void Release() const
    {
        TInternetIndy http;
        TInternetResult code{};
        http.FetchText(nullptr, base_ + "release", code, 5, 1);
    }

    // A one-coloured picture of the given size in the directory.
    static void Write(const fs::path& file, int w, int h, QColor colour)
    {
        QImage picture(w, h, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
    }

private:
    zv::test::PeerProcess process_;
    std::string base_;
};

TEST_F(HandFilledSection, ThePreviewShowsTheDownloadedPictureOrNone)
{
    const fs::path pictures = home / "pictures";
    fs::create_directories(pictures);
    PictureServer::Write(pictures / "wide.png", 300, 100, Qt::red);
    PictureServer pictureServer(pictures);

    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    TResultList& list = *s.Results();
    for (const char* file : {"wide.png", "missing.png"}) {
        auto a = Article(file, 1, 0, 1);
        a->HasPic = true;
        a->GaleryLink = pictureServer.Base() + file;
        list.Add(std::move(a));
    }
    list.Add(Article("ohne", 1, 0, 1));  // no picture
    page.ShowWindow();
    s.SetActive(true);
    EXPECT_TRUE(s.HasPicture(1));
    EXPECT_FALSE(s.HasPicture(3));

    auto previewImage = [&] { return page.preview->pixmap().toImage(); };
    auto arrived = [&] { return SpinUntil([&] { return s.PreviewsPending() == 0; }); };
    const QColor clear = QColor::fromRgb(zv::PreviewClearColor);
    EXPECT_EQ(previewImage().pixelColor(75, 75), clear);  // shown: cleared

    page.Click(1, 1);  // the picture column
    ASSERT_TRUE(arrived());
    QImage shown = previewImage();
    ASSERT_EQ(shown.size(), QSize(150, 150));
    EXPECT_EQ(shown.pixelColor(75, 75), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(75, 49), clear);
    EXPECT_EQ(shown.pixelColor(75, 100), clear);
    EXPECT_TRUE(fs::exists(Environment().GetDataDir() + "previewSearch.jpg"));

    // A picture that cannot be fetched is no excuse to show the previous article's.
    QImage noPicture(QString::fromStdString(Environment().GetPicturePaths().GetNoPictureFileName()));
    ASSERT_FALSE(noPicture.isNull());
    for (int row : {2, 3}) {
        SCOPED_TRACE(row);
        s.ShowPreview(1);
        ASSERT_TRUE(arrived());
        s.ShowPreview(row);
        ASSERT_TRUE(arrived());
        shown = previewImage();
        EXPECT_EQ(shown.pixelColor(1, 1), noPicture.pixelColor(1, 1));
        EXPECT_NE(shown.pixelColor(75, 75), QColor(Qt::red));
    }
}

TEST_F(HandFilledSection, ASlowPictureNeitherFreezesTheWindowNorReplacesALaterOne)
{
    const fs::path pictures = home / "pictures";
    fs::create_directories(pictures);
    PictureServer::Write(pictures / "red.png", 100, 100, Qt::red);
    PictureServer::Write(pictures / "blue.png", 100, 100, Qt::blue);
    PictureServer pictureServer(pictures);

    Page page(AuctionHeaders);
    TSectionAuctions s(page.grid);
    page.Wire(s);
    TResultList& list = *s.Results();
    for (const std::string path : {"hold/red.png", "blue.png"}) {
        auto a = Article(path, 1, 0, 1);
        a->HasPic = true;
        a->GaleryLink = pictureServer.Base() + path;
        list.Add(std::move(a));
    }
    page.ShowWindow();
    s.SetActive(true);
    auto centre = [&] { return page.preview->pixmap().toImage().pixelColor(75, 75); };

    // The held picture is asked for; a call queued right after it runs while the server still holds
    // the answer back (the server answers only when released, so a fetch in this thread would never
    // let the queued call run first). How soon it runs is for a benchmark, not for a test on a busy
    // machine.
    QElapsedTimer clock;
    clock.start();
    page.Click(1, 1);
    qint64 queuedRanAfter = -1;
    QTimer::singleShot(0, [&] { queuedRanAfter = clock.elapsed(); });
    ASSERT_TRUE(SpinUntil([&] { return queuedRanAfter >= 0; }));
    RecordProperty("QueuedCallRanAfterMs", static_cast<int>(queuedRanAfter));
    EXPECT_EQ(s.PreviewsPending(), 1);
    EXPECT_EQ(centre(), QColor::fromRgb(zv::PreviewClearColor));

    // The user moves on to the next article: the first picture's download is given up, and its end
    // draws nothing over the second picture.
    page.Click(1, 2);
    ASSERT_TRUE(SpinUntil([&] { return s.PreviewsPending() == 0; }));
    EXPECT_EQ(centre(), QColor(Qt::blue));
    pictureServer.Release();

    // A picture arriving after the page was left is not drawn over the next page's preview.
    page.Click(1, 1);
    s.SetActive(false);
    ASSERT_TRUE(SpinUntil([&] { return s.PreviewsPending() == 0; }));
    EXPECT_NE(centre(), QColor(Qt::red));
}

// A picture server that keeps its picture coming two bytes a second never trips the read time-out:
// asking for another article's picture gives the download up, and so does the section's end (the
// program's close), instead of waiting for it.
TEST_F(HandFilledSection, ADrippingPictureIsGivenUpForTheNextOneAndWhenTheSectionGoes)
{
    PeerProcess dripping({"python3", std::string(ZV_SOURCE_DIR) + "/testsupport/slow_http.py"});
    const std::string base = "http://127.0.0.1:" + dripping.FirstLine().substr(5);
    const auto waitForRequest = [&](const std::string& path) {
        ReturnsWithin(
            60000,
            [&] {
                for (std::string got = dripping.NextLine(); got.rfind("GOT " + path, 0) != 0;
                     got = dripping.NextLine())
                    ASSERT_FALSE(got.empty()) << "the picture server has ended";
            },
            "The picture request");
    };

    Page page(AuctionHeaders);
    auto s = std::make_unique<TSectionAuctions>(page.grid);
    page.Wire(*s);
    for (const std::string path : {"/drip/100000", "/missing.png"}) {
        auto a = Article(path, 1, 0, 1);
        a->HasPic = true;
        a->GaleryLink = base + path;
        s->Results()->Add(std::move(a));
    }
    page.ShowWindow();
    s->SetActive(true);

    // A download would otherwise run until its deadline of two minutes; the bound only catches that.
    constexpr int EndBoundMs = 10000;
    page.Click(1, 1);
    waitForRequest("/drip/100000");
    ReturnsWithin(
        EndBoundMs,
        [&] {
            s->ShowPreview(2);
            ASSERT_TRUE(SpinUntil([&] { return s->PreviewsPending() == 0; }, EndBoundMs));
        },
        "The next preview");

    page.Click(1, 1);
    waitForRequest("/drip/100000");
    ReturnsWithin(EndBoundMs, [&] { s.reset(); }, "The section's end");
}

} // namespace
