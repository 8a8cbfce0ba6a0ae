// The page "Auktionen beobachten": the user's watch list of auctions in an eleven-column grid with an
// information panel for the selected article. Its handler keeps the articles up to date; a 10 s timer
// fires the reminders that are due (a sound, and a small box or a dialog), an optional timer refreshes
// the whole list every few minutes. Entries are deleted on request, the list is exported and imported
// as a whole, and it is saved to the data directory after every change, so that what the user did
// survives even a killed program.
#pragma once

#include "src/UnitSectionBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

class QTimer;
class TDetailsList;
class TSearchResultAuctionDetails;
class TThreadHandlerRemind;

// Image-list icons of the watch grid (the first four are those of the result pages).
enum : int {
    iconReminderActive = 4,
    iconReminderOff = 5,
    iconDelete = 6,
};

using TPlaySoundHook = std::function<void(const std::string& fileName)>;
// Asks the user a yes/no question; true for yes.
using TConfirmHook = std::function<bool(const std::string& question)>;
// Tells the user something went wrong; the text is German and complete.
using TWarningHook = std::function<void(const std::string& text)>;

class TSectionAuctionWatch final : public TSectionBase {
public:
    // Grid columns.
    enum : int {
        colMarketplace = 0, colPicture = 1, colDescription = 2, colPrice = 3, colBuyNow = 4, colShipping = 5,
        colTotal = 6, colBids = 7, colEnds = 8, colRemind = 9, colDelete = 10, ColumnCount = 11,
    };

    // Loads the watch list of the data directory when the file exists.
    explicit TSectionAuctionWatch(TZvStringGrid* grid);
    // Saves the watch list to the data directory; a failure is logged (call SaveWatchList before to
    // see it).
    ~TSectionAuctionWatch() override;

    // ---- wiring by the main window: the information panel ----
    void SetLblBids(QLabel* label) { lblBids_ = label; }
    void SetLblHighestBid(QLabel* label) { lblHighestBid_ = label; }
    void SetLblEndDate(QLabel* label) { lblEndDate_ = label; }
    void SetLblRemainingTime(QLabel* label) { lblRemainingTime_ = label; }
    void SetLblReminder(QLabel* label) { lblReminder_ = label; }
    void SetLblSeller(QLabel* label) { lblSeller_ = label; }
    void SetLblSellerFeedback(QLabel* label) { lblSellerFeedback_ = label; }
    void SetLblSellerLocation(QLabel* label) { lblSellerLocation_ = label; }
    void SetLblShippingTo(QLabel* label) { lblShippingTo_ = label; }
    // The article's description; it is also a link to the article (hand cursor, click) unless it reads
    // "-".
    void SetLblDescription(QLabel* label);
    // The panel's buttons; each click runs the operation of its name.
    void SetBtnUpdateAll(TZvSpeedButton* button);
    void SetBtnDeleteAll(TZvSpeedButton* button);
    void SetBtnDeleteEnded(TZvSpeedButton* button);
    void SetBtnUpdateSelected(TZvSpeedButton* button);
    void SetBtnActivateReminder(TZvSpeedButton* button);

    // ---- overrides ----
    void Show() override;
    void PanelResized() override;
    void SetColumnWidths() override;
    void FillPage() override;
    void UpdatePageLabels() override;
    void CellClick(int ARow, int ACol) override;
    std::string GetItemURL(int index) override;
    std::string GetPictureURL(int index) override;
    void SortByColumn(int ACol) override;
    void ExportCSV(TStringList& lines, int count, const std::string& delimiter) override;
    // Opens the article's page (tracker text + link); the reminder dialogs' visit action.
    virtual void VisitArticleOf(const TSearchResultAuctionDetails& article);

    // ---- operations of the main window and the controller (row: the watch grid's current row) ----
    // The article joins the list once its details are fetched; an article already on the list is
    // brought up to date instead. A full list (zv::MaxWatchedArticles) raises with its German notice
    // and adds nothing.
    void AddArticle(const TSearchResultAuction& article);
    // An entry with the same article id (exact, case-sensitive) is on the list.
    bool IsWatched(const TSearchResultAuction& article) const;
    // For menu enabling; rows are grid rows (1 = first data row).
    bool ReminderActive(int row) const;
    bool RowValid(int row) const;
    void SetReminderOfCurrentRow();
    void ClearReminderOfCurrentRow();
    void UpdateSelected();
    void DeleteSelected();
    void DeleteAll();
    void DeleteEnded();
    void RefreshAll();
    // The ".auk" files of the main menu: the format of the watch-list file.
    void ExportList(const std::string& fileName);
    // Adds the file's entries (brought up to date first) and refreshes the list; raises with the
    // import message when the file cannot be read, leaving the list as it was.
    void ImportList(const std::string& fileName);
    // Writes the list to the watch-list file of the data directory, creating the directory when
    // missing; raises on failure. A file that could not be read at the start and could not be set
    // aside is never replaced: the save raises while it is there.
    void SaveWatchList();
    // What became of a watch-list file that could not be read at the start (set aside, or kept where
    // it is), in German for the user; empty when the file was read or missing. Given once.
    std::string TakeLoadReport();

    // ---- reminders ----
    // The 10 s check: manages the refresh timer and fires every due reminder.
    void CheckReminders();
    // Fires one reminder: it is switched off, then sound and box or dialog by its type.
    void FireReminder(TSearchResultAuctionDetails& entry);
    // Opens the reminder dialog for a list entry whose end is more than a minute ahead; for any other
    // entry it raises with a German text saying why no reminder can be set.
    void SetReminder(int index);
    // Asks, then deletes one entry.
    void DeleteEntry(int index);

    // ---- state ----
    TThreadHandlerRemind* Handler() const { return handler_.get(); }
    TDetailsList* WatchList() const;
    int FilledRows() const { return filledRows_; }
    QTimer* ReminderTimer() const { return reminderTimer_.get(); }
    QTimer* RefreshTimer() const { return refreshTimer_.get(); }
    QTimer* InfoTimer() const { return infoTimer_.get(); }
    // The information panel from the grid's current row, or cleared.
    void RefreshArticleInfo();
    void ShowArticleInfo(const TSearchResultAuctionDetails& article);
    void ClearArticleInfo();

    // Plays the reminder sound; empty: the process's sound player.
    TPlaySoundHook OnPlaySound;
    // Asks before deleting; empty: a message box.
    TConfirmHook OnConfirm;
    // Shows that the list could not be saved (once until a save succeeds again); empty: a message box.
    TWarningHook OnSaveFailed;

private:
    // Reads the watch-list file; one that is there but cannot be read is set aside.
    void LoadWatchList();
    int ArticlesOnTheWay() const;
    void OnArticleProgress(TSearchResultAuctionDetails* article);
    void HandlerFinished(std::uint8_t state);
    // Writes one list entry into a grid row.
    void DrawEntry(int index, int row);
    // Saves after a change; a failure is shown to the user once, not raised.
    void SaveAfterChange();
    // Table, information panel, paging buttons and labels.
    void RefreshAfterChange();
    bool Confirm(const std::string& question);
    // Deletes the entry of an article id, remembering it while an update runs.
    void DeleteByID(const std::string& articleID);
    void PlaySound(const std::string& fileName);
    TSearchResultAuctionDetails* EntryAt(int index) const;

    std::unique_ptr<TThreadHandlerRemind> handler_;
    std::unique_ptr<QTimer> reminderTimer_;
    std::unique_ptr<QTimer> refreshTimer_;
    std::unique_ptr<QTimer> infoTimer_;
    int filledRows_ = 0;
    bool checkingReminders_ = false;
    // The watch-list file could not be read nor set aside: nothing is saved over it.
    bool keepUnreadableFile_ = false;
    std::string loadReport_;
    // Articles handed to the handler as new ones that may not have joined the list yet: they count
    // against the list's bound.
    std::set<std::string> onTheWay_;
    // A failed save was shown; the next failures are not, until a save succeeds.
    bool saveFailureShown_ = false;
    // Entries deleted while an update runs: the update would bring them back.
    std::set<std::string> deletedWhileUpdating_;
    // The article the information panel shows; its description label opens it.
    std::string infoArticleID_;

    QPointer<QLabel> lblBids_;
    QPointer<QLabel> lblHighestBid_;
    QPointer<QLabel> lblEndDate_;
    QPointer<QLabel> lblRemainingTime_;
    QPointer<QLabel> lblReminder_;
    QPointer<QLabel> lblSeller_;
    QPointer<QLabel> lblSellerFeedback_;
    QPointer<QLabel> lblSellerLocation_;
    QPointer<QLabel> lblShippingTo_;
    QPointer<QLabel> lblDescription_;
    QPointer<TZvSpeedButton> btnUpdateAll_;
    QPointer<TZvSpeedButton> btnDeleteAll_;
    QPointer<TZvSpeedButton> btnDeleteEnded_;
    QPointer<TZvSpeedButton> btnUpdateSelected_;
    QPointer<TZvSpeedButton> btnActivateReminder_;
};
