// The watch-list page end to end: the list loaded at creation and saved at destruction, the grid and
// its information panel, articles added and brought up to date against the fake marketplace, the
// reminder check with its sound, small box and dialogs, the reminder dialog, deletions, export and
// import of the list, the refresh timer, sorting and CSV lines.
#include "src/FormHumbleDialog.h"
#include "src/FormNormalDialog.h"
#include "src/FormSetReminder.h"
#include "src/UnitSectionAuctionWatch.h"
#include "src/UnitSectionAuctions.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Patch/tests/ModalHelper.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Threads/QtGuiDispatcher.h"
#include "Threads/UnitThreadHandler.h"
#include "Threads/UnitThreadHandlerRemind.h"
#include "grid/QZvButtons.h"
#include "testsupport/FakeMarketplace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using zv::test::FakeMarketplace;
using zv::test::WhenModal;

namespace {

const std::string Tracker = "http://tracker.example/go?u=";
constexpr int Ebay = FakeMarketplace::EbayMarketplaceID;
constexpr int Standard = FakeMarketplace::StandardMarketplaceID;
constexpr double Minute = 1.0 / 1440;

bool SpinUntil(const std::function<bool()>& pred, int ms = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

std::string Text(const QLabel* label) { return label->text().toStdString(); }

std::vector<std::string> IDs(const TDetailsList& list)
{
    std::vector<std::string> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        ids.push_back(list.GetAuction(i)->ArticleID);
    return ids;
}

// The icon colours of the test image list: icon i is filled in one colour of its own.
QColor IconColor(int i) { return QColor::fromHsv(i * 40, 220, 220); }

// The widgets of the watch page as the main window lays them out.
struct WatchPage {
    QWidget window;
    QWidget* panel;
    TZvStringGrid* grid;
    TZvSpeedButton* back;
    TZvSpeedButton* forward;
    QLabel* total;
    QLabel* from;
    QLabel* to;
    QLabel* statusLeft;
    QLabel* statusRight;
    QLabel* preview;
    // Information panel: bids, highest bid, end date, remaining time, reminder, seller, feedback,
    // location, shipping to, description.
    std::vector<QLabel*> info;
    TZvSpeedButton* updateAll;
    TZvSpeedButton* deleteAll;
    TZvSpeedButton* deleteEnded;
    TZvSpeedButton* updateSelected;
    TZvSpeedButton* activateReminder;
    TImageList* images;

    WatchPage()
    {
        window.resize(1000, 760);
        panel = new QWidget(&window);
        panel->setGeometry(0, 0, 1000, 700);
        grid = new TZvStringGrid(panel);
        grid->setGeometry(0, 0, 736, 560);
        grid->SetColCount(TSectionAuctionWatch::ColumnCount);
        grid->SetColumnHeaders({"Marktplatz", "Bild", "Beschreibung", "Preis", "Sofort-Kauf", "Versand", "Gesamt",
                                "Gebote", "Endet", "Remind", "Entf"});
        images = new TImageList(16, 16, &window);
        for (int i = 0; i < 7; ++i) {
            QPixmap icon(16, 16);
            icon.fill(IconColor(i));
            images->Add(icon);
        }
        grid->SetGridImages(images);
        grid->EnableGraphics = true;
        grid->SortShow = true;
        back = new TZvSpeedButton(panel);
        forward = new TZvSpeedButton(panel);
        total = new QLabel(panel);
        from = new QLabel(panel);
        to = new QLabel(panel);
        statusLeft = new QLabel(&window);
        statusRight = new QLabel(&window);
        preview = new QLabel(&window);
        preview->setGeometry(850, 600, 150, 150);
        for (int i = 0; i < 10; ++i)
            info.push_back(new QLabel(panel));
        info[9]->setGeometry(750, 20, 200, 15);
        updateAll = new TZvSpeedButton(panel);
        deleteAll = new TZvSpeedButton(panel);
        deleteEnded = new TZvSpeedButton(panel);
        updateSelected = new TZvSpeedButton(panel);
        activateReminder = new TZvSpeedButton(panel);
    }

    void Wire(TSectionAuctionWatch& s)
    {
        s.SetPanel(panel);
        s.SetLblTotal(total);
        s.SetLblFrom(from);
        s.SetLblTo(to);
        s.SetBtnBack(back);
        s.SetBtnForward(forward);
        s.SetStatusPanelLeft(statusLeft);
        s.SetStatusPanelRight(statusRight);
        s.SetPreviewImage(preview);
        s.SetLblBids(info[0]);
        s.SetLblHighestBid(info[1]);
        s.SetLblEndDate(info[2]);
        s.SetLblRemainingTime(info[3]);
        s.SetLblReminder(info[4]);
        s.SetLblSeller(info[5]);
        s.SetLblSellerFeedback(info[6]);
        s.SetLblSellerLocation(info[7]);
        s.SetLblShippingTo(info[8]);
        s.SetLblDescription(info[9]);
        s.SetBtnUpdateAll(updateAll);
        s.SetBtnDeleteAll(deleteAll);
        s.SetBtnDeleteEnded(deleteEnded);
        s.SetBtnUpdateSelected(updateSelected);
        s.SetBtnActivateReminder(activateReminder);
    }

    void ShowWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    std::vector<std::string> InfoTexts() const
    {
        std::vector<std::string> texts;
        for (const QLabel* label : info)
            texts.push_back(Text(label));
        return texts;
    }

    QPoint Inside(int col, int row) const
    {
        const TRect r = grid->CellRect(col, row);
        return QPoint(r.Left + 6, r.Top + 6);
    }
    void Click(int col, int row) { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Inside(col, row)); }

    int Icon(int col, int row) const
    {
        const TCellGraphic* g = grid->GetCellGraphic(col, row);
        return g && g->Kind == ctImageList ? g->Value : -1;
    }
};

class AuctionWatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new FakeMarketplace; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "zvwatchXXXXXX").string();
        home = mkdtemp(tmpl.data());
        Environment() = TEnvironmentParameter(ZV_BIN_DIR, home.string());
        fs::create_directories(Environment().GetDataDir());
        const std::string params = server->WriteParameterFile((home / "params.xml").string());
        ASSERT_TRUE(CreateMarketPlaceParams(params, nullptr, nullptr, "").ParamsLoaded());
        const fs::path product = home / "product.xml";
        std::ofstream(product, std::ios::binary)
            << "<Z><Trackers><Tracker id=\"" << Ebay << "\">" << Tracker << "</Tracker><Tracker id=\"" << Standard
            << "\">" << Tracker << "</Tracker></Trackers></Z>";
        CreateZandrovikDat(product.string(), "");
        now = ::Now();
    }

    void TearDown() override
    {
        ExactTime().SetClock({});
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmHumbleDialog")
                delete w;
        FreeZandrovikDat();
        if (MarketPlaceParamsExist())
            FreeMarketPlaceParams();
        FreePreferences();
        FreeLogging();
        FreeEnvironment();
        fs::remove_all(home);
    }

    // Pins the program clock.
    void PinClock(TDateTime at)
    {
        now = at;
        ExactTime().SetClock([this] { return now; });
    }

    // A watched article ending the given number of minutes after `now`.
    std::unique_ptr<TSearchResultAuctionDetails> Entry(const std::string& id, int marketplace, double endsInMinutes)
    {
        auto a = std::make_unique<TSearchResultAuctionDetails>();
        a->ArticleID = id;
        a->MarketPlaceID = marketplace;
        a->MarketPlaceName = marketplace == Ebay ? "eBay Test" : "Testmarkt";
        a->Description = "Artikel " + id;
        a->Link = "/artikel/" + id;
        a->EndTime = TimeZoneUtils().LocalToUTC(now + endsInMinutes * Minute);
        a->PriceStandard = 10;
        a->CurrencyID = 1;
        return a;
    }

    void WriteWatchList(std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries,
                        const std::string& fileName = "")
    {
        TDetailsList list;
        for (auto& e : entries)
            list.Add(std::move(e));
        list.SaveToFile(fileName.empty() ? Environment().GetRemindListFileName() : fileName);
    }

    static std::unique_ptr<TDetailsList> ReadWatchList(const std::string& fileName)
    {
        auto list = std::make_unique<TDetailsList>();
        EXPECT_TRUE(list->LoadFromFile(fileName));
        return list;
    }

    static bool WaitUntilIdle(TSectionAuctionWatch& s)
    {
        return SpinUntil([&] {
            return s.Handler()->State() == hsIdle && s.Handler()->Queue().PendingCount() == 0 &&
                   s.Handler()->GetPendingCount() == 0;
        });
    }

    static std::vector<std::string> RequestsSince(std::size_t mark)
    {
        std::vector<std::string> all = server->Requests();
        return std::vector<std::string>(all.begin() + std::ptrdiff_t(std::min(mark, all.size())), all.end());
    }

    static inline FakeMarketplace* server = nullptr;
    fs::path home;
    TDateTime now = 0;
    TQtGuiDispatcherScope dispatcher;
};

// ---- the list file -----------------------------------------------------------------------------

TEST_F(AuctionWatch, LoadsTheListAtCreationAndSavesItWhenDestroyed)
{
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        entries.push_back(Entry("900000000001", Ebay, 600));
        entries.push_back(Entry("900000000004", Standard, 45));
        entries.back()->Reminded = true;
        entries.back()->RemindType = 3;
        entries.back()->RemindTime = now + 30 * Minute;
        entries.push_back(Entry("900000000002", Ebay, -60));
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    auto s = std::make_unique<TSectionAuctionWatch>(page.grid);
    page.Wire(*s);
    s->SetActive(true);
    ASSERT_EQ(IDs(*s->WatchList()), (std::vector<std::string>{"900000000001", "900000000004", "900000000002"}));
    EXPECT_EQ(page.grid->Cells(2, 2), "Artikel 900000000004");
    EXPECT_EQ(page.Icon(9, 2), iconReminderActive);
    EXPECT_EQ(Text(page.total), "3");

    // What changes on screen is what the file gets; a data directory that went meanwhile comes back.
    s->DeleteEnded();
    s->WatchList()->GetAuction(0)->Description = "Geändert";
    fs::remove_all(Environment().GetDataDir());
    s.reset();
    const auto saved = ReadWatchList(Environment().GetRemindListFileName());
    ASSERT_EQ(IDs(*saved), (std::vector<std::string>{"900000000001", "900000000004"}));
    EXPECT_EQ(saved->GetAuction(0)->Description, "Geändert");
    EXPECT_TRUE(saved->GetAuction(1)->Reminded);
    EXPECT_EQ(saved->GetAuction(1)->RemindType, 3);
}

TEST_F(AuctionWatch, WithoutAFileTheListStartsEmptyAndAnEmptyListIsSaved)
{
    {
        WatchPage page;
        TSectionAuctionWatch s(page.grid);
        page.Wire(s);
        s.SetActive(true);
        EXPECT_EQ(s.WatchList()->GetCount(), 0);
        EXPECT_EQ(Text(page.total), "0");
        EXPECT_EQ(Text(page.from), "0");
        EXPECT_EQ(Text(page.to), "0");
        EXPECT_FALSE(page.back->isEnabled());
        EXPECT_FALSE(page.forward->isEnabled());
        EXPECT_EQ(page.InfoTexts(), std::vector<std::string>(10, "-"));
    }
    const std::string text = [] {
        std::ifstream in(Environment().GetRemindListFileName(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    EXPECT_NE(text.find("<Reminder>"), std::string::npos);
    EXPECT_EQ(text.find("<Auction"), std::string::npos);
}

TEST_F(AuctionWatch, AFailedSaveIsReportedBySaveWatchList)
{
    WatchPage page;
    auto s = std::make_unique<TSectionAuctionWatch>(page.grid);
    // The data directory's place is taken by a file: it cannot be created.
    const fs::path dataDir = fs::path(Environment().GetDataDir()).parent_path();
    fs::remove_all(dataDir);
    std::ofstream(dataDir, std::ios::binary) << "x";
    EXPECT_THROW(s->SaveWatchList(), Exception);
    // The destructor cannot raise: it logs and goes.
    s.reset();
    fs::remove(dataDir);
    fs::create_directories(dataDir);
}

// ---- the grid ----------------------------------------------------------------------------------

TEST_F(AuctionWatch, GridShowsEachEntryWithItsColumnsIconsAndColours)
{
    std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
    entries.push_back(Entry("900000000001", Ebay, 3 * 1440 + 125));
    entries.back()->HasPic = true;
    entries.back()->ShippingAmount = 6.9f;
    entries.back()->BidCount = 3;
    entries.back()->PriceBuyNow = 99;
    entries.back()->BuyNow = true;
    entries.push_back(Entry("900000000002", Standard, 90));
    entries.back()->HasGaleryPic = true;
    entries.back()->Reminded = true;
    entries.back()->RemindType = 1;
    entries.back()->RemindTime = now + 60 * Minute;
    entries.push_back(Entry("900000000003", Ebay, 30));
    WriteWatchList(std::move(entries));

    WatchPage page;
    page.ShowWindow();
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    const TDetailsList& list = *s.WatchList();
    ASSERT_EQ(list.GetCount(), 3);

    for (bool remaining : {true, false}) {
        Preferences().SetShowRemainingTime(remaining);
        s.FillPage();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const TSearchResultAuctionDetails& a = *list.GetAuction(i);
            const int row = i + 1;
            EXPECT_EQ(page.grid->Cells(0, row), a.MarketPlaceName);
            EXPECT_EQ(page.grid->Cells(2, row), a.Description);
            EXPECT_EQ(page.grid->Cells(3, row), a.GetPriceText());
            EXPECT_EQ(page.grid->Cells(4, row), a.GetBuyNowText());
            EXPECT_EQ(page.grid->Cells(5, row), a.ShippingAmount > 0 ? a.GetShippingText() : "-");
            EXPECT_EQ(page.grid->Cells(6, row), a.GetTotalPriceText());
            EXPECT_EQ(page.grid->Cells(7, row), a.GetBidCountText());
            EXPECT_EQ(page.grid->Cells(8, row), remaining ? a.GetTimeLeftText(true) : a.GetEndTimeText());
            EXPECT_EQ(page.Icon(9, row), a.Reminded ? iconReminderActive : iconReminderOff);
            EXPECT_EQ(page.Icon(10, row), iconDelete);
        }
    }
    EXPECT_EQ(page.Icon(1, 1), iconPicture);
    EXPECT_EQ(page.Icon(1, 2), iconGallery);
    EXPECT_EQ(page.grid->Cells(1, 3), " - ");
    EXPECT_EQ(page.Icon(1, 3), -1);
    EXPECT_EQ(page.grid->Cells(5, 1), list.GetAuction(0)->GetShippingText());
    EXPECT_EQ(page.grid->Cells(5, 2), "-");
    EXPECT_EQ(page.grid->Cells(8, 1), list.GetAuction(0)->GetEndTimeText());
    EXPECT_EQ(page.grid->Cells(0, 0), "Marktplatz");  // the headers stay
    for (int c = 0; c < TSectionAuctionWatch::ColumnCount; ++c)
        EXPECT_EQ(page.grid->Cells(c, 4), "") << c;

    // On screen: the reminder column in the colour of its icon, and the delete icon in every row.
    QCoreApplication::processEvents();
    const QImage shot = page.grid->viewport()->grab().toImage();
    auto centre = [&](int col, int row) {
        const TRect r = page.grid->CellRect(col, row);
        return shot.pixelColor((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2).rgb();
    };
    EXPECT_EQ(centre(9, 1), IconColor(iconReminderOff).rgb());
    EXPECT_EQ(centre(9, 2), IconColor(iconReminderActive).rgb());
    EXPECT_EQ(centre(10, 3), IconColor(iconDelete).rgb());
    EXPECT_EQ(centre(1, 1), IconColor(iconPicture).rgb());
    EXPECT_NE(centre(9, 4), IconColor(iconReminderOff).rgb());  // empty rows show no icon
}

TEST_F(AuctionWatch, ColumnWidthsFollowTheGridWidth)
{
    WatchPage page;
    page.ShowWindow();
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    for (int width : {1000, 736, 500}) {
        SCOPED_TRACE(width);
        page.grid->resize(width, 400);
        QCoreApplication::processEvents();  // the grid's resize recomputes the widths
        const int rules[] = {59, 24, 0, 54, 62, 58, 58, 43, 63, 42};
        int others = 32;
        for (int c : {0, 1, 3, 4, 5, 6, 7, 8, 9}) {
            EXPECT_EQ(page.grid->ColWidths(c), width * rules[c] / 736) << c;
            others += width * rules[c] / 736;
        }
        EXPECT_EQ(page.grid->ColWidths(10), 32);
        // The description takes the rest of the client width, grid lines included.
        EXPECT_EQ(page.grid->ColWidths(2), page.grid->viewport()->width() - others - 11);
    }
}

TEST_F(AuctionWatch, PagesOfFiftyShowTheirOwnEntries)
{
    std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
    for (int i = 0; i < 60; ++i)
        entries.push_back(Entry(std::to_string(100 + i), Ebay, 600 + i));
    WriteWatchList(std::move(entries));
    Preferences().Form().SetRowCount(50);
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    EXPECT_EQ(Text(page.from), "1");
    EXPECT_EQ(Text(page.to), "50");
    EXPECT_EQ(Text(page.total), "60");
    EXPECT_FALSE(page.back->isEnabled());
    EXPECT_TRUE(page.forward->isEnabled());

    page.forward->Click();
    EXPECT_EQ(s.CurrentPage(), 2);
    EXPECT_EQ(Text(page.from), "51");
    EXPECT_EQ(Text(page.to), "60");
    EXPECT_EQ(Text(page.total), "60");
    EXPECT_TRUE(page.back->isEnabled());
    EXPECT_FALSE(page.forward->isEnabled());
    for (int row = 1; row <= 10; ++row)
        EXPECT_EQ(page.grid->Cells(2, row), "Artikel " + std::to_string(100 + 50 + row - 1));
    EXPECT_EQ(page.grid->Cells(2, 11), "");
    EXPECT_EQ(page.Icon(10, 11), -1);

    // Rows of the second page stand for the entries of that page.
    EXPECT_TRUE(s.RowValid(10));
    EXPECT_FALSE(s.RowValid(11));
    EXPECT_FALSE(s.RowValid(0));
    EXPECT_EQ(s.GetItemURL(s.IndexOfRow(1)), Tracker + "/artikel/150");
}

} // namespace
