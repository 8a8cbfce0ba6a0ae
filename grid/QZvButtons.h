// The push button of the program's windows: a picture (the glyph) chosen by the button's state,
// an optional caption, and optional latched-down behaviour in groups of buttons. Its flat style
// never draws a frame: a flat button is its background (none when transparent) and the glyph of
// its state, shifted by one pixel while pressed.
#pragma once

#include "grid/QZvAction.h"

#include "grid/QZvColors.h"
#include "grid/QZvDrag.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TGlyphButtonState : int { gsUp = 0, gsDisabled = 1, gsDown = 2, gsExclusive = 3 };
enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TTransparentMode { tmAuto, tmFixed };

// A picture that tells its owner about every change made to it, also in place (loading a file
// into it, drawing on it, resizing it). Its size is in logical pixels: a picture of twice the
// resolution (an image with device pixel ratio 2) or a glyph drawn by code is painted sharp on
// screens with more pixels per logical pixel instead of being scaled up.
class TGlyphBitmap {
public:
    using TDrawing = std::function<void(QPainter& painter)>;

    TGlyphBitmap() = default;
    explicit TGlyphBitmap(QImage image) : image_(std::move(image)) {}
    // A glyph of the given logical size that draw paints (in logical pixels, on a transparent
    // background) at every resolution it is shown at.
    static TGlyphBitmap Drawn(QSize size, TDrawing draw);

    int Width() const;
    int Height() const;
    bool Empty() const { return image_.isNull() || Width() == 0 || Height() == 0; }
    // The picture as stored: loaded, or a drawn glyph at one device pixel per logical pixel.
    const QImage& Image() const { return image_; }
    // The picture for a device with ratio device pixels per logical pixel: a drawn glyph drawn at
    // it, any other the stored picture (with its own ratio).
    QImage ImageAt(qreal ratio) const;

    // Raises EFOpenError when the file is missing and EReadError when it holds no picture; the
    // bitmap then stays as it was. A file "name@2x.ext" beside "name.ext" of twice its size is the
    // same picture at twice the resolution and is taken instead.
    void LoadFromFile(const std::string& fileName);
    void Assign(const TGlyphBitmap& source);
    void SetImage(QImage image);
    void SetSize(int width, int height);
    // Draws on the bitmap in place, then reports the change.
    void Draw(const std::function<void(QPainter&)>& paint);

    TTransparentMode TransparentMode = TTransparentMode::tmAuto;

    std::function<void()> OnChange;

private:
    void Changed();

    QImage image_;
    TDrawing drawing_;
};

// Images of one size in numbered slots; a released slot is reused before the list grows.
class TGlyphList {
public:
    TGlyphList(int width, int height) : width_(width), height_(height) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Slots in use.
    int Count() const { return count_; }
    // Slots the list holds, used or not.
    int Capacity() const { return int(images_.size()); }
    bool Used(int slot) const { return slot >= 0 && slot < Capacity() && used_[std::size_t(slot)]; }

    // Stores image with the pixels of maskColor made transparent; returns its slot.
    int AddMaskedImage(const QImage& image, QRgb maskColor);
    void ReleaseImage(int slot);
    const QImage* Image(int slot) const;
    void Draw(QPainter& painter, int x, int y, int slot) const;

private:
    int width_;
    int height_;
    std::vector<QImage> images_;
    std::vector<bool> used_;
    int count_ = 0;
};

// Holds a button's glyph strip and paints the image of a state with the caption beside it.
class TButtonGlyph {
public:
    TButtonGlyph();
    ~TButtonGlyph();

    TGlyphBitmap& SourceBitmap() { return *sourceBitmap_; }
    const TGlyphBitmap& SourceBitmap() const { return *sourceBitmap_; }
    int NumGlyphs() const { return numGlyphs_; }
    TColor TransparentColor() const { return transparentColor_; }
    // Device pixels per logical pixel of what the images are built for; a change discards them.
    qreal DevicePixelRatio() const { return ratio_; }
    void SetDevicePixelRatio(qreal value);
    const std::array<int, 4>& Indexes() const { return indexes_; }
    const TGlyphList* GlyphList() const { return glyphList_.get(); }

    // Copies bitmap (none: an empty one); a strip of whole square images sets NumGlyphs to their
    // number, but 1 for more than four.
    void SetGlyph(const TGlyphBitmap* bitmap);
    void SetNumGlyphs(int value);
    void DiscardImages();
    // The slot of the state's image, built on first use; -1 without a glyph.
    int ImageForState(TGlyphButtonState state);

    struct TLayout {
        QPoint GlyphPos;
        QRect TextRect;
    };
    TLayout ComputeLayout(const QRect& client, QPoint offset, const QString& caption, const QFont& font,
                          TButtonLayout layout, int margin, int spacing) const;
    // Returns the caption's rectangle.
    QRect Paint(QPainter& painter, const QRect& client, QPoint offset, const QString& caption, const QFont& font,
                const QPalette& palette, TButtonLayout layout, int margin, int spacing, TGlyphButtonState state,
                bool transparent, TColor fontColor);

    std::function<void(TButtonGlyph* sender)> OnChange;

private:
    void SourceChanged();

    std::unique_ptr<TGlyphBitmap> sourceBitmap_;
    std::unique_ptr<TGlyphList> glyphList_;
    std::array<int, 4> indexes_{-1, -1, -1, -1};
    TColor transparentColor_;
    int numGlyphs_ = 1;
    qreal ratio_ = 1;
};

class TZvSpeedButton : public QWidget {
public:
    using TNotifyEvent = std::function<void(TZvSpeedButton* sender)>;
    using TMouseEvent = std::function<void(TZvSpeedButton* sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
    using TMouseMoveEvent = std::function<void(TZvSpeedButton* sender, Qt::KeyboardModifiers Shift, int X, int Y)>;
    // Data: what the drag carries to other widgets and programs (empty unless the handler fills it).
    using TStartDragEvent = std::function<void(TZvSpeedButton* sender, QMimeData& Data)>;
    // Source: the control of this library being dragged, nullptr for a drag from elsewhere. Accept
    // comes in true; false refuses the drop at this place.
    using TDragOverEvent = std::function<void(TZvSpeedButton* sender, QObject* Source, int X, int Y,
                                              TDragState State, bool& Accept)>;
    using TDragDropEvent = std::function<void(TZvSpeedButton* sender, QObject* Source, int X, int Y)>;
    // Target: the control that took the drop, nullptr when the drag was cancelled or refused.
    using TEndDragEvent = std::function<void(TZvSpeedButton* sender, QObject* Target, int X, int Y)>;

    explicit TZvSpeedButton(QWidget* parent = nullptr);
    ~TZvSpeedButton() override;

    bool Down() const { return down_; }
    void SetDown(bool value);
    bool Dragging() const { return dragging_; }
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    bool MouseInControl() const { return mouseInControl_; }
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value);
    int Spacing() const { return spacing_; }
    void SetSpacing(int value);
    // -1 centres the glyph; smaller values are ignored.
    int Margin() const { return margin_; }
    void SetMargin(int value);
    std::string Caption() const { return caption_.toStdString(); }
    void SetCaption(const std::string& value);
    TGlyphButtonState State() const { return state_; }
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    TColor FontColor() const { return fontColor_; }
    void SetFontColor(TColor value);

    // The glyph bitmap itself: changes made to it in place (LoadFromFile) reach the button.
    TGlyphBitmap& Glyph() { return glyph_->SourceBitmap(); }
    void SetGlyph(const TGlyphBitmap& value);
    int NumGlyphs() const { return glyph_->NumGlyphs(); }
    // Values above 4 become 4; 0 and below are ignored.
    void SetNumGlyphs(int value);
    TButtonGlyph& GlyphPainter() { return *glyph_; }

    QSize sizeHint() const override { return QSize(23, 22); }

    // Raises OnClick (also for the caption's accelerator key), or runs the linked action.
    virtual void Click();

    // The action the button shows and runs: its caption, enabled and visible states, hint and
    // checked state (as Down); its image becomes the glyph while the button has none.
    QAction* Action() const { return actionLink_.Action(); }
    void SetAction(QAction* action);

    // dmAutomatic: pressed and moved by the drag distance, the button is dragged instead of
    // clicked.
    TDragMode DragMode() const { return drag_.Mode; }
    void SetDragMode(TDragMode value) { drag_.Mode = value; }
    void BeginDrag(bool Immediate, int Threshold = -1) { drag_.BeginDrag(Immediate, Threshold); }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TDragDropEvent OnDragDrop;
    TDragOverEvent OnDragOver;
    TEndDragEvent OnEndDrag;
    TMouseEvent OnMouseDown;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TStartDragEvent OnStartDrag;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Guards every event of the button against escaping exceptions.
    bool event(QEvent* event) override;
    bool ButtonEvent(QEvent* event);

private:
    void NotifyGroup();
    void ActionChanged(QAction& action);
    TActionLink actionLink_;
    void PaintButtonFace(QPainter& painter, const QRect& rect, bool down);
    void Press(QMouseEvent* event);
    bool Inside(QPoint p) const { return p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() < height(); }

    bool down_ = false;
    bool dragging_ = false;
    bool allowAllUp_ = false;
    bool transparent_ = true;
    bool flat_ = false;
    bool mouseInControl_ = false;
    TButtonLayout layout_ = TButtonLayout::blGlyphLeft;
    int groupIndex_ = 0;
    std::unique_ptr<TButtonGlyph> glyph_;
    int spacing_ = 4;
    int margin_ = -1;
    QString caption_;
    TGlyphButtonState state_ = gsUp;
    TColor color_ = clBtnFace;
    TColor fontColor_ = clBtnText;
    int shortcutId_ = 0;
    // A press on the enabled button that a release over it turns into a click.
    bool clickPending_ = false;
    TDragSupport drag_;
};
