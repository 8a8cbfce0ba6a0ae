// Option groups of the result grid: row banding, HTML export and print settings (kept only), the
// look of node rows, keyboard and mouse options, column-width persistence with stretching of the
// last column, the row filter, and the item that keeps a hidden row.
#pragma once

#include "grid/QZvColors.h"
#include "grid/QZvObj.h"

#include <QFont>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TZvStringGrid;

// Texts of the header row or column: a list of lines that tells the grid when it changes.
class TGridStrings {
public:
    int Count() const { return int(lines_.size()); }
    const std::string& operator[](int index) const;
    void Add(const std::string& line);
    void Clear();
    void Assign(const std::vector<std::string>& lines);
    const std::vector<std::string>& Lines() const { return lines_; }
    // Lines separated by line feeds (a carriage return before one is dropped).
    std::string Text() const;
    void SetText(const std::string& text);

    std::function<void()> OnChange;

private:
    void Changed();
    std::vector<std::string> lines_;
};

class TBands {
public:
    explicit TBands(TZvStringGrid* owner) : owner_(owner) {}
    bool Active() const { return active_; }
    void SetActive(bool value);
    TColor PrimaryColor() const { return primaryColor_; }
    void SetPrimaryColor(TColor value);
    int PrimaryLength() const { return primaryLength_; }
    void SetPrimaryLength(int value);
    TColor SecondaryColor() const { return secondaryColor_; }
    void SetSecondaryColor(TColor value);
    int SecondaryLength() const { return secondaryLength_; }
    void SetSecondaryLength(int value);
    bool Print() const { return print_; }
    void SetPrint(bool value) { print_ = value; }
    int Period() const { return primaryLength_ + secondaryLength_; }
    // The band colour of a normal row counted from the first normal row; false when the bands
    // have no length at all (then no banding is drawn).
    bool ColorOfRow(int normalRow, TColor& color) const;

private:
    void Changed(bool always);
    TZvStringGrid* owner_;
    bool active_ = false;
    TColor primaryColor_ = clInfoBk;
    int primaryLength_ = 1;
    TColor secondaryColor_ = clWindow;
    int secondaryLength_ = 1;
    bool print_ = false;
};

struct THTMLSettings {
    int BorderSize = 0;
    int CellSpacing = 1;
    int CellPadding = 0;
    bool SaveColor = false;
    bool SaveFonts = false;
    std::string FooterFile;
    std::string HeaderFile;
    std::string TableStyle;
    std::string PrefixTag;
    std::string SuffixTag;
    int Width = 100;
    TIntList ColWidths;
};

enum class TPrintPosition { ppNone, ppTopLeft, ppTopRight, ppTopCenter, ppBottomLeft, ppBottomRight, ppBottomCenter };
enum class TPrintBorders { pbNoborder, pbSingle, pbDouble, pbVertical, pbHorizontal, pbAround, pbAroundVertical, pbAroundHorizontal, pbCustom };
enum class TFitToPage { fpNever, fpGrow, fpShrink, fpAlways, fpCustom };

struct TPrintSettings {
    int FooterSize = 0;
    int HeaderSize = 0;
    TPrintPosition Time = TPrintPosition::ppNone;
    TPrintPosition Date = TPrintPosition::ppNone;
    std::string DateFormat = "dd/mm/yyyy";
    TPrintPosition PageNr = TPrintPosition::ppNone;
    TPrintPosition Title = TPrintPosition::ppNone;
    std::string TitleText;
    std::vector<std::string> TitleLines;
    QFont Font;
    QFont HeaderFont;
    QFont FooterFont;
    TPrintBorders Borders = TPrintBorders::pbNoborder;
    Qt::PenStyle BorderStyle = Qt::SolidLine;
    bool Centered = false;
    bool RepeatFixedRows = false;
    bool RepeatFixedCols = false;
    int LeftSize = 0;
    int RightSize = 0;
    int ColumnSpacing = 0;
    int RowSpacing = 0;
    int TitleSpacing = 0;
    std::string OutputFileName;
    std::string PagePrefix;
    std::string PageSuffix;
    int FixedWidth = 0;
    int FixedHeight = 0;
    bool UseFixedHeight = false;
    bool UseFixedWidth = false;
    TFitToPage FitToPage = TFitToPage::fpNever;
    std::string JobName;
    std::string PageNumSep = "/";
    bool NoAutoSize = false;
    bool PrintGraphics = false;
};

enum class TNodeType { cnFlat, cn3D, cnGlyph };

class TCellNode {
public:
    explicit TCellNode(TZvStringGrid* owner) : owner_(owner) {}
    TColor Color = clSilver;
    TColor NodeColor = clBlack;
    QPixmap ExpandGlyph;
    QPixmap ContractGlyph;
    TNodeType NodeType() const { return nodeType_; }
    void SetNodeType(TNodeType value);

private:
    TZvStringGrid* owner_;
    TNodeType nodeType_ = TNodeType::cnFlat;
};

enum class TInsertPosition { pInsertBefore, pInsertAfter };

struct TNavigation {
    bool AllowInsertRow = false;
    bool AllowDeleteRow = false;
    bool AutoGotoWhenSorted = false;
    bool AutoGotoIncremental = false;
    bool AllowClipboardShortCuts = false;
    bool AllowClipboardAlways = false;
    bool AllowClipboardRowGrow = true;
    bool AllowClipboardColGrow = true;
    TInsertPosition InsertPosition = TInsertPosition::pInsertBefore;
    bool MoveRowOnSort = false;
};

struct TMouseActions {
    bool AllColumnSize = false;
    bool AllRowSize = false;
    bool DirectComboDrop = false;
    bool DirectEdit = false;
    bool DisjunctRowSelect = false;
};

class TColumnSize {
public:
    explicit TColumnSize(TZvStringGrid* owner) : owner_(owner) {}
    bool Save = false;
    std::string Key;     // the ini file
    std::string Section; // its section
    bool Stretch() const { return stretch_; }
    // Switching it on stretches the last column at once.
    void SetStretch(bool value);

private:
    TZvStringGrid* owner_;
    bool stretch_ = false;
};

class TFilterData {
public:
    short Column = 0;
    std::string Condition;
    bool CaseSensitive = true;
};

class TFilter {
public:
    int Count() const { return int(items_.size()); }
    TFilterData& Items(int index);
    const TFilterData& Items(int index) const;
    TFilterData& Add();
    void Delete(int index);
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TFilterData>> items_;
};

// A hidden row: its real index and its cells (texts with their objects, not owned).
struct TGridItem {
    int Idx = 0;
    std::vector<std::pair<std::string, TObject*>> Items;
};
