// Drawing vocabulary of the grid: rectangles with exclusive right and bottom edges, the pen, brush
// and font a cell is drawn with, and a canvas that draws with them on a QPainter.
#pragma once

#include "grid/QZvColors.h"

#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QRect>

#include <vector>

class QPainter;

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
    static TRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TFont {
    QFont Font;
    TColor Color = clWindowText;
    friend bool operator==(const TFont& a, const TFont& b) { return a.Font == b.Font && a.Color == b.Color; }
};

struct TBrush {
    TColor Color = clWindow;
    Qt::BrushStyle Style = Qt::SolidPattern;
};

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    Qt::PenStyle Style = Qt::SolidLine;
};

// A pen position and the current pen, brush and font over a QPainter, so that drawing code can say
// "line to" and "fill" the way the grid's drawing rules are written.
class TCanvas {
public:
    explicit TCanvas(QPainter& painter) : painter_(painter) {}

    TFont Font;
    TBrush Brush;
    TPen Pen;

    QPainter& Painter() { return painter_; }
    void FillRect(const TRect& r);
    void MoveTo(int x, int y) { penX_ = x; penY_ = y; }
    // Draws from the pen position to (x, y), the end point itself left out.
    void LineTo(int x, int y);
    void Polygon(const std::vector<QPoint>& points);
    void TextOut(int x, int y, const QString& text);
    int TextWidth(const QString& text);
    int TextHeight(const QString& text);
    // Applies Pen, Brush and Font to the painter.
    void Apply();

private:
    QPainter& painter_;
    int penX_ = 0;
    int penY_ = 0;
};

// Images of one size, drawn by number.
class TImageList : public QObject {
public:
    TImageList(int width = 16, int height = 16, QObject* parent = nullptr)
        : QObject(parent), width_(width), height_(height) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return int(images_.size()); }
    int Add(const QPixmap& image);
    void Clear() { images_.clear(); }
    const QPixmap* Image(int index) const;
    // Draws image index with its top-left corner at (x, y); an unknown number draws nothing.
    void Draw(QPainter& painter, int x, int y, int index, bool enabled = true) const;

private:
    int width_;
    int height_;
    std::vector<QPixmap> images_;
};
