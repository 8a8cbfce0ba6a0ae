/*
 * Copies the pen, brush and font fields into the QPainter, or into a brush for one call, at the
 * moment of drawing, so a changed field counts from the next call that uses it. Lines start at a
 * pen position the canvas keeps itself. The image list fits each picture to its own size on
 * adding, so drawing needs no scaling to that size.
 */
#include "grid/QZvCanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyleOption>
#include <QApplication>

void TCanvas::Apply()
{
    QPen pen(ToQColor(Pen.Color));
    pen.setWidth(Pen.Width);
    pen.setStyle(Pen.Style);
    painter_.setPen(pen);
    painter_.setBrush(QBrush(ToQColor(Brush.Color), Brush.Style));
    painter_.setFont(Font.Font);
}

void TCanvas::FillRect(const TRect& r)
{
    if (r.IsEmpty() || Brush.Style == Qt::NoBrush)
        return;
    painter_.fillRect(r.ToQRect(), QBrush(ToQColor(Brush.Color), Brush.Style));
}

void TCanvas::LineTo(int x, int y)
{
    QPen pen(ToQColor(Pen.Color));
    pen.setWidth(Pen.Width);
    pen.setStyle(Pen.Style);
    // Qt's default square cap would extend a wide line past its ends and cover the end point left
    // out below.
    pen.setCapStyle(Qt::FlatCap);
    painter_.setPen(pen);
    const int dx = x - penX_, dy = y - penY_;
    if (dx == 0 && dy == 0)
        return;
    // Leave out the end point: step one pixel back towards the start along the major axis.
    const int steps = std::max(std::abs(dx), std::abs(dy));
    // From (0, 0) to (10, 4) steps is 10, so the line stops at (9, 3.6); wide pens cut that to (9,
    // 3). The return above keeps steps from being zero.
    const double ex = x - double(dx) / steps, ey = y - double(dy) / steps;
    if (Pen.Width <= 1)
        painter_.drawLine(QPointF(penX_, penY_), QPointF(ex, ey));
    else
        painter_.drawLine(QPoint(penX_, penY_), QPoint(int(ex), int(ey)));
    penX_ = x;
    penY_ = y;
}

void TCanvas::Polygon(const std::vector<QPoint>& points)
{
    Apply();
    painter_.drawPolygon(points.data(), int(points.size()));
}

void TCanvas::TextOut(int x, int y, const QString& text)
{
    painter_.setFont(Font.Font);
    painter_.setPen(ToQColor(Font.Color));
    QFontMetrics fm(Font.Font);
    // drawText places the baseline, so adding the ascent makes y the top of the text.
    painter_.drawText(QPoint(x, y + fm.ascent()), text);
}

int TCanvas::TextWidth(const QString& text)
{
    return QFontMetrics(Font.Font).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString& text)
{
    return QFontMetrics(Font.Font).height();
}

int TImageList::Add(const QPixmap& image)
{
    // The list's size is in logical pixels: an image with more device pixels per logical pixel
    // keeps them and is drawn sharp where the screen has them.
    const qreal ratio = image.devicePixelRatio();
    // A 16 by 16 list stores an image of ratio 2 as 32 by 32 pixels; other sizes are stretched
    // without keeping their proportions.
    const QSize pixels = (QSizeF(width_, height_) * ratio).toSize();
    QPixmap stored = image.size() == pixels ? image : image.scaled(pixels);
    stored.setDevicePixelRatio(ratio);
    images_.push_back(stored);
    return Count() - 1;
}

const QPixmap* TImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    // Points into the vector, so a later Add or Clear can leave it dangling.
    return &images_[std::size_t(index)];
}

void TImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const
{
    const QPixmap* image = Image(index);
    if (!image)
        return;
    if (enabled) {
        painter.drawPixmap(x, y, *image);
        return;
    }
    QStyleOption option;
    painter.drawPixmap(x, y, QApplication::style()->generatedIconPixmap(QIcon::Disabled, *image, &option));
}
