// The watch-list page end to end: the list loaded at creation and saved at destruction, the grid and
// its information panel, articles added and brought up to date against the fake marketplace, the
// reminder check with its sound, small box and dialogs, the reminder dialog, deletions, export and
// import of the list, the refresh timer, sorting and CSV lines.
#include "src/FormHumbleDialog.h"
#include "src/FormNormalDialog.h"
#include "src/FormSetReminder.h"
#include "src/UnitSectionAuctionWatch.h"
#include "src/UnitSectionAuctions.h"
#include "src/UnitUserMessages.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "ObjectList/UnitXMLReaderAndWriter.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Patch/tests/ModalHelper.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Shared/Qt/QtGuiDispatcher.h"
#include "Threads/UnitThreadHandler.h"
#include "Threads/UnitThreadHandlerRemind.h"
#include "grid/QZvButtons.h"
#include "src/tests/AppTestSupport.h"
#include "testsupport/FakeMarketplace.h"
#include "testsupport/PeerProcess.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace zv::test;

namespace {

constexpr int Ebay = FakeMarketplace::EbayMarketplaceID;
constexpr int Standard = FakeMarketplace::StandardMarketplaceID;
// Times here are counted in days, so a minute is 1/1440 of one: 30 * Minute is about 0.0208, and
// 1440 minutes make 1.0. Offsets from `now` are written as a number of minutes times this.
constexpr double Minute = 1.0 / 1440;

// Lists the article IDs in list order. Comparing the result with a literal vector checks the
// count, the order and the absence of duplicates in one step, which is why most list checks go
// through it.
std::vector<std::string> IDs(const TDetailsList& list)
{
    std::vector<std::string> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        ids.push_back(list.GetAuction(i)->ArticleID);
    return ids;
}

// Declared here because the tests of unreadable files already add articles, while the definition
// stands further down beside the tests of adding and updating.
std::unique_ptr<TSearchResultAuction> Found(const std::string& id, int marketplace);

// The icon colours of the test image list: icon i is filled in one colour of its own.
QColor IconColor(int i) { return QColor::fromHsv(i * 40, 220, 220); }

// The widgets of the watch page as the main window lays them out.
struct WatchPage : zv::test::GridWindow {
    // The widgets below are children of the panel or the window, so Qt deletes them with the
    // GridWindow base. The tests declare the page before the section; the section is then
    // destroyed first, while the widgets it was given still exist.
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
    // The vector's index is the only link between a label and its meaning. Wire and the tests rely
    // on the order above: info[2] is the end date, info[4] the reminder, info[9] the description.
    TZvSpeedButton* updateAll;
    TZvSpeedButton* deleteAll;
    TZvSpeedButton* deleteEnded;
    TZvSpeedButton* updateSelected;
    TZvSpeedButton* activateReminder;

    // The eleven headers fix the column numbers 0 to 10 used throughout the tests: 2 is the
    // description, 3 the price, 8 the end, 9 the reminder and 10 the delete column. A selection of
    // whole rows therefore runs from column 0 to 10.
    WatchPage()
        : GridWindow(1000, 760, 700,
                     {"Marktplatz", "Bild", "Beschreibung", "Preis", "Sofort-Kauf", "Versand", "Gesamt", "Gebote",
                      "Endet", "Remind", "Entf"},
                     IconColor)
    {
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
        // The description label is clicked with the mouse in the link test, so it needs a real
        // place. It starts at x = 750, to the right of the grid, which ends at 736, and stays
        // inside the 1000 pixel wide window.
        info[9]->setGeometry(750, 20, 200, 15);
        updateAll = new TZvSpeedButton(panel);
        deleteAll = new TZvSpeedButton(panel);
        deleteEnded = new TZvSpeedButton(panel);
        updateSelected = new TZvSpeedButton(panel);
        activateReminder = new TZvSpeedButton(panel);
    }

    // Gives the section its labels and buttons. Tests that look only at the list, its file or the
    // reminders leave this out and run a section that has nothing but its grid. With the
    // refresh-on-start setting an update is already running when this returns.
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

    // Returns the ten texts in the order of `info`, so a whole panel can be compared at once. Ten
    // times "-" is what the panel shows without an article.
    std::vector<std::string> InfoTexts() const
    {
        std::vector<std::string> texts;
        for (const QLabel* label : info)
            texts.push_back(Text(label));
        return texts;
    }
};

class AuctionWatch : public zv::test::AppTest {
protected:
    // UseHome comes first: it sets the environment the file names are taken from and makes the
    // data directory that the watch list is later written to. The marketplace parameters and
    // trackers must be loaded before a test creates a section that fetches articles or opens
    // links.
    void SetUp() override
    {
        UseHome(ZV_BIN_DIR, home);
        LoadParams();
        LoadTrackers({Ebay, Standard});
        // Entry and Remind count from this moment. Unless PinClock is called, the program's own
        // clock runs on, so a test that depends on exact times has to pin it.
        now = ::Now();
    }

    // Undoes what a test left in process-wide state, then lets the base class free the shared
    // services.
    void TearDown() override
    {
        // The pinned clock is a lambda that holds this fixture's `this`. It has to go before the
        // fixture does, or the next question for the time would read a destroyed object.
        ExactTime().SetClock({});
        // Small reminder boxes are top-level windows without a parent page and free themselves
        // only when closed. One that a test left open is deleted here, so that HumbleBoxes in the
        // next test does not count it. The loop runs over a list returned by value, so deleting a
        // widget does not disturb it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmHumbleDialog")
                delete w;
        AppTest::TearDown();
    }

    // Pins the program clock.
    void PinClock(TDateTime at)
    {
        // The clock function reads the member each time it is asked, so after this call a test
        // moves the program's time simply by changing `now`, as the reminder test does with now +=
        // 10 * Minute.
        now = at;
        ExactTime().SetClock([this] { return now; });
    }

    // A watched article ending the given number of minutes after `now`.
    std::unique_ptr<TSearchResultAuctionDetails> Entry(const std::string& id, int marketplace, double endsInMinutes)
    {
        // A negative number of minutes gives an article that has already ended: -60 is an hour
        // ago. The description "Artikel <id>" differs from what the fake marketplace serves, which
        // lets a test see whether an entry was really fetched.
        auto a = std::make_unique<TSearchResultAuctionDetails>();
        a->ArticleID = id;
        a->MarketPlaceID = marketplace;
        a->MarketPlaceName = marketplace == Ebay ? "eBay Test" : "Testmarkt";
        a->Description = "Artikel " + id;
        // A link without a host. The section puts the tracker of the marketplace in front, so
        // article 150 is opened as Tracker + "/artikel/150".
        a->Link = "/artikel/" + id;
        // `now` is local time but EndTime is kept in UTC, so the sum is converted here.
        // GetEndTimeLocal gives the local value back. Reminder times, in contrast, are stored as
        // local time.
        a->EndTime = TimeZoneUtils().LocalToUTC(now + endsInMinutes * Minute);
        a->PriceStandard = 10;
        a->CurrencyID = 1;
        return a;
    }

    // Sets a reminder of the type on the entry, due at the time.
    static void Remind(TSearchResultAuctionDetails& entry, int type, TDateTime at)
    {
        // The types used are numbered from 1, one more than the index in the dialog's list: index
        // 2 there is stored as type 3. The time is local and may lie in the past, which makes the
        // reminder due at the next check.
        entry.Reminded = true;
        entry.RemindType = std::uint8_t(type);
        entry.RemindTime = at;
    }

    // Takes over the entries and writes them with the program's own list class, so the file has
    // the format the section loads. Without a file name it writes the watch list itself. A section
    // reads that file in its constructor, so this has to be called before the section is made.
    void WriteWatchList(std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries,
                        const std::string& fileName = "")
    {
        TDetailsList list;
        for (auto& e : entries)
            list.Add(std::move(e));
        list.SaveToFile(fileName.empty() ? Environment().GetRemindListFileName() : fileName);
    }

    // Reads a file back independently of the section under test. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value; after a failed load the caller
    // still gets a list object and fails on its contents.
    static std::unique_ptr<TDetailsList> ReadWatchList(const std::string& fileName)
    {
        auto list = std::make_unique<TDetailsList>();
        EXPECT_TRUE(list->LoadFromFile(fileName));
        return list;
    }

    // Waits until the handler is idle and neither its queue nor its own count holds an outstanding
    // article; an article added during a run would otherwise be missed. The Qt event loop keeps
    // turning meanwhile. After 20 seconds the result is false, so callers wrap this in
    // ASSERT_TRUE.
    static bool WaitUntilIdle(TSectionAuctionWatch& s)
    {
        return SpinUntil([&] {
            return s.Handler()->State() == hsIdle && s.Handler()->Queue().PendingCount() == 0 &&
                   s.Handler()->GetPendingCount() == 0;
        });
    }

    // Returns the requests the fake server logged after `mark`, the log's length noted earlier.
    // The server is shared by the whole suite, so its log also holds requests of previous tests.
    // With a mark of 5 and seven logged requests the last two are returned; a mark past the end
    // gives an empty list.
    static std::vector<std::string> RequestsSince(std::size_t mark)
    {
        std::vector<std::string> all = server->Requests();
        return std::vector<std::string>(all.begin() + std::ptrdiff_t(std::min(mark, all.size())), all.end());
    }

    // Copied from the base class while the fixture is being constructed, before SetUp runs and
    // uses it as the home directory.
    const fs::path home = dir_;
    // Local time in days, the reference point for Entry and Remind, and the program's clock itself
    // once PinClock was called.
    TDateTime now = 0;
};

// ---- the list file -----------------------------------------------------------------------------

TEST_F(AuctionWatch, LoadsTheListAtCreationAndSavesItWhenDestroyed)
{
    {
        // Three entries with different fates: one that simply runs, one with an armed reminder
        // whose settings must survive the round trip, and one that ended an hour ago and is
        // removed by DeleteEnded below.
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        entries.push_back(Entry("900000000001", Ebay, 600));
        entries.push_back(Entry("900000000004", Standard, 45));
        Remind(*entries.back(), 3, now + 30 * Minute);
        entries.push_back(Entry("900000000002", Ebay, -60));
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    // Held by pointer so that the destructor, which writes the file, can be run in the middle of
    // the test and its result read afterwards.
    auto s = std::make_unique<TSectionAuctionWatch>(page.grid);
    page.Wire(*s);
    s->SetActive(true);
    ASSERT_EQ(IDs(*s->WatchList()), (std::vector<std::string>{"900000000001", "900000000004", "900000000002"}));
    // Row 0 of the grid holds the headers, so list index 1 stands in row 2. Cells takes the column
    // first, then the row.
    EXPECT_EQ(page.grid->Cells(2, 2), "Artikel 900000000004");
    EXPECT_EQ(page.Icon(9, 2), iconReminderActive);
    EXPECT_EQ(Text(page.total), "3");

    // What changes on screen is what the file gets; a data directory that went meanwhile comes back.
    s->DeleteEnded();
    // The text is changed directly in the list after the deletion, and then the directory is
    // removed with whatever file it held. The list read back below can therefore only have been
    // written by the destructor.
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
        // The page and the section live in a scope of their own, because the file examined below
        // is written when the section is destroyed.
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
    // The file is read as plain text instead of through TDetailsList, since the point is what
    // stands in it: a root element, and no article element.
    const std::string text = [] {
        std::ifstream in(Environment().GetRemindListFileName(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    EXPECT_NE(text.find("<Reminder>"), std::string::npos);
    // Searched without the closing bracket, so an element with attributes would be found as well.
    EXPECT_EQ(text.find("<Auction"), std::string::npos);
}

// The help must not promise a save on every change: a new sort order, for one, waits for the next
// save. It names the moments the list is written instead.
TEST(WatchListHelp, SaysWhenTheListIsSaved)
{
    // Reads the help page from the build's program directory. This test needs neither a section
    // nor the fixture.
    const std::string help = ReadWholeFile((fs::path(ZV_BIN_DIR) / "hilfe.htm").string());
    const std::size_t start = help.find("<h2 id=\"beobachten\">");
    ASSERT_NE(start, std::string::npos);
    // Cuts out the chapter from its heading to the next one; searching from start + 1 skips the
    // chapter's own heading. If no other heading follows, find returns npos, the length becomes
    // larger than the rest of the text, and substr stops at the end.
    const std::string section = help.substr(start, help.find("<h2", start + 1) - start);
    // The two outdated promises are looked for in the entire help, while the saving moments below
    // must be named in the chapter on watching itself.
    EXPECT_EQ(help.find("bei jeder Änderung gespeichert"), std::string::npos);
    EXPECT_EQ(help.find("Beobachten-Liste werden beim Ändern sofort gespeichert"), std::string::npos);
    for (const char* moment : {"Aktualisierung", "Einträge löschen", "Reminder setzen oder abschalten",
                               "ausgelöst", "beim Beenden des Programms", "Sortieren"})
        EXPECT_NE(section.find(moment), std::string::npos) << moment;
}

// Every kind of watch-list file the program cannot read is set aside under a free name, the user is
// told so once, and nothing saved later replaces it: an article added afterwards goes into a new file.
TEST_F(AuctionWatch, AnUnreadableFileIsSetAsideAndNeverReplaced)
{
    const std::string fileName = Environment().GetRemindListFileName();
    std::string manyArticles = "<Reminder>";
    // The loop includes the limit itself and so writes one article too many: with a limit of 10000
    // it makes 10001, the number the load report is expected to name.
    for (int i = 0; i <= zv::MaxWatchedArticles; ++i)
        manyArticles += "<Auction><ArticleNumber>" + std::to_string(i) + "</ArticleNumber></Auction>";
    manyArticles += "</Reminder>";
    // Each case makes its own kind of unreadable file at the watch list's place and gives the
    // words the load report must contain. The file is made by a function so that it appears only
    // when its turn comes, after the previous case was cleaned up.
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a tag without its end", [&] { WriteWholeFile(fileName, "<Reminder><Auction ArticleID=\"1\"><Descr"); },
         "kein lesbares XML"},
        {"random bytes", [&] { WriteWholeFile(fileName, std::string("\x00\xff\x13Zq\x80\x7f", 7)); }, "keine Liste"},
        {"more articles than the list holds", [&] { WriteWholeFile(fileName, manyArticles); }, "10001 Artikel"},
        {"longer than the largest list",
         [&] {
             // resize_file extends the file with zero bytes to exactly one byte more than the
             // reader allows, so the case keeps testing the limit even when the limit changes.
             WriteWholeFile(fileName, "<Reminder>");
             fs::resize_file(fileName, XMLLimits(TXMLDocumentKind::WatchList).MaxBytes + 1);
         },
         "größer als"},
        {"a directory",
         [&] {
             // The directory gets a file inside, so the test can tell that it was moved with its
             // contents and not replaced by an empty one.
             fs::create_directory(fileName);
             WriteWholeFile(fileName + "/inhalt", "bleibt");
         },
         "keine gewöhnliche Datei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const std::string aside = fileName + ".defekt";
        // Kind, size and the first 64 bytes are noted before a section exists, because
        // constructing one already renames the file. file_size is not meant for a directory, so
        // that case uses 0 and is checked by its inner file instead.
        const bool directory = fs::is_directory(fileName);
        const std::uintmax_t size = directory ? 0 : fs::file_size(fileName);
        const std::string head = directory ? "" : ReadWholeFile(fileName).substr(0, 64);
        {
            // The section is given only its grid. Loading, the report and saving work without the
            // other widgets.
            WatchPage page;
            TSectionAuctionWatch s(page.grid);
            EXPECT_EQ(s.WatchList()->GetCount(), 0);
            // The report is handed out by the first call and is empty from then on. It has to name
            // both the reason and the new name of the file.
            const std::string report = s.TakeLoadReport();
            EXPECT_NE(report.find(c.reason), std::string::npos) << report;
            EXPECT_NE(report.find("\"" + aside + "\" umbenannt"), std::string::npos) << report;
            EXPECT_EQ(s.TakeLoadReport(), "");  // said once
            // A change after the failed load brings about a save. It must create a new watch list
            // holding this one article and leave the file that was set aside as it is.
            s.AddArticle(*Found("900000000001", Ebay));
            ASSERT_TRUE(WaitUntilIdle(s));
        }
        // The file set aside is the one that was there; the list saved is a new one.
        if (directory) {
            EXPECT_EQ(ReadWholeFile(aside + "/inhalt"), "bleibt");
        } else {
            EXPECT_EQ(fs::file_size(aside), size);
            EXPECT_EQ(ReadWholeFile(aside).substr(0, 64), head);
        }
        EXPECT_EQ(IDs(*ReadWatchList(fileName)), (std::vector<std::string>{"900000000001"}));
        // Both files are removed so that the next case finds the name ending in ".defekt" free
        // again. Otherwise its file would get a numbered name and the expected report would not
        // match.
        fs::remove_all(aside);
        fs::remove(fileName);
    }
}

// With every set-aside name taken, the unreadable file stays where it is, and no save replaces it.
TEST_F(AuctionWatch, AnUnreadableFileThatCannotBeSetAsideIsNotSavedOver)
{
    const std::string fileName = Environment().GetRemindListFileName();
    const std::string damaged = "<Reminder><Auction ArticleID=\"1\"><Descr";
    WriteWholeFile(fileName, damaged);
    WriteWholeFile(fileName + ".defekt", "0");
    // Together with the plain ".defekt" this takes one hundred names. Each file contains its own
    // number, so a replaced file would show by its contents, as checked for number 99 at the end.
    for (int n = 1; n <= 99; ++n)
        WriteWholeFile(fileName + ".defekt" + std::to_string(n), std::to_string(n));
    {
        WatchPage page;
        TSectionAuctionWatch s(page.grid);
        std::vector<std::string> shown;
        // Collects what the section would show the user about failed saves. The message about the
        // load itself does not come this way; it is fetched with TakeLoadReport.
        s.OnSaveFailed = [&](const std::string& text) { shown.push_back(text); };
        const std::string report = s.TakeLoadReport();
        EXPECT_NE(report.find("konnte nicht umbenannt werden"), std::string::npos) << report;
        EXPECT_NE(report.find("nicht gespeichert"), std::string::npos) << report;
        s.AddArticle(*Found("900000000001", Ebay));
        ASSERT_TRUE(WaitUntilIdle(s));
        EXPECT_EQ(s.WatchList()->GetCount(), 1);
        // A direct call reports the failure by an exception, while a save caused by a change
        // reports through OnSaveFailed. The count below stays at one because the direct call adds
        // no second message.
        EXPECT_THROW(s.SaveWatchList(), EInOutError);
        // The user heard of it with the change, once.
        EXPECT_EQ(shown.size(), 1u);
    }
    // Checked after the scope has ended, so the save attempted when the section is destroyed is
    // covered too.
    EXPECT_EQ(ReadWholeFile(fileName), damaged);
    EXPECT_EQ(ReadWholeFile(fileName + ".defekt99"), "99");
}

TEST_F(AuctionWatch, AFailedSaveIsReportedBySaveWatchList)
{
    WatchPage page;
    auto s = std::make_unique<TSectionAuctionWatch>(page.grid);
    // The data directory's place is taken by a file: it cannot be created.
    const fs::path dataDir = fs::path(Environment().GetDataDir()).parent_path();
    // For a path that ends in a separator, parent_path only drops that separator and names the
    // directory itself. Removing the directory and putting a plain file of the same name there
    // makes it impossible to create it again.
    fs::remove_all(dataDir);
    std::ofstream(dataDir, std::ios::binary) << "x";
    EXPECT_THROW(s->SaveWatchList(), Exception);
    // The destructor cannot raise: it logs and goes.
    s.reset();
    // Puts the directory back before the fixture's clean-up runs.
    fs::remove(dataDir);
    fs::create_directories(dataDir);
}

// ---- the grid ----------------------------------------------------------------------------------

TEST_F(AuctionWatch, GridShowsEachEntryWithItsColumnsIconsAndColours)
{
    // The three entries differ in what the columns depend on: the first has a picture, shipping
    // costs, bids and a buy-now price, the second only a gallery picture and an armed reminder,
    // the third none of these.
    std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
    // 3 * 1440 + 125 minutes are 3 days, 2 hours and 5 minutes, so the remaining time has a part
    // in days as well.
    entries.push_back(Entry("900000000001", Ebay, 3 * 1440 + 125));
    entries.back()->HasPic = true;
    entries.back()->ShippingAmount = 6.9f;
    entries.back()->BidCount = 3;
    entries.back()->PriceBuyNow = 99;
    entries.back()->BuyNow = true;
    entries.push_back(Entry("900000000002", Standard, 90));
    entries.back()->HasGaleryPic = true;
    Remind(*entries.back(), 1, now + 60 * Minute);
    entries.push_back(Entry("900000000003", Ebay, 30));
    WriteWatchList(std::move(entries));

    WatchPage page;
    page.ShowWindow();
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    const TDetailsList& list = *s.WatchList();
    ASSERT_EQ(list.GetCount(), 3);

    // The end column shows either the remaining time or the end time, depending on the setting.
    // The order of the two passes matters: the grid is left with end times, which is what the
    // single check of column 8 after the loop expects.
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
            // Shipping costs of zero are shown as "-" and not as an amount, which is the case for
            // the second and third entry.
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
    // An article without a picture has text in the picture column instead of an icon. Icon returns
    // -1 for such a cell.
    EXPECT_EQ(page.grid->Cells(1, 3), " - ");
    EXPECT_EQ(page.Icon(1, 3), -1);
    EXPECT_EQ(page.grid->Cells(5, 1), list.GetAuction(0)->GetShippingText());
    EXPECT_EQ(page.grid->Cells(5, 2), "-");
    EXPECT_EQ(page.grid->Cells(8, 1), list.GetAuction(0)->GetEndTimeText());
    EXPECT_EQ(page.grid->Cells(0, 0), "Marktplatz");  // the headers stay
    // Row 4 is the first one without an entry; filling the page must leave its cells empty in each
    // column.
    for (int c = 0; c < TSectionAuctionWatch::ColumnCount; ++c)
        EXPECT_EQ(page.grid->Cells(c, 4), "") << c;

    // On screen: the reminder column in the colour of its icon, and the delete icon in every row.
    QCoreApplication::processEvents();
    // Takes a picture of the grid as it is painted. The events are processed first so that the
    // texts and icons set above have been laid out and drawn.
    const QImage shot = page.grid->viewport()->grab().toImage();
    // Reads the pixel in the middle of a cell. Each test icon is one solid colour and has a hue of
    // its own (index times 40 degrees), so this single pixel tells which icon was drawn there.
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
        // Each column's share of a 736 pixel wide grid, scaled with integer division: at a width
        // of 1000 column 0 gets 1000 * 59 / 736 = 80, at 500 it gets 40. The zero in third place
        // only keeps the index right, because the description's width is not a share but what is
        // left.
        const int rules[] = {59, 24, 0, 54, 62, 58, 58, 43, 63, 42};
        // Starts with the delete column, which is 32 pixels at each grid width. At 736 the other
        // nine add 463, so 495 pixels are taken before the description gets its part.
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
    // The IDs run from 100 to 159 and serve as the entry's position: the entry at index i is
    // article 100 + i. With fifty rows a page, the second page holds articles 150 to 159.
    for (int i = 0; i < 60; ++i)
        entries.push_back(Entry(std::to_string(100 + i), Ebay, 600 + i));
    WriteWatchList(std::move(entries));
    // The page size is set before the section is created, so its first page is already filled by
    // it.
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
    // Row 1 of the second page is the entry at index 50, so the expected ID is 100 + 50 + row - 1:
    // article 150 in row 1 and article 159 in row 10. Row 11 must have been cleared of what the
    // full first page showed there.
    for (int row = 1; row <= 10; ++row)
        EXPECT_EQ(page.grid->Cells(2, row), "Artikel " + std::to_string(100 + 50 + row - 1));
    EXPECT_EQ(page.grid->Cells(2, 11), "");
    EXPECT_EQ(page.Icon(10, 11), -1);

    // Rows of the second page stand for the entries of that page.
    EXPECT_TRUE(s.RowValid(10));
    EXPECT_FALSE(s.RowValid(11));
    EXPECT_FALSE(s.RowValid(0));
    // IndexOfRow adds the offset of the page, so row 1 becomes list index 50 and the link is that
    // of article 150. Using the row alone would have opened article 100.
    EXPECT_EQ(s.GetItemURL(s.IndexOfRow(1)), Tracker + "/artikel/150");
}

// ---- articles and updates ------------------------------------------------------------------------

std::unique_ptr<TSearchResultAuction> Found(const std::string& id, int marketplace)
{
    // Stands for an article as a search returns it. Its description is one the fake marketplace
    // never serves for these IDs, so after a fetch a test can see that the details replaced it.
    auto a = std::make_unique<TSearchResultAuction>();
    a->ArticleID = id;
    a->MarketPlaceID = marketplace;
    a->MarketPlaceName = marketplace == Ebay ? "eBay Test" : "Testmarkt";
    a->Description = "aus der Suche";
    a->Link = "/artikel/" + id;
    return a;
}

// The list holds no more than its file may: a full list refuses a new article with its German notice
// and adds nothing, counting the articles still on their way; an article on the list is still brought
// up to date, and an import that would overfill the list adds nothing.
TEST_F(AuctionWatch, AFullListRefusesNewArticlesAndSaysSo)
{
    std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
    // Leaves exactly one place free. The IDs start at 100000 and have six digits, so none of them
    // is equal to the twelve-digit articles added later.
    for (int i = 0; i < zv::MaxWatchedArticles - 1; ++i)
        entries.push_back(Entry(std::to_string(100000 + i), Ebay, 600));
    WriteWatchList(std::move(entries));
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> two;
        two.push_back(Entry("900000000002", Ebay, 600));
        two.push_back(Entry("900000000004", Standard, 600));
        // A second, small list under another name, used further down for an import that no longer
        // fits.
        WriteWatchList(std::move(two), (home / "zwei.auk").string());
    }
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    ASSERT_EQ(s.WatchList()->GetCount(), zv::MaxWatchedArticles - 1);

    // The last free place goes to the first article; the next is refused while the first is still
    // being fetched.
    s.AddArticle(*Found("900000000001", Ebay));
    // Written as try and catch instead of EXPECT_THROW because the text of the message is compared
    // too. Reaching ADD_FAILURE means that nothing was thrown.
    try {
        s.AddArticle(*Found("900000000004", Standard));
        ADD_FAILURE() << "a full list took an article";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), zv::WatchListFullMessage());
    }
    EXPECT_NE(zv::WatchListFullMessage().find("10000 Artikel"), std::string::npos);
    // Asking again for the article on its way is no new article.
    EXPECT_NO_THROW(s.AddArticle(*Found("900000000001", Ebay)));
    ASSERT_TRUE(WaitUntilIdle(s));
    ASSERT_EQ(s.WatchList()->GetCount(), zv::MaxWatchedArticles);
    // The refused article must not turn up later, once the handler has worked off its queue.
    EXPECT_FALSE(s.IsWatched(*Found("900000000004", Standard)));

    EXPECT_THROW(s.AddArticle(*Found("900000000004", Standard)), Exception);
    EXPECT_NO_THROW(s.AddArticle(*Found("900000000001", Ebay)));  // on the list: brought up to date
    ASSERT_TRUE(WaitUntilIdle(s));
    try {
        // The import is refused as a whole. That the article in the first entry of the file is not
        // on the list afterwards shows that no part of it was taken over before the limit was
        // noticed.
        s.ImportList((home / "zwei.auk").string());
        ADD_FAILURE() << "an import overfilled the list";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("mehr als 10000 Artikel"), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.WatchList()->GetCount(), zv::MaxWatchedArticles);
    EXPECT_EQ(s.WatchList()->IndexOfArticleID("900000000002"), -1);
}

TEST_F(AuctionWatch, AddedArticlesJoinWithTheirDetailsAndAreNotDuplicated)
{
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    const auto found = Found("900000000001", Ebay);
    const TSearchResultAuction& canon = *found;
    EXPECT_FALSE(s.IsWatched(canon));
    // Notes the length of the request log before the first article, so the last check sees the
    // requests of this entire test in order.
    const std::size_t mark = server->Requests().size();
    s.AddArticle(canon);
    // The fetch starts with the call itself, but its result needs the event loop. The second
    // article is therefore added while the first is certainly unfinished.
    EXPECT_EQ(s.Handler()->State(), hsRunning);
    // Added while the first one is fetched: it waits, and then joins too.
    s.AddArticle(*Found("900000000004", Standard));
    ASSERT_TRUE(WaitUntilIdle(s));
    ASSERT_EQ(IDs(*s.WatchList()), (std::vector<std::string>{"900000000001", "900000000004"}));
    EXPECT_TRUE(s.IsWatched(canon));
    // This ID is one digit shorter than those of the watched articles and is the beginning of
    // both. It must not count as watched, so IDs have to be compared in full.
    EXPECT_FALSE(s.IsWatched(*Found("90000000000", Ebay)));

    // The grid and the panel show the fetched values.
    const TSearchResultAuctionDetails& a = *s.WatchList()->GetAuction(0);
    // These are the values from the marketplace's page and not the "aus der Suche" that the added
    // article came with.
    EXPECT_EQ(a.Description, "Canon EOS 400D Kamera & Tasche");
    EXPECT_EQ(a.SellerName, "kamerafreund");
    EXPECT_EQ(page.grid->Cells(0, 1), "eBay Test");
    EXPECT_EQ(page.grid->Cells(2, 1), "Canon EOS 400D Kamera & Tasche");
    EXPECT_EQ(page.grid->Cells(5, 1), a.GetShippingText());
    EXPECT_EQ(page.grid->Cells(7, 1), "3");
    EXPECT_EQ(page.grid->Cells(2, 2), "Blitzgerät für Kamera");
    EXPECT_EQ(Text(page.total), "2");
    EXPECT_EQ(Text(page.to), "2");
    EXPECT_EQ(s.FilledRows(), 2);
    // The panel shows the article of the grid's current row (the first).
    s.RefreshArticleInfo();
    // One comparison for the entire panel, in the order of the info labels. The reminder reads "-"
    // because none is set.
    EXPECT_EQ(page.InfoTexts(),
              (std::vector<std::string>{a.GetBidCountText(), a.GetPriceText(), a.GetEndTimeText(),
                                        a.GetTimeLeftText(true), "-", "kamerafreund", a.GetFeedBackText(), "Berlin",
                                        "Deutschland", "Canon EOS 400D Kamera & Tasche"}));

    // Adding a watched article again brings it up to date instead of listing it twice.
    s.WatchList()->GetAuction(0)->Description = "veraltet";
    s.AddArticle(canon);
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(IDs(*s.WatchList()), (std::vector<std::string>{"900000000001", "900000000004"}));
    EXPECT_EQ(s.WatchList()->GetAuction(0)->Description, "Canon EOS 400D Kamera & Tasche");
    // The requests come in the order of adding, one per article, and the repeated article causes a
    // third. A request too many would show here even if the list looked right.
    EXPECT_EQ(RequestsSince(mark), (std::vector<std::string>{"/ebay/item?id=900000000001", "/std/item?id=900000000004",
                                                             "/ebay/item?id=900000000001"}));
}

TEST_F(AuctionWatch, RefreshAllUpdatesTheRunningEntriesAndSkipsEndedOnes)
{
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        // The ended entry stands between the two running ones, so that a row of an entry that is
        // not fetched has to be drawn while the table fills up.
        entries.push_back(Entry("900000000001", Ebay, 600));
        entries.push_back(Entry("900000000002", Ebay, -60));  // ended
        entries.push_back(Entry("900000000004", Standard, 45));
        Remind(*entries.back(), 2, now + 20 * Minute);
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    // Each fetched article redraws the rows up to its own and moves the "to" label on.
    struct Step {
        std::string id;
        int filled;
        std::string to;
        std::string lastRow;
        std::string nextRow;
        std::string panel;
    };
    // Records what is on screen after each article. The handler's own callback is called first,
    // because it draws the rows; only then does the wrapper read the grid and the labels. The
    // wrapper has to keep calling it, or the articles would arrive without being taken over.
    std::vector<Step> steps;
    auto inner = s.Handler()->OnProgress;
    s.Handler()->OnProgress = [&](void* sender, std::int32_t index, TSearchResultAuctionDetails* article) {
        inner(sender, index, article);
        const int row = s.FilledRows();
        steps.push_back({article->ArticleID, row, Text(page.to), page.grid->Cells(2, row),
                         page.grid->Cells(2, row + 1), Text(page.info[9])});
    };
    std::size_t mark = server->Requests().size();
    // Taken from the program's clock, since LastUpdate is compared with it below. The entry that
    // is not fetched keeps an older value and so stays below this time.
    const TDateTime beforeUpdate = ExactTime().Now();
    page.updateAll->Click();
    // The click only starts the run and empties the table. No result can have been taken over yet,
    // because the event loop has not turned since.
    EXPECT_EQ(s.Handler()->State(), hsRunning);
    // The rows come back as their articles arrive.
    EXPECT_EQ(page.grid->Cells(2, 1), "");
    EXPECT_EQ(Text(page.to), "0");
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(RequestsSince(mark), (std::vector<std::string>{"/ebay/item?id=900000000001", "/std/item?id=900000000004"}));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].id, "900000000001");
    EXPECT_EQ(steps[0].filled, 1);
    EXPECT_EQ(steps[0].to, "1");
    EXPECT_EQ(steps[0].lastRow, "Canon EOS 400D Kamera & Tasche");
    EXPECT_EQ(steps[0].nextRow, "");
    EXPECT_EQ(steps[0].panel, "Canon EOS 400D Kamera & Tasche");
    EXPECT_EQ(steps[1].id, "900000000004");
    // The count jumps from 1 to 3: the ended entry in row 2 is not fetched, so its row is drawn
    // together with that of the next fetched article. Counting the fetched articles alone would
    // give 2.
    EXPECT_EQ(steps[1].filled, 3);
    EXPECT_EQ(steps[1].to, "3");
    EXPECT_EQ(steps[1].lastRow, "Blitzgerät für Kamera");
    // Puts the original callback back. The wrapper refers to `steps`, which is declared after the
    // section and destroyed before it, and the refreshes below would otherwise add to it.
    s.Handler()->OnProgress = inner;
    const TDetailsList& list = *s.WatchList();
    ASSERT_EQ(IDs(list), (std::vector<std::string>{"900000000001", "900000000002", "900000000004"}));
    EXPECT_EQ(list.GetAuction(0)->Description, "Canon EOS 400D Kamera & Tasche");
    EXPECT_EQ(list.GetAuction(1)->Description, "Artikel 900000000002");
    EXPECT_EQ(list.GetAuction(2)->Description, "Blitzgerät für Kamera");
    // An update keeps the reminder.
    EXPECT_TRUE(list.GetAuction(2)->Reminded);
    EXPECT_EQ(list.GetAuction(2)->RemindType, 2);
    // The dialogs show when each entry was fetched; the ended one was not.
    EXPECT_GE(list.GetAuction(0)->LastUpdate, beforeUpdate);
    EXPECT_GE(list.GetAuction(2)->LastUpdate, beforeUpdate);
    EXPECT_LT(list.GetAuction(1)->LastUpdate, beforeUpdate);
    EXPECT_EQ(page.grid->Cells(2, 1), "Canon EOS 400D Kamera & Tasche");
    EXPECT_EQ(page.grid->Cells(2, 2), "Artikel 900000000002");
    EXPECT_EQ(Text(page.to), "3");

    // With ended entries included, all are fetched; the selected rows alone on request.
    Preferences().SetRemindIgnoreFinished(false);
    mark = server->Requests().size();
    s.RefreshAll();
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(RequestsSince(mark).size(), 3u);
    EXPECT_EQ(list.GetAuction(1)->Description, "Ärmel-Tasche für Kamera");
    mark = server->Requests().size();
    // The rectangle is given as left, top, right, bottom: columns 0 to 10 and rows 2 to 3, which
    // are the second and third entry. The ended one is asked for as well, because the setting was
    // changed above.
    page.grid->SetSelection(TGridRect{0, 2, 10, 3});
    page.updateSelected->Click();
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(RequestsSince(mark), (std::vector<std::string>{"/ebay/item?id=900000000002", "/std/item?id=900000000004"}));
    // A selection of empty rows updates nothing and leaves the table.
    page.grid->SetSelection(TGridRect{0, 5, 10, 6});
    s.UpdateSelected();
    EXPECT_EQ(s.Handler()->State(), hsIdle);
    EXPECT_EQ(page.grid->Cells(2, 1), "Canon EOS 400D Kamera & Tasche");
}

// An entry whose end is not known (its page never gave one) is no ended entry: every refresh asks
// for it, even when ended entries are left out.
TEST_F(AuctionWatch, EntriesWithoutAKnownEndStayInEveryRefresh)
{
    // Each road starts a refresh in a different way; the loop below puts the same entry before
    // each of them and expects the same single request.
    const struct {
        const char* road;
        std::function<void(TSectionAuctionWatch&, WatchPage&)> refresh;
    } roads[] = {
        {"Alle aktualisieren", [](TSectionAuctionWatch&, WatchPage& page) { page.updateAll->Click(); }},
        {"Auswahl aktualisieren",
         [](TSectionAuctionWatch&, WatchPage& page) {
             page.grid->SetSelection(TGridRect{0, 1, 10, 1});
             page.updateSelected->Click();
         }},
        {"timed refresh",
         [](TSectionAuctionWatch& s, WatchPage&) {
             // The timer normally counts in minutes. Here it is made to fire once after a
             // millisecond, which runs the timed refresh through the real connection; as a single
             // shot it cannot start a second request.
             s.RefreshTimer()->setSingleShot(true);
             s.RefreshTimer()->start(1);
         }},
    };
    // Makes sure that ended entries are left out by default here. With the setting off, the entry
    // would be asked for in either case and the test would prove nothing.
    ASSERT_TRUE(Preferences().RemindIgnoreFinished());
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        {
            std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
            entries.push_back(Entry("900000000001", Ebay, 600));
            // Zero is how an unknown end is stored. The entry goes through the file, so the value
            // also has to survive saving and loading.
            entries.back()->EndTime = 0;
            WriteWatchList(std::move(entries));
        }
        WatchPage page;
        TSectionAuctionWatch s(page.grid);
        page.Wire(s);
        s.SetActive(true);
        const std::size_t mark = server->Requests().size();
        road.refresh(s, page);
        // First waits for a request, then for the handler. The timed road has not begun anything
        // when `refresh` returns, so waiting only for an idle handler would succeed at once.
        ASSERT_TRUE(SpinUntil([&] { return !RequestsSince(mark).empty(); }));
        ASSERT_TRUE(WaitUntilIdle(s));
        EXPECT_EQ(RequestsSince(mark), (std::vector<std::string>{"/ebay/item?id=900000000001"}));
        // The fetched page does give an end, so the entry no longer counts as unknown afterwards.
        EXPECT_GT(s.WatchList()->GetAuction(0)->EndTime, 0);
    }
}

// Every road that asks whether an article has ended takes an unknown end for "not ended, not due";
// an entry that has really ended (with a due reminder) shows each road does ask.
TEST_F(AuctionWatch, AnEntryWithoutAKnownEndIsNeverTakenForEnded)
{
    PinClock(::Now());
    const std::string unknownID = "900000000001";
    const std::string endedID = "900000000002";
    // Whether each road treated the unknown and the ended entry as ended (or due).
    using Verdict = std::pair<bool, bool>;
    auto has = [](const TSectionAuctionWatch& s, const std::string& id) {
        return s.WatchList()->IndexOfArticleID(id) >= 0;
    };
    auto entry = [](const TSectionAuctionWatch& s, const std::string& id) {
        return s.WatchList()->GetAuction(s.WatchList()->IndexOfArticleID(id));
    };
    // One function per place where the end of an article decides something. Each gets a fresh
    // section with the same two entries, the unknown one in row 1 and the ended one in row 2.
    const struct {
        const char* road;
        std::function<Verdict(TSectionAuctionWatch&, WatchPage&)> ask;
    } roads[] = {
        {"Beendete löschen",
         [&](TSectionAuctionWatch& s, WatchPage& page) {
             page.deleteEnded->Click();
             return Verdict{!has(s, unknownID), !has(s, endedID)};
         }},
        {"due reminders",
         [&](TSectionAuctionWatch& s, WatchPage&) {
             std::vector<std::string> sounds;
             s.OnPlaySound = [&](const std::string& file) { sounds.push_back(file); };
             s.CheckReminders();
             // Both reminders were due five minutes ago and are of the kind that only plays a
             // sound, so no dialog stops the test. One sound means that only the reminder of the
             // ended entry fired.
             EXPECT_EQ(sounds.size(), 1u);
             return Verdict{!entry(s, unknownID)->Reminded, !entry(s, endedID)->Reminded};
         }},
        {"end column",
         [&](TSectionAuctionWatch& s, WatchPage& page) {
             Preferences().SetShowRemainingTime(false);
             s.FillPage();
             // Checked apart from the verdict, which only asks whether the cell reads "-"; the
             // ended entry has to show its real end time.
             EXPECT_EQ(page.grid->Cells(8, 2), entry(s, endedID)->GetEndTimeText());
             return Verdict{page.grid->Cells(8, 1) != "-", page.grid->Cells(8, 2) != "-"};
         }},
        {"time-left column",
         [&](TSectionAuctionWatch& s, WatchPage& page) {
             Preferences().SetShowRemainingTime(true);
             s.FillPage();
             return Verdict{page.grid->Cells(8, 1) == "Beendet", page.grid->Cells(8, 2) == "Beendet"};
         }},
        {"end date in the panel",
         [&](TSectionAuctionWatch& s, WatchPage& page) {
             std::vector<std::string> shown;
             for (int row : {1, 2}) {
                 // Selects the single row whose article the panel shall show, then refreshes the
                 // panel by hand instead of waiting for its timer.
                 page.grid->SetSelection(TGridRect{0, row, 10, row});
                 s.RefreshArticleInfo();
                 shown.push_back(Text(page.info[2]));
             }
             return Verdict{shown[0] != "-", shown[1] != "-"};
         }},
        {"finished articles take no bids",
         [&](TSectionAuctionWatch& s, WatchPage&) {
             return Verdict{entry(s, unknownID)->IsFinished(), entry(s, endedID)->IsFinished()};
         }},
        {"end passed",
         [&](TSectionAuctionWatch& s, WatchPage&) {
             return Verdict{entry(s, unknownID)->IsEndTimePassed(), entry(s, endedID)->IsEndTimePassed()};
         }},
        {"refresh without ended entries",
         [&](TSectionAuctionWatch& s, WatchPage&) {
             // The road depends on this default. An entry that was not requested counts as treated
             // as ended, hence the negations in the verdict.
             EXPECT_TRUE(Preferences().RemindIgnoreFinished());
             const std::size_t mark = server->Requests().size();
             s.RefreshAll();
             EXPECT_TRUE(WaitUntilIdle(s));
             const std::vector<std::string> asked = RequestsSince(mark);
             auto askedFor = [&](const std::string& id) {
                 return std::find(asked.begin(), asked.end(), "/ebay/item?id=" + id) != asked.end();
             };
             return Verdict{!askedFor(unknownID), !askedFor(endedID)};
         }},
    };
    for (const auto& road : roads) {
        // The list file is written anew for each road, because the roads delete entries or use up
        // reminders and the section saves that when it is destroyed.
        SCOPED_TRACE(road.road);
        {
            std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
            entries.push_back(Entry(unknownID, Ebay, 600));
            entries.back()->EndTime = 0;
            Remind(*entries.back(), 1, now - 5 * Minute);
            entries.push_back(Entry(endedID, Ebay, -60));
            Remind(*entries.back(), 1, now - 5 * Minute);
            WriteWatchList(std::move(entries));
        }
        WatchPage page;
        TSectionAuctionWatch s(page.grid);
        page.Wire(s);
        s.SetActive(true);
        EXPECT_EQ(road.ask(s, page), (Verdict{false, true}));
    }
}

// An article an older build blanked (stored as never-ending without end time or price) is asked for
// by the next refresh and comes back whole; a real never-ending offer is left as it is.
TEST_F(AuctionWatch, AnArticleBlankedByAnOlderBuildComesBackWithTheNextRefresh)
{
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        // The two entries are alike except for the buy-now price. That price is what marks the
        // second as a real offer without an end; the first has neither an end nor a price and must
        // be fetched again.
        entries.push_back(Entry("900000000001", Ebay, 600));
        entries.back()->NeverEnding = true;
        entries.back()->EndTime = 0;
        entries.back()->PriceStandard = 0;
        entries.push_back(Entry("900000000003", Ebay, 600));
        entries.back()->NeverEnding = true;
        entries.back()->EndTime = 0;
        entries.back()->PriceStandard = 0;
        entries.back()->PriceBuyNow = 19.9f;
        entries.back()->BuyNow = true;
        WriteWatchList(std::move(entries));
    }
    // Checks the preparation: the flag must really stand in the file as a set value, or the
    // section would load an ordinary entry with an unknown end and the test would pass for another
    // reason.
    ASSERT_NE(ReadWholeFile(Environment().GetRemindListFileName()).find("<NeverEnding>\n-1\n</NeverEnding>"),
              std::string::npos);
    {
        WatchPage page;
        TSectionAuctionWatch s(page.grid);
        page.Wire(s);
        s.SetActive(true);
        ASSERT_TRUE(Preferences().RemindIgnoreFinished());
        const TDateTime beforeUpdate = ExactTime().Now();
        const std::size_t mark = server->Requests().size();
        page.updateAll->Click();
        ASSERT_TRUE(SpinUntil([&] { return !RequestsSince(mark).empty(); }));
        ASSERT_TRUE(WaitUntilIdle(s));
        // Exactly one request, for the blanked article. The offer without an end counts as nothing
        // to refresh while ended entries are left out.
        EXPECT_EQ(RequestsSince(mark), (std::vector<std::string>{"/ebay/item?id=900000000001"}));
        const TSearchResultAuctionDetails& back = *s.WatchList()->GetAuction(0);
        EXPECT_EQ(back.Description, "Canon EOS 400D Kamera & Tasche");
        EXPECT_FALSE(back.NeverEnding);
        EXPECT_GT(back.GetEndTimeLocal(), ExactTime().Now());
        // 1234.5 can be represented exactly as a float, so the comparison needs no tolerance.
        EXPECT_EQ(back.PriceStandard, 1234.5f);
        EXPECT_GE(back.LastUpdate, beforeUpdate);
        const TSearchResultAuctionDetails& shop = *s.WatchList()->GetAuction(1);
        EXPECT_TRUE(shop.NeverEnding);
        EXPECT_EQ(shop.PriceBuyNow, 19.9f);
        EXPECT_EQ(shop.Description, "Artikel 900000000003");
    }
    // And so it is saved.
    const auto saved = ReadWatchList(Environment().GetRemindListFileName());
    // Read after the section is gone, so this is the list as the destructor left it on disk.
    ASSERT_EQ(saved->GetCount(), 2);
    EXPECT_EQ(saved->GetAuction(0)->PriceStandard, 1234.5f);
    EXPECT_GT(saved->GetAuction(0)->EndTime, 0);
    EXPECT_TRUE(saved->GetAuction(1)->NeverEnding);
}

TEST_F(AuctionWatch, EntriesDeletedWhileAnUpdateRunsStayDeleted)
{
    // The eBay detail pages answer late, so the deletions happen while the run is under way.
    {
        // Replaces the parameters loaded in SetUp by a copy with a slower address. The old ones
        // are freed before new ones are created, the same order that LoadParams keeps.
        FreeMarketPlaceParams();
        const std::string fileName = server->WriteParameterFile((home / "slow.xml").string());
        std::ifstream in(fileName, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string xml = text.str();
        const std::string from = "/ebay/item?id=</UpdateURL>";
        const std::size_t at = xml.find(from);
        // Stops the test if the text is not in the file; replace with npos as position would throw
        // instead.
        ASSERT_NE(at, std::string::npos);
        // The delay goes in front of "id=" because the article ID is appended to the end of the
        // address. Only the eBay item pages get it; the other marketplace answers as before.
        xml.replace(at, from.size(), "/ebay/item?delay_ms=300&id=</UpdateURL>");
        // The stream is a temporary and is closed at the end of this statement, so the text is
        // completely on disk before the parameters are read from it.
        std::ofstream(fileName, std::ios::binary | std::ios::trunc) << xml;
        ASSERT_TRUE(CreateMarketPlaceParams(fileName, nullptr, nullptr, "").ParamsLoaded());
    }
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        entries.push_back(Entry("900000000001", Ebay, 600));
        entries.push_back(Entry("900000000002", Ebay, 600));
        entries.push_back(Entry("900000000004", Standard, 600));
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    // Answers the deletion questions with yes, so no message box opens and blocks the test.
    s.OnConfirm = [](const std::string&) { return true; };
    s.RefreshAll();
    ASSERT_EQ(s.Handler()->State(), hsRunning);
    // The first article is being fetched, the second waits for its turn.
    s.DeleteEntry(1);
    s.DeleteEntry(0);
    EXPECT_EQ(IDs(*s.WatchList()), (std::vector<std::string>{"900000000004"}));
    ASSERT_TRUE(WaitUntilIdle(s));
    // The late answer for the deleted article has arrived by now. It must neither bring the entry
    // back nor overwrite the one that has taken its index.
    EXPECT_EQ(IDs(*s.WatchList()), (std::vector<std::string>{"900000000004"}));
    EXPECT_EQ(Text(page.total), "1");
    EXPECT_EQ(page.grid->Cells(2, 2), "");

    // Added again on purpose, it comes back.
    s.AddArticle(*Found("900000000002", Ebay));
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(IDs(*s.WatchList()), (std::vector<std::string>{"900000000004", "900000000002"}));
}

TEST_F(AuctionWatch, RefreshOnStartAndTheRefreshTimerFollowTheSettings)
{
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        entries.push_back(Entry("900000000001", Ebay, 600));
        WriteWatchList(std::move(entries));
    }
    // Set before the section exists. No refresh is called in this test; the run seen below was
    // started by the section itself.
    Preferences().SetRemindRefreshOnStart(true);
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    EXPECT_EQ(s.Handler()->State(), hsRunning);
    ASSERT_TRUE(WaitUntilIdle(s));
    EXPECT_EQ(s.WatchList()->GetAuction(0)->Description, "Canon EOS 400D Kamera & Tasche");

    EXPECT_TRUE(s.ReminderTimer()->isActive());
    EXPECT_EQ(s.ReminderTimer()->interval(), 10000);
    EXPECT_TRUE(s.InfoTimer()->isActive());
    EXPECT_EQ(s.InfoTimer()->interval(), 1000);
    EXPECT_FALSE(s.RefreshTimer()->isActive());

    // The 10 s check switches the refresh timer by the setting; a new positive interval waits until
    // the timer has been off once.
    struct Step {
        int minutes;
        bool active;
        int interval;
    };
    // Ten minutes start the timer with 600000 ms. Changing to 5 while it runs leaves the interval;
    // 0 stops it, and only then do 3 minutes take effect as 180000 ms. A negative value stops it
    // like 0. A stopped timer keeps its last interval.
    const std::vector<Step> steps = {{10, true, 600000}, {5, true, 600000}, {0, false, 600000},
                                     {3, true, 180000},  {-1, false, 180000}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.minutes);
        Preferences().SetRefreshTime(step.minutes);
        s.CheckReminders();
        EXPECT_EQ(s.RefreshTimer()->isActive(), step.active);
        EXPECT_EQ(s.RefreshTimer()->interval(), step.interval);
    }
    // A huge setting is held at the longest interval the timer knows.
    Preferences().SetRefreshTime(100000);
    s.CheckReminders();
    EXPECT_TRUE(s.RefreshTimer()->isActive());
    EXPECT_EQ(s.RefreshTimer()->interval(), std::numeric_limits<int>::max());
}

// ---- reminders -------------------------------------------------------------------------------

// The widget of a name inside a dialog.
template <class W>
W* Child(QWidget* dialog, const char* name)
{
    // findChild also searches nested widgets. A missing widget is recorded as a failure with its
    // name, but the null pointer is still returned, since ASSERT cannot be used in a function with
    // a result.
    W* w = dialog->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Finds the small reminder boxes by their object name. Only visible ones count, because a closed
// box is deleted later by the event loop and may still be among the top-level widgets.
std::vector<QWidget*> HumbleBoxes()
{
    std::vector<QWidget*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmHumbleDialog" && w->isVisible())
            boxes.push_back(w);
    return boxes;
}

TEST_F(AuctionWatch, DueRemindersFireOnceWithTheirSoundBoxOrDialog)
{
    // With the clock standing still, the reminder set to exactly `now` is a firm test of the
    // boundary, and the time-left texts in the dialogs can be compared with those computed
    // afterwards.
    PinClock(::Now());
    {
        // Due while the program was closed: they fire at the first check after the start.
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        // Read the two arrays together: five of the six reminders are due, among them one that is
        // due this very moment (0). The last lies five minutes ahead and must stay armed. Type 7
        // is outside the kinds 1 to 4 used by the others.
        const int types[] = {1, 2, 3, 4, 7, 1};
        const double remindIn[] = {-60, -1, 0, -5, -5, 5};
        for (int i = 0; i < 6; ++i) {
            entries.push_back(Entry(std::to_string(500 + i), Ebay, 600));
            Remind(*entries.back(), types[i], now + remindIn[i] * Minute);
        }
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    std::vector<std::string> sounds;
    std::vector<std::string> opened;
    // Replacing both outputs keeps the test from playing sounds and opening a browser, and records
    // the file or address instead.
    s.OnPlaySound = [&](const std::string& file) { sounds.push_back(file); };
    s.OnOpenURL = [&](const std::string& url) { opened.push_back(url); };

    // The dialog of the small picture is closed; the large one covers the screen and visits.
    struct Seen {
        QSize size;
        std::string title;
        std::vector<std::string> lines;
        bool smallPicture = false;
        bool largePicture = false;
    };
    std::vector<Seen> seen;
    auto look = [&](QWidget* w) {
        Seen v;
        v.size = w->size();
        v.title = w->windowTitle().toStdString();
        for (const char* name : {"lblDescription", "lblEndTime", "lblLastUpdate", "lblTimeLeft", "lblPrice"})
            v.lines.push_back(Text(Child<QLabel>(w, name)));
        v.smallPicture = Child<QLabel>(w, "imgSmall")->isVisible();
        v.largePicture = Child<QLabel>(w, "imgLarge")->isVisible() && Child<QLabel>(w, "imgExclamation")->isVisible();
        seen.push_back(v);
    };
    // Has to be arranged before CheckReminders, which does not return while a dialog is open. The
    // handler of the first dialog arranges the one for the second before it closes the first,
    // because the next dialog opens within the same call.
    WhenModal([&](QWidget* first) {
        look(first);
        WhenModal(
            [&](QWidget* second) {
                look(second);
                Child<QPushButton>(second, "btnVisit")->click();
            },
            first);
        Child<QPushButton>(first, "btnClose")->click();
    });
    s.CheckReminders();

    const std::string wave = Environment().GetAppDir() + "remind.wav";
    // Four sounds for five due reminders: types 1 to 4 each play the file, while the one of type 7
    // is used up without a sound.
    EXPECT_EQ(sounds, std::vector<std::string>(4, wave));
    const TDetailsList& list = *s.WatchList();
    // A reminder that fired is switched off, whatever its type. Only index 5, not due yet, is
    // still armed, and the icons in the grid must agree with that.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list.GetAuction(i)->Reminded, i == 5) << i;
    for (int row = 1; row <= 6; ++row)
        EXPECT_EQ(page.Icon(9, row), row == 6 ? iconReminderActive : iconReminderOff) << row;

    ASSERT_EQ(seen.size(), 2u);
    const TSearchResultAuctionDetails& third = *list.GetAuction(2);
    EXPECT_EQ(seen[0].size, QSize(553, 258));
    EXPECT_EQ(seen[0].title, "Zandrovik - Reminder");
    EXPECT_EQ(seen[0].lines,
              (std::vector<std::string>{"Artikel 502", "Die Auktion endet am: " + third.GetEndTimeText(),
                                        "Letzte Aktualisierung: " + third.GetLastUpdateText(),
                                        "Verbleibende Zeit: " + third.GetTimeLeftText(true),
                                        "Preis: " + third.GetPriceText()}));
    EXPECT_TRUE(seen[0].smallPicture);
    EXPECT_FALSE(seen[0].largePicture);
    // The third entry got the dialog of fixed size, the fourth the one that covers the screen. The
    // order of `seen` is that of the list.
    EXPECT_EQ(seen[1].size, QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_EQ(seen[1].lines[0], "Artikel 503");
    EXPECT_FALSE(seen[1].smallPicture);
    EXPECT_TRUE(seen[1].largePicture);
    EXPECT_EQ(opened, (std::vector<std::string>{Tracker + "/artikel/503"}));

    // The small box of the second reminder waits at the lower right, above everything.
    std::vector<QWidget*> boxes = HumbleBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    QWidget* box = boxes[0];
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(box->size(), QSize(300, 136));
    // The box keeps 10 pixels from the right edge and 50 from the bottom. On a screen of 1920 by
    // 1080 it stands at 1920 - 300 - 10 = 1610 and 1080 - 136 - 50 = 894.
    EXPECT_EQ(box->pos(), QPoint(screen.width() - 300 - 10, screen.height() - 136 - 50));
    EXPECT_EQ(box->windowTitle().toStdString(), "Artikel 501");
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    const TSearchResultAuctionDetails& second = *list.GetAuction(1);
    EXPECT_EQ(Text(Child<QLabel>(box, "lblMessage")),
              "Die von Ihnen beobachtete Auktion endet am:\n" + second.GetEndTimeText() + "\nVerbleibende Zeit: " +
                  second.GetTimeLeftText(true) + "\nWollen Sie die Auktion besuchen?");

    // Nothing fires twice; the box outlives its entry and still visits it.
    s.CheckReminders();
    EXPECT_EQ(sounds.size(), 4u);
    // The entry behind the box is destroyed while the box is still open. The visit below works
    // only if the box does not need the entry any more.
    s.WatchList()->Clear();
    s.FillPage();
    // A QPointer becomes null when its widget is destroyed, so it can be asked safely after the
    // box is gone, which the plain pointer cannot.
    QPointer<QWidget> guard(box);
    Child<QPushButton>(box, "btnYes")->click();
    EXPECT_EQ(opened.back(), Tracker + "/artikel/501");
    SpinUntil([&] { return guard.isNull(); }, 2000);
    EXPECT_TRUE(guard.isNull());  // closing frees it

    // The last one fires once its time has come.
    now += 10 * Minute;
    s.CheckReminders();
    EXPECT_EQ(sounds.size(), 4u);  // it went with the list
}

TEST_F(AuctionWatch, SmallBoxesOfSeveralRemindersStackAndAnswerNo)
{
    PinClock(::Now());
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        for (int i = 0; i < 2; ++i) {
            entries.push_back(Entry(std::to_string(700 + i), Ebay, 600));
            Remind(*entries.back(), 2, now - Minute);
        }
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    std::vector<std::string> opened;
    s.OnPlaySound = [](const std::string&) {};
    s.OnOpenURL = [&](const std::string& url) { opened.push_back(url); };
    // Two reminders of the small kind in one check. Unlike the dialogs, the boxes do not wait for
    // an answer, so the call returns with both of them open.
    s.CheckReminders();
    std::vector<QWidget*> boxes = HumbleBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The boxes do not avoid each other: both stand at the same place, one over the other, and
    // answering one uncovers the next.
    EXPECT_EQ(boxes[0]->pos(), boxes[1]->pos());
    for (QWidget* box : boxes)
        Child<QPushButton>(box, "btnNo")->click();
    EXPECT_TRUE(HumbleBoxes().empty());
    EXPECT_TRUE(opened.empty());
}

// ---- the reminder dialog ------------------------------------------------------------------------

TEST_F(AuctionWatch, ReminderDialogOffersTheTimeLeft)
{
    PinClock(::Now());
    struct Case {
        double minutesLeft;
        bool days, hours, minutes;  // enabled
        int dayValue, hourValue, minuteValue;
        int dayMax, hourMax, minuteMax;
    };
    // 3 * 1440 + 320.5 minutes are 3 days, 5 hours and 20.5 minutes. The maxima are those parts;
    // the value offered is two minutes less (18), but not below 0, as the last case shows. A field
    // is enabled only if its unit, or a larger one, is left. The extra half minute keeps rounding
    // from tipping a value over.
    const std::vector<Case> cases = {
        {3 * 1440 + 320.5, true, true, true, 3, 5, 18, 3, 5, 20},
        {125.5, false, true, true, 0, 2, 3, 0, 2, 5},
        {45.5, false, false, true, 0, 0, 43, 0, 0, 45},
        {1.5, false, false, true, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutesLeft);
        auto article = Entry("1", Ebay, c.minutesLeft);
        TfrmSetReminder form(*article);
        form.Load();
        EXPECT_EQ(form.windowTitle().toStdString(), "Auktion endet in " + article->GetTimeLeftText(true));
        // "Before the end" is the default choice: the fields wait.
        EXPECT_TRUE(form.rdbtnBefore->isChecked());
        EXPECT_FALSE(form.spndtDays->isEnabled());
        EXPECT_TRUE(form.cmbxBeforeTime->isEnabled());
        EXPECT_EQ(form.cmbxBeforeTime->currentIndex(), 0);
        EXPECT_EQ(form.cmbxAlertType->currentIndex(), 0);
        // Only the choice "after" makes the three fields usable. Setting it also shows that a unit
        // with nothing left stays disabled.
        form.rdbtnAfter->setChecked(true);
        EXPECT_FALSE(form.cmbxBeforeTime->isEnabled());
        EXPECT_EQ(form.spndtDays->isEnabled(), c.days);
        EXPECT_EQ(form.spndtHours->isEnabled(), c.hours);
        EXPECT_EQ(form.spnedtMinutes->isEnabled(), c.minutes);
        EXPECT_EQ(form.lblDays->isEnabled(), c.days);
        EXPECT_EQ(form.spndtDays->value(), c.dayValue);
        EXPECT_EQ(form.spndtHours->value(), c.hourValue);
        EXPECT_EQ(form.spnedtMinutes->value(), c.minuteValue);
        EXPECT_EQ(form.spndtDays->maximum(), c.dayMax);
        EXPECT_EQ(form.spndtHours->maximum(), c.hourMax);
        EXPECT_EQ(form.spnedtMinutes->maximum(), c.minuteMax);
    }

    // Fewer days than left allow any hour; the full days allow only the hours left.
    auto article = Entry("1", Ebay, 3 * 1440 + 320.5);
    TfrmSetReminder form(*article);
    form.Load();
    // One day is less than the three left, so hours and minutes get their full ranges. Setting the
    // days back to 3 narrows the hours to 5, which pulls the 20 entered down to 5; that in turn is
    // the last full hour, so the minutes are limited to 20.
    form.spndtDays->setValue(1);
    EXPECT_EQ(form.spndtHours->maximum(), 23);
    EXPECT_EQ(form.spnedtMinutes->maximum(), 59);
    form.spndtHours->setValue(20);
    form.spndtDays->setValue(3);
    EXPECT_EQ(form.spndtHours->maximum(), 5);
    EXPECT_EQ(form.spndtHours->value(), 5);
    EXPECT_EQ(form.spnedtMinutes->maximum(), 20);

    // An armed reminder offers its own time and kind.
    Remind(*article, 4, now + (1440 + 2 * 60 + 7) * Minute + 1.0 / 86400);
    TfrmSetReminder armed(*article);
    armed.Load();
    armed.rdbtnAfter->setChecked(true);
    EXPECT_EQ(armed.spndtDays->value(), 1);
    EXPECT_EQ(armed.spndtHours->value(), 2);
    EXPECT_EQ(armed.spnedtMinutes->value(), 7);
    // Type 4 is the entry at index 3 of the list, as the list counts from 0.
    EXPECT_EQ(armed.cmbxAlertType->currentIndex(), 3);

    // The minutes that belong to an entry of the "before the end" list. Index 13 is "24 Std" and
    // gives 1440. Index 14, the empty last entry, and -1, which a combo box reports when nothing
    // is selected, both fall back to 2 minutes.
    EXPECT_EQ(zv::BeforeEndMinutes(0), 1);
    EXPECT_EQ(zv::BeforeEndMinutes(7), 120);
    EXPECT_EQ(zv::BeforeEndMinutes(13), 1440);
    EXPECT_EQ(zv::BeforeEndMinutes(14), 2);
    EXPECT_EQ(zv::BeforeEndMinutes(-1), 2);
}

TEST_F(AuctionWatch, SettingAReminderInItsDialog)
{
    PinClock(::Now());
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        entries.push_back(Entry("900000000001", Ebay, 3 * 1440 + 320.5));
        entries.push_back(Entry("900000000002", Ebay, 180));
        entries.push_back(Entry("900000000003", Ebay, 0.75));  // less than a minute left
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    page.ShowWindow();
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    const TDetailsList& list = *s.WatchList();

    // A click in the reminder column opens the dialog: 1 hour 30 minutes from now, "Fregatte".
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w->objectName(), "frmSetReminder");
        EXPECT_EQ(w->size(), QSize(374, 206));
        EXPECT_EQ(w->minimumSize(), w->maximumSize());
        // The buttons at the lower right, 8 pixels from the edges.
        const QWidget* cancel = Child<TZvSpeedButton>(w, "spdbtnCancel");
        EXPECT_EQ(cancel->geometry().right() + 1, 374 - 8);
        EXPECT_EQ(cancel->geometry().bottom() + 1, 206 - 8);
        Child<QRadioButton>(w, "rdbtnAfter")->setChecked(true);
        // Days, hours and minutes are set in this order because each limits the next. With 3 days
        // and 5 hours still set, the minutes could not go above 20 and the 30 would be cut.
        Child<QSpinBox>(w, "spndtDays")->setValue(0);
        Child<QSpinBox>(w, "spndtHours")->setValue(1);
        Child<QSpinBox>(w, "spnedtMinutes")->setValue(30);
        Child<QComboBox>(w, "cmbxAlertType")->setCurrentIndex(2);
        Child<TZvSpeedButton>(w, "spdbtnOK")->Click();
    });
    page.Click(9, 1);
    const TSearchResultAuctionDetails& first = *list.GetAuction(0);
    EXPECT_TRUE(first.Reminded);
    // 90 minutes from the pinned time. The tolerance of 1e-7 days is less than a hundredth of a
    // second and only covers rounding.
    EXPECT_NEAR(first.RemindTime, now + 90 * Minute, 1e-7);
    EXPECT_EQ(first.RemindType, 3);
    EXPECT_EQ(page.Icon(9, 1), iconReminderActive);
    EXPECT_TRUE(Preferences().RemindDefaultAfter());
    EXPECT_EQ(Text(page.info[4]), first.GetRemindTimeText());
    EXPECT_TRUE(s.ReminderActive(1));

    // "24 Std" before an end three hours ahead lies in the past: armed all the same, but not confirmed.
    page.grid->FocusCell(2, 2, true);
    WhenModal([&](QWidget* w) {
        EXPECT_TRUE(Child<QRadioButton>(w, "rdbtnAfter")->isChecked());  // the last choice
        Child<QRadioButton>(w, "rdbtnBefore")->setChecked(true);
        Child<QComboBox>(w, "cmbxBeforeTime")->setCurrentIndex(13);
        Child<TZvSpeedButton>(w, "spdbtnOK")->Click();
    });
    page.activateReminder->Click();
    const TSearchResultAuctionDetails& second = *list.GetAuction(1);
    EXPECT_TRUE(second.Reminded);
    // The entry "24 Std" is one day, hence the 1.0. The end is 180 minutes ahead, so the reminder
    // lies 1260 minutes in the past and is still stored.
    EXPECT_NEAR(second.RemindTime, second.GetEndTimeLocal() - 1.0, 1e-7);
    EXPECT_EQ(Preferences().RemindDefaultIndex(), 13);

    // The last before-entry is offered again; Cancel leaves the article as it was.
    const TDateTime before = second.RemindTime;
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(Child<QComboBox>(w, "cmbxBeforeTime")->currentIndex(), 13);
        Child<QComboBox>(w, "cmbxBeforeTime")->setCurrentIndex(3);
        Child<TZvSpeedButton>(w, "spdbtnCancel")->Click();
    });
    // Takes a list index and not a grid row: 1 is the second article, the same one that was
    // reached through row 2 above.
    s.SetReminder(1);
    EXPECT_EQ(second.RemindTime, before);
    EXPECT_EQ(second.RemindType, 1);
    EXPECT_EQ(Preferences().RemindDefaultIndex(), 3);  // remembered whatever the answer

    // A minute or less before the end no dialog opens (the reasons are the next test's).
    auto armed = std::make_shared<bool>(true);
    bool opened = false;
    QTimer::singleShot(1000, [armed, &opened] {
        if (*armed && QApplication::activeModalWidget()) {
            opened = true;
            QApplication::activeModalWidget()->close();
        }
    });
    EXPECT_THROW(s.SetReminder(2), Exception);
    *armed = false;
    EXPECT_FALSE(opened);
    EXPECT_FALSE(list.GetAuction(2)->Reminded);

    // Switched off from the menu.
    page.grid->FocusCell(2, 1, true);
    s.ClearReminderOfCurrentRow();
    EXPECT_FALSE(first.Reminded);
    EXPECT_EQ(page.Icon(9, 1), iconReminderOff);
    EXPECT_FALSE(s.ReminderActive(1));
}

// "Reminder aktivieren" on an entry without an end ahead does not open the dialog and does not pass
// in silence: the user reads why, in German, through the program's error display.
TEST_F(AuctionWatch, AReminderWithoutAnEndAheadIsRefusedWithItsReason)
{
    PinClock(::Now());
    // The entries are built by functions because they count from `now`, and each is written as the
    // only entry of a new list.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TSearchResultAuctionDetails>()> entry;
        const char* reason;
    };
    const Case cases[] = {
        {"end not known",
         [&] {
             auto e = Entry("900000000001", Ebay, 60);
             e->EndTime = 0;
             return e;
         },
         "Sein Ende ist noch nicht bekannt."},
        {"ended an hour ago", [&] { return Entry("900000000002", Ebay, -60); }, "bereits beendet"},
        {"ends in half a minute", [&] { return Entry("900000000003", Ebay, 0.5); }, "weniger als einer Minute"},
        {"never ends",
         [&] {
             // This entry has no end time either, just like the first case. The different reason
             // expected shows that the flag for offers without an end is considered before the
             // missing time.
             auto e = Entry("900000000004", Ebay, 0);
             e->EndTime = 0;
             e->NeverEnding = true;
             return e;
         },
         "kein festes Ende"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        entries.push_back(c.entry());
        WriteWatchList(std::move(entries));
        WatchPage page;
        TSectionAuctionWatch s(page.grid);
        page.Wire(s);
        s.SetActive(true);
        page.grid->FocusCell(2, 1, true);
        try {
            // Click calls the handler directly, so an exception thrown there arrives in this test.
            // In the running program it escapes an event handler and is shown to the user.
            page.activateReminder->Click();
            ADD_FAILURE() << "nothing said";
        } catch (const Exception& e) {
            // The text is put through the same function that prepares messages for display, so the
            // test sees what the user would read.
            const std::string text = zv::UserMessage(e.what());
            // rfind with start position 0 can match only at the very beginning, which makes this a
            // test of how the text starts.
            EXPECT_EQ(text.rfind("Für diesen Artikel kann kein Reminder gesetzt werden: ", 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        EXPECT_FALSE(s.WatchList()->GetAuction(0)->Reminded);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(AuctionWatch, DialogsFollowTheFontRuleAndTheirLayout)
{
    PinClock(::Now());
    auto article = Entry("1", Ebay, 600);
    // The family name and the size of 13 pixels are what each label and list of the dialog must
    // have once ApplyDialogFonts has run.
    auto fontOk = [](const QWidget* w) { return w->font().family() == "Nimbus Sans l" && w->font().pixelSize() == 13; };

    TfrmSetReminder form(*article);
    form.Load();
    zv::ApplyDialogFonts(&form);
    for (QLabel* label : form.findChildren<QLabel*>()) {
        EXPECT_TRUE(fontOk(label)) << label->objectName().toStdString();
        EXPECT_EQ(label->height(), 15) << label->objectName().toStdString();
    }
    for (QComboBox* combo : form.findChildren<QComboBox*>())
        EXPECT_TRUE(fontOk(combo));
    // Fifteen entries, of which the last is empty. BeforeEndMinutes has a fallback for that one.
    EXPECT_EQ(form.cmbxBeforeTime->count(), 15);
    EXPECT_EQ(form.cmbxBeforeTime->itemText(13).toStdString(), "24 Std");
    EXPECT_EQ(form.cmbxBeforeTime->itemText(14).toStdString(), "");
    EXPECT_EQ(form.cmbxAlertType->itemText(0).toStdString(), "Nebelhorn (nur Sound)");
    EXPECT_EQ(form.cmbxAlertType->itemText(3).toStdString(), "Galeone");

    // The large dialog: pictures at an eighth and five eighths of the width, the lines centred from a
    // sixth of the height down, the buttons either side of the middle.
    TfrmNormalDialog large(*article, true, {});
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const int w = screen.width();
    const int h = screen.height();
    EXPECT_EQ(large.size(), screen);
    EXPECT_EQ(large.imgLarge->pos(), QPoint(w / 8, h / 2 - 50));
    // The eighth is rounded down before it is multiplied. With a width of 1366 that gives 5 * 170
    // = 850, whereas 5 * 1366 / 8 would be 853.
    EXPECT_EQ(large.imgExclamation->pos(), QPoint(5 * (w / 8), h / 2 - 50));
    // The description is followed by a gap of 40 pixels, each further line by 20. On a screen 1080
    // high the lines start at 180, 220, 240, 260 and 280.
    int top = h / 6;
    for (QLabel* label : {large.lblDescription, large.lblEndTime, large.lblLastUpdate, large.lblTimeLeft, large.lblPrice}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_TRUE(fontOk(label));
        EXPECT_EQ(label->y(), top);
        // A difference of one pixel is allowed, because half of an odd label width or screen width
        // is rounded down.
        EXPECT_LE(std::abs(label->x() + label->width() / 2 - w / 2), 1);
        top += label == large.lblDescription ? 40 : 20;
    }
    EXPECT_EQ(large.btnVisit->pos(), QPoint(w / 2 - large.btnVisit->width() - 5, h / 2 + h / 4 - 20));
    EXPECT_EQ(large.btnClose->pos(), QPoint(w / 2 + 5, h / 2 + h / 4 - 20));
    EXPECT_EQ(large.btnClose->text().toStdString(), "Schließen");

    // Three hundred characters are far wider than the 553 pixels of the normal dialog.
    article->Description = std::string(300, 'x');
    TfrmNormalDialog normal(*article, false, {});
    EXPECT_EQ(normal.size(), QSize(553, 258));
    // A description longer than the dialog is cut; the whole text is its tip.
    EXPECT_LE(normal.lblDescription->geometry().right(), 553);
    EXPECT_EQ(normal.lblDescription->toolTip().toStdString(), article->Description);
    // The same rule as for the large dialog, applied to 553 by 258: the button's right side ends 5
    // pixels left of 276, and its top is at 129 + 64 - 20 = 173.
    EXPECT_EQ(normal.btnVisit->pos(), QPoint(553 / 2 - normal.btnVisit->width() - 5, 258 / 2 + 258 / 4 - 20));
}

// ---- deletions -----------------------------------------------------------------------------------

TEST_F(AuctionWatch, DeletionsAskFirstExceptForEndedEntries)
{
    PinClock(::Now());
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        for (int i = 0; i < 7; ++i)
            entries.push_back(Entry(std::to_string(100 + i), Ebay, i == 1 || i == 2 ? -5 : 600));
        entries[2]->NeverEnding = true;
        WriteWatchList(std::move(entries));
    }
    // Three rows a page make a second page out of only a few entries, which the test of the
    // emptied last page needs.
    Preferences().Form().SetRowCount(3);
    WatchPage page;
    page.ShowWindow();
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    const TDetailsList& list = *s.WatchList();

    // The delete column asks; "Nein" keeps the entry, "Ja" removes it.
    for (const char* answer : {"Nein", "Ja"}) {
        std::string question;
        WhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            question = box->text().toStdString();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer)
                    b->click();
        });
        page.Click(10, 1);
        EXPECT_EQ(question, "Gewählten Eintrag löschen?");
    }
    EXPECT_EQ(IDs(list), (std::vector<std::string>{"101", "102", "103", "104", "105", "106"}));
    EXPECT_EQ(Text(page.total), "6");

    // Ended entries go without a question; a never-ending one stays.
    std::vector<std::string> questions;
    // From here on the questions are collected and answered by this function instead of a message
    // box.
    s.OnConfirm = [&](const std::string& q) {
        questions.push_back(q);
        return true;
    };
    page.deleteEnded->Click();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(IDs(list), (std::vector<std::string>{"102", "103", "104", "105", "106"}));

    // Several selected rows: one question, all of them go. On the last page that empties, the page
    // before is shown.
    page.forward->Click();
    ASSERT_EQ(s.CurrentPage(), 2);
    page.grid->SetSelection(TGridRect{0, 1, 10, 2});
    s.DeleteSelected();
    EXPECT_EQ(questions, (std::vector<std::string>{"Gewählte Einträge löschen?"}));
    EXPECT_EQ(IDs(list), (std::vector<std::string>{"102", "103", "104"}));
    EXPECT_EQ(s.CurrentPage(), 1);
    EXPECT_EQ(Text(page.from), "1");
    EXPECT_EQ(Text(page.to), "3");
    EXPECT_EQ(page.grid->Cells(2, 3), "Artikel 104");

    // One row.
    page.grid->SetSelection(TGridRect{0, 2, 10, 2});
    s.DeleteSelected();
    EXPECT_EQ(questions.back(), "Gewählten Eintrag löschen?");
    EXPECT_EQ(IDs(list), (std::vector<std::string>{"102", "104"}));

    // Everything, after a question that can be answered no.
    s.OnConfirm = [&](const std::string& q) {
        questions.push_back(q);
        return false;
    };
    page.deleteAll->Click();
    EXPECT_EQ(questions.back(), "Möchten Sie wirklich alle Einträge aus der Beobachten-Liste löschen?");
    EXPECT_EQ(list.GetCount(), 2);
    s.OnConfirm = [](const std::string&) { return true; };
    page.deleteAll->Click();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(Text(page.total), "0");
    EXPECT_EQ(page.InfoTexts(), std::vector<std::string>(10, "-"));
    EXPECT_EQ(page.grid->Cells(2, 1), "");
}

// ---- export, import, CSV, sorting and links ------------------------------------------------------

TEST_F(AuctionWatch, ExportedListsImportWithFreshValues)
{
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        entries.push_back(Entry("900000000001", Ebay, 600));
        Remind(*entries.back(), 2, now + 30 * Minute);
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);

    // The export file is the watch-list file.
    const std::string exported = (home / "liste.auk").string();
    // The export goes to a file of its own, then the same unchanged list is saved to its usual
    // place. The two files are compared byte for byte.
    s.ExportList(exported);
    s.SaveWatchList();
    auto read = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream t;
        t << in.rdbuf();
        return t.str();
    };
    EXPECT_EQ(read(exported), read(Environment().GetRemindListFileName()));
    EXPECT_EQ(IDs(*ReadWatchList(exported)), (std::vector<std::string>{"900000000001"}));

    // Three imported entries join, and every entry is brought up to date.
    const std::string imported = (home / "andere.auk").string();
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        entries.push_back(Entry("900000000002", Ebay, 600));
        entries.push_back(Entry("900000000004", Standard, 600));
        entries.push_back(Entry("900000001000", Ebay, 600));
        WriteWatchList(std::move(entries), imported);
    }
    const std::size_t mark = server->Requests().size();
    s.ImportList(imported);
    ASSERT_TRUE(WaitUntilIdle(s));
    const std::vector<std::string> requests = RequestsSince(mark);
    // Compared as sets, so the test does not depend on the order in which the new and the existing
    // entries are asked for.
    EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()),
              (std::set<std::string>{"/ebay/item?id=900000000001", "/ebay/item?id=900000000002",
                                     "/std/item?id=900000000004", "/ebay/item?id=900000001000"}));
    const TDetailsList& list = *s.WatchList();
    EXPECT_EQ(IDs(list), (std::vector<std::string>{"900000000001", "900000000002", "900000000004", "900000001000"}));
    EXPECT_EQ(list.GetAuction(3)->Description, "Kamera Zubehör Nr. 1");
    // The import also refreshes the entry that was there before. Its reminder is not part of the
    // fetched data and has to be carried over.
    EXPECT_TRUE(list.GetAuction(0)->Reminded);  // the entry's own reminder stays
    EXPECT_EQ(Text(page.total), "4");
    EXPECT_EQ(page.grid->Cells(2, 4), "Kamera Zubehör Nr. 1");

    // A file that is no watch list is refused with the import message; the list stays.
    const std::string broken = (home / "kaputt.auk").string();
    std::ofstream(broken, std::ios::binary) << "kein XML <<<";
    // A damaged file and one that does not exist lead to the same message with the respective
    // name. Neither may change the list or start an update.
    for (const std::string& name : {broken, (home / "fehlt.auk").string()}) {
        try {
            s.ImportList(name);
            ADD_FAILURE() << name;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Es ist ein Fehler beim Laden der \"Auktionen-Beobachten\"-Liste "
                                             "aufgetreten. Die angegebene Datei (" +
                                                 name + ") konnte nicht importiert werden.");
        }
    }
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(s.Handler()->State(), hsIdle);
}

TEST_F(AuctionWatch, CsvSortingAndLinks)
{
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        // Prices and end times are chosen so that each sort gives a different order: the prices
        // are 30, 10 and 20, the ends 600, 500 and 400 minutes ahead, for articles 300, 301 and
        // 302.
        const float prices[] = {30, 10, 20};
        for (int i = 0; i < 3; ++i) {
            entries.push_back(Entry(std::to_string(300 + i), Ebay, 600 - 100 * i));
            entries.back()->PriceStandard = prices[i];
            // Only article 300 has a picture, although each entry gets a picture address.
            // HasPicture further down therefore depends on the flag and not on the address.
            entries.back()->HasPic = i == 0;
            entries.back()->GaleryLink = "http://bilder.example/" + std::to_string(300 + i) + ".jpg";
        }
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    page.ShowWindow();
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    const TDetailsList& list = *s.WatchList();
    std::vector<std::string> opened;
    s.OnOpenURL = [&](const std::string& url) { opened.push_back(url); };

    TStringList lines;
    s.ExportCSV(lines, -1, ";");
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_EQ(lines[0], "\"Artikelnummer\";\"Beschreibung\";\"Preis\";\"Sofort-Kauf\";\"Gebote\";\"Restzeit\";");
    const TSearchResultAuctionDetails& a = *list.GetAuction(1);
    EXPECT_EQ(lines[2], "\"301\";\"Artikel 301\";\"" + a.GetPriceText() + "\";\"" + a.GetBuyNowText() + "\";\"" +
                            a.GetBidCountText() + "\";\"" + a.GetTimeLeftText(true) + "\";");

    // Header clicks: price one way, then the other; the delete column does not sort.
    page.Click(3, 0);
    EXPECT_EQ(IDs(list), (std::vector<std::string>{"301", "302", "300"}));
    EXPECT_EQ(s.LastSortKind(), skPriceStandardAsc);
    EXPECT_EQ(page.grid->Cells(2, 1), "Artikel 301");
    page.Click(3, 0);
    EXPECT_EQ(IDs(list), (std::vector<std::string>{"300", "302", "301"}));
    // A click on another column starts with the rising order again: 302 ends first, after 400
    // minutes, then 301, then 300. The click on the delete column must leave both this order and
    // the remembered kind unchanged.
    page.Click(8, 0);
    EXPECT_EQ(IDs(list), (std::vector<std::string>{"302", "301", "300"}));
    EXPECT_EQ(s.LastSortKind(), skEndTimeAsc);
    page.Click(10, 0);
    EXPECT_EQ(s.LastSortKind(), skEndTimeAsc);

    // Links: the description cell, the article-description label (not while it reads "-"), the
    // picture of a row.
    page.Click(2, 3);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], Tracker + "/artikel/300");
    EXPECT_EQ(Text(page.info[9]), "Artikel 300");  // the clicked row's article
    QTest::mouseClick(page.info[9], Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), Tracker + "/artikel/300");
    // The event is sent directly instead of moving the mouse, so the result does not depend on
    // where the pointer is. The label sets its cursor anew each time the pointer enters.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(page.info[9], &enter);
    EXPECT_EQ(page.info[9]->cursor().shape(), Qt::PointingHandCursor);
    // The label now reads "-". Entering it again must bring back the arrow, and a click on it must
    // not open the article shown before.
    s.ClearArticleInfo();
    QApplication::sendEvent(page.info[9], &enter);
    EXPECT_EQ(page.info[9]->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(page.info[9], Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2u);
    // HasPicture takes a grid row, GetPictureURL a list index: row 3 and index 2 are the same
    // article, 300.
    EXPECT_TRUE(s.HasPicture(3));
    EXPECT_EQ(s.GetPictureURL(2), "http://bilder.example/300.jpg");
    EXPECT_FALSE(s.HasPicture(1));

    // The panel follows the grid's current row.
    page.grid->FocusCell(3, 1, true);
    EXPECT_EQ(Text(page.info[9]), "Artikel 302");

    // No sorting while articles are fetched.
    s.AddArticle(*Found("900000000001", Ebay));
    ASSERT_EQ(s.Handler()->State(), hsRunning);
    const std::vector<std::string> order = IDs(list);
    s.SortByColumn(3);
    EXPECT_EQ(IDs(list), order);
    ASSERT_TRUE(WaitUntilIdle(s));
}

} // namespace

// ---- a killed program ------------------------------------------------------------------------

// The half of the test below that is killed: run as a child of the test program, in the home
// directory the parent names. It adds an article, sets its reminder in the dialog and lets a due
// reminder fire, says so and waits for its end.
TEST_F(AuctionWatch, DISABLED_KilledHalf)
{
    // The name of the parent's directory arrives through the environment. The DISABLED_ prefix
    // keeps this half out of ordinary runs, where the variable would be missing.
    const char* parentHome = std::getenv("ZV_KILLED_HALF_HOME");
    ASSERT_NE(parentHome, nullptr);
    // SetUp has already chosen a directory of this process's own. It is replaced before the
    // section is created, so that the section loads and saves the parent's list.
    UseHome(ZV_BIN_DIR, parentHome);
    WatchPage page;
    page.ShowWindow();
    TSectionAuctionWatch s(page.grid);
    page.Wire(s);
    s.SetActive(true);
    s.OnPlaySound = [](const std::string&) {};
    // Fires the reminder the parent has put into the list. Its kind only plays a sound, which is
    // discarded here, so no dialog waits for an answer.
    s.CheckReminders();
    s.AddArticle(*Found("900000000001", Ebay));
    ASSERT_TRUE(WaitUntilIdle(s));
    // The index plus one is the row, as the short list fits on the first page. An article that was
    // not found has index -1 and gives 0, which the next line rejects.
    const int row = s.WatchList()->IndexOfArticleID("900000000001") + 1;
    ASSERT_GT(row, 0);
    WhenModal([&](QWidget* w) {
        Child<QRadioButton>(w, "rdbtnAfter")->setChecked(true);
        Child<QSpinBox>(w, "spndtDays")->setValue(1);
        Child<QComboBox>(w, "cmbxAlertType")->setCurrentIndex(0);
        Child<TZvSpeedButton>(w, "spdbtnOK")->Click();
    });
    page.Click(TSectionAuctionWatch::colRemind, row);
    ASSERT_TRUE(s.WatchList()->FindByArticleID("900000000001")->Reminded);
    std::printf("KILL ME\n");
    // The parent reads this through a pipe, where stdout is buffered. Without the flush the line
    // would stay in this process and the parent would wait in vain.
    std::fflush(stdout);
    // Never returns, so neither the section's destructor nor TearDown runs. What the parent finds
    // on disk was saved at the time of the changes. The loop is needed because pause returns after
    // a handled signal.
    for (;;)
        pause();
}

// What the user did is on disk at once: after kill -9 the added article and its reminder are there,
// and the reminder that fired before does not fire again.
TEST_F(AuctionWatch, AKilledProgramKeepsAddedArticlesRemindersAndFiredReminders)
{
    {
        // The list the child starts with: one article whose reminder has been due for five minutes
        // and so fires at the child's first check.
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        entries.push_back(Entry("900000000004", Standard, 600));
        Remind(*entries.back(), 1, now - 5 * Minute);
        WriteWatchList(std::move(entries));
    }
    // Set before the child is started, because it inherits the environment at that moment, and
    // removed afterwards so that later tests do not see it.
    setenv("ZV_KILLED_HALF_HOME", home.c_str(), 1);
    // The child is this same test program, told to run only the disabled half above.
    PeerProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                       "--gtest_filter=AuctionWatch.DISABLED_KilledHalf"},
                      false);
    unsetenv("ZV_KILLED_HALF_HOME");
    std::string line;
    // Skips the test framework's own output until the agreed line appears. An empty line ends the
    // loop as well, and the check after it then fails instead of waiting on.
    do
        line = child.NextLine();
    while (!line.empty() && line != "KILL ME");
    ASSERT_EQ(line, "KILL ME") << "the killed half did not get that far";
    // SIGKILL cannot be caught, so the child has no chance to save anything on its way out.
    kill(child.Pid(), SIGKILL);
    child.Stop();

    // A new section in this process loads the list the child left behind, as the program would at
    // its next start.
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    int sounds = 0;
    s.OnPlaySound = [&](const std::string&) { ++sounds; };
    const TSearchResultAuctionDetails* added = s.WatchList()->FindByArticleID("900000000001");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->Reminded);
    EXPECT_EQ(added->RemindType, 1);
    const TSearchResultAuctionDetails* fired = s.WatchList()->FindByArticleID("900000000004");
    ASSERT_NE(fired, nullptr);
    EXPECT_FALSE(fired->Reminded);
    // The fired reminder was saved as switched off, and the added article's lies a day ahead. So
    // nothing is due at this check.
    s.CheckReminders();
    EXPECT_EQ(sounds, 0);
}

// A list that cannot be saved is told to the user once, in German, not at every change; once a save
// succeeds again, the next failure is told again.
TEST_F(AuctionWatch, AFailedSaveAfterAChangeIsShownOnce)
{
    {
        std::vector<std::unique_ptr<TSearchResultAuctionDetails>> entries;
        // Four entries, one for each call of deleteOne below.
        for (int i = 0; i < 4; ++i)
            entries.push_back(Entry(std::to_string(700 + i), Ebay, 600));
        WriteWatchList(std::move(entries));
    }
    WatchPage page;
    TSectionAuctionWatch s(page.grid);
    std::vector<std::string> shown;
    s.OnSaveFailed = [&](const std::string& text) { shown.push_back(text); };
    const fs::path dataDir = fs::path(Environment().GetDataDir()).parent_path();
    // Puts a plain file where the data directory was, so that a save can neither write its file
    // nor create the directory. mendDataDir reverses this.
    const auto breakDataDir = [&] {
        fs::remove_all(dataDir);
        std::ofstream(dataDir, std::ios::binary) << "x";
    };
    const auto mendDataDir = [&] {
        fs::remove(dataDir);
        fs::create_directories(dataDir);
    };
    const auto deleteOne = [&] {
        // Deleting directly in the list does not go through the section. The DeleteEnded after it
        // finds nothing to remove but saves the list because it has changed.
        s.WatchList()->Delete(0);
        s.DeleteEnded();  // nothing has ended: only what was deleted above is saved
    };

    breakDataDir();
    deleteOne();
    // The second failure in a row stays silent, since the user already knows.
    deleteOne();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("konnte nicht gespeichert werden"), std::string::npos);
    mendDataDir();
    // This save succeeds and shows nothing, but it ends the silence: the failure provoked after it
    // is reported again, which brings the count to two.
    deleteOne();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(fs::exists(Environment().GetRemindListFileName()));
    breakDataDir();
    deleteOne();
    EXPECT_EQ(shown.size(), 2u);
    // Mended once more, so that the section has a directory to save into when it is destroyed at
    // the end of the test.
    mendDataDir();
}
