// The main window: the search mask on top, the tab bar with the four result pages "Auktionen",
// "Schnäppchensuche", "Auktionen beobachten" and "Preisvergleich", the page area, the preview
// picture, the status bar, the main menu and the context menus of the grids. It builds the
// controller with the sections, fills the mask from the marketplace parameters and the category
// files, turns the mask into a search record and routes the menu commands.
#pragma once

#include "Parser/UnitUserInputParams.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QTimer;
class QVBoxLayout;
class TCategories;
class TCategoryListing;
class TImageList;
class TMarketplaceIDHandler;
class TSearchExpressionList;
class TSectionAuctionWatch;
class TVisibleHandler;
class TZvSpeedButton;
class TZvStringGrid;
class TZvlController;

namespace zv {

// A server address and a path on it, joined by exactly one slash.
std::string JoinURL(const std::string& base, const std::string& path);

} // namespace zv

class TfrmZvlMain : public QMainWindow {
public:
    explicit TfrmZvlMain(QWidget* parent = nullptr);
    ~TfrmZvlMain() override;

    // Fills the search record from the mask. False when the input is incomplete; the user has then
    // been told what is missing.
    bool BuildUserInputParams(TUserInputParams& params, bool clear);

    TZvlController& Controller() const { return *controller_; }
    TVisibleHandler& VisibleHandler() const { return *visibleHandler_; }
    TMarketplaceIDHandler& MarketplaceIDHandler() const { return *idHandler_; }
    TSearchExpressionList& KeywordHistory() const { return *keywordHistory_; }
    TSearchExpressionList& ExcludeHistory() const { return *excludeHistory_; }

    // Where web pages open; empty: the browser of the settings.
    std::function<void(const std::string& url)> OnOpenURL;
    // Where the menu's update check goes; empty: the update driver.
    std::function<void(int mode)> OnStartUpdate;
    // Where the preferences pass the time to the next automatic check (minutes); empty: the update
    // driver.
    std::function<void(int minutes)> OnSetNextCheck;

    // ---- search mask ----
    QWidget* pnlSearchInput;
    QLabel* lblMarketplace;
    QComboBox* cmbxMarketplaces;
    QLabel* lblSnaeppMarketplace;
    QComboBox* cmbxSnaeppMarketplace;
    QLabel* lblPricecompareCountry;
    QComboBox* cmbxPricecompareCountry;
    QLabel* lblSearch;
    QComboBox* cmbxKeyWords;
    QLabel* lblBidCount;
    QComboBox* cmbxBidCount;
    QLabel* lblSucheNicht;
    QComboBox* cmbxExcludeKeyWords;
    QLabel* lblPriceFrom;
    QComboBox* cmbxPriceFrom;
    QLabel* lblPriceTo;
    QComboBox* cmbxPriceTo;
    QLabel* lblAnzahl;
    QComboBox* cmbxWantedResults;
    TZvSpeedButton* spdbtnSearch;
    QPushButton* btnAdvSearch;
    QComboBox* cmbxCategoriesMainLevel;
    QComboBox* cmbxCategoriesSubLevel;
    QComboBox* cmbxSearchIn;
    QCheckBox* chckbxExactWord;
    QCheckBox* chckbxTitleAndDescription;

    // ---- title pictures per tab ----
    QLabel* imgTitelAuctions;
    QLabel* imgVorakAuctions;
    QLabel* imgTitelSnaepp;
    QLabel* imgVorakSnaepp;
    QLabel* imgTitelPriceCompare;
    QLabel* imgVorakPriceCompare;
    QLabel* imgTitelAuctionWatch;
    QLabel* imgVorakAuctionWatch;

    // ---- watched article ----
    QWidget* pnlAuctionWatchInfo;
    QLabel* lblAuctionWatchBids;
    QLabel* lblAuctionWatchHighestBid;
    QLabel* lblAuctionWatchEndDate;
    QLabel* lblAuctionWatchTimeLeft;
    QLabel* lblAuctionWatchReminder;
    QLabel* lblAuctionWatchSeller;
    QLabel* lblAuctionWatchSellerFeedback;
    QLabel* lblAuctionWatchSellerLocation;
    QLabel* lblAuctionWatchShipTo;
    QLabel* lblAuctionWatchAuctionDescription;
    TZvSpeedButton* spdbtnAuctionWatchUpdateAll;
    TZvSpeedButton* spdbtnAuctionWatchDeleteAll;
    TZvSpeedButton* spdbtnAuctionWatchDeleteEnded;
    TZvSpeedButton* spdbtnAuctionWatchUpdateSelected;
    TZvSpeedButton* spdbtnAuctionWatchActivateReminder;

    // ---- preview, tabs, pages, status bar ----
    QGroupBox* grpbxPrevPic;
    QLabel* imgPrevPic;
    QTabBar* tbcntrlSections;
    QWidget* pnlPages;

    // One result page with its grid, paging buttons and labels.
    struct TPage {
        QWidget* panel = nullptr;
        TZvStringGrid* grid = nullptr;
        TZvSpeedButton* first = nullptr;
        TZvSpeedButton* back = nullptr;
        TZvSpeedButton* forward = nullptr;
        TZvSpeedButton* last = nullptr;
        QLabel* total = nullptr;
        QLabel* from = nullptr;
        QLabel* to = nullptr;
        // The best offer of the price comparison (search pages only).
        QLabel* bestOfferNameCaption = nullptr;
        QLabel* bestOfferName = nullptr;
        QLabel* bestOfferPriceCaption = nullptr;
        QLabel* bestOfferPrice = nullptr;
        TZvSpeedButton* goToPriceCompare = nullptr;
    };
    TPage pgAuctions;
    TPage pgSnaepp;
    TPage pgAuctionWatch;
    TPage pgPriceCompare;
    QWidget*& pnlAuctions = pgAuctions.panel;
    QWidget*& pnlSnaepp = pgSnaepp.panel;
    QWidget*& pnlAuctionWatch = pgAuctionWatch.panel;
    QWidget*& pnlPriceCompare = pgPriceCompare.panel;
    TZvStringGrid*& zvstrngrdAuctions = pgAuctions.grid;
    TZvStringGrid*& zvstrngrdSnaepp = pgSnaepp.grid;
    TZvStringGrid*& zvstrngrdAuctionWatch = pgAuctionWatch.grid;
    TZvStringGrid*& zvstrngrdPriceCompare = pgPriceCompare.grid;

    QWidget* StatusBar1;
    QLabel* StatusPanel0;
    QLabel* StatusPanel1;
    QLabel* StatusPanel2;
    TImageList* ImageList1;
    QTimer* TimerAutoUpdate;

    // ---- menus ----
    QAction* SpeicherExportierenalsCSV1;
    QAction* AuktionenbeobachtenListeexportieren1;
    QAction* AuktionenbeobachtenListeimportieren1;
    QAction* Einstellungen1;
    QAction* Beenden1;
    QAction* mntMMSimpleSearch;
    QAction* mntMMExtendedSearch;
    QMenu* Auktionenbeobachten1;
    QAction* mntMMUpdateOne;
    QAction* mntMMUpdateAll;
    QAction* mntMMActivateReminer;
    QAction* mntMMDeactivateReminer;
    QAction* mntMMDeleteOne;
    QAction* mntMMDeleteEnded;
    QAction* mntMMDeleteAll;
    QAction* Auktionen1;
    QAction* Schnppchensuche1;
    QAction* Auktionenbeobachten2;
    QAction* Preisvergleich1;
    QAction* BeieBayanmelden1;
    QAction* Neoatradaanmelden1;
    QAction* Shopempfehlen1;
    QAction* Fernabsatzgesetz1;
    QAction* TippsfrVerkufer1;
    QAction* TippsfrKufer1;
    QAction* Zandrovikde1;
    QAction* Melkorantde1;
    QAction* halvorinde1;
    QAction* ostrivelde1;
    QAction* peltorianet1;
    QAction* Index1;
    QAction* Fawq1;
    QAction* ZandrovikdeForum1;
    QAction* AufUpdatesprfen1;
    QAction* Lizensvereinbarungen1;
    QAction* Datenschutz1;
    QAction* InfoImpressum1;

    QMenu* pmnAuctions;
    QAction* pmnAuctionsPreview;
    QAction* pmnAuctionsVisit;
    QAction* pmnAuctionsAddToWatch;
    QAction* pmnAuctionsBid;
    QMenu* pmnAuctionWatch;
    QAction* pmnAuctionWatchPreview;
    QAction* pmnAuctionWatchVisit;
    QAction* pmnAuctionWatchBid;
    QAction* pmnAuctionWatchReminderOn;
    QAction* pmnAuctionWatchReminderOff;
    QAction* pmnAuctionWatchUpdateOne;
    QAction* pmnAuctionWatchUpdateAll;
    QAction* pmnAuctionWatchDeleteOne;
    QAction* pmnAuctionWatchDeleteAll;
    QAction* pmnAuctionWatchDeleteEnded;

    // ---- handlers ----
    void spdbtnSearchClick();
    void tbcntrlSectionsChange();
    // A marketplace combo of the page with the given tab index changed.
    void cmbxMarketplacesChange(int page);
    void cmbxCategoriesMainLevelChange();
    // Enables the context menu's commands for the active page's selection.
    void pmnAuctionsPopup();
    void pmnAuctionWatchPopup();
    void Auktionenbeobachten1Show();
    void imgPrevPicClick();
    void TimerAutoUpdateTimer();
    void SelectTab(int index);
    // The search mode of the "Darstellung" menu.
    void SetSearchMode(bool extended);
    void SpeicherExportierenalsCSV1Click();
    void Einstellungen1Click();
    void InfoImpressum1Click();
    void AuktionenbeobachtenListeexportieren1Click();
    void AuktionenbeobachtenListeimportieren1Click();
    // The product server's address (with a trailing "/") + path.
    std::string ProductURL(const std::string& path) const;
    void Browse(const std::string& url);
    // Empties the keyword or the exclude history with its combo list.
    void ClearKeywords();
    void ClearExcludeKeywords();
    void RefillMainCategories();
    // The watch page's section.
    TSectionAuctionWatch* WatchSection() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The widgets, part by part, in the order they are made (which is also the order of the keyboard
    // focus).
    void BuildWidgets();
    QWidget* BuildTop(QWidget* central);
    QWidget* BuildTitles(QWidget* top);
    QWidget* BuildSearchMask(QWidget* maskArea);
    void BuildSearchMaskRows();
    void BuildSearchMaskRightColumn();
    void PlaceSearchMaskAsDesigned();
    QWidget* BuildWatchInfo(QWidget* maskArea);
    void BuildWatchInfoValues();
    void BuildWatchInfoButtons();
    QWidget* BuildPreview(QWidget* top);
    void BuildTabsAndPages(QWidget* central, QVBoxLayout* mainColumn);
    void BuildPage(TPage& page, const char* suffix, const std::vector<std::string>& headers, bool searchPage,
                   bool fourButtons);
    QWidget* BuildBestOfferLine(TPage& page, const std::string& suffix);
    TZvStringGrid* BuildGrid(TPage& page, const std::string& suffix, const std::vector<std::string>& headers);
    QWidget* BuildPagingBar(TPage& page, const std::string& suffix, bool fourButtons);
    void BuildStatusBar();
    void ConnectGridsAndKeys();
    void BuildTimer();

    // The main menu and the context menus, menu by menu.
    void BuildMenus();
    QMenu* AddMenu(const char* caption, const char* name);
    QAction* AddAction(QMenu* menu, const char* name, const char* caption, std::function<void()> run);
    // A command that opens the address the function gives when the command runs.
    std::function<void()> BrowseTo(std::function<std::string()> url);
    // A command that runs the watch list's operation, when there is a watch list.
    std::function<void()> OnWatchList(void (TSectionAuctionWatch::*operation)());
    void BuildFileMenu();
    void BuildViewMenu();
    void BuildWatchMenu();
    void BuildWindowMenu();
    void BuildAccountMenu();
    void BuildTipsMenu();
    void BuildWWWMenu();
    void BuildHelpMenu();
    void BuildAuctionsPopup();
    void BuildWatchPopup();
    void BuildImageList();
    void Layout();
    void LayoutSearchMask();
    void LayoutSearchMaskRows(QGridLayout& grid);
    void LayoutSearchMaskRightColumn(QGridLayout& grid);
    void LayoutWatchInfo();
    void LayoutBestOfferLine(TPage& page);
    void CreateSections();
    void WireWatchSection(TSectionAuctionWatch& watch);
    void RegisterVisibleControls();
    void ShowSearchMode();
    void FillMarketplaceCombos();
    // Names the parameter-file entries that could not be read, in a message beside the window.
    void TellSkippedParamEntries();
    // A warning beside the window, shown once the load sequence has put the window on the screen.
    void ShowNotice(const std::string& text, const char* objectName);
    // Loads the history; a file that cannot be read is set aside (keepFile when that fails too) and
    // the user hears of it beside the window.
    void LoadHistory(TSearchExpressionList& history, const std::string& fileName, QComboBox* combo,
                     const char* name, bool& keepFile);
    void SaveHistories();
    void FillHistoryCombo(TSearchExpressionList& history, QComboBox* combo);
    int CurrentMarketplaceID() const;
    int CurrentSiteID() const;
    void ContextMenuOnGrid(TZvStringGrid* grid, QMenu* menu, const QPoint& pos);
    // Enables the single-row commands of the watch list for the watch grid's current row.
    void EnableWatchRowCommands(QAction* preview, QAction* visit, QAction* bid, QAction* reminderOn,
                                QAction* reminderOff, QAction* updateOne, QAction* deleteOne);

    std::unique_ptr<TZvlController> controller_;
    std::unique_ptr<TVisibleHandler> visibleHandler_;
    std::unique_ptr<TMarketplaceIDHandler> idHandler_;
    std::unique_ptr<TCategoryListing> categoryListing_;
    std::unique_ptr<TCategories> categories_;
    std::unique_ptr<TSearchExpressionList> excludeHistory_;
    std::unique_ptr<TSearchExpressionList> keywordHistory_;
    // A history file that could not be read and is still at its name: it is not saved over.
    bool keepExcludeFile_ = false;
    bool keepKeywordFile_ = false;
    std::string historyReport_;
    QComboBox* currentMarketplaceCombo_ = nullptr;
    int currentMarketplaceComboNumber_ = 0;
    bool returnPressed_ = false;
};

// The program's main window once the load sequence has created it.
extern TfrmZvlMain* frmZvlMain;
