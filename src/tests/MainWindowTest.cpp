// The program from its load sequence to a finished search: a program directory of its own with the
// product data and the parameter file packed as the build packs them (the parameters point at the
// fake marketplace), the main window built by the load sequence, searches typed into the mask and
// run against the fake marketplace, tab switching, menus, the controller, and the dialogs driven
// while they are shown modally.
#include "src/FormAskForCSVParams.h"
#include "src/FormInfoScreen.h"
#include "src/FormInitScreen.h"
#include "src/FormPreferences.h"
#include "src/FormZvlMain.h"
#include "src/UnitJustify.h"
#include "src/UnitMarketplaceIDHandler.h"
#include "src/UnitSearchExpressionList.h"
#include "src/UnitSectionBase.h"
#include "src/UnitSectionAuctionWatch.h"
#include "src/UnitSectionAuctions.h"
#include "src/UnitSectionPricecompare.h"
#include "src/UnitSectionSnaepp.h"
#include "src/UnitVisibleHandler.h"
#include "src/UnitZvlController.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Patch/tests/ModalHelper.h"
#include "Shared/Exceptions.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitCmdLineOptions.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Shared/UnitProxyDat.h"
#include "Shared/Qt/QtGuiDispatcher.h"
#include "Threads/UnitThreadHandler.h"
#include "Threads/UnitThreadHandlerPriceCompare.h"
#include "grid/QZvButtons.h"
#include "grid/QZvGrid.h"
#include "src/tests/AppTestSupport.h"
#include "testsupport/FakeMarketplace.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QStyleOptionComboBox>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <array>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace zv::test;

namespace {

const std::string ProductServer = "http://www.zandrovik.example/";

using zv::test::Text;
std::string Text(const QComboBox* combo) { return combo->currentText().toStdString(); }

void Pack(const std::string& passPhrase, const fs::path& xml, const fs::path& out)
{
    const int rc = QProcess::execute(QString(ZV_BIN_DIR) + "/zvpack",
                                     {"pack", QString::fromStdString(passPhrase), QString::fromStdString(xml.string()),
                                      QString::fromStdString(out.string())});
    ASSERT_EQ(rc, 0) << "zvpack failed for " << xml;
}

// A program directory with the pictures, time spans and category files of the build, and the two
// data files packed from test sources.
class MainWindow : public zv::test::AppTest {
protected:
    void SetUp() override
    {
        fs::create_directories(appDir);
        fs::create_directories(home);
        const fs::path bin = ZV_BIN_DIR;
        fs::copy(bin / "bilder", appDir / "bilder", fs::copy_options::recursive);
        for (const auto& entry : fs::directory_iterator(bin)) {
            const std::string name = entry.path().filename().string();
            if (name == "times.txt" || name == "remind.wav" || (name.rfind("Categories", 0) == 0))
                fs::copy(entry.path(), appDir / name);
        }
        const fs::path product = root / "product.xml";
        std::ofstream(product, std::ios::binary)
            << "<ZandrovikDat><URLs><ServerZandrovikDe>" << ProductServer << "</ServerZandrovikDe>"
            << "<ServerHalvorinDe>http://h.example/</ServerHalvorinDe>"
            << "<ServerCreateAccountEBay>https://signup.example/ebay</ServerCreateAccountEBay>"
            << "<ServerCreateAccountAtrada>http://signup.example/atrada</ServerCreateAccountAtrada>"
            << "<URLUpdateFilesLinux>http://127.0.0.1:1/</URLUpdateFilesLinux></URLs>"
            << "<API><APIActive>False</APIActive></API>"
            << "<Trackers><Tracker id=\"" << FakeMarketplace::EbayMarketplaceID << "\">" << Tracker << "</Tracker>"
            << "<Tracker id=\"1007700\">http://ebay-tracker.example/?</Tracker></Trackers>"
            << "<Application><MarketplaceIDs>" << FakeMarketplace::EbayMarketplaceID << ";"
            << FakeMarketplace::StandardMarketplaceID << "</MarketplaceIDs><PriceCompareIDs>"
            << FakeMarketplace::PriceCompareID << "</PriceCompareIDs></Application></ZandrovikDat>";
        Pack(zv::ZandrovikDatPassPhrase, product, appDir / "Zandrovik.dat");
        const fs::path params = root / "params.xml";
        server->WriteParameterFile(params.string());
        Pack(zv::SearchRegExpressionsPassPhrase, params, appDir / "SearchRegExpressions2.dat");

        UseHome(appDir, home);
        zv::SetCmdLineArgs({"Zandrovik"});
        // Searches fetch pages of 50 results, as the fake marketplace serves them.
        Preferences().WriteInteger("ZvOptions", "ClusterSize", 50);
    }

    void TearDown() override
    {
        splash.reset();
        AppTest::TearDown();
        zv::ResetCmdLineArgs();
    }

    // Runs the load sequence as the splash's timer does; the update check is recorded.
    TfrmZvlMain& Load()
    {
        splash = std::make_unique<TfrmInitScreen>();
        splash->tmrDelayInit->stop();
        splash->OnStartUpdate = [this](int mode) { updateModes.push_back(mode); };
        splash->LoadSequence();
        EXPECT_NE(frmZvlMain, nullptr);
        frmZvlMain->OnOpenURL = [this](const std::string& url) { opened.push_back(url); };
        frmZvlMain->OnStartUpdate = [this](int mode) { updateModes.push_back(mode); };
        frmZvlMain->OnSetNextCheck = [this](int minutes) { nextChecks.push_back(minutes); };
        for (int i = 0; i < frmZvlMain->Controller().Count(); ++i)
            if (TSectionBase* s = frmZvlMain->Controller().GetSection(i))
                s->OnOpenURL = [this](const std::string& url) { opened.push_back(url); };
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frmZvlMain));
        return *frmZvlMain;
    }

    TSectionAuctions& Auctions(TfrmZvlMain& w) { return *static_cast<TSectionAuctions*>(w.Controller().GetSection(0)); }
    TSectionPricecompare& PriceCompare(TfrmZvlMain& w)
    {
        return *static_cast<TSectionPricecompare*>(w.Controller().GetSection(3));
    }

    static bool Idle(TSectionSearch& s) { return !s.IsSearching() && s.SearchButtonState() == 0; }

    // Types the words and clicks the search button.
    static void TypeAndSearch(TfrmZvlMain& w, const QString& words)
    {
        w.cmbxKeyWords->setEditText(words);
        QTest::mouseClick(w.spdbtnSearch, Qt::LeftButton);
    }

    // The text of the next message box, answered with its default button.
    static void AnswerMessage(std::string& text)
    {
        WhenModal([&text](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            text = box ? box->text().toStdString() : "not a message box";
            if (box)
                box->accept();
            else
                static_cast<QDialog*>(w)->reject();
        });
    }

    const fs::path root = dir_;
    const fs::path appDir = root / "app";
    const fs::path home = root / "home";
    std::unique_ptr<TfrmInitScreen> splash;
    std::vector<int> updateModes;
    std::vector<int> nextChecks;
    std::vector<std::string> opened;
};

// ---- load sequence ------------------------------------------------------------------------------

TEST_F(MainWindow, LoadSequenceReportsItsStepsAndShowsTheMainWindow)
{
    splash = std::make_unique<TfrmInitScreen>();
    splash->tmrDelayInit->stop();
    // The update check may open a message at once (the start with root rights did not happen): the
    // splash is gone by then, so that it does not stand in front of the message.
    bool splashShownAtUpdateStart = true;
    splash->OnStartUpdate = [&](int mode) {
        updateModes.push_back(mode);
        splashShownAtUpdateStart = splash->isVisible();
    };
    splash->show();
    std::vector<std::pair<int, std::string>> steps;
    QObject::connect(splash->prgrsbrInit, &QProgressBar::valueChanged,
                     [&](int value) { steps.emplace_back(value, Text(splash->lblmessage)); });
    std::vector<std::string> texts;
    splash->LoadSequence();
    EXPECT_EQ(steps, (std::vector<std::pair<int, std::string>>{
                         {25, "Lade Daten"}, {50, "Lade Markplätze"}, {100, "Erstelle Formulare"}}));
    EXPECT_EQ(Text(splash->lblmessage), "Erstelle Formulare");
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(splashShownAtUpdateStart);

    ASSERT_NE(frmZvlMain, nullptr);
    TfrmZvlMain& w = *frmZvlMain;
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w.windowTitle(), "Zandrovik 1.1 Linux Edition");
    EXPECT_EQ(w.minimumSize(), QSize(796, 410));
    EXPECT_EQ(updateModes, std::vector<int>{1});

    // The mask is filled from the parameters: marketplaces in file order, the price comparisons.
    ASSERT_EQ(w.cmbxMarketplaces->count(), 2);
    EXPECT_EQ(w.cmbxMarketplaces->itemText(0), "Testmarkt eBay");
    EXPECT_EQ(w.cmbxMarketplaces->itemText(1), "Testmarkt Standard");
    EXPECT_EQ(w.cmbxSnaeppMarketplace->count(), 2);
    EXPECT_EQ(w.cmbxPricecompareCountry->count(), 1);
    EXPECT_EQ(Text(w.cmbxPricecompareCountry), "Testvergleich");
    EXPECT_EQ(Text(w.cmbxWantedResults), "100");
    EXPECT_EQ(Text(w.cmbxPriceFrom), "Alle");
    EXPECT_EQ(Text(w.cmbxBidCount), "100");
    EXPECT_EQ(w.cmbxSearchIn->count(), 4);
    EXPECT_EQ(Text(w.cmbxSearchIn), "Alle Angebote");
    EXPECT_EQ(Text(w.StatusPanel2), "Bereit");
    EXPECT_EQ(w.tbcntrlSections->count(), 4);
    EXPECT_EQ(w.tbcntrlSections->tabText(1), "Schnäppchensuche");
    // The eBay test marketplace is site 77: its category file fills the main categories.
    EXPECT_EQ(Text(w.cmbxCategoriesMainLevel), "Alle Kategorien");
    EXPECT_GT(w.cmbxCategoriesMainLevel->count(), 5);
    EXPECT_EQ(Text(w.cmbxCategoriesSubLevel), "Erst Hauptkategorie wählen");
}

// A settings file that is no text is put aside, and the start tells the user so once, in German.
TEST_F(MainWindow, UnreadableSettingsFileIsReportedAtStart)
{
    const std::string file = Environment().GetPreferencesFileName();
    FreePreferences();
    zv::test::WriteWholeFile(file, std::string("[\0Z\0]\0", 6));
    std::string text;
    AnswerMessage(text);
    Load();
    EXPECT_NE(text.find("Die Einstellungsdatei"), std::string::npos) << text;
    EXPECT_NE(text.find("enthält Null-Bytes und ist daher keine Textdatei"), std::string::npos) << text;
    EXPECT_EQ(zv::test::ReadWholeFile(file + ".defekt"), std::string("[\0Z\0]\0", 6));
    EXPECT_EQ(Preferences().TakeLoadReport(), "");
}

TEST_F(MainWindow, UpdateCheckRunsWithoutPromptOnlyWithTheSwitch)
{
    struct Case {
        std::vector<std::string> args;
        int mode;
    };
    for (const Case& c : std::vector<Case>{{{"Zandrovik"}, 1},
                                           {{"Zandrovik", "/noupdateprompt"}, 2},
                                           {{"Zandrovik", "-NOUPDATEPROMPT"}, 2},
                                           {{"Zandrovik", "NoUpdatePrompt"}, 1}}) {
        SCOPED_TRACE(c.args.back());
        zv::SetCmdLineArgs(c.args);
        updateModes.clear();
        Load();
        EXPECT_EQ(updateModes, std::vector<int>{c.mode});
        splash.reset();
        FreeMarketPlaceParams();
        FreeZandrovikDat();
    }
}

TEST_F(MainWindow, UnreadableDataFilesEndTheSequenceWithTheSplashOnScreen)
{
    for (const char* name : {"Zandrovik.dat", "SearchRegExpressions2.dat"}) {
        SCOPED_TRACE(name);
        const fs::path file = appDir / name;
        const std::string good = ReadFile(file);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "garbage";
        splash = std::make_unique<TfrmInitScreen>();
        splash->tmrDelayInit->stop();
        splash->OnStartUpdate = [this](int mode) { updateModes.push_back(mode); };
        splash->show();
        try {
            splash->LoadSequence();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
        }
        EXPECT_TRUE(splash->isVisible());
        EXPECT_EQ(frmZvlMain, nullptr);
        EXPECT_TRUE(updateModes.empty());
        splash.reset();
        FreeMarketPlaceParams();
        FreeZandrovikDat();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    }
}

// The program logs nothing, so an entry of the parameter file that cannot be read is named to the
// user, once, beside the window: the rest of the program goes on.
TEST_F(MainWindow, AParameterEntryThatIsLeftOutIsNamedOnceAfterStart)
{
    const auto notices = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "msgSkippedParamEntries")
                boxes.append(box);
        return boxes;
    };
    Load();
    QTest::qWait(50);
    EXPECT_TRUE(notices().isEmpty());
    splash.reset();
    FreeMarketPlaceParams();
    FreeZandrovikDat();

    const fs::path params = root / "params.xml";
    // The entry's name holds markup, which the message shows as written.
    server->WriteParameterFile(
        params.string(), {{"id=\"9000002\" position=\"1\"", "id=\"9000002\" position=\"eins\""},
                          {"<Name>Testmarkt Standard</Name>", "<Name>Testmarkt &lt;b&gt;Standard&lt;/b&gt;</Name>"}});
    Pack(zv::SearchRegExpressionsPassPhrase, params, appDir / "SearchRegExpressions2.dat");
    TfrmZvlMain& w = Load();
    ASSERT_TRUE(SpinUntil([&] { return !notices().isEmpty() && notices().first()->isVisible(); }));
    QTest::qWait(50);
    ASSERT_EQ(notices().size(), 1);
    QMessageBox* box = notices().first();
    EXPECT_EQ(box->text().toStdString(),
              "Ein Eintrag der Marktplatz-Parameterdatei konnte nicht gelesen werden und fehlt im Programm:\n"
              "\nMarktplatz Nr. 2 (ID 9000002, „Testmarkt <b>Standard</b>“): "
              "„eins“ ist keine gültige ganze Zahl");
    const auto* shown = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    // The window stays usable, with the marketplace that could be read.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(w.cmbxMarketplaces->count(), 1);
    EXPECT_EQ(w.cmbxMarketplaces->itemText(0), "Testmarkt eBay");
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(SpinUntil([&] { return notices().isEmpty(); }));
}

TEST_F(MainWindow, TheShippedParametersListTheBargainOnlyMarketplaceOnlyOnTheBargainTab)
{
    // The data the build ships, with the product's own marketplace list.
    Environment().AppDir = std::string(ZV_BIN_DIR) + "/";
    TfrmZvlMain& w = Load();
    auto names = [](QComboBox* combo) {
        std::vector<std::string> list;
        for (int i = 0; i < combo->count(); ++i)
            list.push_back(combo->itemText(i).toStdString());
        return list;
    };
    const std::string bargainOnly = MarketPlaceParams().GetMarketplaceByID(2300000)->Name;
    ASSERT_FALSE(bargainOnly.empty());
    const auto auctions = names(w.cmbxMarketplaces);
    const auto bargains = names(w.cmbxSnaeppMarketplace);
    EXPECT_EQ(std::count(auctions.begin(), auctions.end(), bargainOnly), 0);
    EXPECT_EQ(std::count(bargains.begin(), bargains.end(), bargainOnly), 1);
    EXPECT_EQ(bargains.size(), auctions.size() + 1);
    EXPECT_EQ(w.MarketplaceIDHandler().IdOf(0, 0), 1007700);
}

// ---- search --------------------------------------------------------------------------------------

TEST_F(MainWindow, TypedSearchRunsTheAuctionSearchAndAPriceComparisonAndFillsThePages)
{
    TfrmZvlMain& w = Load();
    TSectionAuctions& auctions = Auctions(w);
    TSectionPricecompare& offers = PriceCompare(w);
    TypeAndSearch(w, "kamera");
    EXPECT_TRUE(auctions.IsSearching());
    EXPECT_EQ(Text(w.StatusPanel0), "Suche");
    ASSERT_TRUE(SpinUntil([&] { return Idle(auctions) && Idle(offers); }));

    EXPECT_EQ(w.tbcntrlSections->currentIndex(), 0);
    EXPECT_EQ(Text(w.StatusPanel0), "Bereit");
    EXPECT_EQ(Text(w.StatusPanel2), "Gefunden: 100");
    const TSearchResultList& list = *auctions.GetSearchResultList();
    ASSERT_EQ(list.GetCount(), 100);
    EXPECT_EQ(w.zvstrngrdAuctions->Cells(0, 1), list.GetSearchResult(0)->ArticleID);
    EXPECT_EQ(w.zvstrngrdAuctions->Cells(2, 1), list.GetSearchResult(0)->Description);
    EXPECT_EQ(Text(w.pgAuctions.from), "1");
    EXPECT_EQ(Text(w.pgAuctions.to), "50");
    EXPECT_EQ(Text(w.pgAuctions.total), "1104");
    EXPECT_TRUE(w.pgAuctions.forward->isEnabled());
    EXPECT_FALSE(w.pgAuctions.back->isEnabled());

    // The comparison ran at the marketplace's service for the same words; its best offer, the only
    // one with the word, shows on every search page.
    EXPECT_EQ(offers.ResultCount(), 1);
    for (const auto* page : {&w.pgAuctions, &w.pgSnaepp, &w.pgPriceCompare}) {
        EXPECT_EQ(Text(page->bestOfferName), "Kameratasche");
        EXPECT_EQ(Text(page->bestOfferPrice), Money("19,95 EUR"));
    }
    // The search word went into the history and the combo's list.
    EXPECT_EQ(w.cmbxKeyWords->findText("kamera"), 0);
    EXPECT_EQ(Text(w.cmbxKeyWords), "kamera");

    // Paging through the window's buttons.
    QTest::mouseClick(w.pgAuctions.forward, Qt::LeftButton);
    EXPECT_EQ(Text(w.pgAuctions.from), "51");
    EXPECT_EQ(w.zvstrngrdAuctions->Cells(0, 1), list.GetSearchResult(50)->ArticleID);
}

TEST_F(MainWindow, ReturnInTheKeywordFieldSearches)
{
    TfrmZvlMain& w = Load();
    w.cmbxKeyWords->setEditText("kamera");
    w.cmbxWantedResults->setCurrentText("10");
    // The release of a Return pressed elsewhere (a message box it closed) starts nothing.
    QTest::keyRelease(w.cmbxKeyWords, Qt::Key_Return);
    EXPECT_FALSE(Auctions(w).IsSearching());
    QTest::keyClick(w.cmbxKeyWords, Qt::Key_Return);
    EXPECT_TRUE(Auctions(w).IsSearching());
    ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
    EXPECT_EQ(Auctions(w).ResultCount(), 10);
}

TEST_F(MainWindow, SearchWithoutDataOrWithPriceComparisonOffStartsOnlyWhatItShould)
{
    TfrmZvlMain& w = Load();
    TSectionAuctions& auctions = Auctions(w);
    TSectionPricecompare& offers = PriceCompare(w);

    // No words: the message, no request.
    const std::size_t before = server->Requests().size();
    std::string message;
    AnswerMessage(message);
    TypeAndSearch(w, "");
    EXPECT_EQ(message, "Bitte geben Sie einen Suchbegriff ein!");
    EXPECT_FALSE(auctions.IsSearching());
    EXPECT_EQ(server->Requests().size(), before);

    // Price comparison switched off: only the auction search runs.
    Preferences().SetPriceComp(false);
    TypeAndSearch(w, "kamera");
    EXPECT_TRUE(auctions.IsSearching());
    EXPECT_FALSE(offers.IsSearching());
    // A click while it runs cancels it and starts no comparison either.
    Preferences().SetPriceComp(true);
    QTest::mouseClick(w.spdbtnSearch, Qt::LeftButton);
    EXPECT_FALSE(offers.IsSearching());
    EXPECT_EQ(auctions.SearchButtonState(), 2);
    ASSERT_TRUE(SpinUntil([&] { return Idle(auctions); }));
    EXPECT_EQ(offers.ResultCount(), 0);
}

TEST_F(MainWindow, SearchRecordFollowsTheMask)
{
    TfrmZvlMain& w = Load();
    w.SetSearchMode(false);
    w.chckbxExactWord->setChecked(true);
    w.cmbxKeyWords->setEditText("kamera");
    struct Case {
        const char* wanted;
        const char* from;
        const char* to;
        int wantedResults;
        double priceFrom;
        double priceTo;
    };
    for (const Case& c : {Case{"Alle", "Alle", "Alle", 2147483647, 0, 2147483647.0},
                          Case{"20", "5", "100", 20, 5, 100}, Case{"x", "y", "z", 2147483647, 0, 2147483647.0}}) {
        SCOPED_TRACE(c.wanted);
        w.cmbxWantedResults->setCurrentText(c.wanted);
        w.cmbxPriceFrom->setCurrentText(c.from);
        w.cmbxPriceTo->setCurrentText(c.to);
        TUserInputParams p;
        ASSERT_TRUE(w.BuildUserInputParams(p, true));
        EXPECT_EQ(p.WantedResults, c.wantedResults);
        EXPECT_EQ(p.PriceFrom, c.priceFrom);
        EXPECT_EQ(p.PriceTo, c.priceTo);
        EXPECT_EQ(p.KeyWords, "kamera");
        EXPECT_EQ(p.MarketPlaceID, FakeMarketplace::EbayMarketplaceID);
        EXPECT_EQ(p.Hours, Preferences().SnaeppSearchTimeSpan());
        EXPECT_EQ(p.CategoryID, 0);
        EXPECT_FALSE(p.ExactWord);  // simple mode reads no check boxes
    }
    // The second marketplace and the extended fields.
    w.cmbxMarketplaces->setCurrentIndex(1);
    w.SetSearchMode(true);
    w.chckbxExactWord->setChecked(true);
    w.cmbxSearchIn->setCurrentIndex(2);
    w.cmbxExcludeKeyWords->setEditText("defekt");
    TUserInputParams p;
    ASSERT_TRUE(w.BuildUserInputParams(p, true));
    EXPECT_EQ(p.MarketPlaceID, FakeMarketplace::StandardMarketplaceID);
    EXPECT_TRUE(p.ExactWord);
    EXPECT_EQ(p.SearchIn, 2);
    EXPECT_EQ(p.ExcludeKeyWords, "defekt");
    // The standard test marketplace has no category file: no id behind the caption.
    EXPECT_EQ(p.CategoryID, 0);
    w.cmbxMarketplaces->setCurrentIndex(0);
    w.cmbxCategoriesMainLevel->setCurrentIndex(1);
    const std::string mainCaption = Text(w.cmbxCategoriesMainLevel);
    ASSERT_TRUE(w.BuildUserInputParams(p, true));
    const std::string id = mainCaption.substr(mainCaption.rfind('[') + 1);
    EXPECT_EQ(p.CategoryID, std::stoi(id));
}

TEST_F(MainWindow, BargainTabNeedsNoWordsButBothCategories)
{
    TfrmZvlMain& w = Load();
    w.SetSearchMode(false);
    w.SelectTab(1);
    w.cmbxKeyWords->setEditText("");
    std::string message;
    AnswerMessage(message);
    TUserInputParams p;
    EXPECT_FALSE(w.BuildUserInputParams(p, true));
    EXPECT_EQ(message, "Bitte geben Sie eine Haupt- und eine Unterkategorie an!");

    w.cmbxCategoriesMainLevel->setCurrentIndex(1);
    EXPECT_EQ(Text(w.cmbxCategoriesSubLevel), "Bitte auswählen...");
    ASSERT_GT(w.cmbxCategoriesSubLevel->count(), 1);
    message.clear();
    AnswerMessage(message);
    EXPECT_FALSE(w.BuildUserInputParams(p, true));
    EXPECT_EQ(message, "Bitte geben Sie eine Haupt- und eine Unterkategorie an!");

    w.cmbxCategoriesSubLevel->setCurrentIndex(1);
    const std::string sub = Text(w.cmbxCategoriesSubLevel);
    w.cmbxBidCount->setCurrentText("viele");
    ASSERT_TRUE(w.BuildUserInputParams(p, true));
    EXPECT_EQ(p.CategoryID, std::stoi(sub.substr(sub.rfind('[') + 1)));
    EXPECT_EQ(p.BidCount, 2147483647);
    EXPECT_EQ(p.MarketPlaceID, FakeMarketplace::EbayMarketplaceID);
    w.SetSearchMode(true);
    ASSERT_TRUE(w.BuildUserInputParams(p, true));
    EXPECT_EQ(p.BidCount, 5000);
    w.cmbxBidCount->setCurrentText("3");
    ASSERT_TRUE(w.BuildUserInputParams(p, true));
    EXPECT_EQ(p.BidCount, 3);
}

// ---- tabs and mode ------------------------------------------------------------------------------

TEST_F(MainWindow, TabsShowTheirPageAndTheirPartOfTheMask)
{
    TfrmZvlMain& w = Load();
    auto shown = [&](QWidget* widget) { return widget->isVisibleTo(&w); };
    struct Case {
        int tab;
        bool extended;
        std::vector<QWidget*> visible;
        std::vector<QWidget*> hidden;
    };
    const std::vector<Case> cases = {
        {0, false, {w.pnlAuctions, w.cmbxKeyWords, w.cmbxMarketplaces, w.btnAdvSearch, w.cmbxWantedResults, w.grpbxPrevPic,
                    w.imgTitelAuctions},
         {w.pnlSnaepp, w.cmbxExcludeKeyWords, w.cmbxCategoriesMainLevel, w.chckbxExactWord, w.cmbxSearchIn,
          w.cmbxBidCount, w.pnlAuctionWatchInfo, w.cmbxSnaeppMarketplace, w.imgTitelSnaepp}},
        {0, true, {w.cmbxExcludeKeyWords, w.cmbxCategoriesMainLevel, w.chckbxExactWord, w.chckbxTitleAndDescription},
         {w.btnAdvSearch}},
        {1, false, {w.pnlSnaepp, w.cmbxCategoriesMainLevel, w.cmbxCategoriesSubLevel, w.cmbxBidCount,
                    w.cmbxSnaeppMarketplace, w.cmbxWantedResults, w.imgTitelSnaepp},
         {w.pnlAuctions, w.cmbxKeyWords, w.cmbxMarketplaces, w.btnAdvSearch, w.cmbxExcludeKeyWords}},
        {2, false, {w.pnlAuctionWatch, w.pnlAuctionWatchInfo, w.grpbxPrevPic, w.imgTitelAuctionWatch},
         {w.pnlSearchInput, w.pnlAuctions, w.pnlPriceCompare}},
        {3, false, {w.pnlPriceCompare, w.cmbxKeyWords, w.cmbxPricecompareCountry, w.cmbxPriceTo},
         {w.grpbxPrevPic, w.cmbxCategoriesMainLevel, w.cmbxWantedResults, w.cmbxMarketplaces, w.pnlAuctionWatch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tab " + std::to_string(c.tab) + (c.extended ? " extended" : ""));
        w.SetSearchMode(c.extended);
        w.SelectTab(c.tab);
        for (QWidget* widget : c.visible)
            EXPECT_TRUE(shown(widget)) << widget->objectName().toStdString();
        for (QWidget* widget : c.hidden)
            EXPECT_FALSE(shown(widget)) << widget->objectName().toStdString();
        EXPECT_EQ(w.Auktionenbeobachten1->menuAction()->isEnabled(), c.tab == 2);
        EXPECT_EQ(Text(w.StatusPanel2), "Bereit");
        EXPECT_EQ(w.Controller().ActiveSection(), w.Controller().GetSection(c.tab));
    }
}

TEST_F(MainWindow, SearchModeMenuStoresTheModeAndMarksIt)
{
    Preferences().SetAdvSearch(false);
    TfrmZvlMain& w = Load();
    EXPECT_EQ(w.mntMMSimpleSearch->text(), "[X] Einfache Suche");
    EXPECT_EQ(w.mntMMExtendedSearch->text(), "[   ] Erweiterte Suche");
    EXPECT_TRUE(w.btnAdvSearch->isVisibleTo(&w));
    w.mntMMExtendedSearch->trigger();
    EXPECT_TRUE(Preferences().AdvSearch());
    EXPECT_EQ(w.mntMMSimpleSearch->text(), "[   ] Einfache Suche");
    EXPECT_EQ(w.mntMMExtendedSearch->text(), "[X] Erweiterte Suche");
    EXPECT_TRUE(w.cmbxExcludeKeyWords->isVisibleTo(&w));
    w.mntMMSimpleSearch->trigger();
    EXPECT_FALSE(Preferences().AdvSearch());
    EXPECT_FALSE(w.cmbxExcludeKeyWords->isVisibleTo(&w));

    // The button of the simple mask switches to the extended one and writes the settings at once.
    QTest::mouseClick(w.btnAdvSearch, Qt::LeftButton);
    EXPECT_EQ(w.mntMMExtendedSearch->text(), "[X] Erweiterte Suche");
    EXPECT_NE(ReadFile(Environment().GetPreferencesFileName()).find("AdvSearch"), std::string::npos);
}

TEST_F(MainWindow, ChangingTheMarketplaceEmptiesThePageAndRefillsTheCategories)
{
    TfrmZvlMain& w = Load();
    TypeAndSearch(w, "tasche");
    ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
    ASSERT_GT(Auctions(w).ResultCount(), 0);
    w.cmbxMarketplaces->setCurrentIndex(1);
    EXPECT_EQ(Auctions(w).ResultCount(), 0);
    EXPECT_EQ(w.zvstrngrdAuctions->Cells(0, 1), "");
    EXPECT_EQ(Text(w.pgAuctions.total), "0");
    // The standard test marketplace has no categories of its own.
    EXPECT_EQ(w.cmbxCategoriesMainLevel->count(), 1);
    w.cmbxMarketplaces->setCurrentIndex(0);
    EXPECT_GT(w.cmbxCategoriesMainLevel->count(), 1);
}

TEST_F(MainWindow, ChangingTheMarketplaceDuringASearchStopsItAndDropsItsLatePages)
{
    // Every result page answers late, so the change comes while the first page is on its way.
    const fs::path params = root / "params.xml";
    server->WriteParameterFile(params.string(), {{"/ebay/search?exact=n", "/ebay/search?delay_ms=400&exact=n"}});
    Pack(zv::SearchRegExpressionsPassPhrase, params, appDir / "SearchRegExpressions2.dat");
    TfrmZvlMain& w = Load();
    TSectionAuctions& auctions = Auctions(w);
    Preferences().SetPriceComp(false);
    TypeAndSearch(w, "kamera");
    ASSERT_TRUE(auctions.IsSearching());
    w.cmbxMarketplaces->setCurrentIndex(1);
    EXPECT_FALSE(w.spdbtnSearch->isEnabled());
    ASSERT_TRUE(SpinUntil([&] { return Idle(auctions); }));
    EXPECT_EQ(auctions.ResultCount(), 0);
    EXPECT_EQ(w.zvstrngrdAuctions->Cells(0, 1), "");
    EXPECT_EQ(Text(w.pgAuctions.total), "0");
    EXPECT_EQ(Text(w.StatusPanel2), "Bereit");
    EXPECT_TRUE(w.spdbtnSearch->isEnabled());
}

TEST_F(MainWindow, KeywordFieldsSearchWhatWasTyped)
{
    TfrmZvlMain& w = Load();
    Preferences().SetPriceComp(false);
    w.cmbxWantedResults->setCurrentText("10");
    TypeAndSearch(w, "Kuckucksuhr");
    ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)); }));
    // Typing the start of an older search word completes nothing into the field.
    w.cmbxKeyWords->setEditText("");
    QTest::keyClicks(w.cmbxKeyWords, "Kuckuck");
    EXPECT_EQ(Text(w.cmbxKeyWords), "Kuckuck");
    TUserInputParams p;
    ASSERT_TRUE(w.BuildUserInputParams(p, true));
    EXPECT_EQ(p.KeyWords, "Kuckuck");

    // Blanks around the words are dropped; blanks alone are no search word.
    w.cmbxKeyWords->setEditText("  kamera ");
    ASSERT_TRUE(w.BuildUserInputParams(p, true));
    EXPECT_EQ(p.KeyWords, "kamera");
    w.cmbxKeyWords->setEditText("   ");
    std::string message;
    AnswerMessage(message);
    EXPECT_FALSE(w.BuildUserInputParams(p, true));
    EXPECT_EQ(message, "Bitte geben Sie einen Suchbegriff ein!");
}

TEST_F(MainWindow, EachResultGridHasTheLookOfItsPage)
{
    TfrmZvlMain& w = Load();
    struct Case {
        TZvStringGrid* grid;
        bool autoFormat;
        TColor selection;
        bool links;
    };
    for (const Case& c : {Case{w.zvstrngrdAuctions, true, 0xEACAB6, false}, Case{w.zvstrngrdSnaepp, false, 0xEACAB0, false},
                          Case{w.zvstrngrdAuctionWatch, false, 0xEACAB0, true},
                          Case{w.zvstrngrdPriceCompare, false, 0xEACAB0, false}}) {
        SCOPED_TRACE(c.grid->objectName().toStdString());
        EXPECT_EQ(c.grid->SortAutoFormat, c.autoFormat);
        EXPECT_EQ(c.grid->SelectionColor, c.selection);
        EXPECT_EQ(c.grid->URLShow, c.links);
        EXPECT_TRUE(c.grid->SortShow);
    }
}

// Every named widget the user sees, grouped under its parent: none may cover a visible sibling or
// reach out of its parent, where it would be cut off.
std::vector<std::string> OverlapsAndCutOffs(QWidget& root)
{
    std::vector<std::string> problems;
    auto named = [](QWidget* w) {
        const QString name = w->objectName();
        return !name.isEmpty() && !name.startsWith("qt_") && w->isVisible() && !w->isWindow();
    };
    auto ownedByComposite = [](QWidget* w) {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractScrollArea*>(p) || qobject_cast<QTabBar*>(p))
                return true;
        return false;
    };
    std::vector<QWidget*> parents = {&root};
    for (QWidget* w : root.findChildren<QWidget*>())
        if (named(w))
            parents.push_back(w);
    for (QWidget* parent : parents) {
        std::vector<QWidget*> children;
        for (QWidget* c : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (named(c) && !ownedByComposite(c))
                children.push_back(c);
        for (std::size_t i = 0; i < children.size(); ++i) {
            const QRect a = children[i]->geometry();
            // Buttons, check boxes and plain captions cannot shorten their text: narrower than that,
            // the text is cut.
            QWidget* c = children[i];
            const auto* label = qobject_cast<QLabel*>(c);
            const bool fixedText = qobject_cast<QAbstractButton*>(c) ||
                                   (label && !dynamic_cast<TElidedLabel*>(c) && label->pixmap().isNull() &&
                                    !label->wordWrap() && !label->text().isEmpty());
            if (fixedText && c->width() < c->minimumSizeHint().width())
                problems.push_back(c->objectName().toStdString() + " is cut (" + std::to_string(c->width()) + " < " +
                                   std::to_string(c->minimumSizeHint().width()) + ")");
            if (!parent->rect().contains(a))
                problems.push_back(children[i]->objectName().toStdString() + " reaches out of " +
                                   parent->objectName().toStdString());
            for (std::size_t j = i + 1; j < children.size(); ++j)
                if (a.intersects(children[j]->geometry()))
                    problems.push_back(children[i]->objectName().toStdString() + " overlaps " +
                                       children[j]->objectName().toStdString());
        }
    }
    return problems;
}

TEST_F(MainWindow, NoControlCoversAnotherAtTheSmallestAndALargeWindow)
{
    TfrmZvlMain& w = Load();
    // Texts that arrive later and are longer than their room.
    const QString longName = "Canon EOS 400D Spiegelreflexkamera mit Objektiv, Tasche, Akku, Ladegerät und Handbuch";
    for (QLabel* label : {w.pgAuctions.bestOfferName, w.pgSnaepp.bestOfferName, w.pgPriceCompare.bestOfferName,
                          w.lblAuctionWatchAuctionDescription, w.lblAuctionWatchSeller})
        label->setText(longName);
    const char* screens = std::getenv("ZV_SCREENSHOT_DIR");
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
    w.showNormal();
    for (const QSize size : {QSize(796, 410), QSize(1280, 1024)}) {
        w.resize(size);
        for (bool extended : {false, true}) {
            w.SetSearchMode(extended);
            for (int tab = 0; tab < 4; ++tab) {
                SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " tab " +
                             std::to_string(tab) + (extended ? " extended" : " simple") + " scale " + scale.toStdString());
                w.SelectTab(tab);
                QCoreApplication::processEvents();
                ASSERT_EQ(w.size(), size);
                EXPECT_EQ(OverlapsAndCutOffs(w), std::vector<std::string>{});
                if (screens && extended)
                    w.grab().save(QString("%1/main-%2x%3-scale%4-tab%5.png")
                                      .arg(screens).arg(size.width()).arg(size.height()).arg(scale).arg(tab));
            }
        }
    }
    // The tables' icons have at least as many device pixels as the screen, so a scaled screen shows
    // them sharp instead of enlarged.
    for (int i = 0; i < w.ImageList1->Count(); ++i)
        EXPECT_GE(w.ImageList1->Image(i)->devicePixelRatio(), w.devicePixelRatioF()) << "icon " << i;
    // The long name is cut with an ellipsis inside its own room.
    EXPECT_LT(w.pgAuctions.bestOfferName->width(), w.pgAuctions.bestOfferName->fontMetrics().horizontalAdvance(longName));
    EXPECT_EQ(Text(w.pgAuctions.bestOfferName), longName.toStdString());
}

// Whether the label shows its whole text: it has the text, and its room is wide enough for it.
bool ShowsWhole(const QLabel* label, const QString& text)
{
    return label->text() == text &&
           label->fontMetrics().elidedText(text, Qt::ElideRight, label->contentsRect().width()) == text;
}

// The right status panel tells the outcome of a search; a failure names its reason at the end of
// the text, where a cut would take it away. Every text a page can put there is shown whole, at the
// smallest window and a large one.
TEST_F(MainWindow, EveryStatusTextAndTheWatchedArticlesTimesAreReadableWhole)
{
    TfrmZvlMain& w = Load();
    // The failures, whatever status and download result a search ends with.
    std::set<std::string> texts = {"Bereit", "Gefunden: 0", "Gefunden: 1104", "Gefunden: 2147483647"};
    for (int status = 1; status <= 255; ++status)
        for (int result = 0; result <= 255; ++result)
            texts.insert(zv::SearchFailureText(std::uint8_t(status), std::uint8_t(result)));
    ASSERT_EQ(texts.size(), 8u);  // four failures: no connection, server error, unreadable page, no start
    // The times a bidder plans with, as the watch page writes them.
    const QString endTime = QString::fromStdString(DateTimeToStr(EncodeDateTime(2026, 12, 14, 18, 45, 30, 0)));
    const QString remindTime = QString::fromStdString(DateTimeToStr(EncodeDateTime(2026, 12, 28, 20, 55, 50, 0)));
    w.showNormal();
    for (const QSize size : {QSize(796, 410), QSize(1600, 1000)}) {
        w.resize(size);
        for (int tab = 0; tab < 4; ++tab) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " tab " +
                         std::to_string(tab));
            w.SelectTab(tab);
            TSectionBase& section = *w.Controller().ActiveSection();
            for (const std::string& text : texts) {
                section.SetStatusText(text);
                // The status bar lays itself out again once the event loop runs.
                EXPECT_TRUE(SpinUntil([&] { return ShowsWhole(w.StatusPanel2, QString::fromStdString(text)); }, 2000))
                    << text;
                EXPECT_TRUE(w.StatusBar1->rect().contains(w.StatusPanel2->geometry())) << text;
            }
            section.SetStatusText("Bereit");
        }
        w.SelectTab(2);
        w.lblAuctionWatchEndDate->setText(endTime);
        w.lblAuctionWatchReminder->setText(remindTime);
        EXPECT_TRUE(SpinUntil([&] { return ShowsWhole(w.lblAuctionWatchEndDate, endTime); }, 2000))
            << w.lblAuctionWatchEndDate->width();
        EXPECT_TRUE(SpinUntil([&] { return ShowsWhole(w.lblAuctionWatchReminder, remindTime); }, 2000))
            << w.lblAuctionWatchReminder->width();
        EXPECT_EQ(OverlapsAndCutOffs(w), std::vector<std::string>{});
    }
    // A text longer than any window is cut at its end and stays whole in the tooltip.
    const QString longText = QString("Suche fehlgeschlagen: ") + QString("sehr lange Begründung ").repeated(20);
    w.resize(796, 410);
    w.SelectTab(0);
    w.Controller().ActiveSection()->SetStatusText(longText.toStdString());
    ASSERT_TRUE(SpinUntil([&] { return w.size() == QSize(796, 410) && !w.StatusPanel2->grab().isNull() &&
                                       w.StatusPanel2->toolTip() == longText; }, 2000));
    EXPECT_TRUE(w.StatusBar1->rect().contains(w.StatusPanel2->geometry()));
    EXPECT_EQ(w.StatusPanel2->text(), longText);
}

// A combo box too narrow for its chosen text paints the text cut with "…", just as a box holding
// the cut text paints it, and keeps the whole text; a box wide enough paints the whole text.
TEST(ElidedComboBox, AChosenTextTooLongForTheBoxEndsInAnEllipsis)
{
    const QString text = QString::fromUtf8("Erst Hauptkategorie wählen");
    const auto box = [](const QString& item, int width) {
        auto b = std::make_unique<TElidedComboBox>();
        b->addItem(item);
        b->resize(width, b->sizeHint().height());
        return b;
    };
    const auto cutTo = [](TElidedComboBox& b, const QString& whole) {
        QStyleOptionComboBox option;
        option.initFrom(&b);
        option.rect = b.rect();
        const QRect field = b.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &b);
        return b.fontMetrics().elidedText(whole, Qt::ElideRight, field.width() - 2);
    };
    const int wide = box(text, 100)->sizeHint().width();
    for (const int width : {120, 160, wide}) {
        SCOPED_TRACE(width);
        auto shown = box(text, width);
        const QString cut = cutTo(*shown, text);
        EXPECT_EQ(cut.endsWith(QString::fromUtf8("…")), width != wide);
        EXPECT_EQ(shown->grab().toImage(), box(cut, width)->grab().toImage());
        EXPECT_EQ(shown->currentText(), text);
    }
}

// ---- menus ----------------------------------------------------------------------------------------

TEST(JoinURL, PutsExactlyOneSlashBetweenServerAndPath)
{
    const std::vector<std::array<std::string, 3>> cases = {
        {"http://a.example/", "/faq.shtml", "http://a.example/faq.shtml"},
        {"http://a.example/", "faq.shtml", "http://a.example/faq.shtml"},
        {"http://a.example", "/faq.shtml", "http://a.example/faq.shtml"},
        {"http://a.example", "faq.shtml", "http://a.example/faq.shtml"},
        {"http://a.example/", "", "http://a.example/"},
        {"", "/faq.shtml", "/faq.shtml"},
    };
    for (const auto& [base, path, url] : cases)
        EXPECT_EQ(zv::JoinURL(base, path), url) << base << " + " << path;
}

TEST(ShippedHelp, DescribesEveryPageAndTheSettingsInGerman)
{
    const std::string help = zv::test::ReadWholeFile((fs::path(ZV_BIN_DIR) / "hilfe.htm").string());
    for (const char* topic : {"Auktionen", "Schnäppchensuche", "Auktionen beobachten", "Preisvergleich", "Einstellungen",
                              "Proxy-Server", "Reminder", "lang=\"de\""})
        EXPECT_NE(help.find(topic), std::string::npos) << topic;
}

// The help calls the mask's check boxes what the window calls them, and tells when the search-word
// lists are kept: at the end of the program, not on each change as the settings are.
TEST_F(MainWindow, HelpNamesTheCheckBoxesAsTheWindowDoesAndWhenTheWordListsAreSaved)
{
    TfrmZvlMain& w = Load();
    const std::string help = zv::test::ReadWholeFile((fs::path(ZV_BIN_DIR) / "hilfe.htm").string());
    for (const QCheckBox* box : {w.chckbxExactWord, w.chckbxTitleAndDescription})
        EXPECT_NE(help.find("„" + box->text().toStdString() + "“"), std::string::npos) << box->text().toStdString();
    EXPECT_NE(help.find("Die Listen der Suchbegriffe und der Such-Nicht-Wörter werden beim Beenden des Programms "
                        "gespeichert"),
              std::string::npos);
}

TEST_F(MainWindow, MenuCommandsOpenTheirPagesAndTabs)
{
    TfrmZvlMain& w = Load();
    struct Case {
        QAction* action;
        std::string url;
    };
    const std::vector<Case> cases = {
        {w.Shopempfehlen1, ProductServer + "anmelden.php"},
        {w.BeieBayanmelden1, "http://ebay-tracker.example/?https://signup.example/ebay"},
        {w.Neoatradaanmelden1, "http://signup.example/atrada"},
        {w.Fernabsatzgesetz1, ProductServer + "fernabsatz.shtml"},
        {w.TippsfrVerkufer1, ProductServer + "ebaytipps/ebaytipps07.shtml"},
        {w.TippsfrKufer1, ProductServer + "ebaytipps/ebaytipps.shtml"},
        {w.Zandrovikde1, ProductServer},
        {w.halvorinde1, "http://h.example/"},
        {w.Index1, appDir.string() + "/hilfe.htm"},
        {w.Fawq1, ProductServer + "hilfe/faqs_linux.shtml"},
        {w.ZandrovikdeForum1, ProductServer + "forum/index.html"},
        {w.Lizensvereinbarungen1, ProductServer + "nutzung_linux.shtml"},
        {w.Datenschutz1, ProductServer + "datenschutz.shtml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        opened.clear();
        c.action->trigger();
        EXPECT_EQ(opened, std::vector<std::string>{c.url});
    }
    const std::vector<std::pair<QAction*, int>> tabs = {
        {w.Preisvergleich1, 3}, {w.Auktionenbeobachten2, 2}, {w.Schnppchensuche1, 1}, {w.Auktionen1, 0}};
    for (const auto& [action, tab] : tabs) {
        action->trigger();
        EXPECT_EQ(w.tbcntrlSections->currentIndex(), tab);
    }
    updateModes.clear();
    w.AufUpdatesprfen1->trigger();
    EXPECT_EQ(updateModes, std::vector<int>{0});
    // The go-to-price-comparison buttons of the pages.
    QTest::mouseClick(w.pgAuctions.goToPriceCompare, Qt::LeftButton);
    EXPECT_EQ(w.tbcntrlSections->currentIndex(), 3);
}

TEST_F(MainWindow, ContextMenuOfTheAuctionGridActsOnTheSelectedRows)
{
    TfrmZvlMain& w = Load();
    TypeAndSearch(w, "kamera");
    ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
    const TSearchResultList& list = *Auctions(w).GetSearchResultList();
    TZvStringGrid& grid = *w.zvstrngrdAuctions;

    grid.FocusCell(2, 2, true);
    w.pmnAuctionsPopup();
    EXPECT_EQ(w.pmnAuctionsPreview->isEnabled(), Auctions(w).HasPicture(2));
    EXPECT_TRUE(w.pmnAuctionsVisit->isEnabled());
    // Three rows selected: no preview; every row is visited, top to bottom.
    grid.SetSelection(TGridRect{0, 2, grid.ColCount() - 1, 4});
    w.pmnAuctionsPopup();
    EXPECT_FALSE(w.pmnAuctionsPreview->isEnabled());
    opened.clear();
    w.pmnAuctionsVisit->trigger();
    ASSERT_EQ(opened.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(opened[std::size_t(i)], Tracker + list.GetSearchResult(1 + i)->Link);
    // Bidding takes the first selected row.
    opened.clear();
    w.pmnAuctionsBid->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("bid?item=" + list.GetSearchResult(1)->ArticleID), std::string::npos);
    // A click on the preview opens the current row's article.
    opened.clear();
    QTest::mouseClick(w.imgPrevPic, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MainWindow, HistoriesAreSavedAtTheEndWithTheirMaximumFromTheSettings)
{
    {
        TfrmZvlMain& w = Load();
        Preferences().SetSearchListMaxCount(10);
        w.SetSearchMode(true);
        w.cmbxExcludeKeyWords->setEditText("defekt");
        TypeAndSearch(w, "tasche");
        ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
        splash.reset();
    }
    EXPECT_EQ(ReadFile(Environment().GetSearchExprFileName()).rfind("tasche=", 0), 0u);
    // The exclude history keeps nothing with the default maximum of 0.
    EXPECT_EQ(ReadFile(Environment().GetSearchExcludeExprFileName()), "");
    FreeMarketPlaceParams();
    FreeZandrovikDat();
    // The next start lists the saved words.
    TfrmZvlMain& w = Load();
    EXPECT_EQ(w.cmbxKeyWords->findText("tasche"), 0);
    EXPECT_EQ(Text(w.cmbxKeyWords), "");
}

// The user's maximum for the histories may be in a settings file that was set aside; the default
// standing in for it (0) must not empty the history files, which stay as they are on disk. A maximum
// the user sets in this run is the user's again.
TEST_F(MainWindow, WhileDefaultsStandInForASettingsFileSetAsideTheHistoriesStayOnDisk)
{
    const std::string keywords = "kamera=46000\n", excluded = "defekt=46000\n";
    WriteWholeFile(Environment().GetSearchExprFileName(), keywords);
    WriteWholeFile(Environment().GetSearchExcludeExprFileName(), excluded);
    FreePreferences();
    const std::string settings = "[ZvOptions]\nSearchListMaxCount=100\n" + std::string(1, '\0');
    WriteWholeFile(Environment().GetPreferencesFileName(), settings);
    std::string text;
    AnswerMessage(text);
    {
        TfrmZvlMain& w = Load();
        EXPECT_NE(text.find("Null-Bytes"), std::string::npos) << text;
        EXPECT_EQ(w.cmbxKeyWords->findText("kamera"), 0);
        w.SetSearchMode(true);
        w.cmbxExcludeKeyWords->setEditText("kaputt");
        TypeAndSearch(w, "tasche");
        ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
        EXPECT_GE(w.KeywordHistory().IndexOfExpression("tasche"), 0);
        splash.reset();
    }
    EXPECT_EQ(ReadFile(Environment().GetSearchExprFileName()), keywords);
    EXPECT_EQ(ReadFile(Environment().GetSearchExcludeExprFileName()), excluded);
    EXPECT_EQ(ReadFile(Environment().GetPreferencesFileName() + ".defekt"), settings);
    FreeMarketPlaceParams();
    FreeZandrovikDat();
    FreePreferences();

    // The next start reads the settings that run wrote from the defaults: still no maximum of the
    // user's, and the histories stay as well.
    ASSERT_TRUE(fs::exists(Environment().GetPreferencesFileName()));
    {
        TfrmZvlMain& w = Load();
        TypeAndSearch(w, "tasche");
        ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
        splash.reset();
    }
    EXPECT_EQ(ReadFile(Environment().GetSearchExprFileName()), keywords);
    EXPECT_EQ(ReadFile(Environment().GetSearchExcludeExprFileName()), excluded);
    FreeMarketPlaceParams();
    FreeZandrovikDat();
    FreePreferences();

    // Set aside once more; this time the user sets the keywords' maximum in the run.
    WriteWholeFile(Environment().GetPreferencesFileName(), settings);
    AnswerMessage(text);
    {
        TfrmZvlMain& w = Load();
        Preferences().SetSearchListMaxCount(10);
        TypeAndSearch(w, "tasche");
        ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
        splash.reset();
    }
    EXPECT_NE(ReadFile(Environment().GetSearchExprFileName()).find("tasche="), std::string::npos);
    EXPECT_EQ(ReadFile(Environment().GetSearchExcludeExprFileName()), excluded);
    EXPECT_EQ(ReadFile(Environment().GetPreferencesFileName() + ".defekt"), settings);
    EXPECT_EQ(ReadFile(Environment().GetPreferencesFileName() + ".defekt1"), settings);
}

// A history file that cannot be read is set aside and named once beside the window; the history
// starts empty and is saved in its place. When no name is left to set it aside, it stays and is
// not saved over.
TEST_F(MainWindow, AHistoryFileThatCannotBeReadIsSetAsideAndNamedOnce)
{
    const auto notices = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "msgHistorySetAside")
                boxes.append(box);
        return boxes;
    };
    const std::string keywordFile = Environment().GetSearchExprFileName();
    const std::string excludeFile = Environment().GetSearchExcludeExprFileName();
    std::string tooLong;
    while (tooLong.size() <= TSearchExpressionList::MaxFileBytes)
        tooLong += "kamera=46000\n";
    WriteWholeFile(keywordFile, tooLong);
    fs::create_directories(excludeFile);
    Preferences().SetSearchListMaxCount(10);
    Preferences().SetSearchListExcludeMaxCount(10);
    {
        TfrmZvlMain& w = Load();
        ASSERT_TRUE(SpinUntil([&] { return !notices().isEmpty() && notices().first()->isVisible(); }));
        ASSERT_EQ(notices().size(), 1);
        EXPECT_EQ(notices().first()->text().toStdString(),
                  "Die Liste der ausgeschlossenen Wörter \"" + excludeFile +
                      "\" ist ein Verzeichnis, keine Datei. Sie wurde in \"" + excludeFile +
                      ".defekt\" umbenannt; die Liste beginnt leer.\n\nDie Liste der Suchbegriffe \"" + keywordFile +
                      "\" ist größer als 256 KB. Sie wurde in \"" + keywordFile +
                      ".defekt\" umbenannt; die Liste beginnt leer.");
        EXPECT_EQ(w.cmbxKeyWords->count(), 0);
        // The mask takes no longer word than the history keeps.
        w.cmbxKeyWords->setEditText(QString(TSearchExpressionList::MaxExpressionChars + 1, QChar(0x20AC)));
        EXPECT_EQ(w.cmbxKeyWords->currentText().size(), TSearchExpressionList::MaxExpressionChars);
        w.SetSearchMode(true);
        w.cmbxExcludeKeyWords->setEditText("kaputt");
        TypeAndSearch(w, "tasche");
        ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
        QTest::mouseClick(notices().first()->button(QMessageBox::Ok), Qt::LeftButton);
        splash.reset();
    }
    EXPECT_EQ(ReadFile(keywordFile).rfind("tasche=", 0), 0u);
    EXPECT_EQ(ReadFile(excludeFile).rfind("kaputt=", 0), 0u);
    EXPECT_EQ(ReadFile(keywordFile + ".defekt"), tooLong);
    EXPECT_TRUE(fs::is_directory(excludeFile + ".defekt"));
    FreeMarketPlaceParams();
    FreeZandrovikDat();

    // Every name taken: the file stays and is kept as it is.
    WriteWholeFile(keywordFile, tooLong);
    for (int n = 1; n < 100; ++n)
        WriteWholeFile(keywordFile + ".defekt" + std::to_string(n), "");
    {
        TfrmZvlMain& w = Load();
        ASSERT_TRUE(SpinUntil([&] { return !notices().isEmpty() && notices().first()->isVisible(); }));
        EXPECT_NE(notices().first()->text().toStdString().find("konnte nicht umbenannt werden"), std::string::npos);
        TypeAndSearch(w, "tasche");
        ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
        QTest::mouseClick(notices().first()->button(QMessageBox::Ok), Qt::LeftButton);
        splash.reset();
    }
    EXPECT_EQ(ReadFile(keywordFile), tooLong);
    EXPECT_EQ(ReadFile(keywordFile + ".defekt"), tooLong);
}

TEST_F(MainWindow, WindowTextsFollowTheJustifyOption)
{
    for (const char* value : {"on", "OFF"}) {
        SCOPED_TRACE(value);
        zv::SetCmdLineArgs({"Zandrovik", "-justify", value});
        TfrmZvlMain& w = Load();
        const bool off = std::string(value) == "OFF";
        EXPECT_EQ(w.lblSearch->font().family() == "Nimbus Sans l", !off);
        EXPECT_EQ(w.cmbxKeyWords->font().family() == "Nimbus Sans l", !off);
        if (off) {
            EXPECT_EQ(w.lblSearch->geometry(), QRect(13, 6 + 28 + 4, 97 - 4, 17));
        } else {
            EXPECT_EQ(w.lblSearch->height(), 15);
            // Each label sits two pixels above its control's bottom edge; the controls share a column.
            EXPECT_EQ(BottomOf(w.lblSearch), BottomOf(w.cmbxKeyWords) - 2);
            EXPECT_EQ(w.cmbxKeyWords->x(), w.cmbxPriceFrom->x());
            EXPECT_EQ(w.lblSearch->x(), 13);
            EXPECT_EQ(w.cmbxMarketplaces->y(), 6);
            EXPECT_GT(w.spdbtnSearch->x(), w.cmbxKeyWords->x() + w.cmbxKeyWords->width());
            // Labels whose values arrive later grow to their designed room when the window has it,
            // and are never narrower than the "-" they start with.
            w.showNormal();
            w.resize(1280, 1024);
            w.SelectTab(2);
            QCoreApplication::processEvents();
            EXPECT_EQ(w.lblAuctionWatchSeller->width(), 200);
            EXPECT_EQ(w.lblAuctionWatchAuctionDescription->width(), 640);
            w.resize(796, 410);
            QCoreApplication::processEvents();
            EXPECT_GE(w.lblAuctionWatchSeller->width(), w.lblAuctionWatchSeller->fontMetrics().horizontalAdvance("-"));
            w.SelectTab(0);
        }
        splash.reset();
        FreeMarketPlaceParams();
        FreeZandrovikDat();
    }
}

TEST_F(MainWindow, ClosingTheWindowOrBeendenEndsTheEventLoop)
{
    TfrmZvlMain& w = Load();
    for (const char* how : {"close", "Beenden"}) {
        SCOPED_TRACE(how);
        bool ended = false;
        // The splash stays the application's first window: without an explicit end the loop would
        // go on, and the guard below would end it with a failure code.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        QTimer::singleShot(0, [&, how] {
            ended = true;
            if (std::string(how) == "close")
                w.close();
            else
                w.Beenden1->trigger();
        });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_TRUE(ended);
        w.show();
    }
}

// ---- controller ----------------------------------------------------------------------------------

// A section standing in for the watch list: it records what it is given.
class WatchStandIn final : public TSectionBase {
public:
    WatchStandIn() : TSectionBase(nullptr) {}
    std::string GetItemURL(int) override { return {}; }
    std::string GetPictureURL(int) override { return {}; }
    void SetColumnWidths() override {}
    void FillPage() override {}
    void SortByColumn(int) override {}
    void ExportCSV(TStringList&, int, const std::string&) override {}
    std::vector<std::string> ids;
};

TEST_F(MainWindow, WatchColumnClickPutsTheArticleOnTheWatchPage)
{
    TfrmZvlMain& w = Load();
    TypeAndSearch(w, "kamera");
    ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
    const TSearchResultList& list = *Auctions(w).GetSearchResultList();
    TSectionAuctionWatch& watch = *w.WatchSection();
    ASSERT_EQ(w.Controller().WatchSection(), &watch);
    ASSERT_EQ(watch.ResultCount(), 0);
    auto clickWatchColumn = [&](int row) {
        const TRect r = w.zvstrngrdAuctions->CellRect(TSectionAuctionResults::colWatch, row);
        QTest::mouseClick(w.zvstrngrdAuctions->viewport(), Qt::LeftButton, {}, QPoint(r.Left + 6, r.Top + 6));
    };

    // With the setting off the auctions page stays.
    Preferences().SetChangeTabOnAddWatch(false);
    clickWatchColumn(1);
    EXPECT_EQ(w.tbcntrlSections->currentIndex(), 0);
    ASSERT_TRUE(SpinUntil([&] { return watch.ResultCount() == 1; }));
    // With it on (the default) the watch page comes up.
    Preferences().SetChangeTabOnAddWatch(true);
    clickWatchColumn(2);
    EXPECT_EQ(w.tbcntrlSections->currentIndex(), 2);
    EXPECT_TRUE(w.pnlAuctionWatch->isVisibleTo(&w));
    EXPECT_TRUE(w.pnlAuctionWatchInfo->isVisibleTo(&w));
    ASSERT_TRUE(SpinUntil([&] { return watch.ResultCount() == 2; }));
    bool watched = false;
    w.Controller().IsWatched(*list.GetSearchResult(1), watched);
    EXPECT_TRUE(watched);
    w.Controller().IsWatched(*list.GetSearchResult(2), watched);
    EXPECT_FALSE(watched);

    // Back on the auctions page the two rows show the watched icon.
    w.SelectTab(0);
    auto icon = [&](int row) {
        const TCellGraphic* g = w.zvstrngrdAuctions->GetCellGraphic(TSectionAuctionResults::colWatch, row);
        return g ? g->Value : -1;
    };
    EXPECT_EQ(icon(1), iconWatched);
    EXPECT_EQ(icon(2), iconWatched);
    EXPECT_EQ(icon(3), iconAddToWatch);

    // The watch list's file commands: export, then import into the list.
    const fs::path exported = root / "liste";
    WhenModal([&](QWidget* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Speichern");
        EXPECT_EQ(dialog->directory(), QDir(QString::fromStdString(home.string())));
        dialog->selectFile(QString::fromStdString(exported.string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    w.AuktionenbeobachtenListeexportieren1->trigger();
    ASSERT_TRUE(fs::exists(root / "liste.auk"));
    EXPECT_NE(ReadFile(root / "liste.auk").find(list.GetSearchResult(0)->ArticleID), std::string::npos);

    watch.OnConfirm = [](const std::string&) { return true; };
    w.mntMMDeleteAll->trigger();
    ASSERT_EQ(watch.ResultCount(), 0);
    WhenModal([&](QWidget* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->directory(), QDir(QString::fromStdString(home.string())));
        dialog->selectFile(QString::fromStdString((root / "liste.auk").string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    w.AuktionenbeobachtenListeimportieren1->trigger();
    EXPECT_EQ(w.tbcntrlSections->currentIndex(), 2);
    EXPECT_TRUE(SpinUntil([&] { return watch.ResultCount() == 2; }));
}

TEST_F(MainWindow, ControllerHandsArticlesToTheWatchListAndSwitchesTabByTheSetting)
{
    TfrmZvlMain& w = Load();
    TSearchResultAuction article;
    article.ArticleID = "4711";
    bool watched = true;

    // A watch list of its own in the slot of tab 2.
    auto standIn = std::make_unique<WatchStandIn>();
    WatchStandIn* watch = standIn.get();
    TZvlController own([&](int index) { w.SelectTab(index); });
    own.AddSection(nullptr);
    own.AddSection(nullptr);
    own.AddSection(std::move(standIn));
    own.SetWatchSection(
        watch, [&](TSearchResultAuction& a) { watch->ids.push_back(a.ArticleID); },
        [&](const TSearchResultAuction& a) {
            return std::find(watch->ids.begin(), watch->ids.end(), a.ArticleID) != watch->ids.end();
        });
    Preferences().SetChangeTabOnAddWatch(false);
    watch->OnAddToWatchList(article);
    EXPECT_EQ(watch->ids, std::vector<std::string>{"4711"});
    EXPECT_EQ(w.tbcntrlSections->currentIndex(), 0);
    watch->OnIsWatched(article, watched);
    EXPECT_TRUE(watched);
    Preferences().SetChangeTabOnAddWatch(true);
    own.AddToWatchList(article);
    EXPECT_EQ(w.tbcntrlSections->currentIndex(), 2);

    // Searching in a page without a search, and labels before a price comparison exists.
    own.SetActiveSection(2);
    try {
        own.StartSearch(TUserInputParams{});
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Could not start search in a section withou search-function.");
    }
    QLabel label;
    try {
        own.AddBestOfferNameLabel(&label);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "No Pricecompare added yet.");
    }
    EXPECT_THROW(own.AddBestOfferPriceLabel(&label), Exception);
    EXPECT_THROW(own.SetActiveSection(4), Exception);
}

// ---- CSV export -----------------------------------------------------------------------------------

// Fills the CSV dialog, confirms it and answers the file dialog with `file` (empty: cancel).
void DriveCSVDialogs(const QString& count, const QString& delimiter, const QString& file, std::string* title = nullptr)
{
    WhenModal([=](QWidget* w) {
        auto* dialog = dynamic_cast<TfrmAskForCSVParams*>(w);
        if (!dialog) {
            static_cast<QDialog*>(w)->reject();
            return;
        }
        if (title)
            *title = dialog->lblTitle->text().toStdString();
        EXPECT_EQ(dialog->windowTitle(), "Daten Speichern");
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
        EXPECT_EQ(dialog->edtDelimiter->text(), ";");
        EXPECT_EQ(dialog->cmbxCount->currentText(), "Alle");
        dialog->cmbxCount->setCurrentText(count);
        dialog->edtDelimiter->setText(delimiter);
        WhenModal(
            [file](QWidget* f) {
                auto* save = qobject_cast<QFileDialog*>(f);
                ASSERT_NE(save, nullptr);
                EXPECT_EQ(save->windowTitle(), "Speichern");
                EXPECT_EQ(save->directory(), QDir(QString::fromStdString(Environment().HomeDir)));
                if (file.isEmpty()) {
                    save->reject();
                } else {
                    save->selectFile(file);
                    static_cast<QDialog*>(save)->accept();
                }
            },
            dialog);
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
}

TEST_F(MainWindow, CSVDialogGivesCountDelimiterAndFileOnlyWhenBothAreConfirmed)
{
    struct Case {
        QString count;
        QString delimiter;
        bool chooseFile;
        bool result;
        int expectedCount;
    };
    for (const Case& c : {Case{"Alle", ";", true, true, -1}, Case{"20", " | ", true, true, 20},
                          Case{"zwanzig", "", true, true, -1}, Case{"5", ",", false, false, 99}}) {
        SCOPED_TRACE(c.count.toStdString());
        std::string delimiter = "unchanged";
        int count = 99;
        std::string fileName = "unchanged";
        const QString file = QString::fromStdString((root / "out.csv").string());
        DriveCSVDialogs(c.count, c.delimiter, c.chooseFile ? file : QString());
        EXPECT_EQ(TfrmAskForCSVParams::Execute(delimiter, count, fileName, "Auktionen"), c.result);
        EXPECT_EQ(count, c.expectedCount);
        EXPECT_EQ(delimiter, c.result ? c.delimiter.toStdString() : "unchanged");
        EXPECT_EQ(fileName, c.result ? file.toStdString() : "unchanged");
    }
    // Cancelling the first dialog asks for no file.
    WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    std::string d;
    int n = 0;
    std::string f;
    EXPECT_FALSE(TfrmAskForCSVParams::Execute(d, n, f, "x"));
}

TEST_F(MainWindow, ExportMenuWritesTheActivePageAsCSV)
{
    TfrmZvlMain& w = Load();
    TypeAndSearch(w, "kamera");
    ASSERT_TRUE(SpinUntil([&] { return Idle(Auctions(w)) && Idle(PriceCompare(w)); }));
    const fs::path file = root / "auktionen.csv";
    std::string title;
    DriveCSVDialogs("20", "|", QString::fromStdString(file.string()), &title);
    w.SpeicherExportierenalsCSV1->trigger();
    EXPECT_EQ(title, "Daten Speichern für: Auktionen");
    TStringList lines;
    lines.LoadFromFile(file.string());
    ASSERT_EQ(lines.Count(), 21);
    EXPECT_EQ(lines.Strings(0), "\"Artikelnummer\"|\"Beschreibung\"|\"Preis\"|\"Sofort-Kauf\"|\"Gebote\"|\"Restzeit\"|");
    EXPECT_EQ(lines.Strings(1).rfind("\"" + Auctions(w).GetSearchResultList()->GetSearchResult(0)->ArticleID + "\"|", 0),
              0u);
}

// ---- preferences ----------------------------------------------------------------------------------

class PreferencesDialog : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        // Two su front-ends on the path.
        fs::create_directories(root / "bin");
        for (const char* name : {"gksudo", "kdesu"}) {
            std::ofstream(root / "bin" / name) << "#!/bin/sh\n";
            fs::permissions(root / "bin" / name, fs::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        setenv("PATH", (root / "bin").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        MainWindow::TearDown();
    }
    std::string savedPath;
};

TEST_F(PreferencesDialog, DialogShowsTheSettingsAndStoresThemOnOk)
{
    TPreferencesZv& p = Preferences();
    p.SetAdvSearch(false);
    p.SetRefreshTime(0);
    p.SetWavePath(appDir.string() + "/REMIND.WAV");  // the default in other letters
    p.SetSuCommand("sudo-that-is-gone");
    p.SetAutoCheckForUpdates(true);
    p.SetAutoCheckUpdInterval(6);
    bool checked = false;
    std::string secondSu;
    WhenModal([&](QWidget* widget) {
        auto* d = dynamic_cast<TfrmPreferences*>(widget);
        ASSERT_NE(d, nullptr);
        checked = true;
        EXPECT_EQ(d->windowTitle(), "Einstellungen");
        EXPECT_EQ(d->minimumSize(), d->maximumSize());
        EXPECT_EQ(d->pgcntrlPreferences->tabText(d->pgcntrlPreferences->currentIndex()), "Programm");
        EXPECT_EQ(d->rdgrpAdvSearch->ItemIndex(), 0);
        EXPECT_EQ(Text(d->cmbxGridSize), "50");
        EXPECT_TRUE(d->chckPriceCompare->isChecked());
        EXPECT_FALSE(d->chckbxAutoUpdateAuctionWatchTime->isChecked());
        EXPECT_FALSE(d->cmbxAutoUpdateAuctionWatchTime->isEnabled());
        EXPECT_EQ(Text(d->cmbxAutoUpdateAuctionWatchTime), "1");
        EXPECT_FALSE(d->chckbxOwnWav->isChecked());
        EXPECT_FALSE(d->edtWavPath->isEnabled());
        // The stored front-end is gone: the first one found is offered.
        ASSERT_EQ(d->cmbxSuCommands->count(), 2);
        EXPECT_EQ(Text(d->cmbxSuCommands), d->cmbxSuCommands->itemText(0).toStdString());
        secondSu = d->cmbxSuCommands->itemText(1).toStdString();
        EXPECT_EQ(Text(d->cmbxAutoCheckUpdInterval), "6");
        EXPECT_EQ(d->rdgrpUseProxyServer->ItemIndex(), 0);
        EXPECT_FALSE(d->grpbxProxySettings->isEnabled());
        EXPECT_FALSE(d->edtProxyUser->isEnabled());
        EXPECT_EQ(d->edtProxyPort->text(), "80");
        EXPECT_GT(d->cmbxSnaeppTimeSpan->count(), 0);
        EXPECT_EQ(d->findChild<QLabel*>("lblBrowser1")->font().family(), "Nimbus Sans l");

        // Changes the user makes.
        d->rdgrpAdvSearch->Item(1)->click();
        d->chckPriceCompare->setChecked(false);
        d->cmbxSearchlistMaxCount->setCurrentText("30");
        d->chckbxAutoUpdateAuctionWatchTime->setChecked(true);
        EXPECT_TRUE(d->cmbxAutoUpdateAuctionWatchTime->isEnabled());
        d->cmbxAutoUpdateAuctionWatchTime->setCurrentText("15");
        d->chckbxAutoChangeToWatchList->setChecked(false);
        d->chckbxAutoCheckForUpdates->setChecked(false);
        d->CHCKBXVisitOnSingleClick->setChecked(false);
        d->edtBrowser->setText("firefox");
        d->cmbxSuCommands->setCurrentIndex(1);
        if (d->cmbxSnaeppTimeSpan->count() > 1)
            d->cmbxSnaeppTimeSpan->setCurrentIndex(1);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(TfrmPreferences::Execute(nullptr, nullptr));
    ASSERT_TRUE(checked);
    EXPECT_TRUE(p.AdvSearch());
    EXPECT_FALSE(p.PriceComp());
    EXPECT_EQ(p.SearchListMaxCount(), 30);
    EXPECT_EQ(p.RefreshTime(), 15);
    EXPECT_FALSE(p.ChangeTabOnAddWatch());
    EXPECT_FALSE(p.AutoCheckForUpdates());
    EXPECT_FALSE(p.VisitOnSingleClick());
    EXPECT_EQ(p.Browser().BrowserPath(), "firefox %url%");
    EXPECT_EQ(p.SuCommand(), secondSu);
    EXPECT_EQ(p.Form().RowCount(), 50);
    // The sound box was cleared: the key is gone and the default applies.
    EXPECT_FALSE(p.ValueExists("ZvOptions", "WavePath"));
    // Written at once.
    const std::string file = ReadFile(Environment().GetPreferencesFileName());
    EXPECT_NE(file.find("RefreshTime=15"), std::string::npos);
    EXPECT_NE(file.find("firefox %url%"), std::string::npos);
}

TEST_F(PreferencesDialog, CancelStoresNothingAndClearedRefreshStoresZero)
{
    Preferences().SetRefreshTime(5);
    WhenModal([](QWidget* widget) {
        auto* d = dynamic_cast<TfrmPreferences*>(widget);
        d->chckPriceCompare->setChecked(false);
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(TfrmPreferences::Execute(nullptr, nullptr));
    EXPECT_TRUE(Preferences().PriceComp());

    TfrmPreferences d;
    d.LoadSettings();
    EXPECT_TRUE(d.chckbxAutoUpdateAuctionWatchTime->isChecked());
    EXPECT_EQ(Text(d.cmbxAutoUpdateAuctionWatchTime), "5");
    d.chckbxAutoUpdateAuctionWatchTime->setChecked(false);
    d.SaveSettings();
    EXPECT_EQ(Preferences().RefreshTime(), 0);
}

TEST_F(PreferencesDialog, RestartHintsNameOnlyWhatChanged)
{
    const std::string listSize = "Die Änderung der Listengröße wird erst beim naechsten Programmstart wirksam!\n\n";
    const std::string proxy = "Sie haben die Einstellungen gespeichert. Änderungen der Proxy-Einstellungen werden "
                              "erst bei einem Neustart des Programms Zandrovik aktiv!\n\n";
    struct Case {
        const char* gridSize;
        const char* server;
        std::string hints;
    };
    for (const Case& c : {Case{"50", "", ""}, Case{"100", "", listSize}, Case{"50", "proxy.example", proxy},
                          Case{"20", "proxy.example", listSize + proxy}, Case{"40", "", ""}}) {
        SCOPED_TRACE(c.gridSize + std::string(" ") + c.server);
        // 40 rows is no entry of the list: the stored value stays as it is.
        Preferences().Form().SetRowCount(std::string(c.gridSize) == "40" ? 40 : 50);
        Preferences().Proxy().SetServer("");
        TfrmPreferences d;
        d.LoadSettings();
        d.cmbxGridSize->setCurrentText(c.gridSize);
        d.edtProxyServer->setText(c.server);
        d.SaveSettings();
        EXPECT_EQ(d.RestartHints(), c.hints);
        EXPECT_EQ(Preferences().Form().RowCount(), std::stoi(c.gridSize));
    }
    // Through the dialog: a changed size shows the single message.
    Preferences().Form().SetRowCount(50);
    std::string message;
    WhenModal([&message](QWidget* widget) {
        auto* d = dynamic_cast<TfrmPreferences*>(widget);
        d->cmbxGridSize->setCurrentText("100");
        WhenModal(
            [&message](QWidget* box) {
                message = qobject_cast<QMessageBox*>(box)->text().toStdString();
                qobject_cast<QMessageBox*>(box)->accept();
            },
            d);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    EXPECT_TRUE(TfrmPreferences::Execute(nullptr, nullptr));
    EXPECT_EQ(message, listSize);
}

TEST_F(PreferencesDialog, HistoryButtonsDeleteTheFilesAndEmptyTheMainWindowsLists)
{
    TfrmZvlMain& w = Load();
    w.KeywordHistory().AddExpression("kamera");
    w.ExcludeHistory().AddExpression("defekt");
    w.cmbxKeyWords->addItem("kamera");
    w.cmbxExcludeKeyWords->addItem("defekt");
    std::ofstream(Environment().GetSearchExprFileName()) << "kamera=46000\n";
    ASSERT_FALSE(fs::exists(Environment().GetSearchExcludeExprFileName()));
    WhenModal([](QWidget* widget) {
        auto* d = dynamic_cast<TfrmPreferences*>(widget);
        d->spdbtnDeleteSearchKeywords->Click();
        d->spdbtnDeleteSearchExludeKeywords->Click();  // no file: no error
        // The files go at once, before "ok".
        EXPECT_FALSE(fs::exists(Environment().GetSearchExprFileName()));
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    w.Einstellungen1->trigger();
    EXPECT_EQ(w.KeywordHistory().Count(), 0);
    EXPECT_EQ(w.ExcludeHistory().Count(), 0);
    EXPECT_EQ(w.cmbxKeyWords->count(), 0);
    EXPECT_EQ(w.cmbxExcludeKeyWords->count(), 0);
    EXPECT_TRUE(nextChecks.empty());  // cancelled: nothing passed on

    // Confirmed: the mode, the check interval in minutes and the timer follow the settings.
    Preferences().SetAutoCheckUpdInterval(4);
    WhenModal([](QWidget* widget) {
        auto* d = dynamic_cast<TfrmPreferences*>(widget);
        d->rdgrpAdvSearch->Item(1)->click();
        d->chckbxAutoCheckForUpdates->setChecked(true);
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    w.Einstellungen1->trigger();
    EXPECT_EQ(nextChecks, std::vector<int>{4 * 60});
    EXPECT_TRUE(w.TimerAutoUpdate->isActive());
    EXPECT_EQ(w.TimerAutoUpdate->interval(), 30000);
    EXPECT_TRUE(w.cmbxExcludeKeyWords->isVisibleTo(&w));
    EXPECT_EQ(w.mntMMExtendedSearch->text(), "[X] Erweiterte Suche");
}

TEST_F(PreferencesDialog, MissingTimeFileKeepsTheDialogFromOpening)
{
    fs::remove(appDir / "times.txt");
    EXPECT_ANY_THROW(TfrmPreferences::Execute(nullptr, nullptr));
}

// Every field of the dialog is a single line, but a paste brings its line breaks along. None may
// reach what is stored: in the settings file a break would start a key of another section or a
// section of its own; the proxy's user and password are kept apart from that file.
TEST_F(PreferencesDialog, PastedLineBreaksStayOutOfTheSettingsFile)
{
    // The lines of one section of the settings file, its header included, blank lines left out.
    const auto section = [](const std::string& file, const std::string& name) {
        std::vector<std::string> lines;
        std::istringstream in(file);
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[')
                inside = line == "[" + name + "]";
            if (inside && !line.empty())
                lines.push_back(line);
        }
        return lines;
    };
    Preferences().Browser().SetBrowserPath("firefox %url%");
    Preferences().UpdateFile();
    const std::string fileName = Environment().GetPreferencesFileName();
    const std::vector<std::string> browserBefore = section(ReadFile(fileName), "Browser");
    ASSERT_EQ(browserBefore, (std::vector<std::string>{"[Browser]", "BrowserPath=firefox %url%"}));

    struct Case {
        const char* name;
        const char* lineBreak;
    };
    for (const Case& c : {Case{"CR", "\r"}, Case{"LF", "\n"}, Case{"CR LF", "\r\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string br = c.lineBreak;
        TfrmPreferences d;
        d.LoadSettings();
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        // The fields that are greyed until their switch is set.
        d.rdgrpUseProxyServer->Item(1)->click();
        d.chckbxProxyNeedsAuthentication->setChecked(true);
        d.chckbxOwnWav->setChecked(true);
        ASSERT_NE(d.cmbxSuCommands->lineEdit(), nullptr);
        // Every other field tries to slip a browser command into the browser's section; the browser
        // field itself gets its command broken over two lines.
        const std::string injection = br + "[Browser]" + br + "BrowserPath=evil %url%";
        const std::vector<std::pair<QLineEdit*, std::string>> pastes = {
            {d.edtProxyServer, "proxy.example" + injection},
            {d.edtProxyPort, "8080" + injection},
            {d.edtProxyUser, "anna" + injection},
            {d.edtProxyPass, "geheim" + injection},
            {d.edtWavPath, "/tmp/ton.wav" + injection},
            {d.cmbxSuCommands->lineEdit(), "kdesu" + injection},
            {d.edtBrowser, "firefox" + br + " %url%"},
        };
        for (const auto& [field, text] : pastes) {
            field->clear();
            field->setFocus();
            QGuiApplication::clipboard()->setText(QString::fromStdString(text));
            QTest::keySequence(field, QKeySequence::Paste);
        }
        // What the user pasted arrived in the fields (Qt keeps the breaks of a paste).
        EXPECT_EQ(d.edtBrowser->text().toStdString(), "firefox" + br + " %url%");
        d.SaveSettings();

        const std::string file = ReadFile(fileName);
        EXPECT_EQ(section(file, "Browser"), browserBefore);
        EXPECT_EQ(file.find('\r'), std::string::npos);
        EXPECT_EQ(file.find("\nBrowserPath=evil"), std::string::npos);
        EXPECT_EQ(Preferences().Proxy().Server(), "proxy.example[Browser]BrowserPath=evil %url%");

        TfrmPreferences again;
        again.LoadSettings();
        for (const QLineEdit* field : again.findChildren<QLineEdit*>()) {
            SCOPED_TRACE(field->objectName().toStdString());
            EXPECT_FALSE(field->text().contains('\r') || field->text().contains('\n'));
        }
    }
}

// The longest proxy user name and password the fields take are saved and read back; what is typed or
// pasted past that is not taken, instead of a value that cannot be saved (which lost every setting
// after it in the same save).
TEST_F(PreferencesDialog, ProxyCredentialsAsLongAsTheFieldsTakeAreSavedAndReadBack)
{
    // The most bytes one character of the fields can take, as many as the fields take, and far more
    // than a record holds.
    std::string longest, pasted;
    for (int i = 0; i < TProxyDat::MaxValueLength; ++i)
        longest += "€";
    for (int i = 0; i < 3; ++i)
        pasted += longest;
    TfrmPreferences d;
    d.LoadSettings();
    d.rdgrpUseProxyServer->Item(1)->click();
    d.chckbxProxyNeedsAuthentication->setChecked(true);
    d.edtProxyUser->setText(QString::fromStdString(pasted));
    QApplication::clipboard()->setText(QString::fromStdString(pasted));
    d.edtProxyPass->clear();
    d.edtProxyPass->paste();
    d.edtBrowser->setText("firefox");
    ASSERT_NO_THROW(d.SaveSettings());
    EXPECT_EQ(Preferences().Browser().BrowserPath(), "firefox %url%");

    TProxyDat stored;
    stored.LoadFromFile(Environment().GetProxyDatFileName());
    EXPECT_EQ(stored.GetUserName(), longest);
    EXPECT_EQ(stored.GetPassword(), longest);
}

// ---- about box ------------------------------------------------------------------------------------

TEST_F(MainWindow, AboutBoxOpensFromTheMenuAndClosesByItsButton)
{
    TfrmZvlMain& w = Load();
    bool shown = false;
    WhenModal([&](QWidget* widget) {
        auto* box = dynamic_cast<TfrmInfoScreen*>(widget);
        ASSERT_NE(box, nullptr);
        shown = true;
        EXPECT_EQ(box->windowTitle(), "Zandrovik - Info");
        EXPECT_EQ(box->minimumSize(), box->maximumSize());
        EXPECT_FALSE(box->imgTitle->pixmap().isNull());
        const auto labels = box->findChildren<QLabel*>();
        EXPECT_GT(labels.size(), 5);
        QTest::mouseClick(box->spdbtnClose, Qt::LeftButton);
    });
    w.InfoImpressum1->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
