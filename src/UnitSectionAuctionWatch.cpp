#include "src/UnitSectionAuctionWatch.h"
#include "src/UnitQtText.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "ObjectList/UnitXMLReaderAndWriter.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitExecute.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Threads/UnitThreadHandlerRemind.h"
#include "src/FormHumbleDialog.h"
#include "src/FormNormalDialog.h"
#include "src/FormSetReminder.h"
#include "src/UnitSectionAuctions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <limits>
#include <vector>

namespace {

constexpr int ReminderInterval = 10000;
constexpr int InfoInterval = 1000;

// Widths of the columns of a 736-pixel grid; the description takes what the others leave, the delete
// column is fixed.
constexpr int ColumnRules[TSectionAuctionWatch::ColumnCount] = {59, 24, 0, 54, 62, 58, 58, 43, 63, 42, 0};
constexpr int RuleTotal = 736;
constexpr int DeleteColumnWidth = 32;

// Grid column -> sort criterion; the delete column does not sort.
constexpr int ColumnCriteria[TSectionAuctionWatch::ColumnCount] = {8, 1, 2, 3, 4, 9, 10, 5, 6, 7, -1};

const char* const ImportFailedMessage =
    "Es ist ein Fehler beim Laden der \"Auktionen-Beobachten\"-Liste aufgetreten. Die angegebene Datei (%s) "
    "konnte nicht importiert werden.";

const char* const ImportTooManyMessage =
    "Die angegebene Datei (%s) konnte nicht importiert werden: Zusammen mit den Einträgen der Liste "
    "\"Auktionen beobachten\" wären es mehr als %s Artikel. Bitte löschen Sie zuerst Einträge.";

using zv::Q;

std::vector<std::string> IDsOf(const TDetailsList& list)
{
    std::vector<std::string> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        ids.push_back(list.GetAuction(i)->ArticleID);
    return ids;
}

} // namespace

// ---- construction ---------------------------------------------------------------------------------

TSectionAuctionWatch::TSectionAuctionWatch(TZvStringGrid* grid) : TSectionBase(grid)
{
    if (grid && grid->ColCount() < ColumnCount)
        grid->SetColCount(ColumnCount);
    // The section reads the list itself: it knows what to do with a file it cannot read.
    handler_ = std::make_unique<TThreadHandlerRemind>(
        ZandrovikDat().APIActive, [this](void*, std::int32_t, std::uint8_t state, std::uint8_t) { HandlerFinished(state); },
        [](void*) {}, false);
    handler_->OnProgress = [this](void*, std::int32_t, TSearchResultAuctionDetails* article) {
        OnArticleProgress(article);
    };
    SetResults(handler_->Results());
    LoadWatchList();

    if (grid)
        grid->OnSelectCell = [this](TStringGrid*, int, int ARow, bool&) {
            const int index = IndexOfRow(ARow);
            if (TSearchResultAuctionDetails* entry = EntryAt(index))
                ShowArticleInfo(*entry);
            else
                ClearArticleInfo();
        };

    reminderTimer_ = std::make_unique<QTimer>();
    reminderTimer_->setInterval(ReminderInterval);
    QObject::connect(reminderTimer_.get(), &QTimer::timeout, [this] { CheckReminders(); });
    reminderTimer_->start();
    refreshTimer_ = std::make_unique<QTimer>();
    QObject::connect(refreshTimer_.get(), &QTimer::timeout, [this] { RefreshAll(); });
    infoTimer_ = std::make_unique<QTimer>();
    infoTimer_->setInterval(InfoInterval);
    QObject::connect(infoTimer_.get(), &QTimer::timeout, [this] { RefreshArticleInfo(); });
    infoTimer_->start();

    FillPage();
    SetPictureColumn(colPicture);
    SetLinkColumn(colDescription);
    SetColumnWidths();
    if (Preferences().RemindRefreshOnStart())
        RefreshAll();
}

TSectionAuctionWatch::~TSectionAuctionWatch()
{
    reminderTimer_.reset();
    refreshTimer_.reset();
    infoTimer_.reset();
    if (Grid())
        Grid()->OnSelectCell = nullptr;
    UnbindWidgets();
    for (TZvSpeedButton* button : {btnUpdateAll_.data(), btnDeleteAll_.data(), btnDeleteEnded_.data(),
                                   btnUpdateSelected_.data(), btnActivateReminder_.data()})
        if (button)
            button->OnClick = nullptr;
    handler_->OnFinished = nullptr;
    handler_->OnStart = nullptr;
    handler_->OnProgress = nullptr;
    // Updates that arrive while the workers wind down belong in the file too.
    handler_->WaitUntilIdle();
    try {
        SaveWatchList();
    } catch (const std::exception& e) {
        // Nobody is left to show it to; it goes where the program's own failures at its end go.
        LogException(e, "TSectionAuctionWatch.Destroy", true);
        std::fprintf(stderr, "Zandrovik: %s\n", e.what());
    }
    handler_.reset();
    SetResults(nullptr);
}

void TSectionAuctionWatch::SaveAfterChange()
{
    if (!WatchList())
        return;
    try {
        SaveWatchList();
        saveFailureShown_ = false;
    } catch (const std::exception& e) {
        LogException(e, "TSectionAuctionWatch.SaveAfterChange", true);
        if (saveFailureShown_)
            return;
        saveFailureShown_ = true;
        const std::string text =
            std::string("Die Liste \"Auktionen beobachten\" konnte nicht gespeichert werden. Ihre Änderungen "
                        "gehen beim Beenden verloren, falls das Speichern bis dahin nicht gelingt.\n\n") +
            e.what();
        if (OnSaveFailed) {
            OnSaveFailed(text);
            return;
        }
        // Shown once the current change is through: the box runs an event loop of its own.
        QWidget* parent = Grid() ? Grid()->window() : nullptr;
        QTimer::singleShot(0, parent ? static_cast<QObject*>(parent) : qApp, [parent, text] {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Zandrovik"), Q(text), QMessageBox::Ok, parent);
            box.setObjectName("dlgSaveFailed");
            box.exec();
        });
    }
}

void TSectionAuctionWatch::LoadWatchList()
{
    const std::string fileName = Environment().GetRemindListFileName();
    TXMLReaderAndWriterRemindList reader;
    if (reader.Load(fileName, *WatchList()) || reader.LoadResult() == zv::TLocalFileRead::Missing)
        return;
    // A file that is there but cannot be read (too large, too many articles, no XML, no file at all)
    // holds what the user gathered: it is set aside under a free name, never replaced, and the list
    // starts empty.
    Log("TSectionAuctionWatch: " + fileName + " " + reader.LoadError(), LogLevelError);
    loadReport_ = "Die Liste \"Auktionen beobachten\" (" + fileName + ") " + reader.LoadError() + ".";
    const std::string aside = zv::SetFileAside(fileName);
    if (!aside.empty()) {
        loadReport_ += " Sie wurde in \"" + aside + "\" umbenannt; die Liste beginnt leer.";
        return;
    }
    keepUnreadableFile_ = true;
    loadReport_ += " Sie konnte nicht umbenannt werden (" + std::string(std::strerror(errno)) +
                   "); die Liste beginnt leer und wird nicht gespeichert, solange die Datei dort liegt.";
}

std::string TSectionAuctionWatch::TakeLoadReport()
{
    return std::exchange(loadReport_, std::string());
}

void TSectionAuctionWatch::SaveWatchList()
{
    const std::string fileName = Environment().GetRemindListFileName();
    const std::string dir = ExtractFileDir(fileName);
    if (!dir.empty() && !DirectoryExists(dir) && !ForceDirectories(dir))
        throw EInOutError("Verzeichnis kann nicht erstellt werden: " + dir);
    // The unreadable file could not be set aside: it stays as it is until it is gone.
    if (keepUnreadableFile_) {
        struct stat st{};
        if (lstat(fileName.c_str(), &st) == 0)
            throw EInOutError("Die Liste \"Auktionen beobachten\" wird nicht gespeichert: Die Datei \"" + fileName +
                              "\" konnte nicht gelesen werden und wird nicht überschrieben.");
        keepUnreadableFile_ = false;
    }
    WatchList()->SaveToFile(fileName);
}

TDetailsList* TSectionAuctionWatch::WatchList() const
{
    return handler_ ? handler_->GetWatchList() : nullptr;
}

TSearchResultAuctionDetails* TSectionAuctionWatch::EntryAt(int index) const
{
    return dynamic_cast<TSearchResultAuctionDetails*>(ResultAt(index));
}

// ---- wiring -------------------------------------------------------------------------------------

void TSectionAuctionWatch::SetLblDescription(QLabel* label)
{
    if (lblDescription_)
        hook_->Unwatch(lblDescription_);
    lblDescription_ = label;
    hook_->Watch(label, [this](QObject*, QEvent* event) {
        if (!lblDescription_)
            return false;
        const bool link = lblDescription_->text() != "-";
        switch (event->type()) {
        case QEvent::Enter:
            lblDescription_->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
            break;
        case QEvent::Leave:
            lblDescription_->setCursor(Qt::ArrowCursor);
            break;
        case QEvent::MouseButtonRelease:
            if (link && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && WatchList()) {
                if (TSearchResultAuctionDetails* article = WatchList()->FindByArticleID(infoArticleID_))
                    VisitArticleOf(*article);
            }
            break;
        default:
            break;
        }
        return false;
    });
}

void TSectionAuctionWatch::SetBtnUpdateAll(TZvSpeedButton* button)
{
    BindButton(btnUpdateAll_, button, [this] { RefreshAll(); });
}

void TSectionAuctionWatch::SetBtnDeleteAll(TZvSpeedButton* button)
{
    BindButton(btnDeleteAll_, button, [this] { DeleteAll(); });
}

void TSectionAuctionWatch::SetBtnDeleteEnded(TZvSpeedButton* button)
{
    BindButton(btnDeleteEnded_, button, [this] { DeleteEnded(); });
}

void TSectionAuctionWatch::SetBtnUpdateSelected(TZvSpeedButton* button)
{
    BindButton(btnUpdateSelected_, button, [this] { UpdateSelected(); });
}

void TSectionAuctionWatch::SetBtnActivateReminder(TZvSpeedButton* button)
{
    BindButton(btnActivateReminder_, button, [this] { SetReminderOfCurrentRow(); });
}

// ---- page -----------------------------------------------------------------------------------------

void TSectionAuctionWatch::Show()
{
    TSectionBase::Show();
    RefreshArticleInfo();
}

void TSectionAuctionWatch::PanelResized()
{
    SetColumnWidths();
    // The grid shows or hides its scroll bar only once it has handled the resize itself.
    QTimer::singleShot(0, hook_.get(), [this] { SetColumnWidths(); });
}

void TSectionAuctionWatch::SetColumnWidths()
{
    if (!Grid())
        return;
    TZvStringGrid& grid = *Grid();
    const int width = grid.width();
    int others = 0;
    for (int c = 0; c < ColumnCount && c < grid.ColCount(); ++c) {
        if (c == colDescription)
            continue;
        const int w = c == colDelete ? DeleteColumnWidth : int(std::int64_t(width) * ColumnRules[c] / RuleTotal);
        grid.SetColWidths(c, w);
        others += w;
    }
    // The client width: inside the frame, less the vertical scroll bar. It is taken from the grid's own
    // geometry, since a resize reaches this before the grid has laid out its viewport. The grid lines
    // between the columns count too, so the last column ends at the right edge.
    const QScrollBar* bar = grid.verticalScrollBar();
    const int client = grid.contentsRect().width() - (bar && bar->isVisibleTo(&grid) ? bar->sizeHint().width() : 0);
    const int lines = std::min(grid.ColCount(), int(ColumnCount)) * grid.GridLineWidth();
    if (grid.ColCount() > colDescription)
        grid.SetColWidths(colDescription, std::max(0, client - others - lines));
}

void TSectionAuctionWatch::DrawEntry(int index, int row)
{
    const TSearchResultAuctionDetails* a = EntryAt(index);
    if (!a || !Grid())
        return;
    TZvStringGrid& grid = *Grid();
    grid.SetCells(colMarketplace, row, a->MarketPlaceName);
    zv::DrawPictureCell(grid, colPicture, row, *a);
    grid.SetCells(colDescription, row, a->Description);
    grid.SetCells(colPrice, row, a->GetPriceText());
    grid.SetCells(colBuyNow, row, a->GetBuyNowText());
    grid.SetCells(colShipping, row, a->ShippingAmount > 0 ? a->GetShippingText() : "-");
    grid.SetCells(colTotal, row, a->GetTotalPriceText());
    grid.SetCells(colBids, row, a->GetBidCountText());
    grid.SetCells(colEnds, row, Preferences().ShowRemainingTime() ? a->GetTimeLeftText(true) : a->GetEndTimeText());
    grid.AddCellImage(colRemind, row, a->Reminded ? iconReminderActive : iconReminderOff, gpCenter, gpMiddle);
    grid.AddCellImage(colDelete, row, iconDelete, gpCenter, gpMiddle);
}

void TSectionAuctionWatch::FillPage()
{
    // Deleting entries may leave the page beyond the end of the list.
    if (CurrentPage() > std::max(1, PageCount()))
        SetCurrentPage(std::max(1, PageCount()));
    int first = 0;
    int last = -1;
    PageRange(first, last);
    filledRows_ = last + 1;
    DrawRows(first, last, [this](TZvStringGrid&, int index, int row) { DrawEntry(index, row); });
    // The count labels follow whatever the table shows.
    UpdatePageButtons();
    UpdatePageLabels();
}

void TSectionAuctionWatch::UpdatePageLabels()
{
    const int count = ResultCount();
    // An empty list shows no first entry.
    SetLabel(LblFrom(), count == 0 ? "0" : IntToStr(std::int64_t(CurrentPage() - 1) * RowsPerPage() + 1));
    SetLabel(LblTo(), IntToStr(std::min<std::int64_t>(std::int64_t(CurrentPage()) * RowsPerPage(), filledRows_)));
    SetLabel(LblTotal(), IntToStr(count));
}

void TSectionAuctionWatch::RefreshAfterChange()
{
    SaveAfterChange();
    FillPage();
    RefreshArticleInfo();
}

void TSectionAuctionWatch::HandlerFinished(std::uint8_t state)
{
    // Articles queued during the run are fetched next: their deletions still count then.
    if (state != hsRunning && handler_->Queue().PendingCount() == 0) {
        deletedWhileUpdating_.clear();
        // Whatever was added has joined the list or has been dropped by now.
        if (handler_->GetPendingCount() == 0)
            onTheWay_.clear();
    }
    SaveAfterChange();
    FillPage();
}

void TSectionAuctionWatch::DeleteByID(const std::string& articleID)
{
    const int index = WatchList()->IndexOfArticleID(articleID);
    if (index < 0)
        return;
    if (!handler_->IsIdle())
        deletedWhileUpdating_.insert(articleID);
    WatchList()->Delete(index);
}

void TSectionAuctionWatch::OnArticleProgress(TSearchResultAuctionDetails* article)
{
    if (!article || !WatchList())
        return;
    // The user deleted it while its fresh values were on their way: it stays deleted.
    if (deletedWhileUpdating_.count(article->ArticleID) != 0)
        WatchList()->Delete(WatchList()->IndexOfArticleID(article->ArticleID));
    SaveAfterChange();
    const int i = WatchList()->IndexOfArticleID(article->ArticleID);
    if (i >= 0) {
        int first = 0;
        int last = -1;
        PageRange(first, last);
        // Only the entries up to the one that just arrived have their fresh values yet.
        DrawRows(first, std::min(last, i), [this](TZvStringGrid&, int index, int row) { DrawEntry(index, row); });
        filledRows_ = i + 1;
        UpdatePageButtons();
        UpdatePageLabels();
    }
    ShowArticleInfo(*article);
}

// ---- information panel ----------------------------------------------------------------------------

void TSectionAuctionWatch::ShowArticleInfo(const TSearchResultAuctionDetails& a)
{
    infoArticleID_ = a.ArticleID;
    SetLabel(lblBids_, a.GetBidCountText());
    SetLabel(lblHighestBid_, a.GetPriceText());
    SetLabel(lblEndDate_, a.GetEndTimeText());
    SetLabel(lblRemainingTime_, a.GetTimeLeftText(true));
    SetLabel(lblReminder_, a.Reminded ? a.GetRemindTimeText() : "-");
    SetLabel(lblSeller_, a.SellerName);
    SetLabel(lblSellerFeedback_, a.GetFeedBackText());
    SetLabel(lblSellerLocation_, a.Location);
    SetLabel(lblShippingTo_, a.ShippingTo);
    SetLabel(lblDescription_, a.Description);
}

void TSectionAuctionWatch::ClearArticleInfo()
{
    infoArticleID_.clear();
    for (QLabel* label : {lblBids_.data(), lblHighestBid_.data(), lblEndDate_.data(), lblRemainingTime_.data(),
                          lblReminder_.data(), lblSeller_.data(), lblSellerFeedback_.data(),
                          lblSellerLocation_.data(), lblShippingTo_.data(), lblDescription_.data()})
        SetLabel(label, "-");
}

void TSectionAuctionWatch::RefreshArticleInfo()
{
    const TSearchResultAuctionDetails* entry = Grid() ? EntryAt(IndexOfRow(Grid()->Row())) : nullptr;
    if (entry)
        ShowArticleInfo(*entry);
    else
        ClearArticleInfo();
}

// ---- clicks and URLs --------------------------------------------------------------------------------

void TSectionAuctionWatch::CellClick(int ARow, int ACol)
{
    TSectionBase::CellClick(ARow, ACol);
    const int index = IndexOfRow(ARow);
    TSearchResultAuctionDetails* entry = EntryAt(index);
    if (!entry)
        return;
    ShowArticleInfo(*entry);
    if (ACol == colDelete)
        DeleteEntry(index);
    else if (ACol == colRemind)
        SetReminder(index);
}

std::string TSectionAuctionWatch::GetItemURL(int index)
{
    return ArticleURL(EntryAt(index));
}

std::string TSectionAuctionWatch::GetPictureURL(int index)
{
    return ArticlePictureURL(EntryAt(index));
}

void TSectionAuctionWatch::VisitArticleOf(const TSearchResultAuctionDetails& article)
{
    const std::string url = ArticleURL(&article);
    if (!url.empty())
        OpenLink(url);
}

void TSectionAuctionWatch::SortByColumn(int ACol)
{
    // An update replaces entries while it runs: the table keeps the list's order then.
    if (handler_->State() == hsRunning || ResultCount() == 0 || ACol < 0 || ACol >= ColumnCount ||
        ColumnCriteria[ACol] < 0)
        RefuseSort();
    else
        ApplySortCriterion(ColumnCriteria[ACol], ACol, false);
}

void TSectionAuctionWatch::ExportCSV(TStringList& lines, int count, const std::string& delimiter)
{
    if (Results())
        zv::ExportAuctionsCSV(*Results(), lines, count, delimiter);
}

// ---- list operations -----------------------------------------------------------------------------

int TSectionAuctionWatch::ArticlesOnTheWay() const
{
    int count = 0;
    for (const std::string& id : onTheWay_)
        count += WatchList()->IndexOfArticleID(id) < 0 ? 1 : 0;
    return count;
}

void TSectionAuctionWatch::AddArticle(const TSearchResultAuction& article)
{
    // The list takes no more than its file may hold: a full list refuses the article, and says so.
    if (!IsWatched(article) && onTheWay_.count(article.ArticleID) == 0) {
        if (WatchList()->GetCount() + ArticlesOnTheWay() >= zv::MaxWatchedArticles)
            throw Exception(zv::WatchListFullMessage());
        onTheWay_.insert(article.ArticleID);
    }
    deletedWhileUpdating_.erase(article.ArticleID);
    handler_->AddArticle(article, true);
    handler_->StartArticleUpdate();
}

bool TSectionAuctionWatch::IsWatched(const TSearchResultAuction& article) const
{
    return WatchList() && WatchList()->IndexOfArticleID(article.ArticleID) >= 0;
}

bool TSectionAuctionWatch::RowValid(int row) const
{
    return IndexValid(IndexOfRow(row));
}

bool TSectionAuctionWatch::ReminderActive(int row) const
{
    const TSearchResultAuctionDetails* entry = EntryAt(IndexOfRow(row));
    return entry && entry->Reminded;
}

bool TSectionAuctionWatch::Confirm(const std::string& question)
{
    if (OnConfirm)
        return OnConfirm(question);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Zandrovik"), Q(question),
                    QMessageBox::Yes | QMessageBox::No, Grid() ? Grid()->window() : nullptr);
    box.setObjectName("dlgConfirm");
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TSectionAuctionWatch::DeleteEntry(int index)
{
    const TSearchResultAuctionDetails* entry = EntryAt(index);
    if (!entry)
        return;
    // The question runs an event loop in which the list may change: the entry is found again by its
    // article id.
    const std::string id = entry->ArticleID;
    if (!Confirm("Gewählten Eintrag löschen?"))
        return;
    DeleteByID(id);
    RefreshAfterChange();
}

void TSectionAuctionWatch::DeleteSelected()
{
    if (!Grid() || !WatchList())
        return;
    const TGridRect selection = Grid()->Selection();
    const int top = selection.Top;
    const int bottom = selection.Bottom == 0 ? top : selection.Bottom;
    std::vector<std::string> ids;
    for (int row = bottom; row >= top; --row)
        if (const TSearchResultAuctionDetails* entry = EntryAt(IndexOfRow(row)))
            ids.push_back(entry->ArticleID);
    if (ids.empty())
        return;  // nothing to ask about
    if (!Confirm(bottom > top ? "Gewählte Einträge löschen?" : "Gewählten Eintrag löschen?"))
        return;
    for (const std::string& id : ids)
        DeleteByID(id);
    RefreshAfterChange();
}

void TSectionAuctionWatch::DeleteAll()
{
    if (!Confirm("Möchten Sie wirklich alle Einträge aus der Beobachten-Liste löschen?"))
        return;
    for (const std::string& id : IDsOf(*WatchList()))
        DeleteByID(id);
    RefreshAfterChange();
}

void TSectionAuctionWatch::DeleteEnded()
{
    const std::vector<std::string> before = IDsOf(*WatchList());
    WatchList()->DeleteFinished();
    if (!handler_->IsIdle()) {
        const std::vector<std::string> after = IDsOf(*WatchList());
        for (const std::string& id : before)
            if (std::find(after.begin(), after.end(), id) == after.end())
                deletedWhileUpdating_.insert(id);
    }
    RefreshAfterChange();
}

void TSectionAuctionWatch::UpdateSelected()
{
    if (!Grid())
        return;
    const TGridRect selection = Grid()->Selection();
    const int bottom = selection.Bottom == 0 ? selection.Top : selection.Bottom;
    for (int row = selection.Top; row <= bottom; ++row)
        if (const TSearchResultAuctionDetails* entry = EntryAt(IndexOfRow(row)))
            handler_->AddArticle(*entry, true);
    // Rows only come back through an update: without one (nothing valid selected, or the articles
    // queued behind a running update) the table stays as it is.
    if (handler_->GetPendingCount() == 0)
        return;
    ClearTable();
    filledRows_ = 0;
    UpdatePageLabels();
    handler_->StartArticleUpdate();
}

void TSectionAuctionWatch::RefreshAll()
{
    const bool ignoreFinished = Preferences().RemindIgnoreFinished();
    TDetailsList& list = *WatchList();
    for (int i = 0; i < list.GetCount(); ++i) {
        const TSearchResultAuctionDetails& entry = *list.GetAuction(i);
        // An entry whose end is not known has not passed it: only a refresh can learn it.
        if (ignoreFinished && entry.IsEndTimePassed())
            continue;
        handler_->AddArticle(entry, true);
    }
    if (handler_->GetPendingCount() > 0) {
        ClearTable();
        // The rows come back one by one as their articles are brought up to date.
        filledRows_ = 0;
        RefreshArticleInfo();
        UpdatePageButtons();
        UpdatePageLabels();
        handler_->StartArticleUpdate();
    }
}

void TSectionAuctionWatch::ExportList(const std::string& fileName)
{
    WatchList()->SaveToFile(fileName);
}

void TSectionAuctionWatch::ImportList(const std::string& fileName)
{
    TDetailsList loaded;
    if (!loaded.LoadFromFile(fileName))
        throw Exception(Format(ImportFailedMessage, {fileName}));
    // Either the whole file fits or nothing of it is added.
    std::set<std::string> added;
    for (int i = 0; i < loaded.GetCount(); ++i) {
        const std::string& id = loaded.GetAuction(i)->ArticleID;
        if (WatchList()->IndexOfArticleID(id) < 0)
            added.insert(id);
    }
    int newOnes = 0;
    for (const std::string& id : added)
        newOnes += onTheWay_.count(id) == 0 ? 1 : 0;
    if (WatchList()->GetCount() + ArticlesOnTheWay() + newOnes > zv::MaxWatchedArticles)
        throw Exception(Format(ImportTooManyMessage, {fileName, IntToStr(zv::MaxWatchedArticles)}));
    onTheWay_.insert(added.begin(), added.end());
    for (int i = 0; i < loaded.GetCount(); ++i) {
        deletedWhileUpdating_.erase(loaded.GetAuction(i)->ArticleID);
        handler_->AddArticle(*loaded.GetAuction(i), true);
    }
    RefreshAll();
}

// ---- reminders -------------------------------------------------------------------------------------

void TSectionAuctionWatch::SetReminder(int index)
{
    TSearchResultAuctionDetails* entry = EntryAt(index);
    if (!entry)
        return;
    // A reminder counts back from the end: without an end ahead there is nothing to count from, and
    // the user is told why rather than left with a click that does nothing.
    const char* why = nullptr;
    if (entry->NeverEnding)
        why = "Das Angebot hat kein festes Ende.";
    else if (!entry->IsEndTimeKnown())
        why = "Sein Ende ist noch nicht bekannt. Bitte aktualisieren Sie den Eintrag und versuchen Sie es dann erneut.";
    else if (entry->IsEndTimePassed())
        why = "Die Auktion ist bereits beendet.";
    else if (!(ExactTime().Now() + 1.0 / 1440 < entry->GetEndTimeLocal()))
        why = "Die Auktion endet in weniger als einer Minute.";
    if (why)
        throw Exception(std::string("Für diesen Artikel kann kein Reminder gesetzt werden: ") + why);
    if (TfrmSetReminder::Execute(*entry))
        RefreshAfterChange();
}

void TSectionAuctionWatch::SetReminderOfCurrentRow()
{
    if (Grid())
        SetReminder(IndexOfRow(Grid()->Row()));
}

void TSectionAuctionWatch::ClearReminderOfCurrentRow()
{
    if (!Grid())
        return;
    if (TSearchResultAuctionDetails* entry = EntryAt(IndexOfRow(Grid()->Row()))) {
        entry->SetReminded(false);
        RefreshAfterChange();
    }
}

void TSectionAuctionWatch::CheckReminders()
{
    const int refreshMinutes = Preferences().RefreshTime();
    if (!refreshTimer_->isActive() && refreshMinutes > 0) {
        // A long interval is held at the longest the timer knows rather than wrapped.
        const std::int64_t ms = std::int64_t(refreshMinutes) * 60 * 1000;
        refreshTimer_->start(int(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
    } else if (refreshTimer_->isActive() && refreshMinutes <= 0) {
        refreshTimer_->stop();
    }

    // A reminder dialog runs an event loop in which this timer fires again: the reminders due then
    // are fired by this pass once the dialog is closed.
    if (checkingReminders_)
        return;
    checkingReminders_ = true;
    try {
        for (int i = 0; WatchList() && i < WatchList()->GetCount(); ++i) {
            TSearchResultAuctionDetails& entry = *WatchList()->GetAuction(i);
            // A reminder counts from the article's end: while that is not known it stays armed.
            if (entry.Reminded && entry.IsEndTimeKnown() && !(ExactTime().Now() < entry.RemindTime))
                FireReminder(entry);
        }
    } catch (...) {
        checkingReminders_ = false;
        throw;
    }
    checkingReminders_ = false;
}

void TSectionAuctionWatch::PlaySound(const std::string& fileName)
{
    if (OnPlaySound)
        OnPlaySound(fileName);
    else
        WaveAudio().PlayFile(fileName);
}

void TSectionAuctionWatch::FireReminder(TSearchResultAuctionDetails& entry)
{
    const int type = entry.RemindType;
    entry.SetReminded(false);
    // On disk before the sound and the dialog: a program that is killed now does not remind again.
    SaveAfterChange();
    // The dialogs outlive this call (the small box) or run an event loop (the others) in which the
    // entry may be deleted: they get a copy of it.
    TSearchResultAuctionDetails article;
    article.UpdateFrom(&entry, true);
    const std::string wavePath = Preferences().WavePath();
    const TVisitArticleEvent visit = [this](const TSearchResultAuctionDetails& a) { VisitArticleOf(a); };
    switch (type) {
    case 1:
        PlaySound(wavePath);
        break;
    case 2:
        PlaySound(wavePath);
        TfrmHumbleDialog::ShowFor(article, visit);
        break;
    case 3:
    case 4:
        PlaySound(wavePath);
        FillPage();  // the reminder icon is off before the dialog waits
        TfrmNormalDialog::Execute(article, type == 4, visit);
        break;
    default:
        break;
    }
    FillPage();
}
