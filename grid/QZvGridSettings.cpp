/*
 * Setters of the grid's option groups store a value and then pass the change on. The list of lines
 * reports through its OnChange callback, while bands, node look and column stretching call the
 * owning grid, if there is one. Filter items notify nobody: the grid reads them when it applies
 * the filter.
 */
#include "grid/QZvGridSettings.h"

#include "grid/QZvGrid.h"

#include "Shared/CheckedInt.h"
#include "Shared/Exceptions.h"

const std::string& TGridStrings::operator[](int index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    return lines_[std::size_t(index)];
}

void TGridStrings::Add(const std::string& line)
{
    lines_.push_back(line);
    Changed();
}

void TGridStrings::Clear()
{
    lines_.clear();
    Changed();
}

void TGridStrings::Assign(const std::vector<std::string>& lines)
{
    lines_ = lines;
    Changed();
}

std::string TGridStrings::Text() const
{
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

// A break at the very end adds no empty line, so "a\r\n\nb\n" gives a, an empty line and b, and
// the result of Text reads back unchanged unless a line itself holds a break.
void TGridStrings::SetText(const std::string& text)
{
    lines_.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines_.push_back(text.substr(start));
            break;
        }
        lines_.push_back(text.substr(start, end - start));
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    Changed();
}

void TGridStrings::Changed()
{
    if (OnChange)
        OnChange();
}

void TBands::SetActive(bool value)
{
    active_ = value;
    // Forced, since after switching off active_ is already false and the painted bands would stay.
    Changed(true);
}

void TBands::SetPrimaryColor(TColor value)
{
    primaryColor_ = value;
    Changed(false);
}

void TBands::SetPrimaryLength(int value)
{
    value = std::max(0, value);
    // The period of the two lengths must stay a number: a sum that overflows is refused here
    // rather than found while painting.
    zv::CheckedAdd(value, secondaryLength_);
    primaryLength_ = value;
    Changed(false);
}

void TBands::SetSecondaryColor(TColor value)
{
    secondaryColor_ = value;
    Changed(false);
}

void TBands::SetSecondaryLength(int value)
{
    value = std::max(0, value);
    // Checked before the store, so a refused length leaves the old one in place.
    zv::CheckedAdd(primaryLength_, value);
    secondaryLength_ = value;
    Changed(false);
}

bool TBands::ColorOfRow(int normalRow, TColor& color) const
{
    const int period = Period();
    if (period <= 0 || normalRow < 0)
        return false;
    // With lengths 2 and 1 the period is 3: rows 0 and 1 are primary, row 2 secondary, row 3
    // primary again.
    color = (normalRow % period) < primaryLength_ ? primaryColor_ : secondaryColor_;
    return true;
}

void TBands::Changed(bool always)
{
    if (owner_ && (always || active_))
        owner_->InvalidateGrid();
}

void TCellNode::SetNodeType(TNodeType value)
{
    nodeType_ = value;
    if (owner_)
        owner_->InvalidateGrid();
}

void TColumnSize::SetStretch(bool value)
{
    stretch_ = value;
    if (value && owner_)
        owner_->StretchRightColumn();
}

TFilterData& TFilter::Items(int index)
{
    return *zv::At(items_, index);
}

const TFilterData& TFilter::Items(int index) const
{
    return *zv::At(items_, index);
}

// The reference survives later additions, as a growing vector moves only the pointers; deleting
// the item ends it.
TFilterData& TFilter::Add()
{
    items_.push_back(std::make_unique<TFilterData>());
    return *items_.back();
}

void TFilter::Delete(int index)
{
    // Called only for its index check, ahead of the iterator arithmetic.
    zv::At(items_, index);
    items_.erase(items_.begin() + index);
}
