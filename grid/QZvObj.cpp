/*
 * Keeps integer lists that reject an index outside their bounds, stores sort columns in them, and
 * paints picture files. A sort entry packs column and direction into one integer, so the sort list
 * works entirely through Items, SetItems and Add. Those last two store first and then notify
 * through Changed; Insert and Delete do not notify.
 */
#include "grid/QZvObj.h"

#include "Shared/Exceptions.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

std::int32_t TIntList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return items_[std::size_t(index)];
}

void TIntList::SetItems(int index, std::int32_t value)
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    items_[std::size_t(index)] = value;
    Changed();
}

int TIntList::Add(std::int32_t value)
{
    items_.push_back(value);
    Changed();
    return Count() - 1;
}

void TIntList::Insert(int index, std::int32_t value)
{
    // Unlike the other checks, this one admits an index equal to Count, which appends.
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, value);
}

void TIntList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.erase(items_.begin() + index);
}

int TIntList::IndexOf(std::int32_t value) const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[std::size_t(i)] == value)
            return i;
    return -1;
}

void TIntList::Changed()
{
    if (OnChange)
        OnChange(this, tag1_, tag2_);
}

void TSortIndexList::AddColumn(int column, bool ascending)
{
    // Bit 31 is reserved for the direction: column 3 descending is stored as 0x80000003, a
    // negative std::int32_t.
    std::uint32_t entry = std::uint32_t(column) & ~DescendingBit;
    if (!ascending)
        entry |= DescendingBit;
    Add(std::int32_t(entry));
}

int TSortIndexList::IndexOfColumn(int column) const
{
    // Compares without the direction bit, so descending columns are found too.
    for (int i = 0; i < Count(); ++i)
        if (ColumnOf(Items(i)) == column)
            return i;
    return -1;
}

void TSortIndexList::ToggleColumn(int column)
{
    const int i = IndexOfColumn(column);
    // Xor flips the direction alone, so the column keeps its priority; an absent column changes
    // nothing.
    if (i >= 0)
        SetItems(i, std::int32_t(std::uint32_t(Items(i)) ^ DescendingBit));
}

// Defined here, where QImage is a complete type, because the unique_ptr member must be able to
// destroy it.
TPictureFileHolder::TPictureFileHolder() = default;
TPictureFileHolder::TPictureFileHolder(std::string fileName) : FileName(std::move(fileName)) {}
TPictureFileHolder::~TPictureFileHolder() = default;

void DrawPictureFile(TPictureFileHolder& holder, QPainter& painter, const QRect& rect)
{
    if (holder.FileName.empty())
        return;
    const QString name = QString::fromStdString(holder.FileName);
    // The format follows the file name's extension, as the picture's own loader would choose it.
    const QByteArray format = QFileInfo(name).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format))
        return;
    holder.Picture = std::make_unique<QImage>();
    if (holder.Picture->load(name, format.constData()) && !holder.Picture->isNull())
        painter.drawImage(rect, *holder.Picture);
    // Also reached after a failed load, so no image stays behind.
    holder.Picture.reset();
}
