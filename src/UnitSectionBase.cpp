#include "src/UnitSectionBase.h"
#include "src/UnitQtText.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/CheckedInt.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitExecute.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitInternet.h"
#include "Shared/UnitPreferences.h"
#include "Shared/UnitProxySettings.h"
#include "Threads/UnitThreadHandler.h"
#include "Shared/Streams.h"
#include "Shared/Thread.h"
#include "grid/QZvButtons.h"
#include "grid/QZvGrid.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// The sort kind of each criterion when its direction flag is true; the other direction is the next
// kind. Criterion 13 has none.
constexpr int CriterionKinds[21] = {10, 12, 4, 0, 2, 6, 8, 16, 18, 20, 22, 24, 26, -1, 28, 30, 32, 34, 36, 38, 40};

using zv::Q;

// Fetches a preview picture and decodes it off the GUI thread. It frees itself; what it found is read
// in its termination event, which runs in the GUI thread.
class TPreviewDownload final : public TThread {
public:
    TPreviewDownload(std::string url, const TProxySettings& proxy) : url_(std::move(url)), proxy_(proxy) {}

    bool Ok() const { return ok_; }
    const QImage& Picture() const { return picture_; }
    // The bytes as they came, for the preview file.
    const std::string& Data() const { return data_; }

protected:
    void Execute() override
    {
        TInternetIndy http;
        TMemoryStream stream;
        if (!InternetResultIsSuccess(http.DownloadToStream(&proxy_, url_, stream)))
            return;
        data_ = stream.DataString();
        ok_ = picture_.loadFromData(reinterpret_cast<const uchar*>(data_.data()), int(data_.size()));
    }

private:
    const std::string url_;
    const TProxySettings proxy_;
    std::string data_;
    QImage picture_;
    bool ok_ = false;
};

} // namespace

// ---- helpers ------------------------------------------------------------------------------------

QRect zv::PreviewTargetRect(int w, int h, int boxWidth, int boxHeight)
{
    if (w <= 0 || h <= 0)
        return QRect(0, 0, boxWidth, boxHeight);
    int width = w;
    int height = h;
    if (w > boxWidth || h > boxHeight) {
        const double ratio = double(w) / double(h);
        if (h < w) {
            width = boxWidth;
            height = int(std::trunc(boxWidth / ratio));
            if (height > boxHeight) {
                height = boxHeight;
                width = int(std::trunc(boxHeight * ratio));
            }
        } else {
            height = boxHeight;
            width = int(std::trunc(boxHeight * ratio));
            if (width > boxWidth) {
                width = boxWidth;
                height = int(std::trunc(boxWidth / ratio));
            }
        }
    }
    return QRect((boxWidth - width) / 2, (boxHeight - height) / 2, width, height);
}

std::string zv::CSVField(const std::string& value, const std::string& delimiter)
{
    // A quote inside the value is doubled, so a description with quotes stays one field.
    return "\"" + StringReplace(value, "\"", "\"\"", rfReplaceAll) + "\"" + delimiter;
}

zv::TGridUpdateGuard::TGridUpdateGuard(TStringGrid& grid) : grid_(grid)
{
    grid_.BeginUpdate();
}

zv::TGridUpdateGuard::~TGridUpdateGuard()
{
    grid_.EndUpdate();
}

void zv::TSectionEventHook::Watch(QObject* object, THandler handler)
{
    if (!object)
        return;
    Unwatch(object);
    handlers_.emplace_back(object, std::move(handler));
    object->installEventFilter(this);
}

void zv::TSectionEventHook::Unwatch(QObject* object)
{
    for (auto it = handlers_.begin(); it != handlers_.end();) {
        if (!it->first || it->first == object) {
            if (it->first)
                it->first->removeEventFilter(this);
            it = handlers_.erase(it);
        } else {
            ++it;
        }
    }
}

void zv::TSectionEventHook::UnwatchAll()
{
    for (auto& [object, handler] : handlers_)
        if (object)
            object->removeEventFilter(this);
    handlers_.clear();
}

bool zv::TSectionEventHook::eventFilter(QObject* watched, QEvent* event)
{
    for (const auto& [object, handler] : handlers_) {
        if (object == watched && handler) {
            THandler call = handler;  // the handler may unwatch
            return call(watched, event);
        }
    }
    return false;
}

// ---- TSectionBase -------------------------------------------------------------------------------

TSectionBase::TSectionBase(TZvStringGrid* grid)
    : hook_(std::make_unique<zv::TSectionEventHook>()), grid_(grid), self_(std::make_shared<TSectionBase*>(this))
{
    // A setting below one row would leave no page to show.
    const int rows = Preferences().Form().RowCount();
    rowsPerPage_ = rows >= 1 ? rows : 50;
    linkColumn_ = -1;
    pictureColumn_ = -1;
    currentPage_ = 1;
    BindGrid();
    if (grid_)
        grid_->SetRowCount(zv::CheckedAdd(rowsPerPage_, 1));
    statusText_ = "Bereit";
    // The column widths are set by the concrete section's constructor, once it is complete.
}

TSectionBase::~TSectionBase()
{
    self_.reset();
    UnbindWidgets();
    results_ = nullptr;
    // A picture download must not run on past the program's close: it is told to stop, which gives
    // its request up within about a second, and the GUI thread lets its termination event (which
    // frees it) run, in 100 ms steps as the handlers wait for their workers.
    for (TThread* download : *previewDownloads_)
        download->Terminate();
    while (!previewDownloads_->empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        try {
            zv::ProcessGuiEvents();
        } catch (...) {
        }
    }
}

void TSectionBase::BindGrid()
{
    if (!grid_)
        return;
    grid_->OnMouseMove = [this](TStringGrid*, Qt::KeyboardModifiers, int x, int y) { GridMouseMove(x, y); };
    grid_->OnClickCell = [this](TZvStringGrid*, int ARow, int ACol) { CellClick(ARow, ACol); };
    grid_->OnDblClickCell = [this](TZvStringGrid*, int ARow, int ACol) { CellDblClick(ARow, ACol); };
    grid_->OnClickSort = [this](TZvStringGrid*, int ACol) { SortByColumn(ACol); };
    // A layout may size the grid only after its panel: the widths follow the grid's own size too.
    hook_->Watch(grid_, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::Resize)
            PanelResized();
        return false;
    });
}

void TSectionBase::UnbindWidgets()
{
    if (grid_) {
        grid_->OnMouseMove = nullptr;
        grid_->OnClickCell = nullptr;
        grid_->OnDblClickCell = nullptr;
        grid_->OnClickSort = nullptr;
    }
    for (TZvSpeedButton* button : {btnFirst_.data(), btnBack_.data(), btnForward_.data(), btnLast_.data()})
        if (button)
            button->OnClick = nullptr;
    if (hook_)
        hook_->UnwatchAll();
}

void TSectionBase::GridMouseMove(int x, int y)
{
    if (!grid_)
        return;
    int col = -1;
    int row = -1;
    grid_->MouseToCell(x, y, col, row);
    // The grid shows its own cursor again away from its link texts; this only marks the column.
    const bool overLink = linkColumn_ >= 0 && col == linkColumn_ && row >= 0;
    grid_->viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TSectionBase::SetPanel(QWidget* panel)
{
    if (panel_)
        hook_->Unwatch(panel_);
    panel_ = panel;
    hook_->Watch(panel, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::Resize)
            PanelResized();
        return false;
    });
}

void TSectionBase::BindButton(QPointer<TZvSpeedButton>& slot, TZvSpeedButton* button, std::function<void()> action)
{
    if (slot && slot != button)
        slot->OnClick = nullptr;
    slot = button;
    if (button)
        button->OnClick = [action = std::move(action)](TZvSpeedButton*) { action(); };
}

void TSectionBase::SetBtnFirst(TZvSpeedButton* button) { BindButton(btnFirst_, button, [this] { PageFirst(); }); }
void TSectionBase::SetBtnBack(TZvSpeedButton* button) { BindButton(btnBack_, button, [this] { PageBack(); }); }
void TSectionBase::SetBtnForward(TZvSpeedButton* button) { BindButton(btnForward_, button, [this] { PageForward(); }); }
void TSectionBase::SetBtnLast(TZvSpeedButton* button) { BindButton(btnLast_, button, [this] { PageLast(); }); }

void TSectionBase::SetPreviewImage(QLabel* image) { previewImage_ = image; }

void TSectionBase::SetActive(bool flag)
{
    active_ = flag;
    if (flag)
        Show();
    else
        Hide();
}

void TSectionBase::SetLabel(QLabel* label, const std::string& text)
{
    if (label)
        label->setText(Q(text));
}

void TSectionBase::SetStatusText(const std::string& text)
{
    statusText_ = text;
    if (active_)
        SetLabel(statusPanelRight_, statusText_);
}

void TSectionBase::SetStatusText2(const std::string& text)
{
    statusText2_ = text;
    if (active_)
        SetLabel(statusPanelLeft_, statusText2_);
}

void TSectionBase::ShowStatus()
{
    SetLabel(statusPanelRight_, statusText_);
    SetLabel(statusPanelLeft_, statusText2_);
}

int TSectionBase::ResultCount() const
{
    return results_ && ResultsReadable() ? results_->GetCount() : 0;
}

int TSectionBase::PageCount() const
{
    const int count = ResultCount();
    return count == 0 ? 0 : (count - 1) / rowsPerPage_ + 1;
}

void TSectionBase::SetCurrentPage(int page)
{
    // There is always a page 1, also for an empty list.
    currentPage_ = std::max(1, page);
}

TSearchResult* TSectionBase::ResultAt(int index) const
{
    return IndexValid(index) ? results_->GetListItem(index) : nullptr;
}

TSearchResultAuction* TSectionBase::AuctionAt(int index) const
{
    return dynamic_cast<TSearchResultAuction*>(ResultAt(index));
}

void TSectionBase::PageRange(int& first, int& last) const
{
    const std::int64_t start = std::max<std::int64_t>(std::int64_t(currentPage_ - 1) * rowsPerPage_, 0);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t(ResultCount()) - 1, start + rowsPerPage_ - 1);
    if (start > std::numeric_limits<int>::max() || end < start) {
        first = 0;
        last = -1;
        return;
    }
    first = int(start);
    last = int(end);
}

void TSectionBase::DrawRows(int first, int last,
                            const std::function<void(TZvStringGrid& grid, int index, int row)>& drawRow)
{
    if (!grid_)
        return;
    TZvStringGrid& grid = *grid_;
    {
        zv::TGridUpdateGuard guard(grid);
        ClearTable();
        for (int index = first, row = 1; index <= last && row < grid.RowCount(); ++index, ++row)
            drawRow(grid, index, row);
    }
    grid.InvalidateGrid();
}

std::string TSectionBase::ArticleURL(const TSearchResultAuction* article)
{
    if (!article || article->Link.empty())
        return std::string();
    return ZandrovikDat().GetTracker(article->MarketPlaceID) + article->Link;
}

std::string TSectionBase::ArticlePictureURL(const TSearchResultAuction* article)
{
    if (!article || !(article->HasPic || article->HasGaleryPic))
        return std::string();
    return article->GaleryLink;
}

void TSectionBase::ClearTable()
{
    if (!grid_)
        return;
    std::vector<std::string> headers;
    for (int c = 0; c < grid_->ColCount(); ++c)
        headers.push_back(grid_->Cells(c, 0));
    grid_->ClearAllCells();
    const int rows = grid_->RowCount();
    grid_->SetRowCount(2);
    grid_->SetRowCount(rows);
    for (int c = 0; c < grid_->ColCount() && c < int(headers.size()); ++c)
        grid_->SetCells(c, 0, headers[std::size_t(c)]);
    for (int r = 0; r < grid_->RowCount(); ++r)
        for (int c = 0; c < grid_->ColCount(); ++c)
            grid_->RemoveCellImage(c, r);
}

void TSectionBase::Show()
{
    ClearPreview();
    ShowStatus();
    UpdatePageLabels();
    UpdatePageButtons();
    if (panel_)
        panel_->setVisible(true);
    FillPage();
}

void TSectionBase::Hide()
{
    if (panel_)
        panel_->setVisible(false);
}

void TSectionBase::PageFirst()
{
    SetCurrentPage(1);
    UpdatePageButtons();
    UpdatePageLabels();
    FillPage();
}

void TSectionBase::PageBack()
{
    SetCurrentPage(currentPage_ - 1);
    UpdatePageButtons();
    UpdatePageLabels();
    FillPage();
}

void TSectionBase::PageForward()
{
    SetCurrentPage(std::min(currentPage_ + 1, PageCount()));
    UpdatePageButtons();
    UpdatePageLabels();
    FillPage();
}

void TSectionBase::PageLast()
{
    SetCurrentPage(PageCount());
    UpdatePageButtons();
    UpdatePageLabels();
    FillPage();
}

void TSectionBase::UpdatePageButtons()
{
    const int pages = PageCount();
    const bool back = currentPage_ != 1;
    const bool forward = !(currentPage_ == pages || pages == 0);
    if (btnFirst_)
        btnFirst_->setEnabled(back);
    if (btnBack_)
        btnBack_->setEnabled(back);
    if (btnForward_)
        btnForward_->setEnabled(forward);
    if (btnLast_)
        btnLast_->setEnabled(forward);
}

void TSectionBase::UpdatePageLabels()
{
    const int count = ResultCount();
    if (count == 0) {
        SetLabel(lblTotal_, "0");
        SetLabel(lblFrom_, "0");
    } else {
        SetLabel(lblFrom_, IntToStr(std::int64_t(currentPage_ - 1) * rowsPerPage_ + 1));
    }
    SetLabel(lblTo_, IntToStr(std::min<std::int64_t>(count, std::int64_t(currentPage_) * rowsPerPage_)));
}

void TSectionBase::OpenLink(const std::string& url)
{
    if (OnOpenURL)
        OnOpenURL(url);
    else
        OpenURL(url);
}

int TSectionBase::IndexOfRow(int row) const
{
    // Only data rows of the page stand for results: the header row is no article.
    if (row < 1 || row > rowsPerPage_)
        return -1;
    const std::int64_t index = std::int64_t(currentPage_ - 1) * rowsPerPage_ + row - 1;
    return index > std::numeric_limits<int>::max() ? -1 : int(index);
}

void TSectionBase::CellClick(int ARow, int ACol)
{
    if (ACol == pictureColumn_)
        ShowPreview(ARow);
    else if (ACol == linkColumn_ && Preferences().VisitOnSingleClick())
        VisitArticle(ARow);
}

void TSectionBase::CellDblClick(int ARow, int ACol)
{
    if (ACol == linkColumn_ && !Preferences().VisitOnSingleClick())
        VisitArticle(ARow);
}

void TSectionBase::ShowPreview(int row)
{
    const int index = IndexOfRow(row);
    if (!IndexValid(index))
        return;
    const std::string url = GetPictureURL(index);
    if (!url.empty())
        LoadPreview(url);
    else
        DrawNoPicture();
}

bool TSectionBase::HasPicture(int row)
{
    const int index = IndexOfRow(row);
    return IndexValid(index) && !GetPictureURL(index).empty();
}

void TSectionBase::VisitArticle(int row)
{
    const int index = IndexOfRow(row);
    if (!IndexValid(index))
        return;
    const std::string url = GetItemURL(index);
    if (!url.empty())
        OpenLink(url);
}

void TSectionBase::VisitCurrentRow()
{
    if (grid_)
        VisitArticle(grid_->Row());
}

void TSectionBase::AddRowToWatchList(int row)
{
    if (!OnAddToWatchList)
        return;
    // Only auctions can be watched; an offer of a price comparison is none.
    if (TSearchResultAuction* article = AuctionAt(IndexOfRow(row)))
        OnAddToWatchList(*article);
}

void TSectionBase::PlaceBid(int row)
{
    TSearchResultAuction* article = AuctionAt(IndexOfRow(row));
    if (!article || !MarketPlaceParams().HasMarketplaceID(article->MarketPlaceID))
        return;
    const std::string url = MarketPlaceParams().GetMarketplaceByID(article->MarketPlaceID)->GetBiddingURL(*article);
    if (!url.empty())
        OpenLink(ZandrovikDat().GetTracker(article->MarketPlaceID) + url);
}

bool TSectionBase::CanBid(int row)
{
    TSearchResultAuction* article = AuctionAt(IndexOfRow(row));
    if (!article || article->IsFinished() || !MarketPlaceParams().HasMarketplaceID(article->MarketPlaceID))
        return false;
    if (MarketPlaceParams().GetMarketplaceByID(article->MarketPlaceID)->GetBiddingURL(*article).empty())
        return false;
    return std::fabs(double(article->PriceBuyNow) - double(article->GetPriceStandard())) > 0.0001;
}

void TSectionBase::ClearResults()
{
    if (results_ && ResultsReadable())
        results_->Clear();
    SetCurrentPage(1);
    FillPage();
    UpdatePageLabels();
    UpdatePageButtons();
}

void TSectionBase::ApplySortCriterion(int criterion, int ACol, bool repeat)
{
    int kind = lastSortKind_;
    if (!repeat) {
        if (criterion < 0 || criterion > 20 || CriterionKinds[criterion] < 0)
            return;
        bool& ascending = sortFlags_[criterion];
        ascending = !ascending;
        sortedColumn_ = ACol;
        sortedDirection_ = ascending ? TSortDirection::sdAscending : TSortDirection::sdDescending;
        if (grid_) {
            grid_->SortColumn = sortedColumn_;
            grid_->SortDirection = sortedDirection_;
        }
        kind = ascending ? CriterionKinds[criterion] : CriterionKinds[criterion] + 1;
        lastSortKind_ = kind;
    }
    if (results_ && ResultsReadable())
        results_->Sort(kind);
    SetCurrentPage(1);
    // Back on page 1: the buttons and labels follow, not only the table.
    UpdatePageButtons();
    UpdatePageLabels();
    FillPage();
}

void TSectionBase::ShowSortIndicator()
{
    if (!grid_)
        return;
    if (pendingSort_) {
        grid_->SortColumn = pendingSort_->column;
        grid_->SortDirection =
            pendingSort_->ascending ? TSortDirection::sdAscending : TSortDirection::sdDescending;
    } else {
        grid_->SortColumn = sortedColumn_;
        grid_->SortDirection = sortedDirection_;
    }
}

void TSectionBase::RefuseSort()
{
    ShowSortIndicator();
    FillPage();
}

void TSectionBase::DeferSort(int criterion, int ACol)
{
    if (criterion < 0 || criterion > 20 || CriterionKinds[criterion] < 0) {
        RefuseSort();
        return;
    }
    // A second click on the same criterion before the pages are in turns the direction, as it would
    // on a complete list.
    if (pendingSort_ && pendingSort_->criterion == criterion)
        pendingSort_ = PendingSort{criterion, ACol, !pendingSort_->ascending};
    else
        pendingSort_ = PendingSort{criterion, ACol, !sortFlags_[criterion]};
    // The indicator says at once what the list will be sorted by; the rows stay in arrival order.
    ShowSortIndicator();
    FillPage();
}

void TSectionBase::ApplyPendingSort()
{
    if (!pendingSort_)
        return;
    // Nothing came: an empty list is not marked as sorted, as a click on it would not be.
    if (ResultCount() == 0) {
        DropPendingSort();
        return;
    }
    const PendingSort sort = *pendingSort_;
    pendingSort_.reset();
    // The criterion's flag is set so that applying it turns it to the direction shown.
    sortFlags_[sort.criterion] = !sort.ascending;
    ApplySortCriterion(sort.criterion, sort.column, false);
}

void TSectionBase::DropPendingSort()
{
    if (!pendingSort_)
        return;
    pendingSort_.reset();
    ShowSortIndicator();
    if (grid_)
        grid_->InvalidateGrid();
}

void TSectionBase::ForgetSortIndicator()
{
    pendingSort_.reset();
    sortedColumn_ = -1;
    sortedDirection_ = TSortDirection::sdAscending;
    if (grid_) {
        grid_->SortColumn = -1;
        grid_->SortDirection = sortedDirection_;
        grid_->InvalidateGrid();
    }
}

// ---- preview --------------------------------------------------------------------------------------

void TSectionBase::ClearPreview()
{
    ++previewRequest_;
    if (!previewImage_)
        return;
    QPixmap pixmap(previewImage_->size());
    pixmap.fill(QColor::fromRgb(zv::PreviewClearColor));
    previewImage_->setPixmap(pixmap);
    previewImage_->update();
}

void TSectionBase::DrawNoPicture()
{
    ++previewRequest_;
    if (!previewImage_)
        return;
    QPixmap pixmap(previewImage_->size());
    pixmap.fill(QColor::fromRgb(zv::PreviewClearColor));
    QImage picture;
    if (picture.load(Q(Environment().GetPicturePaths().GetNoPictureFileName()))) {
        QPainter painter(&pixmap);
        painter.drawImage(0, 0, picture);
    }
    previewImage_->setPixmap(pixmap);
    previewImage_->update();
}

void TSectionBase::LoadPreview(const std::string& url)
{
    if (!previewImage_)
        return;
    // The picture of the article asked for before must not stand in while this one is on its way.
    ClearPreview();
    const std::uint64_t request = previewRequest_;
    TProxySettings proxy;
    Preferences().Proxy().GetProxySettings(proxy);
    // The picture of an earlier request would be dropped when it came: its download is given up.
    for (TThread* earlier : *previewDownloads_)
        earlier->Terminate();
    auto worker = std::make_unique<TPreviewDownload>(url, proxy);
    worker->SetFreeOnTerminate(true);
    worker->OnTerminate = [self = std::weak_ptr<TSectionBase*>(self_), downloads = previewDownloads_,
                           request](TThread* sender) {
        std::erase(*downloads, sender);
        const auto* download = static_cast<const TPreviewDownload*>(sender);
        if (const std::shared_ptr<TSectionBase*> section = self.lock()) {
            if (download->Ok()) {
                // The file is what the user finds of the last preview; failing to write it changes
                // nothing on screen.
                try {
                    zv::SaveFileAtomically(Environment().GetPicturePaths().GetPreviewSearchFileName(),
                                           download->Data());
                } catch (const std::exception&) {
                }
            }
            (*section)->PreviewArrived(request, download->Ok(), download->Picture());
        }
    };
    try {
        worker->Start();
    } catch (const std::exception& e) {
        LogException(e, "TSectionBase.LoadPreview", true);
        DrawNoPicture();
        return;
    }
    ++previewsPending_;
    // Started, it frees itself after its termination event.
    previewDownloads_->push_back(worker.release());
}

void TSectionBase::PreviewArrived(std::uint64_t request, bool ok, const QImage& picture)
{
    --previewsPending_;
    if (request != previewRequest_ || !active_)
        return;
    if (ok)
        DrawPreview(picture);
    else
        DrawNoPicture();
}

void TSectionBase::DrawPreview(const QImage& picture)
{
    if (!previewImage_)
        return;
    const QSize box = previewImage_->size();
    QPixmap pixmap(box);
    pixmap.fill(QColor::fromRgb(zv::PreviewClearColor));
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(zv::PreviewTargetRect(picture.width(), picture.height(), box.width(), box.height()),
                          picture);
    }
    previewImage_->setPixmap(pixmap);
    previewImage_->update();
}

// ---- TSectionSearch -------------------------------------------------------------------------------

void TSectionSearch::SetSearchButtonState(int state)
{
    searchButtonState_ = state;
    ApplySearchButton();
}

void TSectionSearch::ApplySearchButton()
{
    // The button belongs to the page on screen: a section in the background keeps its state to
    // itself until it is shown.
    if (!Active() || !searchButton_)
        return;
    const TPicturePaths& pictures = Environment().GetPicturePaths();
    try {
        searchButton_->Glyph().LoadFromFile(searchButtonState_ == 0 ? pictures.GetSearchPictureFileName()
                                                                     : pictures.GetCancelPictureFileName());
    } catch (...) {
    }
    searchButton_->setEnabled(searchButtonState_ != 2);
}

void TSectionSearch::Show()
{
    TSectionBase::Show();
    ApplySearchButton();
}

void TSectionSearch::StartSearch(TUserInputParams)
{
    // A new list is in the order it arrives: the column it was sorted by before is sorted no more.
    ForgetSortIndicator();
    if (Results() && ResultsReadable())
        Results()->Clear();
    SetCurrentPage(1);
    FillPage();
    UpdatePageLabels();
    UpdatePageButtons();
}

void TSectionSearch::SearchBegun()
{
    if (OnSearchStarted)
        OnSearchStarted(this);
    SetStatusText2("Suche");
}

bool TSectionSearch::SearchEnded(std::int32_t hits, bool idle, std::uint8_t status, std::uint8_t lastResult)
{
    if (OnSearchFinished)
        OnSearchFinished(this);
    if (discarding_) {
        // Late pages of a search for another marketplace: nothing of them reaches the page.
        if (Results() && ResultsReadable())
            Results()->Clear();
        if (idle) {
            discarding_ = false;
            DropPendingSort();
            SetStatusText2("Bereit");
            SetStatusText("Bereit");
            SetSearchButtonState(0);
        }
        SetCurrentPage(1);
        UpdatePageLabels();
        UpdatePageButtons();
        FillPage();
        return false;
    }
    if (idle) {
        SetStatusText2("Bereit");
        SetSearchButtonState(0);
    }
    if (status != 0) {
        // The count of the search before is no answer to this one. A sort asked for while it ran
        // waited for pages that will not come: the indicator goes back to what the list is.
        SetStatusText(zv::SearchFailureText(status, lastResult));
        UpdatePageLabels();
        if (idle)
            DropPendingSort();
        return false;
    }
    SetStatusText("Gefunden: " + IntToStr(ResultCount()));
    SetLabel(LblTotal(), IntToStr(hits));
    UpdatePageLabels();
    UpdatePageButtons();
    FillPage();
    return true;
}

void TSectionSearch::DiscardSearch()
{
    if (!IsSearching())
        return;
    discarding_ = true;
    DropPendingSort();
    CancelHandler();
    SetStatusText("Bereit");
    SetSearchButtonState(2);
}


std::string zv::SearchFailureText(std::uint8_t status, std::uint8_t lastResult)
{
    std::string reason;
    switch (status) {
    case tsDownloadFailed:
        // No answer at all, or one that came from neither the marketplace nor its proxy.
        if (lastResult == iyUnknown || lastResult == iyProxy || lastResult == iyProxyAuthenticationRequired ||
            lastResult == iyUseProxy)
            reason = "keine Verbindung zum Server";
        else
            reason = "Fehler des Servers";
        break;
    case tsParseFailed:
        reason = "Seite nicht verstanden";
        break;
    default:
        reason = "Suche konnte nicht gestartet werden";
        break;
    }
    return "Suche fehlgeschlagen: " + reason;
}
