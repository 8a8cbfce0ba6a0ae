/*
 * Draws and runs a push button with a glyph, a caption and optional latching among its siblings.
 * TGlyphBitmap keeps the picture, TButtonGlyph cuts it into images per state, and TGlyphList holds
 * those, masked, in numbered slots. A change of the bitmap travels back through OnChange: the cut
 * images are dropped and the button asks for a repaint. Mouse handlers move state_ between up,
 * down and latched; paintEvent passes it to TButtonGlyph::Paint, which must set the pixel ratio
 * before it asks for an image. A click comes from a release inside the button or from the
 * caption's shortcut.
 */
#include "grid/QZvButtons.h"
#include "grid/QZvEventGuard.h"

#include "Shared/Exceptions.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>

// ---- glyph bitmap -----------------------------------------------------------------------------

namespace {

// Runs the drawing on a transparent image of the given logical size. The drawing works in logical
// coordinates whatever the ratio, because the image carries its ratio before the painter opens on
// it.
QImage Render(QSize size, qreal ratio, const TGlyphBitmap::TDrawing& draw)
{
    // Rounded up, so that a fractional ratio cuts nothing off: 15 logical pixels at ratio 1.5 are
    // 22.5 and become 23.
    QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // A size of zero gives a null image, on which no painter can be opened.
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    // Painting is done in the premultiplied format, but the masking later compares plain colour
    // values, so the result goes back to ARGB32.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Turns device pixels back into logical ones by rounding, which undoes the rounding up in Render:
// 23 pixels at ratio 1.5 are 15.33 and give 15 again.
int LogicalLength(int pixels, qreal ratio) { return ratio == 1 ? pixels : int(std::lround(pixels / ratio)); }

} // namespace

// Keeps the drawing beside its picture at ratio 1, so that ImageAt can repeat it at another
// resolution. The picture is made first, since the drawing is moved away afterwards.
TGlyphBitmap TGlyphBitmap::Drawn(QSize size, TDrawing draw)
{
    TGlyphBitmap bitmap(Render(size, 1, draw));
    bitmap.drawing_ = std::move(draw);
    return bitmap;
}

int TGlyphBitmap::Width() const { return LogicalLength(image_.width(), image_.devicePixelRatio()); }
int TGlyphBitmap::Height() const { return LogicalLength(image_.height(), image_.devicePixelRatio()); }

// Without a drawing the stored picture comes back at its own ratio, not the one asked for. Callers
// must therefore read the ratio from the returned image, as ImageForState does.
QImage TGlyphBitmap::ImageAt(qreal ratio) const
{
    if (!drawing_ || Empty() || ratio == image_.devicePixelRatio())
        return image_;
    return Render(QSize(Width(), Height()), ratio, drawing_);
}

// Both exceptions are thrown before SetImage, so a failed load leaves the old picture in place and
// reports no change.
void TGlyphBitmap::LoadFromFile(const std::string& fileName)
{
    // With an error code the file test answers false for an unreachable path instead of throwing
    // an exception of its own.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        throw EFOpenError("Die Datei \"" + fileName + "\" kann nicht geöffnet werden.");
    QImage image;
    if (!image.load(QString::fromStdString(fileName)))
        throw EReadError("Die Datei \"" + fileName + "\" enthält kein lesbares Bild.");
    const std::filesystem::path path(fileName);
    const std::filesystem::path sharp = path.parent_path() / (path.stem().string() + "@2x" + path.extension().string());
    QImage twice;
    if (std::filesystem::is_regular_file(sharp, ec) && twice.load(QString::fromStdString(sharp.string()))
        && twice.size() == image.size() * 2) {
        twice.setDevicePixelRatio(2);
        image = std::move(twice);
    }
    SetImage(std::move(image));
}

// Takes over TransparentMode as well, which SetImage leaves alone. An empty source empties this
// bitmap and is still reported as a change.
void TGlyphBitmap::Assign(const TGlyphBitmap& source)
{
    TransparentMode = source.TransparentMode;
    // Picture and drawing both taken before the change is reported: the receiver may ask for either.
    TDrawing drawing = source.drawing_;
    image_ = source.image_.isNull() ? QImage() : source.image_.convertToFormat(QImage::Format_ARGB32);
    drawing_ = std::move(drawing);
    Changed();
}

void TGlyphBitmap::SetImage(QImage image)
{
    image_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
    // A drawing left from before would bring back the old picture as soon as ImageAt is asked for
    // another ratio.
    drawing_ = nullptr;
    Changed();
}

// Changes the canvas without scaling: the old picture stays at the top left and new area is white.
// Going from 16 by 16 to 20 by 16 adds four white columns. Negative values count as 0, and a side
// of 0 leaves the bitmap empty.
void TGlyphBitmap::SetSize(int width, int height)
{
    drawing_ = nullptr;
    QImage sized(std::max(0, width), std::max(0, height), QImage::Format_ARGB32);
    if (!sized.isNull()) {
        sized.fill(Qt::white);
        if (!image_.isNull()) {
            QPainter painter(&sized);
            painter.drawImage(0, 0, image_);
        }
    }
    image_ = sized;
    Changed();
}

// The painter is closed at the end of its block, before Changed runs, so a receiver never meets a
// picture that is still being painted on. An empty bitmap skips the painting but still reports.
void TGlyphBitmap::Draw(const std::function<void(QPainter&)>& paint)
{
    // Drawn on in place, the picture is no longer what the drawing makes.
    drawing_ = nullptr;
    if (!Empty()) {
        QPainter painter(&image_);
        paint(painter);
    }
    Changed();
}

void TGlyphBitmap::Changed()
{
    if (OnChange)
        OnChange();
}

// ---- glyph list -------------------------------------------------------------------------------

int TGlyphList::AddMaskedImage(const QImage& image, QRgb maskColor)
{
    QImage masked = image.convertToFormat(QImage::Format_ARGB32);
    // In device pixels: an image of a higher resolution keeps all of its pixels.
    const qreal ratio = masked.devicePixelRatio();
    // A list of 16 by 16 takes a 32 by 32 pixel image at ratio 2 whole. An image of another size
    // is cropped or, where it is too small, filled up with transparent pixels.
    const QSize pixels(int(std::ceil(width_ * ratio)), int(std::ceil(height_ * ratio)));
    if (masked.size() != pixels)
        masked = masked.copy(0, 0, pixels.width(), pixels.height());
    // The colour is compared without its alpha, and opaque pixels alone can match, so
    // half-transparent edge pixels survive even in the mask colour.
    const QRgb mask = maskColor & 0xFFFFFFu;
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if (qAlpha(line[x]) == 255 && (line[x] & 0xFFFFFFu) == mask)
                line[x] = 0;
    }

    // Released slots are filled before the list grows. images_ and used_ run in parallel and must
    // grow together; a slot number stays the same for as long as it is in use.
    const auto free = std::find(used_.begin(), used_.end(), false);
    int slot;
    if (free == used_.end()) {
        slot = Capacity();
        images_.push_back(std::move(masked));
        used_.push_back(true);
    } else {
        slot = int(free - used_.begin());
        images_[std::size_t(slot)] = std::move(masked);
        used_[std::size_t(slot)] = true;
    }
    ++count_;
    return slot;
}

// DiscardImages passes -1 for states that were never built, and releasing a slot twice must not
// lower count_ twice, hence the test. The pixels stay until the slot is used again.
void TGlyphList::ReleaseImage(int slot)
{
    if (!Used(slot))
        return;
    used_[std::size_t(slot)] = false;
    --count_;
}

// Checks the range but not whether the slot is in use. The pointer goes into images_, so it must
// not be kept across AddMaskedImage, which may move the elements.
const QImage* TGlyphList::Image(int slot) const
{
    return slot >= 0 && slot < Capacity() ? &images_[std::size_t(slot)] : nullptr;
}

void TGlyphList::Draw(QPainter& painter, int x, int y, int slot) const
{
    // A slot of -1, which ImageForState returns when there is nothing to show, draws nothing.
    if (const QImage* image = Image(slot))
        painter.drawImage(QPointF(x, y), *image);
}

// ---- glyph painter ----------------------------------------------------------------------------

namespace {

// The disabled look of a single glyph: its dark pixels engraved, grey with a white edge below and
// to the right; everything else transparent.
QImage DisabledRendering(const QImage& up)
{
    QImage out(up.size(), QImage::Format_ARGB32);
    out.setDevicePixelRatio(up.devicePixelRatio());
    out.fill(Qt::transparent);
    // Dark means not fully transparent and with a grey value below 160. The background must
    // already be masked out, or a dark one would be engraved too.
    const auto dark = [&](int x, int y) {
        const QRgb p = up.pixel(x, y);
        return qAlpha(p) > 0 && qGray(p) < 160;
    };
    // White goes in first and grey second, so grey wins where they meet: with dark pixels at (3,3)
    // and (4,4), the white edge of the first falls on (4,4) and is then painted grey.
    for (int y = 0; y < up.height(); ++y)
        for (int x = 0; x < up.width(); ++x)
            if (dark(x, y) && x + 1 < up.width() && y + 1 < up.height())
                out.setPixel(x + 1, y + 1, qRgb(255, 255, 255));
    for (int y = 0; y < up.height(); ++y)
        for (int x = 0; x < up.width(); ++x)
            if (dark(x, y))
                out.setPixel(x, y, qRgb(128, 128, 128));
    return out;
}

int ClampToInt(std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

} // namespace

TButtonGlyph::TButtonGlyph()
    : sourceBitmap_(std::make_unique<TGlyphBitmap>()), transparentColor_(clOlive)
{
    // Code that changes the bitmap in place needs no further call: its notice lands in
    // SourceChanged.
    sourceBitmap_->OnChange = [this] { SourceChanged(); };
}

TButtonGlyph::~TButtonGlyph()
{
    sourceBitmap_->OnChange = nullptr;
}

// The images go before the notice, so that a receiver that asks for one at once gets it from the
// new picture.
void TButtonGlyph::SourceChanged()
{
    DiscardImages();
    if (OnChange)
        OnChange(this);
}

// Null clears the glyph. The number of images is guessed from the shape, taking them as squares
// side by side: 64 by 16 gives 4, while 80 by 16 would give 5 and counts as a single picture. When
// the width is no multiple of the height, the former number stays.
void TButtonGlyph::SetGlyph(const TGlyphBitmap* bitmap)
{
    DiscardImages();
    if (bitmap)
        sourceBitmap_->Assign(*bitmap);
    else
        sourceBitmap_->SetImage(QImage());
    const int w = sourceBitmap_->Width(), h = sourceBitmap_->Height();
    // A strip of no width would make the image width 0 and its division by it undefined: only
    // strips of at least one image count.
    if (h > 0 && w >= h && w % h == 0) {
        const int n = w / h;
        numGlyphs_ = n > 4 ? 1 : n;
    }
}

void TButtonGlyph::SetNumGlyphs(int value)
{
    // The number is a divisor in ImageForState and ComputeLayout, so zero and negative values are
    // refused.
    if (value == numGlyphs_ || value <= 0)
        return;
    DiscardImages();
    numGlyphs_ = value;
    SourceChanged();
}

// Does not call OnChange: Paint calls this in the middle of painting, and a notice would ask for
// yet another repaint.
void TButtonGlyph::SetDevicePixelRatio(qreal value)
{
    if (value <= 0 || value == ratio_)
        return;
    DiscardImages();
    ratio_ = value;
}

// The list goes as well as the slots, because its image size is fixed when it is created and the
// next strip may have another one.
void TButtonGlyph::DiscardImages()
{
    if (glyphList_)
        for (int index : indexes_)
            glyphList_->ReleaseImage(index);
    indexes_.fill(-1);
    glyphList_.reset();
}

// Returns the slot of the state's image and builds it on first use; -1 when there is no picture or
// the strip is narrower than its number of images.
int TButtonGlyph::ImageForState(TGlyphButtonState state)
{
    // Replaced before the cache is looked up, so up and down share one slot when the strip has no
    // pressed image.
    if (state == gsDown && numGlyphs_ < 3)
        state = gsUp;
    if (indexes_[std::size_t(state)] != -1)
        return indexes_[std::size_t(state)];
    const int width = sourceBitmap_->Width() / numGlyphs_;
    const int height = sourceBitmap_->Height();
    if (width <= 0 || height <= 0)
        return -1;
    if (!glyphList_)
        glyphList_ = std::make_unique<TGlyphList>(width, height);

    // The strip's images are cut in device pixels, so that a sharper picture stays sharp.
    const QImage source = sourceBitmap_->ImageAt(ratio_);
    // Four images of 16 by 16 at ratio 2 come as a source of 128 by 32 pixels, so one image is 32
    // by 32, which is also what the list works out from its logical 16 by 16.
    const int pixelWidth = source.width() / numGlyphs_;
    const int pixelHeight = source.height();
    const auto strip = [&](int n) {
        QImage part = source.copy(n * pixelWidth, 0, pixelWidth, pixelHeight);
        // AddMaskedImage derives the expected pixel size from this ratio; with a wrong one it
        // would crop or pad the image.
        part.setDevicePixelRatio(source.devicePixelRatio());
        return part;
    };
    QImage image;
    if (state == gsDisabled) {
        if (numGlyphs_ > 1) {
            image = strip(1);
        } else {
            // The up image is fetched through the cache because it is already masked there, which
            // keeps the background from counting as dark. The call goes one level deep, since gsUp
            // does not reach this branch.
            const int up = ImageForState(gsUp);
            image = DisabledRendering(*glyphList_->Image(up));
        }
    } else {
        // The state's value is its place in the strip; a state beyond the last image shows the
        // first.
        const int n = int(state) < numGlyphs_ ? int(state) : 0;
        image = strip(n);
    }
    // Outside tmFixed the bottom left pixel of this very image names the transparent colour, so
    // images of one strip may have different backgrounds.
    const QRgb mask = sourceBitmap_->TransparentMode == TTransparentMode::tmFixed
                          ? ToQColor(transparentColor_).rgb()
                          : image.pixel(0, image.height() - 1);
    const int slot = glyphList_->AddMaskedImage(image, mask);
    indexes_[std::size_t(state)] = slot;
    return slot;
}

// Places glyph and text along the layout's axis and centres both across it. A margin or spacing of
// -1 asks for an automatic value. All sizes are logical, so the result does not depend on the
// pixel ratio.
TButtonGlyph::TLayout TButtonGlyph::ComputeLayout(const QRect& client, QPoint offset, const QString& caption,
                                                  const QFont& font, TButtonLayout layout, int margin,
                                                  int spacing) const
{
    // In 64 bits: margins and spacings of any int value cannot overflow the sums below.
    using I = std::int64_t;
    const I W = client.width(), H = client.height();
    I textW = 0, textH = 0;
    if (!caption.isEmpty()) {
        const QSize size = QFontMetrics(font).size(Qt::TextShowMnemonic, caption);
        textW = size.width();
        textH = size.height();
    }
    const I glyphW = sourceBitmap_->Width() / numGlyphs_, glyphH = sourceBitmap_->Height();
    I gx = 0, gy = 0, tx = 0, ty = 0;
    I m = margin, s = spacing;
    const bool horizontal = layout == TButtonLayout::blGlyphLeft || layout == TButtonLayout::blGlyphRight;
    if (horizontal) {
        // The added 1 rounds the centre up: a glyph of 16 in a height of 23 starts at 4, in a
        // height of 22 at 3.
        gy = (H - glyphH + 1) / 2;
        ty = (H - textH + 1) / 2;
    } else {
        gx = (W - glyphW + 1) / 2;
        tx = (W - textW + 1) / 2;
    }
    // With one part missing there is no gap to share out. This also turns a spacing of -1 into 0,
    // so that a lone glyph with margin -1 is centred rather than put at a third of the free room.
    if (textW == 0 || glyphW == 0)
        s = 0;
    // Take a width of 100, a glyph of 16 and a text of 40. With both values -1 the free 44 is
    // split in three: margin and gap are 14. With margin -1 and spacing 4 the margin is 41 / 2 =
    // 20 and the text starts at 40. With margin 4 and spacing -1 the gap is 40 / 2 = 20, which
    // centres the text in the room beside the glyph.
    if (m == -1) {
        if (s == -1) {
            m = horizontal ? (W - (glyphW + textW)) / 3 : (H - (glyphH + textH)) / 3;
            s = m;
        } else {
            m = horizontal ? (W - (glyphW + s + textW) + 1) / 2 : (H - (glyphH + s + textH) + 1) / 2;
        }
    } else if (s == -1) {
        s = horizontal ? (W - (m + glyphW) - textW) / 2 : (H - (m + glyphH) - textH) / 2;
    }
    switch (layout) {
    case TButtonLayout::blGlyphLeft:
        gx = m;
        tx = gx + glyphW + s;
        break;
    case TButtonLayout::blGlyphRight:
        // Counted from the far edge inwards, so the margin lies between the glyph and that edge.
        gx = W - m - glyphW;
        tx = gx - s - textW;
        break;
    case TButtonLayout::blGlyphTop:
        gy = m;
        ty = gy + glyphH + s;
        break;
    case TButtonLayout::blGlyphBottom:
        gy = H - m - glyphH;
        ty = gy - s - textH;
        break;
    }
    TLayout result;
    result.GlyphPos = QPoint(ClampToInt(gx + client.left() + offset.x()), ClampToInt(gy + client.top() + offset.y()));
    result.TextRect = QRect(ClampToInt(tx + client.left() + offset.x()), ClampToInt(ty + client.top() + offset.y()),
                            int(textW), int(textH));
    return result;
}

QRect TButtonGlyph::Paint(QPainter& painter, const QRect& client, QPoint offset, const QString& caption,
                          const QFont& font, const QPalette& palette, TButtonLayout layout, int margin, int spacing,
                          TGlyphButtonState state, bool transparent, TColor fontColor)
{
    (void)transparent; // the glyph is always drawn masked
    const TLayout at = ComputeLayout(client, offset, caption, font, layout, margin, spacing);
    // The images are built for the resolution painted on: that of the device the painting
    // really reaches (a widget rendered into an image paints on the image).
    const QPaintDevice* device = painter.paintEngine() && painter.paintEngine()->paintDevice()
                                     ? painter.paintEngine()->paintDevice()
                                     : painter.device();
    if (device)
        SetDevicePixelRatio(device->devicePixelRatioF());
    if (!sourceBitmap_->Empty()) {
        const int slot = ImageForState(state);
        // The list is still missing when ImageForState gave up before creating it.
        if (glyphList_)
            glyphList_->Draw(painter, at.GlyphPos.x(), at.GlyphPos.y(), slot);
    }
    if (!caption.isEmpty()) {
        // Font, pen and clip are changed below; the caller gets its painter back as it was.
        painter.save();
        painter.setFont(font);
        painter.setBrush(Qt::NoBrush);
        const int flags = Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignTop;
        // The same engraved look as DisabledRendering gives a glyph: a light copy one pixel down
        // and right, then the dark text over it. The second clip replaces the first.
        if (state == gsDisabled) {
            painter.setClipRect(at.TextRect.translated(1, 1));
            painter.setPen(palette.color(QPalette::Active, QPalette::Light));
            painter.drawText(at.TextRect.translated(1, 1), flags, caption);
            painter.setClipRect(at.TextRect);
            painter.setPen(palette.color(QPalette::Active, QPalette::Dark));
            painter.drawText(at.TextRect, flags, caption);
        } else {
            painter.setClipRect(at.TextRect);
            painter.setPen(ToQColor(fontColor));
            painter.drawText(at.TextRect, flags, caption);
        }
        painter.restore();
    }
    return at.TextRect;
}

// ---- the button -------------------------------------------------------------------------------

TZvSpeedButton::TZvSpeedButton(QWidget* parent)
    : QWidget(parent), glyph_(std::make_unique<TButtonGlyph>()), drag_(this)
{
    // update() merely schedules a paint, so several glyph changes in a row end in one repaint.
    glyph_->OnChange = [this](TButtonGlyph*) { update(); };
    setAcceptDrops(true);
    drag_.RaiseThrough(this);
    setGeometry(0, 0, 23, 22);
    // Moves must arrive without a pressed button too, for OnMouseMove.
    setMouseTracking(true);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TZvSpeedButton::~TZvSpeedButton()
{
    // The callback holds a pointer to this button and must not fire while its members are being
    // destroyed.
    glyph_->OnChange = nullptr;
}

void TZvSpeedButton::SetFlat(bool value)
{
    if (value == flat_)
        return;
    flat_ = value;
    update();
}

void TZvSpeedButton::SetLayout(TButtonLayout value)
{
    if (value == layout_)
        return;
    layout_ = value;
    update();
}

void TZvSpeedButton::SetSpacing(int value)
{
    if (value == spacing_)
        return;
    spacing_ = value;
    update();
}

void TZvSpeedButton::SetMargin(int value)
{
    // -1 is the automatic margin of ComputeLayout; anything below it is ignored and the old margin
    // stays.
    if (value == margin_ || value < -1)
        return;
    margin_ = value;
    update();
}

void TZvSpeedButton::SetTransparent(bool value)
{
    if (value == transparent_)
        return;
    transparent_ = value;
    // An opaque widget is not erased by Qt before it paints, so paintEvent has to fill the whole
    // area whenever transparent_ is off.
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
}

void TZvSpeedButton::SetColor(TColor value)
{
    if (value == color_)
        return;
    color_ = value;
    update();
}

void TZvSpeedButton::SetFontColor(TColor value)
{
    if (value == fontColor_)
        return;
    fontColor_ = value;
    update();
}

void TZvSpeedButton::SetGlyph(const TGlyphBitmap& value)
{
    glyph_->SetGlyph(&value);
    update();
}

void TZvSpeedButton::SetNumGlyphs(int value)
{
    // Values above 4 are cut to 4; zero and negative ones are refused by the glyph itself.
    glyph_->SetNumGlyphs(std::min(value, 4));
    update();
}

void TZvSpeedButton::SetCaption(const std::string& value)
{
    const QString caption = QString::fromStdString(value);
    if (caption == caption_)
        return;
    caption_ = caption;
    // The old shortcut is released before a new one is grabbed, otherwise the letter of the former
    // caption would still click the button. "&Open" grabs Alt+O, and ButtonEvent receives it.
    if (shortcutId_) {
        releaseShortcut(shortcutId_);
        shortcutId_ = 0;
    }
    const QKeySequence accelerator = QKeySequence::mnemonic(caption_);
    if (!accelerator.isEmpty())
        shortcutId_ = grabShortcut(accelerator);
    update();
}

void TZvSpeedButton::SetDown(bool value)
{
    // A button outside a group cannot latch.
    if (groupIndex_ == 0)
        value = false;
    if (value == down_)
        return;
    // Without allowAllUp_ a latched button of a group cannot be released from here; it comes up
    // when another one of the group goes down and NotifyGroup lifts it.
    if (down_ && !allowAllUp_ && groupIndex_ != 0)
        return;
    down_ = value;
    if (value) {
        // A button still held by the mouse is in gsDown and gets no repaint here;
        // mouseReleaseEvent asks for it after this call.
        if (state_ == gsUp)
            update();
        state_ = gsExclusive;
    } else {
        state_ = gsUp;
        update();
    }
    if (value)
        NotifyGroup();
}

void TZvSpeedButton::SetGroupIndex(int value)
{
    if (value == groupIndex_)
        return;
    groupIndex_ = value;
    // Runs with the new index, so it reaches the new group: a latched button joining it lifts the
    // one latched there.
    NotifyGroup();
    // The index is already 0 here, so the rule against releasing the last latched button does not
    // stop this.
    if (value == 0)
        SetDown(false);
}

void TZvSpeedButton::SetAllowAllUp(bool value)
{
    if (value == allowAllUp_)
        return;
    allowAllUp_ = value;
    NotifyGroup();
}

// The group consists of direct children of the same parent with the same index. The fields of the
// others are written directly, because SetDown would refuse to release a latched button when
// allowAllUp_ is off. The group also shares one allowAllUp_, that of the caller.
void TZvSpeedButton::NotifyGroup()
{
    if (groupIndex_ == 0 || !parentWidget())
        return;
    for (QObject* child : parentWidget()->children()) {
        auto* other = dynamic_cast<TZvSpeedButton*>(child);
        if (!other || other == this || other->groupIndex_ != groupIndex_)
            continue;
        if (other->down_ && down_) {
            other->down_ = false;
            other->state_ = gsUp;
            other->update();
        }
        other->allowAllUp_ = allowAllUp_;
    }
}

void TZvSpeedButton::Click()
{
    // An action that has been executed takes the place of OnClick; the handler is not called as
    // well.
    if (actionLink_.Execute())
        return;
    if (OnClick)
        OnClick(this);
}

void TZvSpeedButton::SetAction(QAction* action)
{
    actionLink_.Set(this, action, [this](QAction& a) { ActionChanged(a); });
}

void TZvSpeedButton::ActionChanged(QAction& action)
{
    SetCaption(action.text().toStdString());
    setEnabled(action.isEnabled());
    setVisible(action.isVisible());
    setToolTip(action.toolTip());
    // SetDown applies the group's rules here too: unchecking the action leaves the button latched
    // when the group does not allow all up.
    if (action.isCheckable() && groupIndex_ != 0)
        SetDown(action.isChecked());
    // An image of the action's list becomes the glyph of a button without one, on the fuchsia
    // that the glyph takes for transparent.
    const auto* own = dynamic_cast<TAction*>(&action);
    const QPixmap* image = own ? own->Image() : nullptr;
    // A glyph taken from an action counts as the button's own from then on, so a later change of
    // the action does not replace it.
    if (image && Glyph().Empty()) {
        // At the image's own resolution, so that a sharp image makes a sharp glyph.
        const qreal ratio = image->devicePixelRatio();
        QImage glyph((QSizeF(own->Images->Width(), own->Images->Height()) * ratio).toSize(), QImage::Format_RGB32);
        glyph.setDevicePixelRatio(ratio);
        glyph.fill(QColor(255, 0, 255));
        {
            // The painter has its own block so that it is finished before the image is handed on.
            QPainter painter(&glyph);
            painter.drawPixmap(0, 0, *image);
        }
        SetGlyph(TGlyphBitmap(glyph));
    }
}

// ---- painting ---------------------------------------------------------------------------------

void TZvSpeedButton::PaintButtonFace(QPainter& painter, const QRect& rect, bool down)
{
    if (!transparent_)
        painter.fillRect(rect, ToQColor(color_));
    const QPalette pal = palette();
    const QColor light = pal.color(QPalette::Active, QPalette::Light);
    const QColor mid = pal.color(QPalette::Active, QPalette::Mid);
    const QColor dark = pal.color(QPalette::Active, QPalette::Dark);
    const QColor black = Qt::black;
    // Sides of the rectangle (l, t)-(r, b), corners included.
    const auto topLeft = [&](int l, int t, int r, int b, const QColor& c) {
        painter.setPen(c);
        painter.drawLine(l, t, r, t);
        painter.drawLine(l, t, l, b);
    };
    const auto bottomRight = [&](int l, int t, int r, int b, const QColor& c) {
        painter.setPen(c);
        painter.drawLine(r, t, r, b);
        painter.drawLine(l, b, r, b);
    };
    const int l = rect.left(), t = rect.top(), r = rect.left() + rect.width() - 1, b = rect.top() + rect.height() - 1;
    if (down) {
        // Later lines win at shared corners. Pressed, the dark top and left edge is drawn last and
        // covers the ends of the light one; raised, the light edge stops one pixel short so that
        // the black outline stays whole.
        topLeft(l + 1, t + 1, r - 1, b - 1, mid);
        bottomRight(l, t, r, b, light);
        topLeft(l, t, r, b, dark);
    } else {
        bottomRight(l, t, r, b, black);
        bottomRight(l + 1, t + 1, r - 1, b - 1, mid);
        topLeft(l, t, r - 1, b - 1, light);
    }
}

void TZvSpeedButton::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    // The disabled state is settled at paint time. Disabling ends a press in progress, and
    // enabling brings a latched button back as latched.
    if (!isEnabled()) {
        state_ = gsDisabled;
        dragging_ = false;
    } else if (state_ == gsDisabled) {
        state_ = down_ && groupIndex_ != 0 ? gsExclusive : gsUp;
    }

    QPainter painter(this);
    QRect paintRect(0, 0, width(), height());
    const bool pressed = state_ == gsDown || state_ == gsExclusive;
    if (!flat_)
        PaintButtonFace(painter, paintRect, pressed);
    else if (!transparent_)
        painter.fillRect(paintRect, ToQColor(color_));

    QPoint offset(0, 0);
    if (pressed) {
        // A flat latched button loses the pattern while the mouse is over it, which is its hover
        // look.
        if (state_ == gsExclusive && (!flat_ || !mouseInControl_)) {
            paintRect.setLeft(paintRect.left() + 1);
            paintRect.setTop(paintRect.top() + 1);
            // The latched look: Button and Light pixels in turn, same-parity pixels in Button.
            QImage pattern(8, 8, QImage::Format_RGB32);
            const QRgb button = palette().color(QPalette::Active, QPalette::Button).rgb();
            const QRgb light = palette().color(QPalette::Active, QPalette::Light).rgb();
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    pattern.setPixel(x, y, (x % 2) == (y % 2) ? button : light);
            painter.fillRect(paintRect, QBrush(pattern));
        }
        // Glyph and caption move one pixel down and right with the pressed face. For the patterned
        // look this comes on top of the narrower paintRect.
        offset = QPoint(1, 1);
    }
    glyph_->Paint(painter, paintRect, offset, caption_, font(), palette(), layout_, margin_, spacing_, state_,
                  transparent_, fontColor_);
}

// ---- input ------------------------------------------------------------------------------------

void TZvSpeedButton::Press(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    // Set for any mouse button, while dragging_ belongs to the left one: a middle click can click
    // without ever showing the button pressed.
    clickPending_ = true;
    if (event->button() != Qt::LeftButton)
        return;
    // A latched button keeps gsExclusive while it is held.
    if (!down_) {
        state_ = gsDown;
        update();
    }
    dragging_ = true;
}

void TZvSpeedButton::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // The handler runs before Press, so a button that it disables does not start a click.
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
    Press(event);
    drag_.Press(*event);
}

void TZvSpeedButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like any other (a fast second click still
    // clicks); the double click itself counts only for a latched button.
    if (event->button() == Qt::LeftButton && down_ && groupIndex_ != 0 && OnDblClick)
        OnDblClick(this);
    mousePressEvent(event);
}

void TZvSpeedButton::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(this, event->modifiers(), p.x(), p.y());
    // The button may be gone when Move returns, so alive is tested before any member is touched.
    QPointer<TZvSpeedButton> alive(this);
    if (drag_.Move(*event)) {
        // The press became a drag and the drag took the release: no click, the button is up.
        if (!alive)
            return;
        clickPending_ = false;
        dragging_ = false;
        state_ = down_ ? gsExclusive : gsUp;
        update();
        return;
    }
    if (!dragging_)
        return;
    // Dragging off the button shows it up, and coming back shows it pressed again; a latched one
    // does not change.
    const TGlyphButtonState next = down_ ? gsExclusive : (Inside(p) ? gsDown : gsUp);
    if (next != state_) {
        state_ = next;
        update();
    }
}

void TZvSpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const bool inside = Inside(p);
    drag_.Release();
    const bool click = clickPending_ && isEnabled() && inside &&
                       (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton);
    // Cleared before Click, whose handler may let further mouse events through that must not click
    // a second time.
    clickPending_ = false;
    QPointer<TZvSpeedButton> alive(this);
    // The click comes first, so that a grouped button's handler still sees the old Down.
    if (click)
        Click();
    // A click handler may delete the button, for instance by closing its window.
    if (!alive)
        return;
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        if (groupIndex_ == 0) {
            state_ = gsUp;
            // After a release outside, the last move has already shown the button up.
            if (inside)
                update();
        } else if (inside) {
            // For a latched button without allowAllUp_ this changes nothing and it stays down.
            SetDown(!down_);
            // Going down from gsDown, SetDown leaves the repaint to this place; going up, it has
            // already asked for one.
            if (down_)
                update();
        } else {
            if (down_)
                state_ = gsExclusive;
            update();
        }
    }
    if (OnMouseUp)
        OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
}

void TZvSpeedButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // While another widget holds the mouse, during a drag for example, passing over does not count
    // as hovering.
    if (flat_ && !mouseInControl_ && isEnabled() && !QWidget::mouseGrabber()) {
        mouseInControl_ = true;
        update();
    }
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TZvSpeedButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // A pressed button keeps its hover state when the mouse leaves, since the press still belongs
    // to it.
    if (flat_ && mouseInControl_ && isEnabled() && !dragging_) {
        mouseInControl_ = false;
        update();
    }
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TZvSpeedButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Builds the image of the new state ahead of the paint; the returned slot is not needed
        // because the glyph remembers it.
        glyph_->ImageForState(isEnabled() ? gsUp : gsDisabled);
        update();
    } else if (event->type() == QEvent::FontChange) {
        update();
    }
}

bool TZvSpeedButton::event(QEvent* event)
{
    // Qt delivers mouse, paint and shortcut events through here, so the handlers called from them
    // run inside the guard.
    return GuardEvent(this, [&] { return ButtonEvent(event); }, true);
}

bool TZvSpeedButton::ButtonEvent(QEvent* event)
{
    // Drag and drop gets the first look at every event, and what it takes does not reach QWidget.
    if (drag_.DropEvent(event))
        return true;
    if (event->type() == QEvent::Shortcut) {
        // A disabled button swallows its shortcut without a click.
        if (isEnabled())
            Click();
        return true;
    }
    return QWidget::event(event);
}
