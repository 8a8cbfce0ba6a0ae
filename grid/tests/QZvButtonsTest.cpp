/*
 * Checks the speed button and the glyph classes beneath it, partly through their return values and
 * partly by reading pixels. The glyph tests ask for the stored image of a state directly, while
 * the fixture tests paint the button in a window and search the picture for the colour that marks
 * a strip position. This way one lookup shows both which image was drawn and where. Further tests
 * send mouse, key and drag events and compare handler calls, states and latching, with a derived
 * fixture adding a group of buttons.
 */
#include "grid/QZvButtons.h"

#include "Shared/Exceptions.h"

#include "DragEvents.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

const QColor kParent(200, 220, 240);   // what shows through a transparent button
const QColor kMaskColour(255, 0, 255); // the strip's background, taken from its bottom-left pixel
// Indexed by strip position. The colours differ from each other, from the mask and from the
// parent, so finding one in a picture identifies the image that was drawn.
const QColor kImageColours[] = {QColor(220, 0, 0), QColor(0, 160, 0), QColor(0, 0, 200), QColor(90, 60, 30)};

// A strip of n square images of size s: each a box of its own colour from (2, 2) to (s - 3, s - 3)
// on the mask colour.
TGlyphBitmap Strip(int n, int s = 40)
{
    // With s = 40 each box covers pixels 2 to 37, 36 a side. The border of two pixels keeps the
    // mask colour in the bottom-left corner, where it is read from.
    QImage image(n * s, s, QImage::Format_ARGB32);
    image.fill(kMaskColour);
    QPainter painter(&image);
    for (int i = 0; i < n; ++i)
        painter.fillRect(i * s + 2, 2, s - 4, s - 4, kImageColours[i % 4]);
    painter.end();
    return TGlyphBitmap(image);
}

// Finds the smallest rectangle around the pixels that match the colour exactly, or a null QRect if
// there are none. QColor::rgb() ignores alpha, so transparency plays no part in the match.
QRect BoxOf(const QImage& image, const QColor& colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// Sets up a flat button of 45 by 45 pixels with a strip of three images, on a window filled with
// one known colour. The window owns the buttons created on it.
class ButtonFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any pixel of a transparent button that still has this colour was not painted by the
        // button; the frame checks rely on that.
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kParent);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.resize(300, 120);
        button = new TZvSpeedButton(&window);
        button->setGeometry(10, 10, 45, 45);
        button->SetFlat(true);
        // The strip measures 120 by 40 pixels, and the button takes the number of images, 3, from
        // that ratio.
        button->SetGlyph(Strip(3));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Takes the picture from the window and not from the button, because the parent's background
    // must show through the transparent parts. Pending events are processed first so that state
    // changes have taken effect. Without an argument it uses the fixture's own button.
    QImage Grab(TZvSpeedButton* b = nullptr)
    {
        b = b ? b : button;
        QApplication::processEvents();
        return window.grab(b->geometry()).toImage();
    }

    // Sends the event straight to the button, so the test does not depend on where the real
    // pointer is.
    void Enter(TZvSpeedButton* b)
    {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(b, &enter);
    }

    void Leave(TZvSpeedButton* b)
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
    }

    // Pixels of the button's edge rows and columns that are not the parent's colour.
    static int FramePixels(const QImage& image)
    {
        // Looks at the two outermost rows and columns on each side. Pixels in the corners are
        // counted twice, so the result is good for telling zero from non-zero but not as an exact
        // number.
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y : {0, 1, image.height() - 2, image.height() - 1})
                n += image.pixelColor(x, y).rgb() != kParent.rgb();
        for (int y = 0; y < image.height(); ++y)
            for (int x : {0, 1, image.width() - 2, image.width() - 1})
                n += image.pixelColor(x, y).rgb() != kParent.rgb();
        return n;
    }

    QWidget window;
    TZvSpeedButton* button = nullptr;
};

} // namespace

TEST(SpeedButtonDefaults, SizeAndProperties)
{
    TZvSpeedButton b;
    EXPECT_EQ(b.size(), QSize(23, 22));
    EXPECT_EQ(b.Spacing(), 4);
    EXPECT_EQ(b.Margin(), -1);
    EXPECT_EQ(b.Layout(), TButtonLayout::blGlyphLeft);
    EXPECT_TRUE(b.Transparent());
    EXPECT_FALSE(b.Flat());
    EXPECT_EQ(b.NumGlyphs(), 1);
    EXPECT_EQ(b.GlyphPainter().TransparentColor(), RGBToColor(128, 128, 0));
    // -1 is the lowest margin: asking for -5 leaves -1 in place.
    b.SetMargin(-5);
    EXPECT_EQ(b.Margin(), -1);
    b.SetMargin(2);
    EXPECT_EQ(b.Margin(), 2);
}

TEST(SpeedButtonGlyph, StripSizeSetsTheNumberOfImages)
{
    struct Case {
        int width, height;
        int before;
        int expected;
    };
    // When the width is a whole multiple of the height, the quotient becomes the number of images:
    // 120 / 40 = 3. A quotient above four, as 200 / 40 = 5, counts as one wide image. An uneven
    // ratio or an empty side keeps the number set before.
    const std::vector<Case> cases = {
        {120, 40, 1, 3}, {40, 40, 3, 1}, {160, 40, 1, 4},
        {200, 40, 2, 1},  // five would exceed four
        {100, 40, 3, 3},  // not a whole multiple: unchanged
        {0, 40, 3, 3},    // no width: unchanged
        {40, 0, 2, 2},
    };
    for (const Case& c : cases) {
        TButtonGlyph glyph;
        // The number set beforehand differs from the outcome where the size decides, so "set from
        // the size" and "left alone" can be told apart.
        glyph.SetNumGlyphs(c.before);
        QImage image(c.width, c.height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        const TGlyphBitmap bitmap(image);
        glyph.SetGlyph(&bitmap);
        EXPECT_EQ(glyph.NumGlyphs(), c.expected) << c.width << "x" << c.height;
        // An empty picture has no image for any state, which is reported as -1; callers must check
        // for this before using it as a slot.
        EXPECT_EQ(glyph.ImageForState(gsUp) == -1, c.width == 0 || c.height == 0);
    }

    TZvSpeedButton b;
    b.SetNumGlyphs(7);
    // 7 is cut to the maximum of four; the 0 and -3 that follow leave the four standing.
    EXPECT_EQ(b.NumGlyphs(), 4);
    b.SetNumGlyphs(0);
    EXPECT_EQ(b.NumGlyphs(), 4);
    b.SetNumGlyphs(-3);
    EXPECT_EQ(b.NumGlyphs(), 4);
}

TEST(SpeedButtonGlyph, StateImagesComeFromTheirStripPositionAndAreBuiltOnce)
{
    struct Case {
        int numGlyphs;
        TGlyphButtonState state;
        int image; // strip position, -1 for the engraved disabled rendering
    };
    // A state without an image of its own falls back to the first one: gsDown needs three images
    // and gsExclusive four. The disabled state of a single image is the exception, as it is
    // rendered from that image.
    const std::vector<Case> cases = {
        {3, gsUp, 0}, {3, gsDisabled, 1}, {3, gsDown, 2}, {3, gsExclusive, 0},
        {4, gsExclusive, 3}, {2, gsDown, 0}, {2, gsDisabled, 1}, {1, gsDown, 0}, {1, gsDisabled, -1},
    };
    for (const Case& c : cases) {
        TButtonGlyph glyph;
        const TGlyphBitmap strip = Strip(c.numGlyphs);
        glyph.SetGlyph(&strip);
        const int slot = glyph.ImageForState(c.state);
        ASSERT_NE(slot, -1);
        // Asking again returns the same slot, so the image was kept and not built a second time.
        EXPECT_EQ(glyph.ImageForState(c.state), slot);
        const QImage image = *glyph.GlyphList()->Image(slot);
        // The stored image is one square of the strip, not the strip itself.
        EXPECT_EQ(image.size(), QSize(40, 40));
        // The mask colour became transparent.
        EXPECT_EQ(qAlpha(image.pixel(0, 39)), 0);
        if (c.image >= 0) {
            EXPECT_EQ(image.pixelColor(20, 20).rgb(), kImageColours[c.image].rgb()) << c.numGlyphs << " " << c.state;
        } else {
            // Engraved: only grey and white pixels on transparency.
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) {
                    const QRgb p = image.pixel(x, y);
                    ASSERT_TRUE(qAlpha(p) == 0 || p == qRgb(128, 128, 128) || p == qRgb(255, 255, 255));
                }
            // The centre lies inside the coloured box, so it must have the grey of the engraving
            // and not just be transparent.
            EXPECT_EQ(image.pixel(20, 20), qRgb(128, 128, 128));
        }
    }
}

TEST(SpeedButtonGlyph, FixedTransparentModeMasksOliveInsteadOfTheCornerPixel)
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // A single pixel in the fixed mask colour on white. If the corner pixel were used as in the
    // other mode, the white would become transparent and this pixel would stay.
    image.setPixel(5, 5, qRgb(128, 128, 0));
    TGlyphBitmap bitmap(image);
    bitmap.TransparentMode = TTransparentMode::tmFixed;
    TButtonGlyph glyph;
    glyph.SetGlyph(&bitmap);
    const int slot = glyph.ImageForState(gsUp);
    const QImage* stored = glyph.GlyphList()->Image(slot);
    EXPECT_EQ(qAlpha(stored->pixel(5, 5)), 0);
    // qRgb gives full alpha, so this also shows that the corner pixel is still opaque.
    EXPECT_EQ(stored->pixel(0, 19), qRgb(255, 255, 255));
}

TEST(SpeedButtonGlyph, ListReusesReleasedSlotsBeforeGrowing)
{
    TGlyphList list(4, 4);
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::black);
    EXPECT_EQ(list.AddMaskedImage(image, qRgb(255, 0, 255)), 0);
    EXPECT_EQ(list.AddMaskedImage(image, qRgb(255, 0, 255)), 1);
    EXPECT_EQ(list.AddMaskedImage(image, qRgb(255, 0, 255)), 2);
    // Slot numbers are handed out in order and stay valid when another slot is released. Freeing
    // slot 1 of 0, 1 and 2 lowers the count to 2 but keeps the place for the next image.
    list.ReleaseImage(1);
    list.ReleaseImage(1); // twice counts once
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.AddMaskedImage(image, qRgb(255, 0, 255)), 1);
    // The reused slot kept the number of slots at 3; the next image finds no free one and gets the
    // new slot 3.
    EXPECT_EQ(list.Capacity(), 3);
    EXPECT_EQ(list.AddMaskedImage(image, qRgb(255, 0, 255)), 3);
    EXPECT_EQ(list.Count(), 4);
}

TEST(SpeedButtonGlyph, LayoutKeepsGlyphAndCaptionApartAndSurvivesExtremeValues)
{
    TButtonGlyph glyph;
    const TGlyphBitmap strip = Strip(1, 20);
    glyph.SetGlyph(&strip);
    QFont font;
    font.setPixelSize(12);
    const QRect client(0, 0, 120, 60);
    const QString caption = "&Suchen";
    // Measured with the same font and with the mnemonic flag, so that the ampersand does not add
    // to the width.
    const int textW = QFontMetrics(font).size(Qt::TextShowMnemonic, caption).width();

    struct Case {
        TButtonLayout layout;
        int margin, spacing;
    };
    // A margin or spacing of -1 leaves the distance to the layout; other values are used as given.
    // The combinations cover each of the four sides with at least one of them.
    for (const Case& c : std::vector<Case>{{TButtonLayout::blGlyphLeft, -1, 4}, {TButtonLayout::blGlyphLeft, -1, -1},
                                           {TButtonLayout::blGlyphRight, 6, -1}, {TButtonLayout::blGlyphTop, -1, 0},
                                           {TButtonLayout::blGlyphBottom, 3, 2}}) {
        const auto at = glyph.ComputeLayout(client, {}, caption, font, c.layout, c.margin, c.spacing);
        const QRect g(at.GlyphPos, QSize(20, 20));
        EXPECT_FALSE(g.intersects(at.TextRect)) << int(c.layout);
        EXPECT_TRUE(client.contains(g)) << int(c.layout);
        EXPECT_TRUE(client.contains(at.TextRect)) << int(c.layout);
        switch (c.layout) {
        case TButtonLayout::blGlyphLeft:
            EXPECT_LT(g.left(), at.TextRect.left());
            if (c.spacing == -1) { // margin, spacing and the space to the right all equal (within rounding)
                const int right = client.width() - (at.TextRect.left() + textW);
                // QRect::right() is the last column inside the rectangle, so one more has to be
                // subtracted to get the gap between glyph and text.
                EXPECT_NEAR(g.left(), at.TextRect.left() - g.right() - 1, 1);
                EXPECT_NEAR(g.left(), right, 2);
            }
            break;
        case TButtonLayout::blGlyphRight:
            // The margin counts from the side on which the glyph stands: 120 - 6 - 1 = 113 is its
            // last column.
            EXPECT_EQ(g.right(), client.width() - 6 - 1);
            EXPECT_GT(g.left(), at.TextRect.right());
            break;
        // With a spacing of 0 the text begins in the row directly below the glyph.
        case TButtonLayout::blGlyphTop: EXPECT_EQ(at.TextRect.top(), g.bottom() + 1); break;
        // The margin of 3 is kept at the bottom here: 60 - 3 - 1 = 56 is the glyph's last row.
        case TButtonLayout::blGlyphBottom: EXPECT_EQ(g.bottom(), client.height() - 3 - 1); break;
        }
    }
    // A margin of INT_MAX pushes the glyph close to the lower end of int. The spacing would move
    // the text as far again, which int cannot hold, so its position must stop at INT_MIN instead
    // of wrapping round to a positive value.
    const auto far = glyph.ComputeLayout(client, {1, 1}, caption, font, TButtonLayout::blGlyphRight, INT_MAX, INT_MAX);
    EXPECT_LT(far.GlyphPos.x(), -2000000000);
    EXPECT_EQ(far.TextRect.left(), INT_MIN);
}

TEST_F(ButtonFixture, FlatGlyphStandsCentredAndMovesOnePixelWhilePressed)
{
    // The button is 45 wide and the image 40; the 5 spare pixels put the image at 3. Its coloured
    // box begins 2 further in, at 5.
    EXPECT_EQ(BoxOf(Grab(), kImageColours[0]), QRect(3 + 2, 3 + 2, 36, 36));
    const QPoint centre(22, 22);
    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(button->State(), gsDown);
    const QImage pressed = Grab();
    // The third image of the strip, one pixel further right and down than at rest.
    EXPECT_EQ(BoxOf(pressed, kImageColours[2]), QRect(4 + 2, 4 + 2, 36, 36));
    EXPECT_EQ(FramePixels(pressed), 0);
    QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(BoxOf(Grab(), kImageColours[0]), QRect(5, 5, 36, 36));

    button->setEnabled(false);
    const QImage disabled = Grab();
    // The second image, back at the resting position: being disabled does not shift the glyph.
    EXPECT_EQ(BoxOf(disabled, kImageColours[1]), QRect(5, 5, 36, 36));
    EXPECT_EQ(button->State(), gsDisabled);
    button->setEnabled(true);
    EXPECT_EQ(BoxOf(Grab(), kImageColours[0]), QRect(5, 5, 36, 36));
    EXPECT_EQ(button->State(), gsUp);
}

TEST_F(ButtonFixture, FlatButtonDrawsNoFrameInAnyState)
{
    const QColor button3d = window.palette().color(QPalette::Active, QPalette::Button);
    // A button outside a group does not latch, so SetDown below would have no effect without this.
    button->SetGroupIndex(1);
    Enter(button);
    EXPECT_TRUE(button->MouseInControl());
    EXPECT_EQ(FramePixels(Grab()), 0) << "hovered";

    button->SetDown(true);
    const QImage latchedHover = Grab();
    EXPECT_EQ(FramePixels(latchedHover), 0) << "latched under the pointer";
    // A strip of three has no image for the latched state, so the first one is drawn, shifted by a
    // pixel as when pressed.
    EXPECT_EQ(BoxOf(latchedHover, kImageColours[0]), QRect(4 + 2, 4 + 2, 36, 36));

    Leave(button);
    EXPECT_FALSE(button->MouseInControl());
    const QImage latched = Grab();
    // Latched without the pointer: the checkerboard from (1, 1), no line of any colour.
    for (int x = 0; x < 45; ++x)
        EXPECT_EQ(latched.pixelColor(x, 0).rgb(), kParent.rgb());
    // Counts the button colour outside the glyph's box. That area has 44 * 44 - 36 * 36 = 640
    // pixels, about half of which a checkerboard paints in this colour, so the limit of 100 leaves
    // plenty of room.
    int board = 0;
    for (int y = 1; y < 45; ++y)
        for (int x = 1; x < 45; ++x)
            if (!QRect(6, 6, 36, 36).contains(x, y))
                board += latched.pixelColor(x, y).rgb() == button3d.rgb() ? 1 : 0;
    EXPECT_GT(board, 100);
    // Two neighbours of different colour prove the pattern; a plain fill in the button colour
    // would pass the count above.
    EXPECT_EQ(latched.pixelColor(1, 1).rgb(), button3d.rgb());
    EXPECT_EQ(latched.pixelColor(2, 1).rgb(), window.palette().color(QPalette::Active, QPalette::Light).rgb());
    EXPECT_EQ(BoxOf(latched, kImageColours[0]), QRect(6, 6, 36, 36));

    // An opaque flat button fills itself, still without a frame line.
    button->SetDown(false);
    // Leaving the group is what releases the button: SetDown(false) does not raise the down button
    // of a group while AllowAllUp is off.
    button->SetGroupIndex(0);
    button->SetTransparent(false);
    button->SetColor(RGBToColor(10, 200, 10));
    const QImage opaque = Grab();
    EXPECT_EQ(opaque.pixelColor(0, 0), QColor(10, 200, 10));
    EXPECT_EQ(opaque.pixelColor(44, 44), QColor(10, 200, 10));
}

TEST_F(ButtonFixture, RaisedAndSunkenFacesOfANormalButton)
{
    button->SetFlat(false);
    const QPalette p = window.palette();
    // Pixels are read halfway along an edge, away from the corners. Raised means a light line on
    // the left and black on the outer right and bottom, with a softer line just inside the black
    // on the right.
    const QImage up = Grab();
    EXPECT_EQ(up.pixelColor(0, 20).rgb(), p.color(QPalette::Active, QPalette::Light).rgb());
    EXPECT_EQ(up.pixelColor(44, 20).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(up.pixelColor(43, 20).rgb(), p.color(QPalette::Active, QPalette::Mid).rgb());
    EXPECT_EQ(up.pixelColor(20, 44).rgb(), QColor(Qt::black).rgb());
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
    // Pressed, the light moves to the right edge and two darker lines take its place on the left,
    // which makes the face look sunken.
    const QImage down = Grab();
    EXPECT_EQ(down.pixelColor(0, 20).rgb(), p.color(QPalette::Active, QPalette::Dark).rgb());
    EXPECT_EQ(down.pixelColor(1, 20).rgb(), p.color(QPalette::Active, QPalette::Mid).rgb());
    EXPECT_EQ(down.pixelColor(44, 20).rgb(), p.color(QPalette::Active, QPalette::Light).rgb());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 20));
}

TEST_F(ButtonFixture, SingleImageGlyphIsEngravedWhenDisabled)
{
    // The white background reaches the bottom-left corner and is therefore the mask colour, so
    // just the black square of 10 by 10 pixels counts as drawing.
    QImage dark(20, 20, QImage::Format_ARGB32);
    dark.fill(Qt::white);
    // The temporary painter is gone at the end of the statement, so the image is finished when it
    // is handed over.
    QPainter(&dark).fillRect(5, 5, 10, 10, Qt::black);
    button->SetGlyph(TGlyphBitmap(dark));
    EXPECT_EQ(button->NumGlyphs(), 1);
    button->setEnabled(false);
    const QImage image = Grab();
    const QRect grey = BoxOf(image, QColor(128, 128, 128));
    EXPECT_EQ(grey.size(), QSize(10, 10));
    // The engraving has a white copy shifted by one pixel right and down behind the grey one,
    // which shows at the grey square's lower right corner. The parent is not white, so this pixel
    // comes from the button.
    EXPECT_EQ(image.pixelColor(grey.right() + 1, grey.bottom() + 1), QColor(Qt::white));
    EXPECT_EQ(BoxOf(image, QColor(Qt::black)), QRect());
}

TEST_F(ButtonFixture, ClicksNeedPressAndReleaseOverTheButton)
{
    int clicks = 0;
    button->OnClick = [&](TZvSpeedButton*) { ++clicks; };
    struct Case {
        Qt::MouseButton press;
        Qt::MouseButton release;
        QPoint releaseAt;
        bool click;
    };
    // The button spans 0 to 44 in both directions, so 44 still counts as inside while 45 and -1
    // are outside. The middle button clicks like the left one, the right button does not.
    const std::vector<Case> cases = {
        {Qt::LeftButton, Qt::LeftButton, {44, 44}, true},
        {Qt::LeftButton, Qt::LeftButton, {10, 45}, false}, // one pixel below the bottom edge
        {Qt::LeftButton, Qt::LeftButton, {45, 10}, false},
        {Qt::LeftButton, Qt::LeftButton, {-1, 10}, false},
        {Qt::MiddleButton, Qt::MiddleButton, {20, 20}, true},
        {Qt::RightButton, Qt::RightButton, {20, 20}, false},
    };
    for (const Case& c : cases) {
        clicks = 0;
        QTest::mousePress(button, c.press, {}, QPoint(20, 20));
        // The move comes before the release, as with a real mouse, so the button learns that the
        // pointer has left before it decides about the click.
        QTest::mouseMove(button, c.releaseAt);
        QTest::mouseRelease(button, c.release, {}, c.releaseAt);
        EXPECT_EQ(clicks, c.click ? 1 : 0) << c.releaseAt.x() << "," << c.releaseAt.y();
        // Whatever the outcome, the button must be back at rest, with no press left over for the
        // next case.
        EXPECT_EQ(button->State(), gsUp);
        EXPECT_FALSE(button->Dragging());
    }

    // Dragged out, the button shows up; back in, pressed again.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(button, QPoint(20, 60));
    EXPECT_EQ(button->State(), gsUp);
    QTest::mouseMove(button, QPoint(20, 30));
    EXPECT_EQ(button->State(), gsDown);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 30));

    clicks = 0;
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 0);
    button->setEnabled(true);
    // A fast second click arrives as press, release, double click, release: two clicks.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseDClick(button, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonFixture, CaptionAcceleratorClicks)
{
    int clicks = 0;
    button->OnClick = [&](TZvSpeedButton*) { ++clicks; };
    button->SetCaption("&Weiter");
    window.activateWindow();
    // Shortcuts work in the active window only, so the test waits for the activation before
    // sending the key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The key goes to the window and not to the button: the ampersand in the caption makes Alt+W a
    // shortcut that works without the button having the focus.
    QTest::keyClick(&window, Qt::Key_W, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(false);
    QTest::keyClick(&window, Qt::Key_W, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonFixture, GlyphLoadedInPlaceReplacesTheImages)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("suchen.bmp");
    // Just the first of the three squares gets a box, which is enough, as the button is looked at
    // in its resting state.
    QImage yellow(120, 40, QImage::Format_RGB32);
    yellow.fill(kMaskColour);
    QPainter(&yellow).fillRect(2, 2, 36, 36, QColor(250, 250, 0));
    ASSERT_TRUE(yellow.save(file, "BMP"));

    // Painting once first makes the button build its images from the old strip, so the check after
    // loading also shows that those were discarded.
    EXPECT_EQ(BoxOf(Grab(), kImageColours[0]), QRect(5, 5, 36, 36));
    // The picture is loaded straight into the button's own bitmap, without a call to SetGlyph; the
    // button has to notice the change by itself.
    button->Glyph().LoadFromFile(file.toStdString());
    const QImage image = Grab();
    EXPECT_EQ(BoxOf(image, QColor(250, 250, 0)), QRect(5, 5, 36, 36));
    EXPECT_EQ(BoxOf(image, kImageColours[0]), QRect());

    EXPECT_THROW(button->Glyph().LoadFromFile(dir.filePath("fehlt.bmp").toStdString()), EFOpenError);
    const QString junk = dir.filePath("kaputt.bmp");
    {
        // The inner block closes the file, so its content is on disk before it is loaded.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kein Bild");
    }
    EXPECT_THROW(button->Glyph().LoadFromFile(junk.toStdString()), EReadError);
    // A failed load, whether the file is missing or is not a picture, leaves the previous glyph in
    // place.
    EXPECT_EQ(BoxOf(Grab(), QColor(250, 250, 0)), QRect(5, 5, 36, 36));
}

namespace {

// Adds three buttons that share a group index and a parent, next to the inherited button, which
// belongs to no group. A further button has the same index but another parent, to show where a
// group ends.
class GroupFixture : public ButtonFixture {
protected:
    void SetUp() override
    {
        ButtonFixture::SetUp();
        for (int i = 0; i < 3; ++i) {
            group[i] = new TZvSpeedButton(&window);
            group[i]->setGeometry(60 + 50 * i, 10, 45, 45);
            group[i]->SetFlat(true);
            group[i]->SetGlyph(Strip(3));
            group[i]->SetGroupIndex(1);
            // The window is already visible at this point, so buttons added to it have to be shown
            // one by one.
            group[i]->show();
        }
        elsewhere = new TZvSpeedButton(&otherParent);
        elsewhere->SetGroupIndex(1);
        QApplication::processEvents();
    }

    QWidget otherParent;
    TZvSpeedButton* group[3] = {};
    TZvSpeedButton* elsewhere = nullptr;
};

} // namespace

TEST_F(GroupFixture, OneButtonOfAGroupIsDown)
{
    // Latched first, so that the changes in the other group would release it if the parent were
    // not taken into account.
    elsewhere->SetDown(true);
    group[0]->SetDown(true);
    EXPECT_TRUE(group[0]->Down());
    EXPECT_EQ(group[0]->State(), gsExclusive);
    // Pressing one button of the group raises the one that was down.
    group[2]->SetDown(true);
    EXPECT_FALSE(group[0]->Down());
    EXPECT_EQ(group[0]->State(), gsUp);
    EXPECT_TRUE(group[2]->Down());
    EXPECT_TRUE(elsewhere->Down()) << "another parent is another group";

    // The down button cannot be released directly without AllowAllUp.
    group[2]->SetDown(false);
    EXPECT_TRUE(group[2]->Down());

    // A button outside any group never latches.
    button->SetDown(true);
    EXPECT_FALSE(button->Down());

    // Leaving the group releases it.
    group[2]->SetGroupIndex(0);
    EXPECT_FALSE(group[2]->Down());
}

TEST_F(GroupFixture, ClickingLatchesAndAllowAllUpReleases)
{
    // Collects what Down() returns inside OnClick, to pin down whether the handler runs before or
    // after the latch changes.
    std::vector<bool> downSeenByClick;
    for (auto* b : group)
        b->OnClick = [&](TZvSpeedButton* s) { downSeenByClick.push_back(s->Down()); };
    QTest::mouseClick(group[1], Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(group[1]->Down());
    EXPECT_EQ(group[1]->State(), gsExclusive);
    QTest::mouseClick(group[1], Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(group[1]->Down()) << "AllowAllUp off: stays down";

    // Released elsewhere: stays latched.
    QTest::mousePress(group[1], Qt::LeftButton, {}, QPoint(20, 20));
    // The pointer leaves before the release, so this is no click, and the button falls back to its
    // latched state instead of gsUp.
    QTest::mouseMove(group[1], QPoint(20, 80));
    QTest::mouseRelease(group[1], Qt::LeftButton, {}, QPoint(20, 80));
    EXPECT_EQ(group[1]->State(), gsExclusive);

    group[0]->SetAllowAllUp(true);
    EXPECT_TRUE(group[1]->AllowAllUp()) << "the group shares AllowAllUp";
    EXPECT_FALSE(elsewhere->AllowAllUp());
    QTest::mouseClick(group[1], Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(group[1]->Down());
    EXPECT_EQ(group[1]->State(), gsUp);
    // The handler runs before the latch changes: the first click still sees false and the third,
    // which releases the button, still sees true. The release outside the button added no entry.
    // Handlers that need the new state cannot take it from Down().
    EXPECT_EQ(downSeenByClick, (std::vector<bool>{false, true, true}));
    QTest::mouseClick(group[0], Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(group[2], Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(group[0]->Down());
    EXPECT_TRUE(group[2]->Down());
}

TEST_F(GroupFixture, DoubleClickCountsOnlyForALatchedButton)
{
    int doubles = 0;
    for (auto* b : group)
        b->OnDblClick = [&](TZvSpeedButton*) { ++doubles; };
    button->OnDblClick = [&](TZvSpeedButton*) { ++doubles; };
    QTest::mouseDClick(button, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 20));
    // The button is in no group and so cannot be down, which means that a double click on it
    // raises no OnDblClick.
    EXPECT_EQ(doubles, 0);
    group[0]->SetDown(true);
    QTest::mouseDClick(group[0], Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(group[0], Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(doubles, 1);
    // AllowAllUp is off, so the double click does not release the button.
    EXPECT_TRUE(group[0]->Down());
}

TEST_F(ButtonFixture, AutomaticDragModeDragsTheButtonInsteadOfClickingIt)
{
    const int distance = QApplication::startDragDistance();
    int clicks = 0, starts = 0, ends = 0;
    // The start values differ from what a drag without a taker reports, null and (0, 0), so the
    // checks after the loop fail if OnEndDrag was not called.
    QObject* endTarget = button;
    QPoint endAt(-1, -1);
    button->OnClick = [&](TZvSpeedButton*) { ++clicks; };
    button->OnStartDrag = [&](TZvSpeedButton* sender, QMimeData& data) {
        EXPECT_EQ(sender, button);
        data.setText("Glyph");
        ++starts;
    };
    button->OnEndDrag = [&](TZvSpeedButton* sender, QObject* target, int x, int y) {
        EXPECT_EQ(sender, button);
        endTarget = target;
        endAt = QPoint(x, y);
        ++ends;
    };
    struct Case { TDragMode mode; int moveBy; bool dragged; } cases[] = {
        {TDragMode::dmManual, distance + 5, false},
        {TDragMode::dmAutomatic, distance - 1, false}, // short of the drag distance: a click
        {TDragMode::dmAutomatic, distance + 5, true},
    };
    for (const auto& c : cases) {
        clicks = starts = ends = 0;
        button->SetDragMode(c.mode);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 20));
        QTest::mouseMove(button, QPoint(10 + c.moveBy, 20));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10 + c.moveBy, 20));
        // A move past the drag distance in automatic mode gives one start, one end and no click;
        // the others give one click and no drag. Each way the button must end up raised, as the
        // drag takes the place of the normal release.
        EXPECT_EQ(starts, c.dragged ? 1 : 0) << c.moveBy;
        EXPECT_EQ(ends, c.dragged ? 1 : 0);
        EXPECT_EQ(clicks, c.dragged ? 0 : 1);
        EXPECT_EQ(button->State(), gsUp);
        EXPECT_FALSE(button->Dragging());
    }
    // Nobody took the drop.
    EXPECT_EQ(endTarget, nullptr);
    EXPECT_EQ(endAt, QPoint(0, 0));

    // BeginDrag drags a button of either mode at once.
    button->SetDragMode(TDragMode::dmManual);
    starts = ends = 0;
    // Both handlers have run by the time the call returns, so the counts can be checked right
    // after it.
    button->BeginDrag(true);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
}

TEST_F(ButtonFixture, DragOverDecidesWhereTheDropIsTakenAndTheDraggedButtonLearnsWhere)
{
    auto* target = new TZvSpeedButton(&window);
    target->setGeometry(100, 10, 45, 45);
    target->show();
    struct Over { QObject* source; QPoint at; TDragState state; };
    std::vector<Over> overs;
    std::vector<QPoint> drops;
    // Takes drops on its left half only.
    target->OnDragOver = [&](TZvSpeedButton* sender, QObject* source, int x, int y, TDragState state, bool& accept) {
        EXPECT_EQ(sender, target);
        EXPECT_TRUE(accept); // comes in true
        overs.push_back({source, QPoint(x, y), state});
        // The answer depends on the place: 12 and 15 are taken, 30 and 40 refused. That lets a
        // single drag pass from one to the other.
        accept = x < 20;
    };
    target->OnDragDrop = [&](TZvSpeedButton*, QObject* source, int x, int y) {
        EXPECT_EQ(source, button);
        drops.emplace_back(x, y);
    };
    QObject* endTarget = button;
    QPoint endAt;
    button->OnEndDrag = [&](TZvSpeedButton*, QObject* t, int x, int y) {
        endTarget = t;
        endAt = QPoint(x, y);
    };

    // What the platform's drag delivers while the button is dragged over the target; each step
    // with the answer the target gives.
    struct Step { QEvent::Type type; QPoint at; bool taken; };
    std::vector<Step> steps;
    std::vector<bool> answers;
    // The steps are played from inside OnStartDrag, when the button is already the source of a
    // running drag; the target therefore sees the button as source, and the end of the drag can
    // report the target.
    button->OnStartDrag = [&](TZvSpeedButton*, QMimeData& data) {
        for (const Step& s : steps)
            answers.push_back(SendDrag(target, s.type, s.at, data));
    };
    // Runs one drag with the given steps and compares the answers. The records are cleared first,
    // while endTarget and endAt are written anew by OnEndDrag at the end of each drag.
    const auto drag = [&](std::vector<Step> s) {
        steps = std::move(s);
        overs.clear();
        drops.clear();
        answers.clear();
        button->BeginDrag(true);
        // Protects the indexed loop below. A failure here leaves this lambda alone; the test
        // itself goes on.
        ASSERT_EQ(answers.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(answers[i], steps[i].taken) << "step " << i;
    };

    // Entering on the refusing half, moving to the other and dropping there.
    drag({{QEvent::DragEnter, {30, 10}, true}, // taken so that the moves keep coming, but refused
          {QEvent::DragMove, {30, 10}, false}, // the move after the enter: not asked again
          {QEvent::DragMove, {12, 14}, true},
          {QEvent::Drop, {12, 14}, true}});
    // Two questions for four events: the repeated move to (30, 10) and the drop reuse the last
    // answer instead of asking the handler again.
    ASSERT_EQ(overs.size(), 2u);
    EXPECT_EQ(overs[0].source, button);
    EXPECT_EQ(overs[0].state, TDragState::dsDragEnter);
    EXPECT_EQ(overs[0].at, QPoint(30, 10));
    EXPECT_EQ(overs[1].state, TDragState::dsDragMove);
    EXPECT_EQ(overs[1].at, QPoint(12, 14));
    EXPECT_EQ(drops, std::vector<QPoint>{QPoint(12, 14)});
    EXPECT_EQ(endTarget, target);
    EXPECT_EQ(endAt, QPoint(12, 14));

    // Dropped where it is refused: no drop, and the dragged button hears of none.
    drag({{QEvent::DragEnter, {12, 10}, true}, {QEvent::DragMove, {40, 10}, false}, {QEvent::Drop, {40, 10}, false}});
    EXPECT_TRUE(drops.empty());
    // The target is reported only when it took the drop, so a refused one looks the same to the
    // dragged button as no target at all.
    EXPECT_EQ(endTarget, nullptr);
    EXPECT_EQ(endAt, QPoint(0, 0));

    // Leaving is told at the last place.
    drag({{QEvent::DragEnter, {12, 10}, true}, {QEvent::DragMove, {15, 11}, true}, {QEvent::DragLeave, {}, false}});
    ASSERT_EQ(overs.size(), 3u);
    EXPECT_EQ(overs[2].state, TDragState::dsDragLeave);
    // The leave event brings no position, so the button has to remember that of the last move.
    EXPECT_EQ(overs[2].at, QPoint(15, 11));
    EXPECT_TRUE(drops.empty());

    // Without OnDragOver the button takes no drops and raises nothing.
    target->OnDragOver = nullptr;
    drag({{QEvent::DragEnter, {12, 10}, false}, {QEvent::Drop, {12, 10}, false}});
    EXPECT_TRUE(drops.empty());
    EXPECT_EQ(endTarget, nullptr);
}

// A glyph's edge at twice the resolution: every pixel is the glyph's colour or the background (no
// blur of a smoothly scaled picture), and the edge has steps of single device pixels (which a
// picture of one device pixel per logical pixel, scaled up, cannot have: its 2 by 2 blocks are
// uniform).
TEST(SpeedButtonGlyph, GlyphsAreDrawnAtTheResolutionOfTheScreen)
{
    const QColor ink(0x20, 0x40, 0x80);
    // Draws in logical pixels of a 20 by 20 picture and leaves the scale to the painter, so the
    // same code serves each resolution. Antialiasing is off because the test accepts no colours
    // between ink and background.
    const auto disc = [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QRectF(2, 2, 16, 16));
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("kreis.bmp");
    for (int scale : {1, 2}) {
        // Scale 1 gives 20 and scale 2 gives 40 pixels a side; the painter's scale keeps the
        // drawing the same in logical size.
        QImage picture(20 * scale, 20 * scale, QImage::Format_RGB32);
        picture.fill(kMaskColour);
        QPainter p(&picture);
        p.scale(scale, scale);
        disc(p);
        p.end();
        ASSERT_TRUE(picture.save(scale == 1 ? file : dir.filePath("kreis@2x.bmp"), "BMP"));
    }
    TGlyphBitmap loaded;
    // Loads by the name of the plain file. The sharp edge expected further down can come only from
    // the picture with @2x in its name lying next to it.
    loaded.LoadFromFile(file.toStdString());
    EXPECT_EQ(loaded.Width(), 20); // in logical pixels, as the 1x file
    EXPECT_EQ(loaded.Height(), 20);

    // An action's image of twice the resolution.
    TImageList images(20, 20);
    // 40 pixels at a ratio of 2 make 20 logical pixels, the size the image list was created with.
    QPixmap sharp(40, 40);
    sharp.setDevicePixelRatio(2);
    sharp.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap goes into the list.
        QPainter p(&sharp);
        disc(p);
    }
    images.Add(sharp);
    TAction action;
    action.Images = &images;
    action.ImageIndex = 0;

    // Three ways for a button to get its glyph, which must all lead to the same size and the same
    // sharp edge.
    struct Case { const char* name; std::function<void(TZvSpeedButton&)> give; } cases[] = {
        {"drawn", [&](TZvSpeedButton& b) { b.SetGlyph(TGlyphBitmap::Drawn(QSize(20, 20), disc)); }},
        {"file with a 2x picture", [&](TZvSpeedButton& b) { b.SetGlyph(loaded); }},
        {"action image", [&](TZvSpeedButton& b) { b.SetAction(&action); }},
    };
    for (const auto& c : cases) {
        TZvSpeedButton button;
        button.resize(44, 44);
        button.SetFlat(true);
        c.give(button);
        EXPECT_EQ(button.Glyph().Width(), 20) << c.name;
        for (qreal ratio : {1.0, 2.0}) { // the same button shown on a normal and on a sharp screen
            QImage shown(QSize(44, 44) * ratio, QImage::Format_ARGB32);
            shown.setDevicePixelRatio(ratio);
            shown.fill(Qt::white);
            // Leaving out DrawWindowBackground keeps the white fill, so that a pixel is either ink
            // or white unless something was blurred.
            button.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);

            int inked = 0, blurred = 0, mixedBlocks = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb p = shown.pixel(x, y);
                    inked += p == ink.rgb();
                    blurred += p != ink.rgb() && p != qRgb(255, 255, 255);
                }
            // Steps through blocks of 2 by 2 pixels at even positions, which at a ratio of 2 are
            // one logical pixel each. A block with different colours shows detail finer than that.
            for (int y = 0; y + 1 < shown.height(); y += 2)
                for (int x = 0; x + 1 < shown.width(); x += 2) {
                    const QRgb a = shown.pixel(x, y);
                    mixedBlocks += a != shown.pixel(x + 1, y) || a != shown.pixel(x, y + 1) || a != shown.pixel(x + 1, y + 1);
                }
            // The disc is 16 logical pixels across and covers about 200 of them, or about 800
            // device pixels at a ratio of 2. The limits of 100 and 400 show that it was drawn at
            // full size without depending on its exact edge.
            EXPECT_GT(inked, int(100 * ratio * ratio)) << c.name << " at " << ratio;
            EXPECT_EQ(blurred, 0) << c.name << " at " << ratio;
            // At a ratio of 1 a block spans several logical pixels, so mixed ones would say
            // nothing there.
            if (ratio == 2) {
                EXPECT_GT(mixedBlocks, 0) << c.name << ": scaled up from one pixel per logical pixel";
            }
        }
    }
}
