/*
 * Builds and runs the main window: a search mask, four tabbed result pages, menus, a status bar
 * and a preview picture, with the work of each tab handed to a section object in the controller.
 * One number ties the parts together: 0 auctions, 1 bargains, 2 watch list and 3 price comparison
 * index the tab bar, the sections, the id lists and the visibility rules alike. The constructor
 * makes the widgets first and the helpers that use them afterwards, and connects the tab and
 * marketplace signals last, so that filling the fields calls no handler too early. A search goes
 * from the mask through spdbtnSearchClick and BuildUserInputParams to the controller as one set of
 * parameters. The two search histories are read at the start and written back by the destructor,
 * except where that would cost the user an unreadable file.
 */
#include "src/FormZvlMain.h"
#include "src/UnitQtText.h"
#include "src/UnitVersion.h"

#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Patch/UnitUpdateAutoUpdate.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitCmdLineOptions.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitExecute.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "grid/QZvButtons.h"
#include "grid/QZvCanvas.h"
#include "grid/QZvGrid.h"
#include "src/FormAskForCSVParams.h"
#include "src/FormInfoScreen.h"
#include "src/FormPreferences.h"
#include "src/UnitJustify.h"
#include "src/UnitKategorien.h"
#include "src/UnitMarketplaceIDHandler.h"
#include "src/UnitSearchExpressionList.h"
#include "src/UnitSectionAuctionWatch.h"
#include "src/UnitSectionAuctions.h"
#include "src/UnitSectionPricecompare.h"
#include "src/UnitSectionSnaepp.h"
#include "src/UnitUserMessages.h"
#include "src/UnitVisibleHandler.h"
#include "src/UnitZvlController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

// The constructor does not set this pointer. The destructor clears it, but only when it points to
// the window being destroyed, so the end of a second window leaves the first one reachable.
TfrmZvlMain* frmZvlMain = nullptr;

namespace {

// FillMarketplaceCombos leaves this id out of the auctions combo and keeps it in the bargains
// combo, which is why the two combos can differ in length and need id lists of their own.
constexpr int MarketplaceWithoutAuctionSearch = 2300000;
constexpr int EbayGermany = 1007700;
constexpr int Atrada = 2100000;
// Shared by the title panel, the banner and the mark, so the pictures fill the panel from edge to
// edge.
constexpr int TitleWidth = 150;

using zv::Q;
using zv::S;

// The site of a marketplace, to which its category files belong; 0 for an id the parameters do not
// know.
int SiteOf(int marketplaceID)
{
    // The test comes first because the result of the lookup is dereferenced at once. Callers can
    // therefore pass whatever id the combos yield and get 0 for one that is not listed.
    return MarketPlaceParams().HasMarketplaceID(marketplaceID)
               ? MarketPlaceParams().GetMarketplaceByID(marketplaceID)->APISiteID
               : 0;
}


// A label for texts that arrive later and may be longer than their room.
QLabel* MakeElidedLabel(QWidget* parent, const char* name, const char* text)
{
    // The parent owns the label, so the raw pointer stays good as long as the parent lives.
    auto* label = new TElidedLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    return label;
}

// Makes a combo with its designed width and the height its style asks for. ShrinkableCombo later
// reads that width back as the largest the combo may grow to, so the number passed here matters
// with the layout on or off.
QComboBox* MakeCombo(QWidget* parent, const char* name, const std::vector<const char*>& items, bool editable,
                     int width)
{
    auto* combo = new TElidedComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(editable);
    // Left to itself an editable combo appends the typed text to its list on Return. The entries
    // here come from code alone, for the search words from the histories.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // An older entry completed into the field would be searched instead of what was typed: the
    // history is offered in the list only.
    if (editable)
        combo->setCompleter(nullptr);
    combo->setMaxVisibleItems(20);
    for (const char* item : items)
        combo->addItem(QString::fromUtf8(item));
    combo->resize(width, combo->sizeHint().height());
    return combo;
}

// The small picture under the title: the program's mark, a magnifier over the page's colour.
QPixmap MarkPicture(QColor colour, int width, int height)
{
    QPixmap pixmap(width, height);
    // A new pixmap starts with undefined pixels, so it is filled before anything is painted on it.
    pixmap.fill(QColor(0xEF, 0xEF, 0xEF));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the 150 x 80 pixels BuildTitles asks for, r is 80 / 3 = 26 and the centre lies at about
    // (66, 31). The handle then ends 39 pixels further right and down, at about (105, 70), which
    // leaves room for its thick round end above the lower edge.
    const int r = std::min(width, height) / 3;
    // The lens sits left of and above the middle by a third of its radius, because the handle
    // needs the room at the lower right.
    const QPointF centre(width / 2.0 - r / 3.0, height / 2.0 - r / 3.0);
    painter.setPen(QPen(colour.darker(140), 5));
    painter.setBrush(colour.lighter(170));
    painter.drawEllipse(centre, r, r);
    painter.setPen(QPen(colour.darker(170), 8, Qt::SolidLine, Qt::RoundCap));
    // 0.7 is close to the cosine of 45 degrees, so the handle starts on the rim of the lens and
    // not inside it.
    painter.drawLine(centre + QPointF(r * 0.7, r * 0.7), centre + QPointF(r * 1.5, r * 1.5));
    QFont font = WindowTextFont();
    font.setBold(true);
    font.setPixelSize(r);
    painter.setFont(font);
    painter.setPen(colour.darker(170));
    painter.drawText(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), Qt::AlignCenter, "Zv");
    return pixmap;
}

// Paints on a canvas of 16 x 16: kind 0 is the first page, 1 the previous, 2 the next, and any
// other value the last. Kinds below 2 point to the left.
void DrawPagingGlyph(QPainter& painter, int kind)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x40, 0x80));
    const bool left = kind < 2;
    // x is the left edge of a triangle 6 wide and 10 high around the line y = 8. The tip is at x
    // for an arrow to the left and at x + 6 for one to the right.
    auto triangle = [&](double x) {
        QPainterPath path;
        if (left) {
            path.moveTo(x, 8);
            path.lineTo(x + 6, 3);
            path.lineTo(x + 6, 13);
        } else {
            path.moveTo(x + 6, 8);
            path.lineTo(x, 3);
            path.lineTo(x, 13);
        }
        path.closeSubpath();
        painter.drawPath(path);
    };
    // First and last mirror each other about x = 8: the bar covers 3 to 5 and the arrow 6 to 12 in
    // the one, the arrow 4 to 10 and the bar 11 to 13 in the other. Move one and the other has to
    // follow.
    switch (kind) {
    case 0: painter.drawRect(3, 3, 2, 10); triangle(6); break;
    case 1: triangle(5); break;
    case 2: triangle(5); break;
    default: triangle(4); painter.drawRect(11, 3, 2, 10); break;
    }
}

// Paging glyphs: an arrow to the first, previous, next or last page, drawn at the screen's
// resolution.
TGlyphBitmap PagingGlyph(int kind)
{
    // The kind is captured by value, so the drawing function stays usable after this function has
    // returned.
    return TGlyphBitmap::Drawn(QSize(16, 16), [kind](QPainter& painter) { DrawPagingGlyph(painter, kind); });
}

// The size set here is more than a start value: LayoutSearchMaskRightColumn and
// LayoutBestOfferLine read it back to fix their buttons' measures.
TZvSpeedButton* MakeSpeedButton(QWidget* parent, const std::string& name, int width, int height)
{
    auto* button = new TZvSpeedButton(parent);
    button->setObjectName(Q(name));
    button->resize(width, height);
    return button;
}

} // namespace

// The numbered steps build on one another. Sections take the finished widgets, the first
// visibility pass needs the registered controls, and the category lists need the filled
// marketplace combos, the id lists and the category listing. A new step belongs after everything
// it reads.
TfrmZvlMain::TfrmZvlMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmZvlMain");
    setWindowTitle(Q(zv::ProgramCaption()));
    setMinimumSize(796, 410);
    // Comes before the widgets because BuildGrid hands the finished image list to the grids.
    BuildImageList();
    BuildWidgets();
    BuildMenus();

    // 1. Layout, unless switched off on the command line.
    if (!SameText(GetCmdLineOptionValue("justify"), "off"))
        Layout();
    // 2.-3.
    currentMarketplaceCombo_ = cmbxMarketplaces;
    // These two start values describe tab 0 by hand. The window opens on that tab without a change
    // signal, so tbcntrlSectionsChange has not set them.
    currentMarketplaceComboNumber_ = 0;
    // The controller switches tabs through this callback and not directly, so a switch it asks for
    // passes through the tab bar and has the same effects as a click there.
    controller_ = std::make_unique<TZvlController>([this](int index) { SelectTab(index); });
    // 4.
    idHandler_ = std::make_unique<TMarketplaceIDHandler>();
    // 5. Histories: a file that cannot be read leaves the history empty.
    excludeHistory_ = std::make_unique<TSearchExpressionList>(TSearchExpressionList::MaxEntries);
    LoadHistory(*excludeHistory_, Environment().GetSearchExcludeExprFileName(), cmbxExcludeKeyWords,
                "Liste der ausgeschlossenen Wörter", keepExcludeFile_);
    keywordHistory_ = std::make_unique<TSearchExpressionList>(TSearchExpressionList::MaxEntries);
    LoadHistory(*keywordHistory_, Environment().GetSearchExprFileName(), cmbxKeyWords, "Liste der Suchbegriffe",
                keepKeywordFile_);
    // 6.
    visibleHandler_ = std::make_unique<TVisibleHandler>();
    // The button is missing from RegisterVisibleControls; the handler learns of it here, ahead of
    // the first pass that shows and hides controls.
    visibleHandler_->SetAdvSearchButton(btnAdvSearch);
    // 7.
    CreateSections();
    // 8.
    RegisterVisibleControls();
    // Called by hand for the opening tab, since the tab signal is connected further down. It has
    // to follow the registration, or the controls of other tabs would stay visible on top of one
    // another.
    visibleHandler_->ShowForTab(0);
    visibleHandler_->SetAdvSearch(Preferences().AdvSearch());
    // 9.
    ShowSearchMode();
    // 10.
    categoryListing_ = std::make_unique<TCategoryListing>(Environment().GetAppDir());
    // Built on the listing made just before it, so the two lines cannot be swapped.
    categories_ = std::make_unique<TCategories>(*categoryListing_);
    // 11.
    FillMarketplaceCombos();
    // Needs the marketplace combos filled, because the categories are those of the chosen
    // marketplace's site.
    RefillMainCategories();
    // The menu's commands work on the watch grid, and the window opens on another page.
    // tbcntrlSectionsChange enables the menu on tab 2 and disables it elsewhere.
    Auktionenbeobachten1->menuAction()->setEnabled(false);
    // The user types the search words first.
    cmbxKeyWords->setFocus(Qt::OtherFocusReason);
    TellSkippedParamEntries();
    if (!historyReport_.empty())
        ShowNotice(historyReport_, "msgHistorySetAside");

    // Each combo chooses the marketplace of its own page (0 auctions, 1 bargains, 3 price comparison).
    connect(cmbxMarketplaces, &QComboBox::currentIndexChanged, this, [this] { cmbxMarketplacesChange(0); });
    // The number given to the handler is also the page's section index. 2 is missing because the
    // watch list has no marketplace choice.
    connect(cmbxSnaeppMarketplace, &QComboBox::currentIndexChanged, this, [this] { cmbxMarketplacesChange(1); });
    connect(cmbxPricecompareCountry, &QComboBox::currentIndexChanged, this, [this] { cmbxMarketplacesChange(3); });
    connect(cmbxCategoriesMainLevel, &QComboBox::currentIndexChanged, this,
            [this] { cmbxCategoriesMainLevelChange(); });
    // From here on every change of the tab bar reaches tbcntrlSectionsChange, which uses the
    // controller, the visibility handler and the category lists. That is why this connection
    // stands at the end.
    connect(tbcntrlSections, &QTabBar::currentChanged, this, [this] { tbcntrlSectionsChange(); });
}

TfrmZvlMain::~TfrmZvlMain()
{
    if (frmZvlMain == this)
        frmZvlMain = nullptr;
    // What is written are the history objects, not the combos' texts: a word that was typed and
    // never searched for is not kept.
    SaveHistories();
    // The sections unbind themselves from the widgets, which still exist here.
    controller_.reset();
}

// ---- building ---------------------------------------------------------------------------------

namespace {

// The icons of the result grids, on a 16 x 16 pixel canvas.
void DrawEye(QPainter& p, QColor colour)
{
    p.setPen(QPen(colour.darker(150), 1.2));
    p.setBrush(Qt::white);
    QPainterPath path;
    path.moveTo(1, 8);
    // The curves run from corner to corner. Their control points at y 1 and 15 pull them to y 4.5
    // and 11.5 in the middle, just enough for the iris, which reaches from y 5 to 11.
    path.quadTo(8, 1, 15, 8);
    path.quadTo(8, 15, 1, 8);
    p.drawPath(path);
    p.setBrush(colour);
    p.drawEllipse(QPointF(8, 8), 3, 3);
}

void DrawPlus(QPainter& p)
{
    // Round caps add half the pen's width, 1.25, to both ends of a stroke, so a line from 3 to 13
    // still ends well inside the canvas of 16.
    p.setPen(QPen(QColor(0x20, 0x40, 0x80), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 3), QPointF(8, 13));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
}

void DrawCamera(QPainter& p, QColor colour)
{
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour);
    // The half coordinates put the one-pixel outline in the middle of a pixel row, which keeps
    // straight edges sharp at a ratio of 1. The viewfinder drawn next ends at y 2.5 + 2 = 4.5,
    // exactly where the body begins.
    p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 2, 2);
    p.drawRect(QRectF(5.5, 2.5, 5, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 9), 2.8, 2.8);
}

// The caller picks the colour because one shape serves two icons: amber for a reminder that is on
// and grey for one that is off.
void DrawBell(QPainter& p, QColor colour)
{
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    QPainterPath path;
    path.moveTo(3, 12);
    // The two curves mirror each other about x = 8 (control points 5 and 11, 3 and 13), so a
    // change to one side has to be made on the other as well.
    path.cubicTo(5, 10, 3, 3, 8, 2.5);
    path.cubicTo(13, 3, 11, 10, 13, 12);
    path.closeSubpath();
    p.drawPath(path);
    // The clapper is drawn last to lie over the rim. It ends at y 13.5 + 1.6 = 15.1, still on the
    // canvas.
    p.drawEllipse(QPointF(8, 13.5), 1.6, 1.6);
}

void DrawCross(QPainter& p)
{
    p.setPen(QPen(QColor(0xc0, 0x20, 0x20), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

} // namespace

// Creates the image list shared by the four grids. An icon is known by its position in the list,
// so the order of the Add calls is what gives the numbers their meaning.
void TfrmZvlMain::BuildImageList()
{
    ImageList1 = new TImageList(16, 16, this);
    // Drawn with as many device pixels as the screen has (two per logical pixel at 150 % and 200 %),
    // so that the icons in the tables stay sharp on scaled screens.
    const qreal ratio = std::max<qreal>(1, std::ceil(devicePixelRatioF()));
    auto icon = [ratio](const std::function<void(QPainter&)>& draw) {
        // At a ratio of 1.5 the rounding up gives 2, so the pixmap has 32 x 32 real pixels. The
        // drawing functions still work in coordinates of 0 to 16, whatever the screen.
        QPixmap pixmap((QSizeF(16, 16) * ratio).toSize());
        // Has to be set before the painter is opened, since the painter takes its scale from the
        // pixmap at that moment.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
        return pixmap;
    };
    // 0 watched, 1 add to the watch list, 2 gallery picture, 3 picture, 4 reminder on, 5 reminder
    // off, 6 delete.
    ImageList1->Add(icon([](QPainter& p) { DrawEye(p, QColor(0x1f, 0x8f, 0x2f)); }));
    // A new icon goes after the last one: inserted in between, it would shift the numbers of those
    // behind it.
    ImageList1->Add(icon(DrawPlus));
    ImageList1->Add(icon([](QPainter& p) { DrawCamera(p, QColor(0x9a, 0xa8, 0xb8)); }));
    ImageList1->Add(icon([](QPainter& p) { DrawCamera(p, QColor(0x3a, 0x6e, 0xc0)); }));
    ImageList1->Add(icon([](QPainter& p) { DrawBell(p, QColor(0xf0, 0xb0, 0x20)); }));
    ImageList1->Add(icon([](QPainter& p) { DrawBell(p, QColor(0xd8, 0xd8, 0xd8)); }));
    ImageList1->Add(icon(DrawCross));
}

// Builds one page from top to bottom: the best-offer line for a search page, the grid, the paging
// bar. The suffix ends the object names, so the same parts can be told apart from page to page.
// Without searchPage the best-offer pointers of the page are left alone, without fourButtons its
// first and last buttons.
void TfrmZvlMain::BuildPage(TPage& page, const char* suffix, const std::vector<std::string>& headers,
                            bool searchPage, bool fourButtons)
{
    const std::string s = suffix;
    page.panel = new QWidget(pnlPages);
    page.panel->setObjectName(Q("pnl" + s));
    auto* column = new QVBoxLayout(page.panel);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(3);
    if (searchPage)
        column->addWidget(BuildBestOfferLine(page, s));
    // The stretch of 1 gives the grid all the height the window has to spare; the lines above and
    // below keep theirs.
    column->addWidget(BuildGrid(page, s, headers), 1);
    column->addWidget(BuildPagingBar(page, s, fourButtons));
    // All pages lie in one grid cell, so they start hidden. The section that owns the page
    // receives the panel in CreateSections.
    page.panel->setVisible(false);
    // The cast relies on BuildTabsAndPages having given pnlPages a grid layout before the first
    // page is built.
    static_cast<QGridLayout*>(pnlPages->layout())->addWidget(page.panel, 0, 0);
}

// Makes the line with the best price-comparison offer, which CreateSections later registers with
// the controller page by page. The name and the price are elided labels because their texts arrive
// at run time and can be of any length.
QWidget* TfrmZvlMain::BuildBestOfferLine(TPage& page, const std::string& s)
{
    auto* line = new QWidget(page.panel);
    line->setObjectName(Q("pnlBestOffer" + s));
    line->setFixedHeight(24);
    auto caption = [&](const char* text, const std::string& name) {
        return zv::NamedLabel(line, QString::fromUtf8(text), (name + s).c_str());
    };
    page.bestOfferNameCaption = caption("Bestes Angebot im Preisvergleich:", "lblBestOfferCaption");
    page.bestOfferName = MakeElidedLabel(line, ("lblBestOfferName" + s).c_str(), "");
    // Link look through palette and font: a style sheet would put every widget of the program
    // through the slower style-sheet style.
    auto linkLook = [](QLabel* label, bool underline, bool bold) {
        // Underline and bold set here last only until Layout puts the window's text font on the
        // labels. LayoutBestOfferLine sets them again, so a change of the look belongs in both
        // places.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xc0));
        label->setPalette(palette);
        QFont font = label->font();
        font.setUnderline(underline);
        font.setBold(bold);
        label->setFont(font);
    };
    linkLook(page.bestOfferName, true, false);
    page.bestOfferPriceCaption = caption("Preis:", "lblBestOfferPriceCaption");
    page.bestOfferPrice = MakeElidedLabel(line, ("lblBestOfferPrice" + s).c_str(), "");
    linkLook(page.bestOfferPrice, false, true);
    page.goToPriceCompare = MakeSpeedButton(line, "spdbtnGoToPriceCompare" + s, 130, 22);
    page.goToPriceCompare->SetCaption("zum Preisvergleich");
    page.goToPriceCompare->SetFlat(true);
    // Goes through SelectTab, so the button has the same effect as a click on the price
    // comparison's tab.
    page.goToPriceCompare->OnClick = [this](TZvSpeedButton*) { SelectTab(3); };
    // Designed positions; the code layout recomputes them.
    page.bestOfferNameCaption->setGeometry(4, 4, 200, 17);
    page.bestOfferName->setGeometry(210, 4, 300, 17);
    page.bestOfferPriceCaption->setGeometry(515, 4, 40, 17);
    page.bestOfferPrice->setGeometry(560, 4, 80, 17);
    page.goToPriceCompare->move(645, 1);
    return line;
}

// Makes a page's result grid with the settings the pages have in common. What differs from page to
// page is set afterwards, in BuildTabsAndPages.
TZvStringGrid* TfrmZvlMain::BuildGrid(TPage& page, const std::string& s, const std::vector<std::string>& headers)
{
    page.grid = new TZvStringGrid(page.panel);
    page.grid->setObjectName(Q("zvstrngrd" + s));
    page.grid->SetFixedCols(0);
    // The number of columns is taken from the header list, so a column is added or removed by
    // editing the list alone.
    page.grid->SetColCount(int(headers.size()));
    // One row for the headers and one empty data row. Results start at row 1, which is also why
    // ContextMenuOnGrid ignores clicks on row 0.
    page.grid->SetRowCount(2);
    page.grid->SetDefaultRowHeight(20);
    page.grid->SetColumnHeaders(headers);
    page.grid->SetGridImages(ImageList1);
    page.grid->EnableGraphics = true;
    page.grid->EnableHTML = false;
    page.grid->SortShow = true;
    page.grid->VAlignment = TVAlignment::vtaCenter;
    page.grid->SelectionTextColor = 0x000000;
    // Range and row selection together let the user mark several whole rows, which the context
    // menu's commands for visiting and watching then go through one after the other.
    page.grid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goRowSelect |
                          goColSizing | goThumbTracking);
    // With this policy Qt emits customContextMenuRequested on a right click, the signal
    // ConnectGridsAndKeys listens to. Without it neither popup menu would open.
    page.grid->setContextMenuPolicy(Qt::CustomContextMenu);
    return page.grid;
}

// Builds the paging buttons and the line that tells which entries are shown. The buttons get no
// click action here; they do their work through the section that receives them in CreateSections.
QWidget* TfrmZvlMain::BuildPagingBar(TPage& page, const std::string& s, bool fourButtons)
{
    auto* bar = new QWidget(page.panel);
    bar->setObjectName(Q("pnlPaging" + s));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 0, 2, 2);
    row->setSpacing(2);
    auto pagingButton = [&](const char* name, int kind, const char* tip) {
        // The name is put together from three parts: "First" on the page "Auctions" becomes
        // "spdbtnFirstAuctions".
        auto* button = MakeSpeedButton(bar, std::string("spdbtn") + name + s, 24, 22);
        button->SetGlyph(PagingGlyph(kind));
        button->setToolTip(QString::fromUtf8(tip));
        button->setFixedSize(24, 22);
        row->addWidget(button);
        return button;
    };
    if (fourButtons)
        page.first = pagingButton("First", 0, "Erste Seite");
    page.back = pagingButton("Back", 1, "Vorherige Seite");
    page.forward = pagingButton("Forward", 2, "Nächste Seite");
    if (fourButtons)
        page.last = pagingButton("Last", 3, "Letzte Seite");
    row->addSpacing(10);
    // "Einträge <from> bis <to> von <total>"
    auto text = [&](const char* caption, const char* name) {
        QLabel* label = zv::NamedLabel(bar, QString::fromUtf8(caption), (name + s).c_str());
        row->addWidget(label);
        return label;
    };
    // The three labels with numbers are kept in the page because the section writes into them. The
    // words between them stay as they are and need no pointer.
    text("Einträge", "lblEntries");
    page.from = text("0", "lblFrom");
    text("bis", "lblFromTo");
    page.to = text("0", "lblTo");
    text("von", "lblOf");
    page.total = text("0", "lblTotal");
    // Takes up the rest of the bar, so buttons and texts stay together at its left end.
    row->addStretch(1);
    return bar;
}

void TfrmZvlMain::BuildWidgets()
{
    auto* central = new QWidget(this);
    central->setObjectName("pnlMain");
    setCentralWidget(central);
    auto* mainColumn = new QVBoxLayout(central);
    mainColumn->setContentsMargins(4, 4, 4, 0);
    mainColumn->setSpacing(2);
    mainColumn->addWidget(BuildTop(central));
    BuildTabsAndPages(central, mainColumn);
    BuildStatusBar();
    // Works on the grids and the keyword field, so it has to come after the top area and the
    // pages.
    ConnectGridsAndKeys();
    BuildTimer();
}

// Top: the page's title pictures, the search mask (or the watched article), the preview.
QWidget* TfrmZvlMain::BuildTop(QWidget* central)
{
    auto* top = new QWidget(central);
    top->setObjectName("pnlTop");
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(6);
    topRow->addWidget(BuildTitles(top), 0, Qt::AlignTop);

    auto* maskArea = new QWidget(top);
    maskArea->setObjectName("pnlMaskArea");
    auto* maskStack = new QGridLayout(maskArea);
    maskStack->setContentsMargins(0, 0, 0, 0);
    // The mask and the watched article occupy the same cell. Their visibility rules do not overlap
    // (tabs 0, 1 and 3 against tab 2), so one of them is on view at a time.
    maskStack->addWidget(BuildSearchMask(maskArea), 0, 0, Qt::AlignLeft | Qt::AlignTop);
    maskStack->addWidget(BuildWatchInfo(maskArea), 0, 0, Qt::AlignLeft | Qt::AlignTop);
    // The middle part alone has a stretch: the titles and the preview keep their fixed size, and
    // the mask takes whatever width is left.
    topRow->addWidget(maskArea, 1);

    topRow->addWidget(BuildPreview(top), 0, Qt::AlignTop);
    return top;
}

// Each page's title picture and mark; the visibility handler shows those of the current tab.
QWidget* TfrmZvlMain::BuildTitles(QWidget* top)
{
    auto* titles = new QWidget(top);
    titles->setObjectName("pnlTitles");
    titles->setFixedSize(TitleWidth, 128);
    struct Title {
        // These are references to the window's own fields, so the loop below stores each new label
        // in the right member while it walks the table.
        QLabel*& title;
        QLabel*& mark;
        const char* suffix;
        const char* text;
        QColor colour;
    };
    const Title titleList[] = {
        {imgTitelAuctions, imgVorakAuctions, "Auctions", "Auktionen", QColor(0x2a, 0x62, 0xb0)},
        {imgTitelSnaepp, imgVorakSnaepp, "Snaepp", "Schnäppchen", QColor(0xc0, 0x5a, 0x10)},
        {imgTitelPriceCompare, imgVorakPriceCompare, "PriceCompare", "Preisvergleich", QColor(0x2a, 0x8a, 0x3a)},
        {imgTitelAuctionWatch, imgVorakAuctionWatch, "AuctionWatch", "Beobachten", QColor(0x7a, 0x3a, 0xa0)},
    };
    for (const Title& t : titleList) {
        t.title = new QLabel(titles);
        t.title->setObjectName(Q(std::string("imgTitel") + t.suffix));
        t.title->setGeometry(0, 0, TitleWidth, 44);
        t.title->setPixmap(BannerPicture(QString::fromUtf8(t.text), t.colour, TitleWidth, 44));
        // Exempts the label from the font and height rule that Layout applies to the window's
        // texts, which would otherwise cut the picture down to the height of a line.
        MarkAsPicture(t.title);
        t.mark = new QLabel(titles);
        t.mark->setObjectName(Q(std::string("imgVorak") + t.suffix));
        // The heights add up to the panel's 128: the title takes 44, the gap 4 and the mark 80.
        // The four pairs lie on the same spot, and the visibility handler shows the one of the
        // current tab.
        t.mark->setGeometry(0, 48, TitleWidth, 80);
        t.mark->setPixmap(MarkPicture(t.colour, TitleWidth, 80));
        MarkAsPicture(t.mark);
    }
    return titles;
}

QWidget* TfrmZvlMain::BuildSearchMask(QWidget* maskArea)
{
    pnlSearchInput = new QWidget(maskArea);
    pnlSearchInput->setObjectName("pnlSearchInput");
    BuildSearchMaskRows();
    BuildSearchMaskRightColumn();
    // Comes last because it places controls of both columns. LayoutSearchMask replaces these
    // positions unless the layout is switched off on the command line.
    PlaceSearchMaskAsDesigned();
    return pnlSearchInput;
}

// The captions and fields of the mask's left rows.
void TfrmZvlMain::BuildSearchMaskRows()
{
    QWidget* mask = pnlSearchInput;
    auto label = [mask](const char* text, const char* name) {
        return zv::NamedLabel(mask, QString::fromUtf8(text), name);
    };
    // "Alle" is no number, and BuildUserInputParams relies on that: as a minimum it falls back to
    // 0, as a maximum to unlimited. The word can be changed, but not into something that reads as
    // a number.
    const std::vector<const char*> prices = {"Alle", "1", "2", "5", "10", "20", "50", "100"};
    lblMarketplace = label("Marktplatz:", "lblMarketplace");
    // The three marketplace combos start empty; FillMarketplaceCombos fills them together with the
    // lists of ids that belong to them.
    cmbxMarketplaces = MakeCombo(mask, "cmbxMarketplaces", {}, false, 200);
    lblSnaeppMarketplace = label("Marktplatz:", "lblSnaeppMarketplace");
    cmbxSnaeppMarketplace = MakeCombo(mask, "cmbxSnaeppMarketplace", {}, false, 200);
    lblPricecompareCountry = label("Preisvergleich:", "lblPricecompareCountry");
    cmbxPricecompareCountry = MakeCombo(mask, "cmbxPricecompareCountry", {}, false, 200);
    lblSearch = label("Suchbegriff:", "lblSearch");
    cmbxKeyWords = MakeCombo(mask, "cmbxKeyWords", {}, true, 230);
    lblBidCount = label("Max. Gebote:", "lblBidCount");
    cmbxBidCount = MakeCombo(mask, "cmbxBidCount", {"2", "3", "5", "10", "20", "30", "50", "100"}, true, 80);
    // On an editable combo this changes the text in the field and leaves the selected entry alone.
    // The search reads the text, so the default of 100 takes effect.
    cmbxBidCount->setCurrentText("100");
    lblSucheNicht = label("Suche nicht:", "lblSucheNicht");
    cmbxExcludeKeyWords = MakeCombo(mask, "cmbxExcludeKeyWords", {}, true, 230);
    lblPriceFrom = label("Preis von:", "lblPriceFrom");
    cmbxPriceFrom = MakeCombo(mask, "cmbxPriceFrom", prices, true, 80);
    lblPriceTo = label("bis:", "lblPriceTo");
    cmbxPriceTo = MakeCombo(mask, "cmbxPriceTo", prices, true, 80);
    lblAnzahl = label("Anzahl:", "lblAnzahl");
    cmbxWantedResults =
        MakeCombo(mask, "cmbxWantedResults", {"Alle", "10", "20", "30", "50", "100", "200", "500"}, true, 80);
    cmbxWantedResults->setCurrentText("100");
}

// The search buttons, the category lists, the offer type and the two check boxes.
void TfrmZvlMain::BuildSearchMaskRightColumn()
{
    QWidget* mask = pnlSearchInput;
    spdbtnSearch = MakeSpeedButton(mask, "spdbtnSearch", 90, 26);
    spdbtnSearch->SetCaption("Suchen");
    spdbtnSearch->setToolTip("Suche starten");
    spdbtnSearch->OnClick = [this](TZvSpeedButton*) { spdbtnSearchClick(); };
    btnAdvSearch = new QPushButton("Erweiterte Suche", mask);
    btnAdvSearch->setObjectName("btnAdvSearch");
    btnAdvSearch->resize(btnAdvSearch->sizeHint().width() + 8, 26);
    connect(btnAdvSearch, &QPushButton::clicked, this, [this] {
        // ShowSearchMode takes the mode from the preferences to mark the menu entries, so it runs
        // after the handler has dealt with the click.
        visibleHandler_->AdvSearchButtonClick();
        ShowSearchMode();
    });
    cmbxCategoriesMainLevel = MakeCombo(mask, "cmbxCategoriesMainLevel", {}, false, 260);
    cmbxCategoriesSubLevel = MakeCombo(mask, "cmbxCategoriesSubLevel", {}, false, 260);
    // BuildUserInputParams passes on the index of the chosen entry, not its text. The order of
    // these entries is therefore part of the search's input, while the wording is free.
    cmbxSearchIn =
        MakeCombo(mask, "cmbxSearchIn", {"Alle Angebote", "Nur Auktionen", "Nur Sofort-Kauf", ""}, false, 160);
    chckbxExactWord = new QCheckBox("Genaue Wortfolge", mask);
    chckbxExactWord->setObjectName("chckbxExactWord");
    chckbxTitleAndDescription = new QCheckBox("In Titel und Beschreibung suchen", mask);
    chckbxTitleAndDescription->setObjectName("chckbxTitleAndDescription");
}

// Designed positions, fixed rows of 28 pixels; they stand when the layout is switched off.
void TfrmZvlMain::PlaceSearchMaskAsDesigned()
{
    const int labelX = 13;
    const int controlX = 110;
    auto place = [&](QLabel* label, QWidget* control, int row) {
        // Row 3, for example, gives y = 6 + 3 * 28 = 90. The caption sits 4 pixels lower, at 94,
        // to line up with the text inside the field.
        const int y = 6 + row * 28;
        label->setGeometry(labelX, y + 4, controlX - labelX - 4, 17);
        control->move(controlX, y);
    };
    // Captions that share a row number belong to different tabs and lie on top of each other; the
    // visibility handler shows the one that fits the tab.
    place(lblMarketplace, cmbxMarketplaces, 0);
    place(lblSnaeppMarketplace, cmbxSnaeppMarketplace, 0);
    place(lblPricecompareCountry, cmbxPricecompareCountry, 0);
    place(lblSearch, cmbxKeyWords, 1);
    place(lblBidCount, cmbxBidCount, 1);
    place(lblPriceFrom, cmbxPriceFrom, 2);
    // The price row holds two fields: the first covers x 110 to 190, "bis" 195 to 225, and the
    // second starts at 230.
    lblPriceTo->setGeometry(195, 6 + 2 * 28 + 4, 30, 17);
    cmbxPriceTo->move(230, 6 + 2 * 28);
    place(lblAnzahl, cmbxWantedResults, 3);
    place(lblSucheNicht, cmbxExcludeKeyWords, 4);
    const int rightX = 400;
    spdbtnSearch->move(rightX, 6);
    btnAdvSearch->move(rightX + 100, 6);
    cmbxCategoriesMainLevel->move(rightX, 6 + 28);
    cmbxCategoriesSubLevel->move(rightX, 6 + 2 * 28);
    cmbxSearchIn->move(rightX, 6 + 3 * 28);
    chckbxExactWord->setGeometry(rightX + 170, 6 + 3 * 28 + 4, 140, 17);
    chckbxTitleAndDescription->setGeometry(rightX, 6 + 4 * 28 + 4, 230, 17);
    // Five rows of 28 between the margins give a height of 6 + 140 + 15 = 161. LayoutSearchMask
    // has to lift this fixed size before it can stretch the mask.
    pnlSearchInput->setFixedSize(700, 6 + 5 * 28 + 15);
}

// The watched article of the watch page: its description, two columns of values and the buttons.
QWidget* TfrmZvlMain::BuildWatchInfo(QWidget* maskArea)
{
    // Holds what the watch page shows in place of the search mask. The dashes set here stay until
    // the watch section, which gets the labels in WireWatchSection, writes an article's data into
    // them.
    pnlAuctionWatchInfo = new QWidget(maskArea);
    pnlAuctionWatchInfo->setObjectName("pnlAuctionWatchInfo");
    lblAuctionWatchAuctionDescription = MakeElidedLabel(pnlAuctionWatchInfo, "lblAuctionWatchAuctionDescription", "-");
    lblAuctionWatchAuctionDescription->setGeometry(13, 6, 640, 17);
    QFont bold = lblAuctionWatchAuctionDescription->font();
    bold.setBold(true);
    lblAuctionWatchAuctionDescription->setFont(bold);
    BuildWatchInfoValues();
    BuildWatchInfoButtons();
    return pnlAuctionWatchInfo;
}

// Creates the captions and value labels from two tables. The value labels are stored in the
// window's fields through references; the captions are not stored and are found again by name.
void TfrmZvlMain::BuildWatchInfoValues()
{
    struct Info {
        QLabel*& value;
        const char* name;
        const char* caption;
    };
    const Info left[] = {
        {lblAuctionWatchBids, "lblAuctionWatchBids", "Gebote:"},
        {lblAuctionWatchHighestBid, "lblAuctionWatchHighestBid", "Höchstgebot:"},
        {lblAuctionWatchEndDate, "lblAuctionWatchEndDate", "Endet am:"},
        {lblAuctionWatchTimeLeft, "lblAuctionWatchTimeLeft", "Restzeit:"},
        {lblAuctionWatchReminder, "lblAuctionWatchReminder", "Reminder:"},
    };
    const Info right[] = {
        {lblAuctionWatchSeller, "lblAuctionWatchSeller", "Verkäufer:"},
        {lblAuctionWatchSellerFeedback, "lblAuctionWatchSellerFeedback", "Bewertung:"},
        {lblAuctionWatchSellerLocation, "lblAuctionWatchSellerLocation", "Standort:"},
        {lblAuctionWatchShipTo, "lblAuctionWatchShipTo", "Versand nach:"},
    };
    // Designed positions: a caption and its value per row, the rows 19 pixels apart.
    auto column = [this](const auto& infos, int captionX, int captionWidth, int valueX, int valueWidth) {
        int y = 30;
        // The tables have five and four rows. Taken as auto, the array keeps its length, so the
        // loop needs no count.
        for (const Info& info : infos) {
            // LayoutWatchInfo finds the caption by this name, the value's name with "Caption"
            // behind it. A change here has to be made there too.
            const std::string captionName = std::string(info.name) + "Caption";
            zv::NamedLabel(pnlAuctionWatchInfo, QString::fromUtf8(info.caption), captionName.c_str())
                ->setGeometry(captionX, y, captionWidth, 17);
            info.value = MakeElidedLabel(pnlAuctionWatchInfo, info.name, "-");
            info.value->setGeometry(valueX, y, valueWidth, 17);
            y += 19;
        }
    };
    column(left, 13, 90, 108, 170);
    column(right, 290, 95, 390, 200);
}

// The buttons get captions and places here but no action. WireWatchSection hands them to the watch
// section, which is where their clicks belong.
void TfrmZvlMain::BuildWatchInfoButtons()
{
    struct Button {
        TZvSpeedButton*& button;
        const char* name;
        const char* caption;
    };
    const Button buttons[] = {
        {spdbtnAuctionWatchUpdateAll, "spdbtnAuctionWatchUpdateAll", "Alle aktualisieren"},
        {spdbtnAuctionWatchUpdateSelected, "spdbtnAuctionWatchUpdateSelected", "Auswahl aktualisieren"},
        {spdbtnAuctionWatchActivateReminder, "spdbtnAuctionWatchActivateReminder", "Reminder aktivieren"},
        {spdbtnAuctionWatchDeleteEnded, "spdbtnAuctionWatchDeleteEnded", "Beendete löschen"},
        {spdbtnAuctionWatchDeleteAll, "spdbtnAuctionWatchDeleteAll", "Alle löschen"},
    };
    // Designed positions: one row under the values.
    const int y = 30 + 5 * 19 + 8;
    int x = 13;
    for (const Button& b : buttons) {
        b.button = MakeSpeedButton(pnlAuctionWatchInfo, b.name, 140, 24);
        b.button->SetCaption(b.caption);
        b.button->move(x, y);
        x += 146;
    }
    // After five buttons x is 13 + 5 * 146 = 743, and y is 30 + 5 * 19 + 8 = 133, so the panel
    // measures 743 x 165. LayoutWatchInfo lifts this size again and breaks the buttons into rows
    // of three.
    pnlAuctionWatchInfo->setFixedSize(x, y + 24 + 8);
}

// Builds the frame with the preview picture, which all sections share: CreateSections gives the
// same label to each of them.
QWidget* TfrmZvlMain::BuildPreview(QWidget* top)
{
    grpbxPrevPic = new QGroupBox("Vorschau", top);
    grpbxPrevPic->setObjectName("grpbxPrevPic");
    grpbxPrevPic->setFixedSize(170, 150);
    imgPrevPic = new QLabel(grpbxPrevPic);
    imgPrevPic->setObjectName("imgPrevPic");
    // Leaves 8 pixels free at the left, right and lower edge of the 170 x 150 frame (8 + 154 =
    // 162, 20 + 122 = 142) and 20 at the top for the caption.
    imgPrevPic->setGeometry(8, 20, 154, 122);
    imgPrevPic->setCursor(Qt::PointingHandCursor);
    // A plain label has no click signal, so the window watches its events and eventFilter acts on
    // the mouse button's release.
    imgPrevPic->installEventFilter(this);
    MarkAsPicture(imgPrevPic);
    return grpbxPrevPic;
}

void TfrmZvlMain::BuildTabsAndPages(QWidget* central, QVBoxLayout* mainColumn)
{
    tbcntrlSections = new QTabBar(central);
    tbcntrlSections->setObjectName("tbcntrlSections");
    tbcntrlSections->setExpanding(false);
    tbcntrlSections->setDrawBase(true);
    // The order of the captions fixes the tab numbers 0 to 3 on which the sections, id lists and
    // visibility rules depend. A new tab in the middle would shift them all.
    for (const char* caption : {"Auktionen", "Schnäppchensuche", "Auktionen beobachten", "Preisvergleich"})
        tbcntrlSections->addTab(QString::fromUtf8(caption));
    mainColumn->addWidget(tbcntrlSections);

    pnlPages = new QWidget(central);
    pnlPages->setObjectName("pnlPages");
    // This layout must exist before the first BuildPage call, which adds its panel to it.
    auto* pages = new QGridLayout(pnlPages);
    pages->setContentsMargins(0, 0, 0, 0);
    mainColumn->addWidget(pnlPages, 1);

    // Auctions and bargains show the same eight columns, so they share one list.
    const std::vector<std::string> auctionHeaders = {"Artikelnummer", "Bild",   "Beschreibung", "Preis",
                                                     "Sofort-Kauf",   "Gebote", "Restzeit",     "Beobachten"};
    // The pages may be built in any order, since they all lie in the same cell. Which page belongs
    // to which tab is decided by the order of the sections in CreateSections.
    BuildPage(pgAuctions, "Auctions", auctionHeaders, true, true);
    BuildPage(pgSnaepp, "Snaepp", auctionHeaders, true, true);
    BuildPage(pgAuctionWatch, "AuctionWatch",
              {"Marktplatz", "Bild", "Beschreibung", "Preis", "Sofort-Kauf", "Versand", "Gesamt", "Gebote", "Endet",
               "Remind", "Entf"},
              false, false);
    BuildPage(pgPriceCompare, "PriceCompare",
              {"Produktbeschreibung", "Preis", "Versand", "Gesamtpreis", "Angebot vom", "Händlername"}, true, true);
    // Each page's grid has its own look: the auctions grid compares numbers and dates in its own sort
    // and has a bluer selection, the watch grid shows link texts as links.
    struct GridLook {
        TPage* page;
        bool autoFormat;
        TColor selection;  // BGR
        bool links;
    };
    for (const GridLook& look :
         {GridLook{&pgAuctions, true, 0xEACAB6, false}, GridLook{&pgSnaepp, false, 0xEACAB0, false},
          GridLook{&pgAuctionWatch, false, 0xEACAB0, true}, GridLook{&pgPriceCompare, false, 0xEACAB0, false}}) {
        // Applied after all pages exist and on top of BuildGrid's common settings, so a page's own
        // look is kept in this one table.
        look.page->grid->SortAutoFormat = look.autoFormat;
        // The colours are written with blue first: 0xEACAB6 means blue 0xEA, green 0xCA and red
        // 0xB6.
        look.page->grid->SelectionColor = look.selection;
        look.page->grid->URLShow = look.links;
    }
}

void TfrmZvlMain::BuildStatusBar()
{
    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName("StatusBar1");
    StatusBar1 = statusBar;
    setStatusBar(statusBar);
    StatusPanel0 = new QLabel(statusBar);
    StatusPanel0->setObjectName("StatusPanel0");
    StatusPanel0->setFixedWidth(150);
    StatusPanel1 = new QLabel(statusBar);
    StatusPanel1->setObjectName("StatusPanel1");
    // The right panel carries the outcome of a search, a failure with its reason included: it grows
    // with its text from its designed 150 pixels, and only a window too narrow for the whole text
    // cuts it at its end, the whole text then in its tooltip.
    StatusPanel2 = new TElidedLabel(statusBar);
    StatusPanel2->setObjectName("StatusPanel2");
    StatusPanel2->setMinimumWidth(150);
    StatusPanel2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* panel : {StatusPanel0, StatusPanel1, StatusPanel2})
        MarkAsPicture(panel);  // status texts keep the status bar's own font and height
    statusBar->addWidget(StatusPanel0);
    // The middle panel takes the stretch and thereby keeps the other two at the ends of the bar.
    statusBar->addWidget(StatusPanel1, 1);
    // Added as a permanent widget it sits at the right end, and Qt does not cover it with
    // temporary messages as it does the other two.
    statusBar->addPermanentWidget(StatusPanel2);
}

void TfrmZvlMain::ConnectGridsAndKeys()
{
    // The handlers read the menu pointer when the click arrives, not now. This matters because the
    // popup menus are built later, in BuildMenus. The grid is captured by value, so each
    // connection keeps its own.
    for (TZvStringGrid* grid : {zvstrngrdAuctions, zvstrngrdSnaepp, zvstrngrdPriceCompare})
        connect(grid, &QWidget::customContextMenuRequested, this,
                [this, grid](const QPoint& pos) { ContextMenuOnGrid(grid, pmnAuctions, pos); });
    connect(zvstrngrdAuctionWatch, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ContextMenuOnGrid(zvstrngrdAuctionWatch, pmnAuctionWatch, pos); });
    // The combo box holds the focus and hands keys on to its edit field itself.
    cmbxKeyWords->installEventFilter(this);
}

void TfrmZvlMain::BuildTimer()
{
    TimerAutoUpdate = new QTimer(this);
    TimerAutoUpdate->setObjectName("TimerAutoUpdate");
    // In milliseconds, so every 30 seconds while the timer runs.
    TimerAutoUpdate->setInterval(30000);
    connect(TimerAutoUpdate, &QTimer::timeout, this, [this] { TimerAutoUpdateTimer(); });
    // Decides the state at the start only; Einstellungen1Click starts or stops the timer when the
    // user changes the setting.
    if (Preferences().AutoCheckForUpdates())
        TimerAutoUpdate->start();
}

// ---- building the menus -----------------------------------------------------------------------

QAction* TfrmZvlMain::AddAction(QMenu* menu, const char* name, const char* caption, std::function<void()> run)
{
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    // The window is the context of the connection, so the command is cut off when the window goes.
    // The checked state that the signal carries is dropped, since none of the commands need it.
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return a;
}

// Turns a source of an address into a menu command. The command ends in Browse, so a handler set
// in OnOpenURL sees the menus' addresses too.
std::function<void()> TfrmZvlMain::BrowseTo(std::function<std::string()> url)
{
    // The address is read when the command runs, from the product data of that moment.
    return [this, url = std::move(url)] { Browse(url()); };
}

// Makes a menu command out of an operation of the watch section. The section is looked up when the
// command runs, because the menus are built before the controller and its sections exist; without
// a watch section the command does nothing.
std::function<void()> TfrmZvlMain::OnWatchList(void (TSectionAuctionWatch::*operation)())
{
    return [this, operation] {
        if (TSectionAuctionWatch* watch = WatchSection())
            (watch->*operation)();
    };
}

QMenu* TfrmZvlMain::AddMenu(const char* caption, const char* name)
{
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(name);
    return menu;
}

// The first eight calls add to the menu bar, so their order is the order the user sees. The last
// two build the grids' context menus, which are not part of the bar.
void TfrmZvlMain::BuildMenus()
{
    BuildFileMenu();
    BuildViewMenu();
    BuildWatchMenu();
    BuildWindowMenu();
    BuildAccountMenu();
    BuildTipsMenu();
    BuildWWWMenu();
    BuildHelpMenu();
    BuildAuctionsPopup();
    BuildWatchPopup();
}

void TfrmZvlMain::BuildFileMenu()
{
    QMenu* file = AddMenu("Datei", "Datei1");
    SpeicherExportierenalsCSV1 = AddAction(file, "SpeicherExportierenalsCSV1", "Speicher/Exportieren (als CSV)",
                                           [this] { SpeicherExportierenalsCSV1Click(); });
    file->addSeparator();
    AuktionenbeobachtenListeexportieren1 =
        AddAction(file, "AuktionenbeobachtenListeexportieren1", "\"Auktionen beobachten\"-Liste exportieren",
                  [this] { AuktionenbeobachtenListeexportieren1Click(); });
    AuktionenbeobachtenListeimportieren1 =
        AddAction(file, "AuktionenbeobachtenListeimportieren1", "\"Auktionen beobachten\"-Liste importieren",
                  [this] { AuktionenbeobachtenListeimportieren1Click(); });
    file->addSeparator();
    Einstellungen1 = AddAction(file, "Einstellungen1", "Einstellungen", [this] { Einstellungen1Click(); });
    file->addSeparator();
    Beenden1 = AddAction(file, "Beenden1", "Beenden", [] { QApplication::quit(); });
}

void TfrmZvlMain::BuildViewMenu()
{
    QMenu* view = AddMenu("Darstellung", "Darstellung1");
    // These captions are provisional: ShowSearchMode replaces the whole text of both entries to
    // put the mark of the current mode in front.
    mntMMSimpleSearch = AddAction(view, "mntMMSimpleSearch", "Einfache Suche", [this] { SetSearchMode(false); });
    mntMMExtendedSearch =
        AddAction(view, "mntMMExtendedSearch", "Erweiterte Suche", [this] { SetSearchMode(true); });
}

// The watch list's commands for the watch grid's current row.
void TfrmZvlMain::BuildWatchMenu()
{
    QMenu* m = Auktionenbeobachten1 = AddMenu("Auktionen beobachten", "Auktionenbeobachten1");
    // Which commands make sense depends on the row that is current when the menu opens, so they
    // are enabled anew each time it is about to show.
    connect(m, &QMenu::aboutToShow, this, [this] { Auktionenbeobachten1Show(); });
    using W = TSectionAuctionWatch;
    mntMMUpdateOne = AddAction(m, "mntMMUpdateOne", "Diesen Eintrag aktualisieren", OnWatchList(&W::UpdateSelected));
    mntMMUpdateAll = AddAction(m, "mntMMUpdateAll", "Alle aktualisieren", OnWatchList(&W::RefreshAll));
    m->addSeparator();
    mntMMActivateReminer =
        AddAction(m, "mntMMActivateReminer", "Reminder aktivieren", OnWatchList(&W::SetReminderOfCurrentRow));
    mntMMDeactivateReminer =
        AddAction(m, "mntMMDeactivateReminer", "Reminder deaktivieren", OnWatchList(&W::ClearReminderOfCurrentRow));
    m->addSeparator();
    mntMMDeleteOne = AddAction(m, "mntMMDeleteOne", "Auktion löschen", OnWatchList(&W::DeleteSelected));
    mntMMDeleteEnded = AddAction(m, "mntMMDeleteEnded", "Beendete löschen", OnWatchList(&W::DeleteEnded));
    mntMMDeleteAll = AddAction(m, "mntMMDeleteAll", "Alle löschen", OnWatchList(&W::DeleteAll));
}

void TfrmZvlMain::BuildWindowMenu()
{
    QMenu* window = AddMenu("Fenster", "Fenster1");
    // The numbers are tab indices and have to agree with the order of the captions in
    // BuildTabsAndPages.
    Auktionen1 = AddAction(window, "Auktionen1", "Auktionen", [this] { SelectTab(0); });
    Schnppchensuche1 = AddAction(window, "Schnppchensuche1", "Schnäppchensuche", [this] { SelectTab(1); });
    Auktionenbeobachten2 =
        AddAction(window, "Auktionenbeobachten2", "Auktionen beobachten", [this] { SelectTab(2); });
    Preisvergleich1 = AddAction(window, "Preisvergleich1", "Preisvergleich", [this] { SelectTab(3); });
}

void TfrmZvlMain::BuildAccountMenu()
{
    QMenu* account = AddMenu("Anmelden", "Anmelden1");
    // The tracker text and the address are put together exactly as they stand, without JoinURL, so
    // any separator has to be part of one of them.
    BeieBayanmelden1 = AddAction(account, "BeieBayanmelden1", "Bei eBay anmelden", BrowseTo([] {
        return ZandrovikDat().GetTracker(EbayGermany) + ZandrovikDat().ServerCreateAccountEBay;
    }));
    Neoatradaanmelden1 = AddAction(account, "Neoatradaanmelden1", "Bei atrada anmelden", BrowseTo([] {
        return ZandrovikDat().GetTracker(Atrada) + ZandrovikDat().ServerCreateAccountAtrada;
    }));
    account->addSeparator();
    Shopempfehlen1 =
        AddAction(account, "Shopempfehlen1", "Shop empfehlen", BrowseTo([this] { return ProductURL("anmelden.php"); }));
}

void TfrmZvlMain::BuildTipsMenu()
{
    QMenu* tips = AddMenu("Tipps", "Tipps1");
    // The paths are relative to the product's server. JoinURL supplies the slash between the two,
    // so a path may be written with or without one.
    Fernabsatzgesetz1 = AddAction(tips, "Fernabsatzgesetz1", "Fernabsatzgesetz",
                                  BrowseTo([this] { return ProductURL("fernabsatz.shtml"); }));
    TippsfrVerkufer1 = AddAction(tips, "TippsfrVerkufer1", "Tipps für Verkäufer",
                                 BrowseTo([this] { return ProductURL("ebaytipps/ebaytipps07.shtml"); }));
    TippsfrKufer1 = AddAction(tips, "TippsfrKufer1", "Tipps für Käufer",
                              BrowseTo([this] { return ProductURL("ebaytipps/ebaytipps.shtml"); }));
}

void TfrmZvlMain::BuildWWWMenu()
{
    QMenu* www = AddMenu("WWW", "WWW1");
    struct Site {
        QAction*& action;
        const char* name;
        const char* caption;
        // A pointer to a member, not the address itself: the table names which field of the
        // product data to use, and the field is read when the user picks the entry.
        std::string TZandrovikDat::*url;
    };
    const Site sites[] = {
        {Zandrovikde1, "Zandrovikde1", "Zandrovik im Netz", &TZandrovikDat::ServerZandrovikDe},
        {Melkorantde1, "Melkorantde1", "Partnerseite 1", &TZandrovikDat::ServerMelkorantDe},
        {halvorinde1, "halvorinde1", "Partnerseite 2", &TZandrovikDat::ServerHalvorinDe},
        {ostrivelde1, "ostrivelde1", "Partnerseite 3", &TZandrovikDat::ServerOstrivelDe},
        {peltorianet1, "peltorianet1", "Partnerseite 4", &TZandrovikDat::ServerPeltoriaNet},
    };
    for (const Site& site : sites) {
        // Copied out because the command outlives this method, while the table and the loop's
        // reference to it do not.
        auto url = site.url;
        site.action = AddAction(www, site.name, site.caption, BrowseTo([url] { return ZandrovikDat().*url; }));
    }
}

void TfrmZvlMain::BuildHelpMenu()
{
    QMenu* help = AddMenu("Hilfe", "Hilfe1");
    // Opens a file from the program's own folder. No slash is added here, so the folder's name has
    // to bring its own.
    Index1 = AddAction(help, "Index1", "Index", BrowseTo([] { return Environment().GetAppDir() + "hilfe.htm"; }));
    Fawq1 = AddAction(help, "Fawq1", "FAQ", BrowseTo([this] { return ProductURL("/hilfe/faqs_linux.shtml"); }));
    ZandrovikdeForum1 = AddAction(help, "ZandrovikdeForum1", "Zandrovik-Forum",
                                  BrowseTo([this] { return ProductURL("/forum/index.html"); }));
    help->addSeparator();
    // OnStartUpdate replaces the call to the update driver when it is set. Both ways pass
    // umManual, which tells a check the user asked for from one the program starts itself.
    AufUpdatesprfen1 = AddAction(help, "AufUpdatesprfen1", "Auf Updates prüfen", [this] {
        if (OnStartUpdate)
            OnStartUpdate(TUpdateAutoUpdate::umManual);
        else
            UpdateAutoUpdate().StartUpdate(TUpdateAutoUpdate::umManual);
    });
    help->addSeparator();
    Lizensvereinbarungen1 = AddAction(help, "Lizensvereinbarungen1", "Lizenzvereinbarungen",
                                      BrowseTo([this] { return ProductURL("nutzung_linux.shtml"); }));
    Datenschutz1 =
        AddAction(help, "Datenschutz1", "Datenschutz", BrowseTo([this] { return ProductURL("datenschutz.shtml"); }));
    help->addSeparator();
    InfoImpressum1 = AddAction(help, "InfoImpressum1", "Info / Impressum", [this] { InfoImpressum1Click(); });
}

// The context menu of the search pages' grids; its commands go to the active page.
void TfrmZvlMain::BuildAuctionsPopup()
{
    QMenu* m = pmnAuctions = new QMenu(this);
    m->setObjectName("pmnAuctions");
    // Wraps a command so that it looks up the active section at the moment of the click. One menu
    // can thus serve three pages, and a page without a section or a grid simply ignores the
    // command.
    auto onActive = [this](std::function<void(TSectionBase&, TStringGrid&)> run) {
        return [this, run] {
            TSectionBase* section = controller_->ActiveSection();
            if (section && section->Grid())
                run(*section, *section->Grid());
        };
    };
    // Each selected row, top to bottom.
    auto eachSelected = [onActive](void (TSectionBase::*operation)(int)) {
        return onActive([operation](TSectionBase& s, TStringGrid& g) {
            // The selection is copied before the loop, so its limits hold even if an operation
            // changes the grid's selection. Rows 2 to 4 selected means calls for 2, 3 and 4.
            const TGridRect sel = g.Selection();
            for (int row = sel.Top; row <= sel.Bottom; ++row)
                (s.*operation)(row);
        });
    };
    pmnAuctionsPreview = AddAction(m, "pmnAuctionsPreview", "Vorschaubild anzeigen",
                                   onActive([](TSectionBase& s, TStringGrid& g) { s.ShowPreview(g.Row()); }));
    pmnAuctionsVisit = AddAction(m, "pmnAuctionsVisit", "Auktion besuchen", eachSelected(&TSectionBase::VisitArticle));
    pmnAuctionsAddToWatch = AddAction(m, "pmnAuctionsAddToWatch", "In \"Auktion beobachten\"-Liste übernehmen",
                                      eachSelected(&TSectionBase::AddRowToWatchList));
    // A bid concerns one article: with several rows selected, the topmost one is taken.
    pmnAuctionsBid = AddAction(m, "pmnAuctionsBid", "Bieten",
                               onActive([](TSectionBase& s, TStringGrid& g) { s.PlaceBid(g.Selection().Top); }));
    // pmnAuctionsPopup reads the selection when the menu opens; enabling the commands here would
    // freeze them in the state of the start.
    connect(m, &QMenu::aboutToShow, this, [this] { pmnAuctionsPopup(); });
}

// The context menu of the watch grid, for its current row.
void TfrmZvlMain::BuildWatchPopup()
{
    QMenu* m = pmnAuctionWatch = new QMenu(this);
    m->setObjectName("pmnAuctionWatch");
    using W = TSectionAuctionWatch;
    // The row is read when the command runs, so it is the one ContextMenuOnGrid has just made
    // current. The operations are members of the base class and are called on the watch section.
    auto onRow = [this](void (TSectionBase::*operation)(int)) {
        return [this, operation] {
            if (W* watch = WatchSection())
                (watch->*operation)(zvstrngrdAuctionWatch->Row());
        };
    };
    pmnAuctionWatchPreview =
        AddAction(m, "pmnAuctionWatchPreview", "Vorschaubild anzeigen", onRow(&TSectionBase::ShowPreview));
    pmnAuctionWatchVisit = AddAction(m, "pmnAuctionWatchVisit", "Auktion besuchen", onRow(&TSectionBase::VisitArticle));
    pmnAuctionWatchBid = AddAction(m, "pmnAuctionWatchBid", "Gebot abgeben", onRow(&TSectionBase::PlaceBid));
    m->addSeparator();
    pmnAuctionWatchReminderOn =
        AddAction(m, "pmnAuctionWatchReminderOn", "Reminder aktivieren", OnWatchList(&W::SetReminderOfCurrentRow));
    pmnAuctionWatchReminderOff =
        AddAction(m, "pmnAuctionWatchReminderOff", "Reminder deaktivieren", OnWatchList(&W::ClearReminderOfCurrentRow));
    m->addSeparator();
    pmnAuctionWatchUpdateOne =
        AddAction(m, "pmnAuctionWatchUpdateOne", "Diesen Eintrag aktualisieren", OnWatchList(&W::UpdateSelected));
    pmnAuctionWatchUpdateAll =
        AddAction(m, "pmnAuctionWatchUpdateAll", "Alle aktualisieren", OnWatchList(&W::RefreshAll));
    m->addSeparator();
    pmnAuctionWatchDeleteOne =
        AddAction(m, "pmnAuctionWatchDeleteOne", "Auktion löschen", OnWatchList(&W::DeleteSelected));
    pmnAuctionWatchDeleteAll = AddAction(m, "pmnAuctionWatchDeleteAll", "Alle löschen", OnWatchList(&W::DeleteAll));
    pmnAuctionWatchDeleteEnded =
        AddAction(m, "pmnAuctionWatchDeleteEnded", "Beendete löschen", OnWatchList(&W::DeleteEnded));
    // The popup and the main menu share their rules through EnableWatchRowCommands; this
    // connection keeps the popup's part up to date.
    connect(m, &QMenu::aboutToShow, this, [this] { pmnAuctionWatchPopup(); });
}

// ---- layout -----------------------------------------------------------------------------------

void TfrmZvlMain::Layout()
{
    // Comes first because the layouts below measure with the labels' fonts, as DateTimeTextWidth
    // does, and because LayoutBestOfferLine has to put its link look on top of the font set here.
    ApplyWindowTextRule(this);
    tbcntrlSections->move(tbcntrlSections->x(), 1);
    LayoutSearchMask();
    LayoutWatchInfo();
    // The watch page is left out because it is built without a best-offer line.
    for (TPage* page : {&pgAuctions, &pgSnaepp, &pgPriceCompare})
        LayoutBestOfferLine(*page);
}

namespace {

// Lets a layout size the widget between its smallest useful width and the width it was designed with.
void Shrinkable(QWidget* widget, int designedWidth)
{
    // A minimum of 0 counts as none set, so a layout falls back on the smallest size the widget
    // itself reports. Together with the maximum below this gives the range in which the widget may
    // move.
    widget->setMinimumWidth(0);
    widget->setMaximumWidth(designedWidth);
    // Just the horizontal policy changes; the widget keeps deciding about its height.
    widget->setSizePolicy(QSizePolicy::Expanding, widget->sizePolicy().verticalPolicy());
}

// A combo that gives up width before its neighbours are squeezed: it keeps room for a few
// characters and grows to its designed width.
void ShrinkableCombo(QComboBox* combo, int characters)
{
    // No layout has touched the combo yet, so its width is still the one MakeCombo gave it.
    const int designed = combo->width();
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Under this policy the combo's preferred width follows from the number of characters and not
    // from its longest entry, so a long marketplace or category name cannot widen the mask.
    combo->setMinimumContentsLength(characters);
    Shrinkable(combo, designed);
}

// A caption for a control: its bottom edge two pixels above the control's, as in the designed form.
QLayout* CaptionCell(QLabel* label)
{
    // The stretch pushes the label down and the spacing holds it off the edge: in a row 25 pixels
    // high the 15-pixel label covers 8 to 23. The cell has no parent yet; the layout it is added
    // to takes it over.
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(0, 0, 0, 0);
    cell->setSpacing(0);
    cell->addStretch(1);
    label->setFixedHeight(15);
    cell->addWidget(label);
    cell->addSpacing(2);
    return cell;
}

// Makes a row without margins of its own, so that nested in a grid it lines up with the cells
// above and below. It belongs to nobody until it is added to another layout.
QHBoxLayout* Row(int spacing)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// The width of the widest date and time the program writes: every digit as wide as the widest.
int DateTimeTextWidth(const QFont& font)
{
    // In fractions of a pixel: on a scaled screen the whole pixels of each glyph do not add up.
    const QFontMetricsF metrics(font);
    // Digits are not of equal width in every font, so the widest is looked up first.
    QChar widest = '0';
    for (char digit = '0'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
            widest = QChar(digit);
    // Month, day, hour, minute and second have two digits each in this sample, so none of these
    // fields can turn out longer in a real date. The separators are kept as the formatting
    // function writes them.
    QString sample = Q(DateTimeToStr(EncodeDateTime(2026, 12, 28, 23, 58, 58, 0)));
    for (QChar& c : sample)
        if (c.isDigit())
            c = widest;
    // Two pixels of margin, as the label's own size hint leaves.
    return int(std::ceil(metrics.horizontalAdvance(sample))) + 2;
}

} // namespace

// Replaces the fixed positions of the mask by a grid of five columns: captions, fields, a gap, the
// right column and an empty one. The widths the combos were given at their creation turn into
// upper limits.
void TfrmZvlMain::LayoutSearchMask()
{
    // The mask takes the width the window leaves between the title pictures and the preview: the
    // combos give up width first, down to a few characters, so nothing slides under the preview.
    pnlSearchInput->setMinimumSize(0, 0);
    // Both limits together undo the fixed size set in PlaceSearchMaskAsDesigned; with either left
    // in place the mask could not follow the window's width.
    pnlSearchInput->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The cell was set up with left alignment as well, which would hold the mask at its preferred
    // width. With the top alone it fills the cell from side to side.
    pnlSearchInput->parentWidget()->layout()->setAlignment(pnlSearchInput, Qt::AlignTop);
    for (QComboBox* combo : {cmbxMarketplaces, cmbxSnaeppMarketplace, cmbxPricecompareCountry, cmbxKeyWords,
                             cmbxExcludeKeyWords, cmbxCategoriesMainLevel, cmbxCategoriesSubLevel, cmbxSearchIn})
        ShrinkableCombo(combo, 8);
    for (QComboBox* combo : {cmbxBidCount, cmbxPriceFrom, cmbxPriceTo, cmbxWantedResults})
        ShrinkableCombo(combo, 3);

    auto* grid = new QGridLayout(pnlSearchInput);
    grid->setContentsMargins(13, 6, 8, 15);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    LayoutSearchMaskRows(*grid);
    LayoutSearchMaskRightColumn(*grid);
    // Column 2 holds no control and keeps at least 14 pixels between the left rows and the right
    // column.
    grid->setColumnMinimumWidth(2, 14);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Column 4 is empty too. It shares the spare width with the fields, which stop growing at
    // their designed widths.
    grid->setColumnStretch(4, 1);
}

// Left rows: a caption and its control; the alternatives of other tabs share a row.
void TfrmZvlMain::LayoutSearchMaskRows(QGridLayout& grid)
{
    struct Cell {
        QLabel* label;
        QWidget* control;
    };
    const std::vector<std::vector<Cell>> rows = {
        {{lblMarketplace, cmbxMarketplaces}, {lblSnaeppMarketplace, cmbxSnaeppMarketplace},
         {lblPricecompareCountry, cmbxPricecompareCountry}},
        {{lblSearch, cmbxKeyWords}, {lblBidCount, cmbxBidCount}},
        {{lblPriceFrom, nullptr}},
        {{lblAnzahl, cmbxWantedResults}},
        {{lblSucheNicht, cmbxExcludeKeyWords}},
    };
    // The index of the outer list is the grid row. Several cells in one row go into the same
    // place, which works because the visibility handler never shows two of them on one tab.
    for (int r = 0; r < int(rows.size()); ++r) {
        for (const Cell& cell : rows[std::size_t(r)]) {
            grid.addLayout(CaptionCell(cell.label), r, 0);
            // The price row has no single control; the pair of fields is put together after the
            // loop and takes its place.
            if (cell.control)
                grid.addWidget(cell.control, r, 1);
        }
    }
    // "bis" and the maximum price beside the minimum price.
    QHBoxLayout* prices = Row(5);
    prices->addWidget(cmbxPriceFrom);
    prices->addSpacing(3);
    prices->addLayout(CaptionCell(lblPriceTo));
    prices->addWidget(cmbxPriceTo);
    grid.addLayout(prices, 2, 1);
}

// The right column beside the left rows, row by row. The extended-search button shows only in the
// simple mode of the auctions tab, where the category lists are hidden: it takes their row.
void TfrmZvlMain::LayoutSearchMaskRightColumn(QGridLayout& grid)
{
    // Both buttons get the height of a combo, so that they line up with the fields in their rows,
    // and keep the width they were created with.
    spdbtnSearch->setFixedSize(spdbtnSearch->width(), cmbxMarketplaces->sizeHint().height());
    btnAdvSearch->setFixedSize(btnAdvSearch->width(), cmbxMarketplaces->sizeHint().height());
    grid.addWidget(spdbtnSearch, 0, 3, Qt::AlignLeft);
    grid.addWidget(cmbxCategoriesMainLevel, 1, 3);
    grid.addWidget(btnAdvSearch, 1, 3, Qt::AlignLeft);
    grid.addWidget(cmbxCategoriesSubLevel, 2, 3);
    grid.addWidget(cmbxSearchIn, 3, 3);
    grid.addWidget(chckbxExactWord, 4, 3);
    // The longest caption of the mask gets the width of both columns, under the last row.
    grid.addWidget(chckbxTitleAndDescription, 5, 1, 1, 3);
}

// Replaces the designed positions of the watched article's panel. It needs the names and the
// labels made in BuildWatchInfoValues and the buttons from BuildWatchInfoButtons.
void TfrmZvlMain::LayoutWatchInfo()
{
    // The watched article: its description over two columns of values, the buttons in rows of three
    // under them, so that the panel fits beside the preview at the smallest window.
    pnlAuctionWatchInfo->setMinimumSize(0, 0);
    // Lifts the fixed size from BuildWatchInfoButtons, in the same way as LayoutSearchMask does
    // for the mask.
    pnlAuctionWatchInfo->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    pnlAuctionWatchInfo->parentWidget()->layout()->setAlignment(pnlAuctionWatchInfo, Qt::AlignTop);
    auto* column = new QVBoxLayout(pnlAuctionWatchInfo);
    column->setContentsMargins(13, 6, 8, 8);
    column->setSpacing(6);
    Shrinkable(lblAuctionWatchAuctionDescription, 640);
    column->addWidget(lblAuctionWatchAuctionDescription);

    auto* values = new QGridLayout;
    values->setHorizontalSpacing(5);
    values->setVerticalSpacing(2);
    const std::vector<QLabel*> left = {lblAuctionWatchBids, lblAuctionWatchHighestBid, lblAuctionWatchEndDate,
                                       lblAuctionWatchTimeLeft, lblAuctionWatchReminder};
    const std::vector<QLabel*> right = {lblAuctionWatchSeller, lblAuctionWatchSellerFeedback,
                                        lblAuctionWatchSellerLocation, lblAuctionWatchShipTo};
    auto addValues = [&](const std::vector<QLabel*>& labels, int col, int width) {
        for (int r = 0; r < int(labels.size()); ++r) {
            QLabel* value = labels[std::size_t(r)];
            // The caption was not kept in a field, so it is found by name: for lblAuctionWatchBids
            // that is lblAuctionWatchBidsCaption.
            QLabel* caption = pnlAuctionWatchInfo->findChild<QLabel*>(value->objectName() + "Caption");
            values->addWidget(caption, r, col);
            Shrinkable(value, width);
            values->addWidget(value, r, col + 1);
        }
    };
    // The left labels take columns 0 and 1, the right ones 3 and 4. The last number is the
    // designed width, now the largest a value may take.
    addValues(left, 0, 170);
    addValues(right, 3, 200);
    // The end and the reminder time are what a bidder plans with: they keep room for a whole date
    // and time, and the seller's column gives up width first.
    for (QLabel* time : {lblAuctionWatchEndDate, lblAuctionWatchReminder})
        time->setMinimumWidth(DateTimeTextWidth(time->font()));
    values->setColumnMinimumWidth(2, 10);
    values->setColumnStretch(1, 1);
    values->setColumnStretch(4, 1);
    // Column 5 is empty and takes its share of the spare width beside the two value columns.
    values->setColumnStretch(5, 1);
    column->addLayout(values);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(6);
    const std::vector<TZvSpeedButton*> order = {spdbtnAuctionWatchUpdateAll, spdbtnAuctionWatchUpdateSelected,
                                                spdbtnAuctionWatchActivateReminder, spdbtnAuctionWatchDeleteEnded,
                                                spdbtnAuctionWatchDeleteAll};
    for (int i = 0; i < int(order.size()); ++i) {
        order[std::size_t(i)]->setFixedSize(140, 24);
        // Three buttons per row: the fourth, index 3, starts row 1 at column 0, and the fifth goes
        // to row 1, column 1.
        buttons->addWidget(order[std::size_t(i)], i / 3, i % 3);
    }
    // The column behind the buttons takes the spare width, so they stay together at the left.
    buttons->setColumnStretch(3, 1);
    column->addLayout(buttons);
    column->addStretch(1);
}

void TfrmZvlMain::LayoutBestOfferLine(TPage& page)
{
    // A page built without the line has no labels to place, so there is nothing to do for it.
    if (!page.bestOfferNameCaption)
        return;
    // Left to right with 5 pixels between; a long offer name is cut with "…" before it reaches the
    // price caption.
    QWidget* line = page.bestOfferNameCaption->parentWidget();
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(4, 1, 4, 1);
    row->setSpacing(5);
    Shrinkable(page.bestOfferName, 360);
    Shrinkable(page.bestOfferPrice, 90);
    // The window's text font came over the link look: the name is underlined, the price bold again.
    QFont nameFont = page.bestOfferName->font();
    nameFont.setUnderline(true);
    page.bestOfferName->setFont(nameFont);
    QFont priceFont = page.bestOfferPrice->font();
    priceFont.setBold(true);
    page.bestOfferPrice->setFont(priceFont);
    // Fixes the button at the size it was created with, so the row gives it neither more nor less.
    page.goToPriceCompare->setFixedSize(page.goToPriceCompare->size());
    row->addWidget(page.bestOfferNameCaption);
    // The name and the stretch at the end of the row share the spare width equally until the name
    // has reached its 360 pixels; after that the rest goes to the stretch.
    row->addWidget(page.bestOfferName, 1);
    row->addWidget(page.bestOfferPriceCaption);
    row->addWidget(page.bestOfferPrice);
    row->addWidget(page.goToPriceCompare);
    row->addStretch(1);
}

// ---- sections -----------------------------------------------------------------------------------

void TfrmZvlMain::CreateSections()
{
    // Hands a page's labels and buttons to its section. It takes a reference and has to run before
    // the section is moved into the controller, since the local pointer is empty afterwards. The
    // search button is one and the same for all three search pages.
    auto wireSearch = [this](TSectionSearch& s, TPage& page) {
        s.SetPanel(page.panel);
        s.SetLblTotal(page.total);
        s.SetLblFrom(page.from);
        s.SetLblTo(page.to);
        s.SetBtnFirst(page.first);
        s.SetBtnBack(page.back);
        s.SetBtnForward(page.forward);
        s.SetBtnLast(page.last);
        s.SetSearchButton(spdbtnSearch);
    };
    // The order of the AddSection calls decides a section's index, and that index is used as the
    // tab number everywhere: auctions, bargains, watch list, price comparison. The controller
    // becomes the owner of each.
    auto auctions = std::make_unique<TSectionAuctions>(zvstrngrdAuctions);
    wireSearch(*auctions, pgAuctions);
    controller_->AddSection(std::move(auctions));
    auto snaepp = std::make_unique<TSectionSnaepp>(zvstrngrdSnaepp);
    wireSearch(*snaepp, pgSnaepp);
    controller_->AddSection(std::move(snaepp));
    auto watch = std::make_unique<TSectionAuctionWatch>(zvstrngrdAuctionWatch);
    WireWatchSection(*watch);
    controller_->AddSection(std::move(watch));
    auto priceCompare = std::make_unique<TSectionPricecompare>(zvstrngrdPriceCompare);
    wireSearch(*priceCompare, pgPriceCompare);
    controller_->AddSection(std::move(priceCompare));

    for (int i = 0; i < controller_->Count(); ++i) {
        // The status panels and the preview are shared, so each section gets the same ones. A
        // place without a section is passed over.
        if (TSectionBase* section = controller_->GetSection(i)) {
            section->SetStatusPanelLeft(StatusPanel0);
            section->SetStatusPanelRight(StatusPanel2);
            section->SetPreviewImage(imgPrevPic);
            // A section opens addresses through the window, so the OnOpenURL handler covers links
            // from the grids as well as those from the menus.
            section->OnOpenURL = [this](const std::string& url) { Browse(url); };
        }
    }
    // These three pages have their own copy of the best-offer line; the controller gets the labels
    // of them all.
    for (TPage* page : {&pgAuctions, &pgPriceCompare, &pgSnaepp}) {
        controller_->AddBestOfferNameLabel(page->bestOfferName);
        controller_->AddBestOfferPriceLabel(page->bestOfferPrice);
    }
    // Comes last because a section that becomes active should already have its panel, labels and
    // buttons.
    controller_->SetActiveSection(0);
}

// The watch page has two paging buttons, and the article's panel with its labels and buttons.
void TfrmZvlMain::WireWatchSection(TSectionAuctionWatch& watch)
{
    watch.SetPanel(pgAuctionWatch.panel);
    watch.SetLblTotal(pgAuctionWatch.total);
    watch.SetLblFrom(pgAuctionWatch.from);
    watch.SetLblTo(pgAuctionWatch.to);
    watch.SetBtnBack(pgAuctionWatch.back);
    watch.SetBtnForward(pgAuctionWatch.forward);
    watch.SetLblBids(lblAuctionWatchBids);
    watch.SetLblHighestBid(lblAuctionWatchHighestBid);
    watch.SetLblEndDate(lblAuctionWatchEndDate);
    watch.SetLblRemainingTime(lblAuctionWatchTimeLeft);
    watch.SetLblReminder(lblAuctionWatchReminder);
    watch.SetLblSeller(lblAuctionWatchSeller);
    watch.SetLblSellerFeedback(lblAuctionWatchSellerFeedback);
    watch.SetLblSellerLocation(lblAuctionWatchSellerLocation);
    watch.SetLblShippingTo(lblAuctionWatchShipTo);
    watch.SetLblDescription(lblAuctionWatchAuctionDescription);
    watch.SetBtnUpdateAll(spdbtnAuctionWatchUpdateAll);
    watch.SetBtnDeleteAll(spdbtnAuctionWatchDeleteAll);
    watch.SetBtnDeleteEnded(spdbtnAuctionWatchDeleteEnded);
    watch.SetBtnUpdateSelected(spdbtnAuctionWatchUpdateSelected);
    watch.SetBtnActivateReminder(spdbtnAuctionWatchActivateReminder);
}

void TfrmZvlMain::RegisterVisibleControls()
{
    // The braces list the tabs on which a control shows. The last value marks the controls that
    // also depend on the extended search.
    TVisibleHandler& v = *visibleHandler_;
    // This panel and the next share a cell, so their tab lists must not overlap and together
    // should name all four tabs.
    v.Register(pnlAuctionWatchInfo, {2}, false);
    v.Register(pnlSearchInput, {0, 1, 3}, false);
    v.Register(imgTitelAuctions, {0}, false);
    v.Register(imgVorakAuctions, {0}, false);
    v.Register(imgTitelSnaepp, {1}, false);
    v.Register(imgVorakSnaepp, {1}, false);
    v.Register(imgTitelPriceCompare, {3}, false);
    v.Register(imgVorakPriceCompare, {3}, false);
    v.Register(imgTitelAuctionWatch, {2}, false);
    v.Register(imgVorakAuctionWatch, {2}, false);
    // The price comparison, tab 3, goes without the preview picture.
    v.Register(grpbxPrevPic, {0, 1, 2}, false);
    v.Register(cmbxKeyWords, {0, 3}, false);
    v.Register(lblSearch, {0, 3}, false);
    // The element type is spelled out because the controls are of different classes, from which
    // the compiler could not work out a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{lblSucheNicht, cmbxExcludeKeyWords, cmbxSearchIn,
                                                      chckbxExactWord, chckbxTitleAndDescription})
        v.Register(w, {0}, true);
    v.Register(cmbxCategoriesMainLevel, {0, 1}, true);
    v.Register(cmbxCategoriesSubLevel, {0, 1}, true);
    v.Register(lblAnzahl, {0, 1}, false);
    v.Register(cmbxWantedResults, {0, 1}, false);
    v.Register(lblBidCount, {1}, false);
    v.Register(cmbxBidCount, {1}, false);
    // The two price captions are not registered. They need no rule, since the price fields show on
    // exactly the tabs on which the whole mask does.
    v.Register(cmbxPriceFrom, {0, 1, 3}, false);
    v.Register(cmbxPriceTo, {0, 1, 3}, false);
    // Each tab's marketplace choice shows on its own tab only: the three share one place in the mask.
    v.Register(lblMarketplace, {0}, false);
    v.Register(cmbxMarketplaces, {0}, false);
    v.Register(lblSnaeppMarketplace, {1}, false);
    v.Register(cmbxSnaeppMarketplace, {1}, false);
    v.Register(lblPricecompareCountry, {3}, false);
    v.Register(cmbxPricecompareCountry, {3}, false);
}

void TfrmZvlMain::FillMarketplaceCombos()
{
    const TMarketPlaceParameterList& params = MarketPlaceParams();
    for (QComboBox* combo : {cmbxMarketplaces, cmbxSnaeppMarketplace, cmbxPricecompareCountry})
        combo->clear();
    // A combo's index is later turned into an id by its position in the handler's list, so every
    // addItem must be matched by one Add to the list of the same page, in the same order.
    for (int i = 0; i < params.GetMarketplaceCount(); ++i) {
        const TMarketPlaceParameter* m = params.GetMarketplace(i);
        // Leaving an entry out shifts those behind it. If the third marketplace is the one
        // skipped, index 2 means the fourth in the auctions combo and still the third in the
        // bargains combo.
        if (m->id != MarketplaceWithoutAuctionSearch) {
            cmbxMarketplaces->addItem(Q(m->Name));
            idHandler_->Add(0, m->id);
        }
        cmbxSnaeppMarketplace->addItem(Q(m->Name));
        idHandler_->Add(1, m->id);
    }
    idHandler_->Add(2, 0);  // the watch list has no marketplace choice; its list stays empty
    for (int i = 0; i < params.GetPriceCompareCount(); ++i) {
        const TPriceCompareParameter* p = params.GetPriceCompare(i);
        cmbxPricecompareCountry->addItem(Q(p->Country));
        idHandler_->Add(3, p->id);
    }
    // The first entry is chosen to begin with. A combo without entries gets -1, which is Qt's
    // index for no choice.
    for (QComboBox* combo : {cmbxMarketplaces, cmbxSnaeppMarketplace, cmbxPricecompareCountry})
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void TfrmZvlMain::TellSkippedParamEntries()
{
    // An empty text means that no entry was skipped, and then no box appears.
    const std::string text = zv::SkippedEntriesMessage(MarketPlaceParams().SkippedEntries());
    if (text.empty())
        return;
    // Once per start, beside the window rather than in its way: the other marketplaces work.
    ShowNotice(text, "msgSkippedParamEntries");
}

void TfrmZvlMain::ShowNotice(const std::string& text, const char* objectName)
{
    // Shows a warning without holding up the start: the method returns at once and the box appears
    // from the event loop.
    auto* box = new QMessageBox(QMessageBox::Warning, "Zandrovik", Q(text), QMessageBox::Ok, this);
    box->setObjectName(objectName);
    // Names from the file are shown as written, never read as markup.
    box->setTextFormat(Qt::PlainText);
    // Nobody keeps a pointer to the box: it deletes itself when closed, or goes with the window,
    // its parent. The timer below has the box as its context and does not fire for one already
    // gone.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // Shown once the load sequence has put the window on the screen.
    QTimer::singleShot(0, box, [box] { box->show(); });
}

// ---- histories ----------------------------------------------------------------------------------

void TfrmZvlMain::FillHistoryCombo(TSearchExpressionList& history, QComboBox* combo)
{
    // The list changes under the text the user typed; the text stays.
    const QString text = combo->currentText();
    TStringList items;
    history.FillItems(items);
    // Emptying and refilling would otherwise raise a change signal for nearly every step, although
    // nothing has changed for the user.
    const QSignalBlocker block(combo);
    combo->clear();
    for (int i = 0; i < items.Count(); ++i)
        combo->addItem(Q(items.Strings(i)));
    // Has to come last: clear() empties the edit field, and the first entry added to an empty
    // combo is written into it.
    combo->setEditText(text);
}

namespace {

// What is wrong with a history file that could not be read (looked at while it is still there).
std::string HistoryFault(const std::string& fileName, zv::TLocalFileRead read, int readError)
{
    switch (read) {
    case zv::TLocalFileRead::NotAFile: {
        // stat follows links, so a link to a directory is reported as a directory. If the call
        // fails, the more general text is used.
        struct stat st{};
        return stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "ist ein Verzeichnis, keine Datei"
                                                                        : "ist keine gewöhnliche Datei";
    }
    // The size here is text alone; the limit itself is applied where the file is read, so the two
    // have to be kept in step.
    case zv::TLocalFileRead::TooLarge: return "ist größer als 256 KB";
    default: return "kann nicht gelesen werden (" + std::string(std::strerror(readError)) + ")";
    }
}

} // namespace

// Reads one history and fills its combo. A file that cannot be read is renamed and reported, and
// the list starts empty. keepFile comes back true if the renaming failed too, which tells
// SaveHistories to leave that file alone.
void TfrmZvlMain::LoadHistory(TSearchExpressionList& history, const std::string& fileName, QComboBox* combo,
                              const char* name, bool& keepFile)
{
    // The longest word the history takes is the longest the mask lets the user type.
    combo->lineEdit()->setMaxLength(TSearchExpressionList::MaxExpressionChars);
    // An exception ends the loading of this one history and no more; the window still comes up.
    try {
        const zv::TLocalFileRead read = history.LoadFromFile(fileName);
        // A missing file is the normal state before the first search and is no cause for a report.
        if (read != zv::TLocalFileRead::Read && read != zv::TLocalFileRead::Missing) {
            // Taken before anything else is called, because the stat, the renaming and even the
            // building of strings may overwrite errno.
            const int readError = errno;
            std::string text =
                "Die " + std::string(name) + " \"" + fileName + "\" " + HistoryFault(fileName, read, readError) + ".";
            // Saving the history at the end must not cost the user the file.
            const std::string aside = zv::SetFileAside(fileName);
            // An empty name means that the file is still in its old place. After a successful
            // renaming the place is free, and the new history may be saved there at the end.
            keepFile = aside.empty();
            if (!keepFile)
                text += " Sie wurde in \"" + aside + "\" umbenannt; die Liste beginnt leer.";
            else
                text += " Sie konnte nicht umbenannt werden (" + std::string(std::strerror(errno)) +
                        ") und wird nicht überschrieben; die Liste beginnt leer.";
            // Both histories add to one report, with a blank line between them, and the
            // constructor shows it as a single box.
            historyReport_ += (historyReport_.empty() ? "" : "\n\n") + text;
        }
        FillHistoryCombo(history, combo);
        // The list offers the old words, but the field itself starts empty.
        combo->setEditText(QString());
    } catch (const std::exception&) {
    }
}

void TfrmZvlMain::SaveHistories()
{
    if (!keywordHistory_ || !excludeHistory_)
        return;
    // The maximum of a settings file that could not be read is the user's own, in the copy set
    // aside; the default standing in for it (0) would empty the file. Such a history stays as it
    // is on disk, as does a file that could not be read.
    const auto save = [](TSearchExpressionList& history, bool keep, bool standsIn, int maxCount,
                         const std::string& fileName) {
        if (keep || standsIn)
            return;
        // Each history has its own try, so a failure with the first does not keep the second from
        // being saved. Nothing may escape, as this runs in the destructor.
        try {
            // While the program runs the lists hold up to MaxEntries. The user's own limit is
            // applied here, just before writing, so a change of the setting needs no handling in
            // between.
            history.SetMaxCount(maxCount);
            history.SaveToFile(fileName);
        } catch (const std::exception& e) {
            LogException(e, "TfrmZvlMain.FormDestroy");
        }
    };
    TPreferencesZv& p = Preferences();
    save(*keywordHistory_, keepKeywordFile_, p.SearchListMaxCountStandsIn(), p.SearchListMaxCount(),
         Environment().GetSearchExprFileName());
    save(*excludeHistory_, keepExcludeFile_, p.SearchListExcludeMaxCountStandsIn(), p.SearchListExcludeMaxCount(),
         Environment().GetSearchExcludeExprFileName());
}

void TfrmZvlMain::ClearKeywords()
{
    // The history and the combo are emptied together, or the words would come back with the next
    // refill. Unlike FillHistoryCombo this also removes what is typed in the field.
    keywordHistory_->Clear();
    const QSignalBlocker block(cmbxKeyWords);
    cmbxKeyWords->clear();
}

void TfrmZvlMain::ClearExcludeKeywords()
{
    excludeHistory_->Clear();
    const QSignalBlocker block(cmbxExcludeKeyWords);
    cmbxExcludeKeyWords->clear();
}

// ---- search -------------------------------------------------------------------------------------

void TfrmZvlMain::spdbtnSearchClick()
{
    // Blanks around a word are no part of it, and blanks alone are no search word.
    cmbxKeyWords->setEditText(cmbxKeyWords->currentText().trimmed());
    cmbxExcludeKeyWords->setEditText(cmbxExcludeKeyWords->currentText().trimmed());
    keywordHistory_->AddExpression(S(cmbxKeyWords->currentText()));
    // The refill brings the new word into the list at once; the typed text stays in the field.
    FillHistoryCombo(*keywordHistory_, cmbxKeyWords);
    // The excluded words are optional, so an empty field is not entered in their history.
    if (!cmbxExcludeKeyWords->currentText().isEmpty()) {
        excludeHistory_->AddExpression(S(cmbxExcludeKeyWords->currentText()));
        FillHistoryCombo(*excludeHistory_, cmbxExcludeKeyWords);
    }
    TUserInputParams params;
    // The words are in the histories by now, even if a check of the mask stops the search here:
    // the histories record what was entered.
    if (BuildUserInputParams(params, true))
        controller_->StartSearch(params);
}

// Collects the mask's values for the current tab. When something required is missing it tells the
// user and returns false, and params may then be filled in part. With clear false, fields that the
// current tab does not set keep the values the caller brought.
bool TfrmZvlMain::BuildUserInputParams(TUserInputParams& params, bool clear)
{
    if (clear)
        params = TUserInputParams{};
    const int tab = tbcntrlSections->currentIndex();
    params.Hours = Preferences().SnaeppSearchTimeSpan();
    const std::string keywords = S(cmbxKeyWords->currentText().trimmed());
    // The bargain search, tab 1, can do without a word because it insists on a main and a sub
    // category further down.
    if (keywords.empty() && tab != 1) {
        QMessageBox::information(this, "Zandrovik", "Bitte geben Sie einen Suchbegriff ein!");
        return false;
    }
    switch (tab) {
    // The second argument of IdOf is the page whose list is meant; the same index stands for
    // different marketplaces on different pages.
    case 0: params.MarketPlaceID = idHandler_->IdOf(cmbxMarketplaces->currentIndex(), 0); break;
    case 1: params.MarketPlaceID = idHandler_->IdOf(cmbxSnaeppMarketplace->currentIndex(), 1); break;
    case 3: params.MarketPlaceID = idHandler_->IdOf(cmbxPricecompareCountry->currentIndex(), 3); break;
    default: break;
    }
    params.KeyWords = keywords;
    params.ExcludeKeyWords = S(cmbxExcludeKeyWords->currentText().trimmed());
    // The entry's position is passed on, so it depends on the order given in
    // BuildSearchMaskRightColumn.
    params.SearchIn = cmbxSearchIn->currentIndex();
    params.SellerMode = 0;
    constexpr std::int32_t unlimited = TUserInputParams::Unlimited;
    if (tab == 1)
        params.BidCount = StrToIntDef(S(cmbxBidCount->currentText()), unlimited);
    // Text that is not a whole number takes the default: "5" gives 5, while "Alle" or an empty
    // field gives 0 here and unlimited for the maximum below.
    params.PriceFrom = StrToIntDef(S(cmbxPriceFrom->currentText()), 0);
    params.PriceTo = StrToIntDef(S(cmbxPriceTo->currentText()), unlimited);
    // Asks whether the field belongs to the current tab, whatever the state of the window itself.
    // On a tab that hides it, the value left over from another tab must not limit the search.
    if (cmbxWantedResults->isVisibleTo(this))
        params.WantedResults = StrToIntDef(S(cmbxWantedResults->currentText()), unlimited);
    if (Preferences().AdvSearch()) {
        params.ExactWord = chckbxExactWord->isChecked();
        params.TitleAndDescription = chckbxTitleAndDescription->isChecked();
        // Replaces the value read above: in the extended mode a bid count that is no number means
        // 5000 and not unlimited.
        if (tab == 1)
            params.BidCount = StrToIntDef(S(cmbxBidCount->currentText()), 5000);
    }
    if (cmbxCategoriesMainLevel->isVisibleTo(this) && cmbxCategoriesSubLevel->isVisibleTo(this)) {
        // Entry 0 of both lists is a prompt and not a category, so an index of 0 or below means
        // that nothing was chosen.
        if (tab == 1 && (cmbxCategoriesMainLevel->currentIndex() <= 0 || cmbxCategoriesSubLevel->currentIndex() <= 0)) {
            QMessageBox::information(this, "Zandrovik", "Bitte geben Sie eine Haupt- und eine Unterkategorie an!");
            return false;
        }
        // The narrower choice wins: with a sub category chosen its caption is looked up, otherwise
        // the one in the main list.
        const QComboBox* chosen =
            cmbxCategoriesSubLevel->currentIndex() > 0 ? cmbxCategoriesSubLevel : cmbxCategoriesMainLevel;
        // The lookup depends on the site, so the marketplace has to be set before this point. A
        // result that is no number gives the category 0.
        params.CategoryID =
            StrToIntDef(categoryListing_->IdOfCaption(SiteOf(params.MarketPlaceID), S(chosen->currentText())), 0);
    }
    return true;
}

// ---- tabs, marketplaces, categories -------------------------------------------------------------

void TfrmZvlMain::SelectTab(int index)
{
    // Menu entries, buttons and the controller all change the page through the tab bar, which
    // makes tbcntrlSectionsChange the one place where the rest of the window follows. Asking for
    // the tab already shown does nothing.
    tbcntrlSections->setCurrentIndex(index);  // raises the change when the tab differs
}

void TfrmZvlMain::tbcntrlSectionsChange()
{
    // Brings the window in line with the new tab: visible controls, active section, watch menu and
    // category lists, in that order.
    const int tab = tbcntrlSections->currentIndex();
    visibleHandler_->ShowForTab(tab);
    controller_->SetActiveSection(tab);
    Auktionenbeobachten1->menuAction()->setEnabled(tab == 2);
    // The category lists belong to tabs 0 and 1. The other two tabs leave the combo as it was, so
    // the categories keep following the marketplace last used on one of those pages.
    if (tab == 0) {
        currentMarketplaceCombo_ = cmbxMarketplaces;
        currentMarketplaceComboNumber_ = 0;
    } else if (tab == 1) {
        currentMarketplaceCombo_ = cmbxSnaeppMarketplace;
        currentMarketplaceComboNumber_ = 1;
    }
    RefillMainCategories();
}

int TfrmZvlMain::CurrentMarketplaceID() const
{
    // Gives the marketplace the category lists are for, which on tabs 2 and 3 is still that of the
    // auctions or bargains page visited before. The combo and its number are set as a pair,
    // because the index has a meaning in its own list only.
    return idHandler_->IdOf(currentMarketplaceCombo_->currentIndex(), currentMarketplaceComboNumber_);
}

int TfrmZvlMain::CurrentSiteID() const
{
    return SiteOf(CurrentMarketplaceID());
}

void TfrmZvlMain::RefillMainCategories()
{
    {
        // Without the block, clearing and adding would each call the handler for the sub
        // categories. It is called once instead, after the block has ended and the list is
        // complete.
        const QSignalBlocker block(cmbxCategoriesMainLevel);
        cmbxCategoriesMainLevel->clear();
        // Keeps index 0 free of real categories; the tests for an index of 0 or below rely on this
        // entry.
        cmbxCategoriesMainLevel->addItem("Alle Kategorien");
        for (const TCategory& c : categoryListing_->GetListing(CurrentSiteID()))
            if (c.Level == 1)
                cmbxCategoriesMainLevel->addItem(Q(c.Caption));
        cmbxCategoriesMainLevel->setCurrentIndex(0);
    }
    // Called in every case, since the selected index is 0 before and after and the signal was
    // blocked: the sub categories would otherwise stay those of the old site.
    cmbxCategoriesMainLevelChange();
}

void TfrmZvlMain::cmbxCategoriesMainLevelChange()
{
    // Fills the sub list for the chosen main category. Whatever the case, entry 0 is a prompt, so
    // that BuildUserInputParams can take an index above 0 for a real choice.
    const QSignalBlocker block(cmbxCategoriesSubLevel);
    cmbxCategoriesSubLevel->clear();
    if (cmbxCategoriesMainLevel->currentIndex() <= 0) {
        cmbxCategoriesSubLevel->addItem(QString::fromUtf8("Erst Hauptkategorie wählen"));
    } else {
        cmbxCategoriesSubLevel->addItem("Bitte auswählen...");
        TStringList subs;
        // Main categories are looked up by their caption together with the site, as the combo
        // stores no ids.
        categories_->GetSubCategories(CurrentSiteID(), S(cmbxCategoriesMainLevel->currentText()), subs);
        for (int i = 0; i < subs.Count(); ++i)
            cmbxCategoriesSubLevel->addItem(Q(subs.Strings(i)));
    }
    cmbxCategoriesSubLevel->setCurrentIndex(0);
}

// page is the page whose combo changed, which need not be the one on view. Everything tied to the
// old marketplace goes: the categories, a running search and the results.
void TfrmZvlMain::cmbxMarketplacesChange(int page)
{
    RefillMainCategories();
    // The page's search ran for the marketplace chosen before: it stops, and nothing it still brings
    // is shown under the new choice.
    TSectionBase* const section = page < controller_->Count() ? controller_->GetSection(page) : nullptr;
    // Stops the search before the grids are emptied, so no late result can fill them again. The
    // cast gives null for a missing section and for one that does not search, and both are passed
    // over.
    if (auto* search = dynamic_cast<TSectionSearch*>(section))
        search->DiscardSearch();
    if (TSectionBase* active = controller_->ActiveSection())
        active->ClearResults();
    // The section of the changed combo is cleared as well, unless it is the active one, which has
    // just been done.
    if (section && section != controller_->ActiveSection())
        section->ClearResults();
}

// ---- search mode --------------------------------------------------------------------------------

void TfrmZvlMain::SetSearchMode(bool extended)
{
    // The preference is written first because ShowSearchMode reads it from there. The handler is
    // told separately so that the visible controls change at once.
    Preferences().SetAdvSearch(extended);
    visibleHandler_->SetAdvSearch(extended);
    ShowSearchMode();
}

void TfrmZvlMain::ShowSearchMode()
{
    const bool extended = Preferences().AdvSearch();
    // The mark is part of the caption, so the text is rebuilt as a whole each time and marks
    // cannot pile up.
    mntMMSimpleSearch->setText(QString(extended ? "[   ] " : "[X] ") + "Einfache Suche");
    mntMMExtendedSearch->setText(QString(extended ? "[X] " : "[   ] ") + "Erweiterte Suche");
}

// ---- menus --------------------------------------------------------------------------------------

std::string TfrmZvlMain::ProductURL(const std::string& path) const
{
    return zv::JoinURL(ZandrovikDat().ServerZandrovikDe, path);
}

std::string zv::JoinURL(const std::string& base, const std::string& path)
{
    // Exactly one slash between the server and the path, whichever of them brings one.
    if (base.empty() || path.empty())
        return base + path;
    // "host/" with "/a" loses one slash, "host" with "a" gains one, and both come out as "host/a".
    // With an empty part there is nothing to separate, so the other is returned unchanged.
    const bool baseSlash = base.back() == '/';
    const bool pathSlash = path.front() == '/';
    if (baseSlash && pathSlash)
        return base + path.substr(1);
    if (!baseSlash && !pathSlash)
        return base + "/" + path;
    return base + path;
}

void TfrmZvlMain::Browse(const std::string& url)
{
    // The way out for the addresses of the menus and of the sections. A handler set in OnOpenURL
    // takes the place of the system call.
    if (OnOpenURL)
        OnOpenURL(url);
    else
        OpenURL(url);
}

void TfrmZvlMain::SpeicherExportierenalsCSV1Click()
{
    std::string delimiter;
    int count = -1;
    std::string fileName;
    const std::string title = S(tbcntrlSections->tabText(tbcntrlSections->currentIndex()));
    // The dialog fills in the separator, the number of rows and the file name. The export runs
    // only if it returns true.
    if (TfrmAskForCSVParams::Execute(delimiter, count, fileName, title))
        controller_->ExportCSV(fileName, count, delimiter);
}

void TfrmZvlMain::Einstellungen1Click()
{
    // The two callbacks let the dialog empty the histories held by this window. If it returns
    // false, none of the settings below are applied.
    if (!TfrmPreferences::Execute([this](TfrmPreferences*) { ClearKeywords(); },
                                  [this](TfrmPreferences*) { ClearExcludeKeywords(); }))
        return;
    // From here the confirmed settings are carried over to what is already running: the visible
    // controls, the menu marks, the update driver and the timer.
    visibleHandler_->SetAdvSearch(Preferences().AdvSearch());
    ShowSearchMode();
    // The setting is in hours, the driver counts minutes.
    const int minutes = Preferences().AutoCheckUpdInterval() * 60;
    // A setting of 24 hours, for example, arrives as 1440 minutes. OnSetNextCheck takes the
    // driver's place when it is set.
    if (OnSetNextCheck)
        OnSetNextCheck(minutes);
    else
        UpdateAutoUpdate().SetNextCheck(minutes);
    if (Preferences().AutoCheckForUpdates())
        TimerAutoUpdate->start();
    else
        TimerAutoUpdate->stop();
}

void TfrmZvlMain::InfoImpressum1Click()
{
    TfrmInfoScreen::Execute();
}

namespace {

// The dialog of the watch-list files; modal, so a caller can answer it.
std::string ChooseWatchListFile(QWidget* parent, bool save)
{
    // Asks for the name of a watch-list file, for saving or for opening. An empty string means
    // that the user cancelled, and both callers test for it.
    QFileDialog dialog(parent, save ? QString("Speichern") : QString());
    dialog.setObjectName(save ? "SaveDialog1" : "OpenDialog1");
    // Qt's own dialog is a widget of this program and can be found under the object name set
    // above, which a dialog of the desktop could not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A new name must be allowed when saving, while opening requires a file that exists.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters({"Auktionen-Listen(*.auk)", "Alle Dateien(*.*)"});
    dialog.setDefaultSuffix("auk");
    // The lists are the user's: the dialog starts in the home folder, not where the program was started.
    dialog.setDirectory(Q(Environment().HomeDir));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::string();
    // The name is turned into the system's local encoding, the form in which the file functions
    // expect it.
    return dialog.selectedFiles().first().toLocal8Bit().toStdString();
}

} // namespace

void TfrmZvlMain::AuktionenbeobachtenListeexportieren1Click()
{
    TSectionAuctionWatch* watch = WatchSection();
    if (!watch)
        return;
    std::string fileName = ChooseWatchListFile(this, true);
    if (fileName.empty())
        return;
    // Makes sure that the name has an extension: "liste" becomes "liste.auk", while "liste.txt"
    // stays as the user wrote it.
    if (ExtractFileExt(fileName).empty())
        fileName += ".auk";
    watch->ExportList(fileName);
}

void TfrmZvlMain::AuktionenbeobachtenListeimportieren1Click()
{
    TSectionAuctionWatch* watch = WatchSection();
    if (!watch)
        return;
    const std::string fileName = ChooseWatchListFile(this, false);
    if (fileName.empty())
        return;
    // The page is switched once a file has been chosen, so cancelling leaves the user where he
    // was, and the imported articles appear on the page in view.
    SelectTab(2);
    watch->ImportList(fileName);
}

void TfrmZvlMain::ContextMenuOnGrid(TZvStringGrid* grid, QMenu* menu, const QPoint& pos)
{
    int col = -1;
    int row = -1;
    // Column and row start at -1, and the test below treats negative values as a click beside the
    // cells.
    grid->MouseToCell(pos.x(), pos.y(), col, row);
    // A right click outside the selection selects the row under the mouse first.
    if (row >= 1 && col >= 0 && !grid->Selection().Contains(col, row))
        grid->FocusCell(col, row, true);
    // The selection has to be settled by now: opening the menu raises aboutToShow, and the
    // handlers there enable the commands by the row selected at that moment.
    menu->popup(grid->viewport()->mapToGlobal(pos));
}

// Enables the commands of the search pages' context menu by the active grid's selection.
void TfrmZvlMain::pmnAuctionsPopup()
{
    TSectionBase* section = controller_->ActiveSection();
    const bool ok = section && section->Grid();
    // Without a section or a grid an empty rectangle stands in, so the lines below need no further
    // case.
    const TGridRect sel = ok ? section->Grid()->Selection() : TGridRect{};
    const bool single = ok && sel.Top == sel.Bottom;
    // single is true only if ok is, so the section is known to exist when its picture is asked
    // for. The preview is offered for one row, while the visit takes a whole selection.
    pmnAuctionsPreview->setEnabled(single && section->HasPicture(sel.Top));
    pmnAuctionsVisit->setEnabled(ok);
    pmnAuctionsAddToWatch->setEnabled(ok && controller_->WatchSection());
    pmnAuctionsBid->setEnabled(ok);
}

// The common rules for the watch grid's popup and the watch menu. Preview, visit and bid may be
// null, because the main menu does not have these commands.
void TfrmZvlMain::EnableWatchRowCommands(QAction* preview, QAction* visit, QAction* bid, QAction* reminderOn,
                                         QAction* reminderOff, QAction* updateOne, QAction* deleteOne)
{
    TSectionAuctionWatch* watch = WatchSection();
    const int row = zvstrngrdAuctionWatch->Row();
    // Covers a missing section and a row without an article. Each use of watch below is guarded by
    // it, since the second half of an && is skipped when the first is false.
    const bool valid = watch && watch->RowValid(row);
    if (preview)
        preview->setEnabled(valid && watch->HasPicture(row));
    if (visit)
        visit->setEnabled(valid);
    if (bid)
        bid->setEnabled(valid && watch->CanBid(row));
    // For a valid row exactly one of the two reminder commands is enabled, for an invalid one
    // neither.
    reminderOn->setEnabled(valid && !watch->ReminderActive(row));
    reminderOff->setEnabled(valid && watch->ReminderActive(row));
    updateOne->setEnabled(valid);
    deleteOne->setEnabled(valid);
}

void TfrmZvlMain::pmnAuctionWatchPopup()
{
    EnableWatchRowCommands(pmnAuctionWatchPreview, pmnAuctionWatchVisit, pmnAuctionWatchBid, pmnAuctionWatchReminderOn,
                           pmnAuctionWatchReminderOff, pmnAuctionWatchUpdateOne, pmnAuctionWatchDeleteOne);
}

void TfrmZvlMain::Auktionenbeobachten1Show()
{
    EnableWatchRowCommands(nullptr, nullptr, nullptr, mntMMActivateReminer, mntMMDeactivateReminer, mntMMUpdateOne,
                           mntMMDeleteOne);
}

TSectionAuctionWatch* TfrmZvlMain::WatchSection() const
{
    // Gives null when the controller has no watch section, and every caller has to test for it.
    return dynamic_cast<TSectionAuctionWatch*>(controller_->WatchSection());
}

void TfrmZvlMain::imgPrevPicClick()
{
    // A click on the preview opens the article of the active page's current row.
    if (TSectionBase* section = controller_->ActiveSection())
        section->VisitCurrentRow();
}

void TfrmZvlMain::TimerAutoUpdateTimer()
{
    // The periodic checks are the update driver's; this timer only follows the setting.
    if (!Preferences().AutoCheckForUpdates())
        TimerAutoUpdate->stop();
}

// ---- events -------------------------------------------------------------------------------------

void TfrmZvlMain::closeEvent(QCloseEvent* event)
{
    // The splash window stays the application's first window: closing this one ends the program.
    event->accept();
    QApplication::quit();
}

bool TfrmZvlMain::eventFilter(QObject* watched, QEvent* event)
{
    // The key's press and release are both watched, because the search starts on the release and
    // needs to know where the press took place.
    if (watched == cmbxKeyWords && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Only a key pressed here searches: the release of a Return that closed a message box
            // arrives here too.
            if (event->type() == QEvent::KeyPress) {
                // A held key sends repeated presses, which keep the flag as it is but cannot set
                // it. Holding Return therefore leads to one search, at the final release, and a
                // key first pressed in another window leads to none.
                returnPressed_ = !key->isAutoRepeat() || returnPressed_;
            } else if (!key->isAutoRepeat() && returnPressed_) {
                // Cleared before the click, because the search may open a message box, and further
                // key events can arrive here while that is on the screen.
                returnPressed_ = false;
                spdbtnSearch->Click();
                // The release is used up here and goes no further, while the presses are passed on
                // to the combo as usual.
                return true;
            }
        }
    } else if (watched == imgPrevPic && event->type() == QEvent::MouseButtonRelease) {
        imgPrevPicClick();
    }
    return QMainWindow::eventFilter(watched, event);
}
