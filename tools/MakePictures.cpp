// Draws the program's own pictures: the splash picture, the program icon and the glyphs and
// placeholder of "bilder/". tools/make-pictures.sh runs it and packs the icon sizes into icon.ico;
// run that when a picture changes and commit the results in data/.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

// Renders each picture in memory as a QImage and writes it below the data directory given on the
// command line. The splash picture and the icons share DrawLogo, which scales to the box it is
// given; the two button glyphs share GlyphCanvas, which supplies the mask-coloured background.
// main calls the drawing functions one after another and passes each result to Save. A failed
// write does not stop the remaining pictures but makes the exit status 1.
const QColor kNavy(0x0f, 0x2a, 0x4a);
const QColor kBlue(0x1f, 0x5f, 0xa8);
const QColor kSky(0x6f, 0xb4, 0xf0);
const QColor kGold(0xf2, 0xb1, 0x34);
const QColor kGoldDark(0xb9, 0x7a, 0x12);
// Glyph background: the button control takes the bottom-left pixel's colour as transparent.
const QColor kGlyphMask(0xff, 0x00, 0xff);

// The logo: a magnifying glass whose lens shows an auction hammer. `box` is the square it fills.
void DrawLogo(QPainter& p, const QRectF& box, bool simple)
{
    // Every measure below is a fraction of the width; the height is not read, so the box has to be
    // square.
    const double s = box.width();
    const QPointF lensCentre(box.left() + s * 0.40, box.top() + s * 0.40);
    const double lensRadius = s * 0.30;
    // The simple form has a thicker ring so that it holds up at small sizes: in the 16-pixel icon
    // the box is 13.44 wide, which gives 1.21 pixels instead of 1.01.
    const double ring = s * (simple ? 0.09 : 0.075);

    // Pen, brush, hints and transform belong to the caller's painter and come back with the
    // matching restore at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // Handle, drawn first so the ring covers its end.
    QPen handle(kGoldDark, s * 0.15, Qt::SolidLine, Qt::RoundCap);
    p.setPen(handle);
    // 0.72 on both axes is about 1.02 radii along the diagonal, so the handle starts under the
    // ring and leaves no gap.
    const QPointF from(lensCentre.x() + lensRadius * 0.72, lensCentre.y() + lensRadius * 0.72);
    // The round cap adds half the pen width, 0.075, so the handle ends at 0.975 of the box and
    // stays inside it.
    const QPointF to(box.left() + s * 0.90, box.top() + s * 0.90);
    p.drawLine(from, to);
    // The second, narrower stroke leaves a dark rim of 0.025 of the box on each side, 3.75 pixels
    // on the splash picture.
    handle.setColor(kGold);
    handle.setWidthF(s * 0.10);
    p.setPen(handle);
    p.drawLine(from, to);

    // Lens.
    QRadialGradient glass(lensCentre - QPointF(lensRadius * 0.35, lensRadius * 0.35), lensRadius * 1.3);
    glass.setColorAt(0, QColor(255, 255, 255, 250));
    glass.setColorAt(1, QColor(0xcf, 0xe6, 0xfb, 240));
    p.setBrush(glass);
    // The pen is centred on the outline, so half of the ring lies inside the lens radius and half
    // outside.
    p.setPen(QPen(kGold, ring));
    p.drawEllipse(lensCentre, lensRadius, lensRadius);

    // Hammer inside the lens, tilted.
    p.save();
    // Moving the origin before rotating makes the hammer turn about the lens centre; the negative
    // angle is counter-clockwise.
    p.translate(lensCentre);
    p.rotate(-35);
    const double h = lensRadius;
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    p.drawRoundedRect(QRectF(-h * 0.08, -h * 0.10, h * 0.16, h * 0.80), h * 0.05, h * 0.05);  // shaft
    p.setBrush(kBlue);
    // The head reaches down to -0.08 and the shaft up to -0.10, so they overlap; the head is drawn
    // second and covers the joint.
    p.drawRoundedRect(QRectF(-h * 0.45, -h * 0.42, h * 0.90, h * 0.34), h * 0.08, h * 0.08);  // head
    // The end caps stick out 0.05 beyond the head. In the 16-pixel icon they would be about 0.4
    // pixels wide, too fine to show.
    if (!simple) {
        p.setBrush(kNavy);
        p.drawRect(QRectF(-h * 0.50, -h * 0.44, h * 0.10, h * 0.38));
        p.drawRect(QRectF(h * 0.40, -h * 0.44, h * 0.10, h * 0.38));
    }
    // Ends the tilt, so the highlight below is placed in the untilted box again.
    p.restore();

    if (!simple) {
        // Highlight on the glass.
        p.setPen(QPen(QColor(255, 255, 255, 200), ring * 0.45, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // this one runs from 100 to 160 degrees, the upper left of the glass.
        p.drawArc(QRectF(lensCentre.x() - lensRadius * 0.70, lensCentre.y() - lensRadius * 0.70, lensRadius * 1.4,
                         lensRadius * 1.4),
                  100 * 16, 60 * 16);
    }
    p.restore();
}

QImage Splash(const QString& version)
{
    QImage img(432, 326, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient bg(0, 0, 0, img.height());
    bg.setColorAt(0, kBlue);
    bg.setColorAt(1, kNavy);
    // A new QImage has undefined pixels, so this first fill has to cover the whole picture.
    p.fillRect(img.rect(), bg);

    // Soft circles in the background.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawEllipse(QPointF(380, 40), 120, 120);
    p.drawEllipse(QPointF(30, 300), 90, 90);
    p.setBrush(QColor(255, 255, 255, 9));
    p.drawEllipse(QPointF(330, 280), 70, 70);

    DrawLogo(p, QRectF(24, 36, 150, 150), false);

    QFont title("DejaVu Sans", 1, QFont::Bold);
    // The pixel size replaces the point size of 1 above and keeps the text the same size whatever
    // the screen resolution; the other fonts do likewise.
    title.setPixelSize(40);
    p.setFont(title);
    // A translucent black copy, two pixels right and down, is drawn first as the shadow of the
    // white title.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QRectF(186, 62, 240, 56), Qt::AlignLeft | Qt::AlignVCenter, "Zandrovik");
    p.setPen(Qt::white);
    p.drawText(QRectF(184, 60, 240, 56), Qt::AlignLeft | Qt::AlignVCenter, "Zandrovik");

    QFont sub("DejaVu Sans", 1);
    sub.setPixelSize(15);
    p.setFont(sub);
    p.setPen(kSky);
    p.drawText(QRectF(186, 114, 240, 22), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("Die Auktionssuche"));

    p.setPen(QPen(kGold, 2));
    p.drawLine(QPointF(186, 146), QPointF(404, 146));

    QFont body("DejaVu Sans", 1);
    body.setPixelSize(12);
    p.setFont(body);
    p.setPen(QColor(0xe4, 0xee, 0xf8));
    const char* lines[] = {"Auktionen finden", "Schnäppchen entdecken", "Preise vergleichen",
                           "Beobachten und erinnern"};
    // Rows start at 156, 175, 194 and 213, so the last ends at 231, well above the band at 286. A
    // further line of text takes 19 pixels more.
    double y = 156;
    for (const char* line : lines) {
        p.setBrush(kGold);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(191, y + 9), 2.5, 2.5);
        p.setPen(QColor(0xe4, 0xee, 0xf8));
        p.drawText(QRectF(200, y, 220, 18), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(line));
        y += 19;
    }

    // Bottom band with the version line.
    p.fillRect(QRectF(0, 286, img.width(), 40), QColor(0, 0, 0, 70));
    p.setPen(QColor(0xc8, 0xd8, 0xea));
    body.setPixelSize(12);
    p.setFont(body);
    // The two boxes meet at 216 and leave a margin of 16 on either side of the 432-pixel width.
    p.drawText(QRectF(16, 286, 200, 40), Qt::AlignLeft | Qt::AlignVCenter, "Version " + version);
    p.drawText(QRectF(216, 286, 200, 40), Qt::AlignRight | Qt::AlignVCenter,
               QString::fromUtf8("Suche in Online-Marktplätzen"));
    return img;
}

QImage Icon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    // The corners outside the rounded square are never painted, so they need this transparent
    // fill.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = size * 0.18;
    QLinearGradient bg(0, 0, 0, size);
    bg.setColorAt(0, kBlue);
    bg.setColorAt(1, kNavy);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), r, r);
    const double m = size * 0.08;
    // Of the sizes main asks for, 16 gets the simple logo; 32 and above get the full one.
    DrawLogo(p, QRectF(m, m, size - 2 * m, size - 2 * m), size < 32);
    return img;
}

// A glyph of size logical pixels at scale device pixels per logical pixel: the program shows the
// "@2x" files on screens of twice the resolution. Drawn in logical coordinates, so that both files
// are the same drawing.
QImage GlyphCanvas(int size, int scale)
{
    QImage img(size * scale, size * scale, QImage::Format_RGB32);
    // The callers have to leave the bottom-left pixel unpainted, since its colour decides what
    // becomes transparent.
    img.fill(kGlyphMask);
    return img;
}

// Magnifying glass of the search button.
QImage SearchGlyph(int scale)
{
    QImage img = GlyphCanvas(20, scale);
    QPainter p(&img);
    // Scaling also widens the pens: the 2-unit outline becomes 4 pixels in the double-size file.
    p.scale(scale, scale);
    // Smoothed edges would blend with the mask colour, no longer match it and show as a pink
    // fringe.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kNavy, 2));
    p.setBrush(QColor(0xcf, 0xe6, 0xfb));
    p.drawEllipse(QRect(2, 2, 10, 10));
    p.setPen(QPen(kGoldDark, 3, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPoint(12, 12), QPoint(17, 17));
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(QPoint(5, 5), QPoint(7, 4));
    return img;
}

// Red cross of the cancel button.
QImage CancelGlyph(int scale)
{
    QImage img = GlyphCanvas(20, scale);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc6, 0x28, 0x28));
    p.drawEllipse(QRect(1, 1, 17, 17));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap));
    // Both strokes run from 6 to 13, so they cross at 9.5, the centre of the disc.
    p.drawLine(QPoint(6, 6), QPoint(13, 13));
    p.drawLine(QPoint(13, 6), QPoint(6, 13));
    return img;
}

// Shown where an article has no picture.
QImage NoPicture()
{
    QImage img(96, 96, QImage::Format_RGB32);
    img.fill(QColor(0xef, 0xef, 0xef));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset centres the one-pixel pen on whole pixels (columns 3 and 91), which
    // keeps the dashes sharp despite antialiasing.
    p.drawRect(QRectF(3.5, 3.5, 88, 88));
    // Camera.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x9a, 0xa4, 0xae));
    p.drawRoundedRect(QRectF(24, 26, 48, 32), 5, 5);
    p.drawRect(QRectF(38, 21, 20, 7));
    // A disc of radius 10 in the background colour under a grey one of radius 6 leaves a light
    // ring 4 pixels wide as the lens.
    p.setBrush(QColor(0xef, 0xef, 0xef));
    p.drawEllipse(QPointF(48, 42), 10, 10);
    p.setBrush(QColor(0x9a, 0xa4, 0xae));
    p.drawEllipse(QPointF(48, 42), 6, 6);
    // Struck through.
    p.setPen(QPen(QColor(0xc6, 0x28, 0x28), 3, Qt::SolidLine, Qt::RoundCap));
    // With its round cap the stroke ends at about 65.5, just above the caption box that starts at
    // 66.
    p.drawLine(QPointF(22, 64), QPointF(74, 20));
    QFont f("DejaVu Sans", 1);
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(QColor(0x60, 0x68, 0x70));
    p.drawText(QRectF(0, 66, 96, 20), Qt::AlignCenter, "Kein Bild");
    return img;
}

bool Save(const QImage& img, const QString& name, const char* format)
{
    if (!img.save(name, format)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Text drawing needs the application object. It also takes Qt's own options out of argc and
    // argv, so the arguments are counted after it.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: MakePictures <data directory> <version>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString version = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir + "/bilder");
    bool ok = Save(Splash(version), dir + "/bilder/splash.png", "PNG");
    // Save stands to the left of && here and below, so it runs even when ok is already false; the
    // other way round, the first failure would skip the remaining pictures.
    for (int size : {16, 32, 48, 64})
        ok = Save(Icon(size), dir + QString("/bilder/icon-%1.png").arg(size), "PNG") && ok;
    ok = Save(SearchGlyph(1), dir + "/bilder/suchen.bmp", "BMP") && ok;
    ok = Save(SearchGlyph(2), dir + "/bilder/suchen@2x.bmp", "BMP") && ok;
    ok = Save(CancelGlyph(1), dir + "/bilder/abbrechen.bmp", "BMP") && ok;
    ok = Save(CancelGlyph(2), dir + "/bilder/abbrechen@2x.bmp", "BMP") && ok;
    ok = Save(NoPicture(), dir + "/bilder/kein_bild.bmp", "BMP") && ok;
    return ok ? 0 : 1;
}
