// Controls linked to an action show its state and run it when clicked: the glyph button, the
// edit-with-button control and the calendar.
#include "grid/QAsgDP.h"
#include "grid/QAsgEdit.h"
#include "grid/QZvButtons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

TEST(Actions, TheGlyphButtonShowsItsActionAndRunsItInsteadOfOnClick)
{
    TImageList images(8, 6);
    QPixmap image(8, 6); // a green square on transparent ground
    image.fill(Qt::transparent);
    {
        // The surrounding braces end the painter before the pixmap is added to the list, so the
        // drawing is complete and the pixmap is no longer being painted on.
        QPainter painter(&image);
        painter.fillRect(0, 0, 4, 4, QColor(0, 160, 0));
    }
    images.Add(image);
    TAction action("Suchen");
    action.Images = &images;
    action.ImageIndex = 0;
    action.setToolTip("Artikel suchen");
    int triggered = 0, clicked = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });

    TZvSpeedButton button;
    button.resize(60, 24);
    button.OnClick = [&](TZvSpeedButton*) { ++clicked; };
    button.show();
    button.SetAction(&action);
    EXPECT_EQ(button.Caption(), "Suchen");
    EXPECT_EQ(button.toolTip(), "Artikel suchen");
    // The image on fuchsia, sized as the list's images.
    const QImage glyph = button.Glyph().Image();
    ASSERT_EQ(glyph.size(), QSize(8, 6));
    // Point (1, 1) lies in the green 4 by 4 square. Point (6, 5) lies outside it, where the
    // transparent ground has to come out as fuchsia.
    EXPECT_EQ(glyph.pixelColor(1, 1), QColor(0, 160, 0));
    EXPECT_EQ(glyph.pixelColor(6, 5), QColor(255, 0, 255));

    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(triggered, 1);
    action.setEnabled(false);
    EXPECT_FALSE(button.isEnabled());
    action.setText("Weiter");
    EXPECT_EQ(button.Caption(), "Weiter");
    // The action is disabled and so is the button, so this click must do nothing. The clicked
    // count of 0 covers both clicks: neither fell through to OnClick.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(clicked, 0);

    // Without the action the button's own OnClick is back.
    button.SetAction(nullptr);
    action.setEnabled(true);
    // Detaching keeps the disabled state taken from the action, and enabling the action no longer
    // reaches the button. It has to be enabled by hand before it can be clicked.
    EXPECT_FALSE(button.isEnabled());
    button.setEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked, 1);
}

TEST(Actions, TheEditControlAndTheCalendarRunTheirActions)
{
    TAction action("Datum");
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });

    TZvGridEditBtnBase edit;
    edit.show();
    edit.SetAction(&action);
    QLineEdit* box = edit.findChild<QLineEdit*>();
    ASSERT_TRUE(box);
    // The click goes to the inner line edit, which covers the spot a user would hit, and still has
    // to run the outer control's action.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(triggered, 1);
    action.setEnabled(false);
    EXPECT_FALSE(edit.Enabled());
    // The calendar takes over the action's state when linked, so a disabled action would leave it
    // deaf to the click below.
    action.setEnabled(true);

    TCalPanel calendar;
    calendar.show();
    calendar.SetAction(&action);
    int selected = 0;
    calendar.OnDaySelect = [&](TCalPanel*, TDateTime) { ++selected; };
    // Day 12 exists in each month, so the test does not depend on the month the calendar opens
    // with.
    const QPoint cell = calendar.CellOfDate(12);
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.DayCellRect(cell.x(), cell.y()).center());
    EXPECT_EQ(selected, 1);
    // The day handler runs as well as the action, unlike on the glyph button, where the action
    // replaces OnClick.
    EXPECT_EQ(triggered, 2);
}
