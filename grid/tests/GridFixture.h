// A shown result grid with known colours, for tests that read pixels back.
#pragma once

#include "grid/QZvGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

// Builds a fresh grid before each test and shows it, so that tests can send it input or measure
// what it paints. Grab turns the viewport into an image, which the static helpers scan within a
// rectangle. A derived SetUp has to call this one first, as grid is null until then.
class GridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = std::make_unique<TZvStringGrid>();
        grid->resize(420, 300);
        grid->SetColCount(4);
        grid->SetRowCount(8);
        grid->SetColor(clWhite);
        grid->SetFixedColor(clSilver);
        TFont font = grid->Font();
        font.Color = clBlack;
        grid->SetFont(font);
        grid->FixedFont = font;
        grid->show();
        // A failure here returns from this SetUp only and skips the test body; a derived SetUp
        // still runs on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    QImage Grab()
    {
        QApplication::processEvents();
        return grid->viewport()->grab().toImage();
    }

    static bool Same(const QColor& a, TColor b) { return a.rgb() == ToQColor(b).rgb(); }

    // Pixels of colour c inside r.
    static int Count(const QImage& image, const TRect& r, TColor c)
    {
        int n = 0;
        // Right and Bottom are exclusive: Left 5 and Right 8 read x 5, 6 and 7.
        for (int y = std::max(0, r.Top); y < r.Bottom && y < image.height(); ++y)
            for (int x = std::max(0, r.Left); x < r.Right && x < image.width(); ++x)
                n += Same(image.pixelColor(x, y), c) ? 1 : 0;
        return n;
    }

    // The bounding box of the pixels of colour c inside r.
    static QRect Box(const QImage& image, const TRect& r, TColor c)
    {
        // Stays null when no pixel matches; uniting a null rectangle with the first pixel gives
        // just that pixel.
        QRect box;
        for (int y = std::max(0, r.Top); y < r.Bottom && y < image.height(); ++y)
            for (int x = std::max(0, r.Left); x < r.Right && x < image.width(); ++x)
                if (Same(image.pixelColor(x, y), c))
                    box = box.united(QRect(x, y, 1, 1));
        return box;
    }

    // Pixels that are darker than mid-grey (text) inside r.
    static int Dark(const QImage& image, const TRect& r)
    {
        int n = 0;
        for (int y = std::max(0, r.Top); y < r.Bottom && y < image.height(); ++y)
            for (int x = std::max(0, r.Left); x < r.Right && x < image.width(); ++x)
                n += image.pixelColor(x, y).lightness() < 100 ? 1 : 0;
        return n;
    }

    void Focus()
    {
        grid->activateWindow();
        grid->setFocus();
        // Delivers pending activation and focus events before the test sends keys.
        QApplication::processEvents();
    }

    std::unique_ptr<TZvStringGrid> grid;
};
