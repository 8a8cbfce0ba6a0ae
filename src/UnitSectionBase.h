// A section drives one result page of the main window: the page's result grid, its panel, the four
// paging buttons, the three count labels, two status-bar panels and the shared preview picture. It
// owns none of these widgets; it shows the result list of its thread handler page by page and turns
// clicks into article pages, previews, bids and watch-list entries.
//
// Widgets are held through QPointer: a page that goes before its section leaves nothing dangling, and a
// section that goes first unbinds every event it bound, so no widget calls into a section that is gone.
#pragma once

#include "Parser/UnitUserInputParams.h"
#include "grid/QZvButtons.h"
#include "grid/QZvGrid.h"

#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QEvent;
class TResultList;
class TSearchResult;
class TSearchResultAuction;
class TStringList;
class TThread;

class TSectionBase;

using TSectionNotifyEvent = std::function<void(TSectionBase* sender)>;
using TAddToWatchListEvent = std::function<void(TSearchResultAuction& article)>;
using TIsWatchedEvent = std::function<void(const TSearchResultAuction& article, bool& watched)>;
using TOpenURLHook = std::function<void(const std::string& url)>;

namespace zv {

// Where a picture of width w and height h is drawn in a box: its own size when it fits, else scaled
// down keeping its proportions, centred; the whole box for a picture without size.
QRect PreviewTargetRect(int w, int h, int boxWidth, int boxHeight);

// One CSV field: the value in double quotes, inner double quotes doubled, then the delimiter (as
// the user typed it: it may be empty or longer than one character).
std::string CSVField(const std::string& value, const std::string& delimiter);

// Keeps a grid from painting while a page is written into it.
class TGridUpdateGuard {
public:
    explicit TGridUpdateGuard(TStringGrid& grid);
    ~TGridUpdateGuard();
    TGridUpdateGuard(const TGridUpdateGuard&) = delete;
    TGridUpdateGuard& operator=(const TGridUpdateGuard&) = delete;

private:
    TStringGrid& grid_;
};

// The colour of an empty preview.
inline constexpr unsigned PreviewClearColor = 0xEFEFEF;

// Lets a section listen to the events of widgets without being a QObject itself. A watched widget
// that goes away is forgotten; the hook going away leaves no filter behind.
class TSectionEventHook : public QObject {
public:
    // Returns true when the event is taken.
    using THandler = std::function<bool(QObject* watched, QEvent* event)>;

    void Watch(QObject* object, THandler handler);
    void Unwatch(QObject* object);
    void UnwatchAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::pair<QPointer<QObject>, THandler>> handlers_;
};

} // namespace zv

class TSectionBase {
public:
    explicit TSectionBase(TZvStringGrid* grid);
    virtual ~TSectionBase();
    TSectionBase(const TSectionBase&) = delete;
    TSectionBase& operator=(const TSectionBase&) = delete;

    // ---- wiring by the main window ----
    QWidget* Panel() const { return panel_; }
    // Also makes a resize of the panel recompute the column widths.
    void SetPanel(QWidget* panel);
    TZvStringGrid* Grid() const { return grid_; }
    // Each button's click pages: first, back, forward, last.
    void SetBtnFirst(TZvSpeedButton* button);
    void SetBtnBack(TZvSpeedButton* button);
    void SetBtnForward(TZvSpeedButton* button);
    void SetBtnLast(TZvSpeedButton* button);
    TZvSpeedButton* BtnFirst() const { return btnFirst_; }
    TZvSpeedButton* BtnBack() const { return btnBack_; }
    TZvSpeedButton* BtnForward() const { return btnForward_; }
    TZvSpeedButton* BtnLast() const { return btnLast_; }
    // Number found, first and last entry shown.
    void SetLblTotal(QLabel* label) { lblTotal_ = label; }
    void SetLblFrom(QLabel* label) { lblFrom_ = label; }
    void SetLblTo(QLabel* label) { lblTo_ = label; }
    QLabel* LblTotal() const { return lblTotal_; }
    QLabel* LblFrom() const { return lblFrom_; }
    QLabel* LblTo() const { return lblTo_; }
    // The status bar's right and left panels.
    void SetStatusPanelRight(QLabel* panel) { statusPanelRight_ = panel; }
    void SetStatusPanelLeft(QLabel* panel) { statusPanelLeft_ = panel; }
    // The main window's preview picture, shared by all sections.
    virtual void SetPreviewImage(QLabel* image);
    QLabel* PreviewImage() const { return previewImage_; }

    int LinkColumn() const { return linkColumn_; }
    int PictureColumn() const { return pictureColumn_; }

    // ---- state ----
    bool Active() const { return active_; }
    // Shows the page when true, hides it when false.
    void SetActive(bool flag);
    const std::string& StatusText() const { return statusText_; }
    const std::string& StatusText2() const { return statusText2_; }
    // Stored, and shown at once while the section is active.
    void SetStatusText(const std::string& text);
    void SetStatusText2(const std::string& text);
    // The handler's list; the section does not own it.
    TResultList* Results() const { return results_; }
    int CurrentPage() const { return currentPage_; }
    int RowsPerPage() const { return rowsPerPage_; }
    int LastSortKind() const { return lastSortKind_; }
    // The number of results the page shows.
    int ResultCount() const;
    // ceiling(count / RowsPerPage); 0 for an empty list.
    int PageCount() const;
    bool IndexValid(int index) const { return index >= 0 && index < ResultCount(); }

    // ---- events ----
    TSectionNotifyEvent OnSearchStarted;
    TSectionNotifyEvent OnSearchFinished;
    // Set by the controller.
    TAddToWatchListEvent OnAddToWatchList;
    TIsWatchedEvent OnIsWatched;
    // Where article pages open; empty: the browser of the settings.
    TOpenURLHook OnOpenURL;

    // ---- page and table ----
    virtual void PanelResized() {}
    // Empties every cell and cell image but keeps the column headers.
    virtual void ClearTable();
    virtual void Show();
    virtual void Hide();
    virtual void PageFirst();
    virtual void PageBack();
    virtual void PageForward();
    virtual void PageLast();
    virtual void UpdatePageButtons();
    virtual void UpdatePageLabels();
    virtual void OpenLink(const std::string& url);
    // The list index of a grid row (1 = first data row) on the current page.
    virtual int IndexOfRow(int row) const;
    virtual void CellClick(int ARow, int ACol);
    virtual void CellDblClick(int ARow, int ACol);
    virtual std::string GetItemURL(int index) = 0;
    virtual std::string GetPictureURL(int index) = 0;
    virtual void SetColumnWidths() = 0;
    virtual void FillPage() = 0;
    virtual void SortByColumn(int ACol) = 0;
    // Appends a header line and one line per result: all of them for count -1, else the first
    // min(count, results) in list order.
    virtual void ExportCSV(TStringList& lines, int count, const std::string& delimiter) = 0;

    // ---- row operations of the menus (row 1 = first data row) ----
    void ShowPreview(int row);
    bool HasPicture(int row);
    void VisitArticle(int row);
    void AddRowToWatchList(int row);
    void PlaceBid(int row);
    bool CanBid(int row);
    // The grid's current row.
    void VisitCurrentRow();
    // Empties the list and shows the empty first page.
    void ClearResults();

    // Fetches the picture in a worker and draws it into the preview when it arrives, provided the
    // section is still on screen and no other preview was asked for since; a failed download shows the
    // no-picture image. Returns at once: the GUI thread never waits for the picture server. A download
    // still under way for an earlier preview is given up, and so is every one when the section goes.
    void LoadPreview(const std::string& url);
    void ClearPreview();
    void DrawNoPicture();
    // Picture downloads started and not yet arrived.
    int PreviewsPending() const { return previewsPending_; }

protected:
    void SetLinkColumn(int column) { linkColumn_ = column; }
    void SetPictureColumn(int column) { pictureColumn_ = column; }
    void SetResults(TResultList* results) { results_ = results; }
    // False while the list may not be read (a worker fills it); the page then shows no results.
    virtual bool ResultsReadable() const { return true; }
    void SetCurrentPage(int page);
    // The result at a list index, nullptr for an invalid index.
    TSearchResult* ResultAt(int index) const;
    TSearchResultAuction* AuctionAt(int index) const;
    // Sorts by a criterion's kind for the direction chosen by repeated clicks, marks the column as
    // sorted, and shows page 1. With `repeat` the last kind is applied again.
    void ApplySortCriterion(int criterion, int ACol, bool repeat);
    // Puts back the sort indicator of the list's last sort and refills the table from the list: the grid
    // sorts its rows itself on a header click, which must not stand when the section does not sort the
    // list, or the rows would no longer be the articles the clicks act on.
    void RefuseSort();
    // A header click while the pages of a search still come in: the criterion is remembered and the
    // grid's indicator shows at once the column and direction the list will be sorted by; the rows
    // stay as they are. A second click on the same criterion turns the direction.
    void DeferSort(int criterion, int ACol);
    // Carries out the remembered click (once every page is in); with no results it is forgotten.
    void ApplyPendingSort();
    // Forgets the remembered click; the indicator shows the list's last sort again.
    void DropPendingSort();
    // The list is in arrival order again: no column is marked as sorted, and no click waits.
    void ForgetSortIndicator();
    // Rows from the first of the current page: the first and last list index to show (last < first
    // when none).
    void PageRange(int& first, int& last) const;
    // Empties the table, then draws the list indexes first to last into the rows from 1 on, as far as
    // the grid has rows, without painting in between; repaints once at the end. Without a grid
    // nothing is drawn.
    void DrawRows(int first, int last, const std::function<void(TZvStringGrid& grid, int index, int row)>& drawRow);
    // An auction's article page: its marketplace's tracker address and its link. Without a link
    // there is no article page, the tracker address alone is none: empty, as for no auction.
    static std::string ArticleURL(const TSearchResultAuction* article);
    // An auction's picture; empty when it has none.
    static std::string ArticlePictureURL(const TSearchResultAuction* article);
    // Removes this section's handlers from every widget; the concrete destructors call it before
    // they free their thread handler, whose wait lets the event loop run.
    void UnbindWidgets();
    void SetLabel(QLabel* label, const std::string& text);
    // Makes the button run the action, and the button it replaces in the slot run nothing any more.
    void BindButton(QPointer<TZvSpeedButton>& slot, TZvSpeedButton* button, std::function<void()> action);

    std::unique_ptr<zv::TSectionEventHook> hook_;

private:
    void BindGrid();
    void GridMouseMove(int x, int y);
    void ShowStatus();
    // The waiting sort's column and direction on the grid, else the list's last sort.
    void ShowSortIndicator();
    // A downloaded picture for the preview request `request`: drawn only while that request is the
    // latest one of the page on screen, else dropped.
    void PreviewArrived(std::uint64_t request, bool ok, const QImage& picture);
    void DrawPreview(const QImage& picture);

    QPointer<QWidget> panel_;
    int linkColumn_ = -1;
    int pictureColumn_ = -1;
    bool active_ = false;
    QPointer<QLabel> statusPanelRight_;
    QPointer<QLabel> statusPanelLeft_;
    QPointer<TZvStringGrid> grid_;
    QPointer<TZvSpeedButton> btnFirst_;
    QPointer<TZvSpeedButton> btnBack_;
    QPointer<TZvSpeedButton> btnForward_;
    QPointer<TZvSpeedButton> btnLast_;
    QPointer<QLabel> lblTotal_;
    QPointer<QLabel> lblFrom_;
    QPointer<QLabel> lblTo_;
    QPointer<QLabel> previewImage_;
    std::string statusText_ = "Bereit";
    std::string statusText2_;
    TResultList* results_ = nullptr;
    int currentPage_ = 1;
    int rowsPerPage_ = 50;
    bool sortFlags_[21] = {};
    int lastSortKind_ = 0;
    // The indicator of the list's last sort; column -1: not sorted.
    int sortedColumn_ = -1;
    TSortDirection sortedDirection_ = TSortDirection::sdAscending;
    struct PendingSort {
        int criterion;
        int column;
        bool ascending;
    };
    std::optional<PendingSort> pendingSort_;
    // Every preview request, and everything that replaces the preview, takes a new number: a picture
    // arriving for an older number belongs to an article no longer asked for.
    std::uint64_t previewRequest_ = 0;
    int previewsPending_ = 0;
    // Download workers hold it weakly: once the section is gone their pictures go nowhere.
    std::shared_ptr<TSectionBase*> self_;
    // The picture downloads under way; each takes itself out in its termination event. Shared with
    // the workers, which outlive the section's own pointer to itself while the section waits for them.
    std::shared_ptr<std::vector<TThread*>> previewDownloads_ = std::make_shared<std::vector<TThread*>>();
};

// A section with a search: the shared search button with its glyph states, and the search start.
class TSectionSearch : public TSectionBase {
public:
    using TSectionBase::TSectionBase;

    void SetSearchButton(TZvSpeedButton* button) { searchButton_ = button; }
    TZvSpeedButton* SearchButton() const { return searchButton_; }
    int SearchButtonState() const { return searchButtonState_; }
    // 0 search glyph, enabled; 1 cancel glyph, enabled; 2 cancel glyph, disabled. The button is
    // shared by the search sections: only the active one puts its state on it.
    void SetSearchButtonState(int state);
    void Show() override;

    // The search button's action on this page: a new search, or the cancel of the running one.
    virtual void StartSearch(TUserInputParams params);
    // Workers of a search are running.
    virtual bool IsSearching() const = 0;
    // The search under way was asked for something no longer wanted (another marketplace): it is
    // stopped where it can be, and whatever it still brings is thrown away; the page stays empty.
    void DiscardSearch();
    bool Discarding() const { return discarding_; }

protected:
    void ApplySearchButton();
    // Tells the handler's workers to stop; a handler that cannot stop them lets them run out.
    virtual void CancelHandler() = 0;
    // The handler's start and end events, shared by the search sections. lastResult is the handler's
    // code of its last failed download.
    void SearchBegun();
    // True when the page was refilled (a successful page end). A header click made while the pages
    // came is the caller's to carry out once the handler is idle (ApplyPendingSort), after what it
    // reads of the list in arrival order.
    bool SearchEnded(std::int32_t hits, bool idle, std::uint8_t status, std::uint8_t lastResult);

private:
    QPointer<TZvSpeedButton> searchButton_;
    int searchButtonState_ = 0;
    bool discarding_ = false;
};

namespace zv {

// What the status bar says of a search that failed: the reason class of the handler's status and its
// last download code.
std::string SearchFailureText(std::uint8_t status, std::uint8_t lastResult);

} // namespace zv
