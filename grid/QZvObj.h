// The grid's integer lists (image numbers of a cell, the columns of a multi-column sort) and the
// drawing of a picture file into a cell.
#pragma once

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QImage;
class QPainter;

// The root of everything a grid cell's object slot can hold.
class TObject {
public:
    virtual ~TObject() = default;
};

class TIntList : public TObject {
public:
    using TChangeEvent = std::function<void(TIntList* sender, int tag1, int tag2)>;

    TIntList(int tag1 = 0, int tag2 = 0) : tag1_(tag1), tag2_(tag2) {}

    int Count() const { return int(items_.size()); }
    // Raises EListError outside 0..Count-1.
    std::int32_t Items(int index) const;
    void SetItems(int index, std::int32_t value);
    int Add(std::int32_t value);
    void Insert(int index, std::int32_t value);
    void Delete(int index);
    void Clear() { items_.clear(); }
    int IndexOf(std::int32_t value) const;

    // Called after Add and SetItems (the list's own changes), with the tags given at creation.
    TChangeEvent OnChange;

protected:
    void Changed();

private:
    std::vector<std::int32_t> items_;
    int tag1_;
    int tag2_;
};

// Columns of a multi-column sort in priority order; bit 31 marks a descending column.
class TSortIndexList : public TIntList {
public:
    using TIntList::TIntList;

    static constexpr std::uint32_t DescendingBit = 0x80000000u;

    void AddColumn(int column, bool ascending);
    int IndexOfColumn(int column) const;
    void ToggleColumn(int column);

    static int ColumnOf(std::int32_t entry) { return int(std::uint32_t(entry) & ~DescendingBit); }
    static bool IsDescending(std::int32_t entry) { return (std::uint32_t(entry) & DescendingBit) != 0; }
};

// The object of a picture-file cell: the file is read anew at every paint.
class TPictureFileHolder : public TObject {
public:
    std::string FileName;
    std::unique_ptr<QImage> Picture; // only while it is being drawn
    TPictureFileHolder();
    explicit TPictureFileHolder(std::string fileName);
    ~TPictureFileHolder() override;
};

// Draws the holder's file stretched into rect. A file that is missing or cannot be read as a
// picture draws nothing: a broken file must not stop the grid from painting.
void DrawPictureFile(TPictureFileHolder& holder, QPainter& painter, const QRect& rect);
