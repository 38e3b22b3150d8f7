// Draws the pictures of Morvane at build time and writes them with a
// resource collection file, so no binary picture lives in the sources.
// Usage: MorvaneIconPainter <output folder>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <QStringList>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

const QColor kInk(80, 80, 80);
const QColor kBlue(42, 122, 208);
const QColor kDarkBlue(20, 80, 150);
const QColor kRed(220, 60, 50);
const QColor kGreen(60, 170, 90);

// One picture to render: its path below the folder that main() puts in front, its size in pixels,
// and the function that paints it. Functions with fixed coordinates do not scale when only the
// size here is changed.
struct Picture {
    QString path;
    int width;
    int height;
    std::function<void(QPainter&, int, int)> draw;
};

// Round caps carry a line half the pen width past its end points, so strokes need that much room
// inside the picture.
QPen pen(const QColor& c, qreal w)
{
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Title-bar glyphs, 16 x 16.
void titleMin(QPainter& p, const QColor& c) { p.setPen(pen(c, 1.6)); p.drawLine(QPointF(3, 8.5), QPointF(13, 8.5)); }
void titleMax(QPainter& p, const QColor& c) { p.setPen(pen(c, 1.4)); p.drawRect(QRectF(3.5, 3.5, 9, 9)); }
// The front window is a full square; the polyline draws only the part of the rear one that shows.
// It starts on the front's top edge at (5.5, 5.5) and ends on its right edge at (10.5, 10.5), so
// no line crosses the front.
void titleRestore(QPainter& p, const QColor& c)
{
    p.setPen(pen(c, 1.4));
    p.drawRect(QRectF(3.5, 5.5, 7, 7));
    p.drawPolyline(QVector<QPointF>{{5.5, 5.5}, {5.5, 3.5}, {12.5, 3.5}, {12.5, 10.5}, {10.5, 10.5}});
}
void titleClose(QPainter& p, const QColor& c)
{
    p.setPen(pen(c, 1.6));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

// Covers the 16 by 16 picture behind a glyph, so it has to be drawn first. The brush is cleared
// again, otherwise the square of titleMax() would be filled.
void hoverDisc(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
    p.setBrush(Qt::NoBrush);
}

// A grid of n x m cells inside a 25 x 25 picture.
void grid(QPainter& p, int cols, int rows, const QColor& c)
{
    p.setPen(pen(c, 1.2));
    p.setBrush(c.lighter(160));
    // The cells share an area of 18 by 16 whatever their number: 2 by 1 gives cells of 9 by 16, 4
    // by 4 gives 4.5 by 4. The outer outline is thus the same in each layout picture.
    const qreal x0 = 3.5, y0 = 4.5, w = 18.0, h = 16.0;
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k)
            p.drawRect(QRectF(x0 + k * w / cols, y0 + r * h / rows, w / cols, h / rows));
    p.setBrush(Qt::NoBrush);
}

// Draws a shaft and two barbs at its far end. u is the unit vector along the shaft and n is
// perpendicular to it; each barb goes 5 back and 4 sideways. From (12.5, 3) to (12.5, 16), u is
// (0, 1) and the barbs end at (8.5, 11) and (16.5, 11). The two points must differ, as their
// distance is a divisor.
void arrow(QPainter& p, QPointF from, QPointF to, const QColor& c)
{
    p.setPen(pen(c, 2.0));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const qreal len = std::sqrt(d.x() * d.x() + d.y() * d.y());
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    p.drawLine(to, to - u * 5 + n * 4);
    p.drawLine(to, to - u * 5 - n * 4);
}

// Three sides only: the import and export arrows pass through the open top.
void tray(QPainter& p, const QColor& c)
{
    p.setPen(pen(c, 2.0));
    p.drawPolyline(QVector<QPointF>{{4, 15}, {4, 21}, {21, 21}, {21, 15}});
}

void page(QPainter& p, QRectF r, const QColor& c, int lines)
{
    p.setPen(pen(c, 1.4));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < lines; ++i) {
        // Spreads the lines evenly, starting 4 below the top. The log page, with top 3.5, height
        // 18 and 4 lines, gets them at 7.5, 10.5, 13.5 and 16.5.
        const qreal y = r.top() + 4 + i * (r.height() - 6) / lines;
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
    }
}

// The centre is the point where the hook turns into the stem, not the middle of the sign: the
// circle lies above it, the stem ends 0.6 s below it and the dot sits 1.5 s below.
void questionMark(QPainter& p, QPointF centre, qreal s, const QColor& c)
{
    p.setPen(pen(c, 2.0));
    QPainterPath hook;
    hook.arcMoveTo(QRectF(centre.x() - s, centre.y() - 2 * s, 2 * s, 2 * s), 160);
    // Qt counts angles counter-clockwise from three o'clock, so a sweep of -250 from 160 runs
    // clockwise over the top and ends at -90, the circle's lowest point, which is exactly the
    // centre passed in.
    hook.arcTo(QRectF(centre.x() - s, centre.y() - 2 * s, 2 * s, 2 * s), 160, -250);
    hook.lineTo(centre.x(), centre.y() + s * 0.6);
    p.drawPath(hook);
    p.setBrush(c);
    p.drawEllipse(QPointF(centre.x(), centre.y() + s * 1.5), 1.0, 1.0);
    p.setBrush(Qt::NoBrush);
}

// Eight teeth, 45 degrees apart, run from 0.7 r to r around a ring of 0.6 r. For r 8 the ring's
// stroke, 2 wide, reaches 5.8 and the teeth begin at 5.6, so they touch. The ring is filled with
// the painter's current brush, which the callers here leave empty.
void gear(QPainter& p, QPointF c, qreal r, const QColor& col)
{
    p.setPen(pen(col, 2.0));
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r * 0.7, c + QPointF(std::cos(a), std::sin(a)) * r);
    }
    p.drawEllipse(c, r * 0.6, r * 0.6);
}

void logo(QPainter& p);

// Lists the pictures that go below Resources/icons/. Nothing is painted yet: each entry holds a
// function that render() calls later, when the local arrays and loop variables are gone, so the
// lambdas have to capture by value.
std::vector<Picture> pictures()
{
    std::vector<Picture> list;
    struct Title { const char* name; void (*glyph)(QPainter&, const QColor&); QColor hover; };
    const Title titles[] = {{"min", titleMin, QColor(216, 216, 216)},
                            {"max", titleMax, QColor(216, 216, 216)},
                            {"restore", titleRestore, QColor(216, 216, 216)},
                            {"close", titleClose, kRed}};
    for (const Title& t : titles) {
        // The folder names have to match those that titleButton() puts into its style sheets: min,
        // max and close.
        const QString dir = QStringLiteral("title/%1/").arg(QLatin1String(t.name));
        auto glyph = t.glyph;
        const QColor hover = t.hover;
        list.push_back({dir + "normal.png", 16, 16, [glyph](QPainter& p, int, int) { glyph(p, kInk); }});
        list.push_back({dir + "hover.png", 16, 16, [glyph, hover](QPainter& p, int, int) {
                            hoverDisc(p, hover);
                            // Comparing with kRed singles out the close button, whose cross turns
                            // white on the red background.
                            glyph(p, hover == kRed ? QColor(Qt::white) : kInk);
                        }});
        list.push_back({dir + "click.png", 16, 16, [glyph, hover](QPainter& p, int, int) {
                            hoverDisc(p, hover.darker(130));
                            glyph(p, hover == kRed ? QColor(Qt::white) : kInk.darker(150));
                        }});
    }

    // The About box's close button (50 x 32): the cross in the middle, on
    // red while the pointer is over it.
    const auto aboutClose = [](const QColor& back, const QColor& ink) {
        // An invalid colour, as QColor() gives, means no background. In a 50 by 32 picture the 16
        // by 16 cross is shifted by (17, 8), which centres it.
        return [back, ink](QPainter& p, int w, int h) {
            if (back.isValid())
                p.fillRect(QRect(0, 0, w, h), back);
            p.translate((w - 16) / 2.0, (h - 16) / 2.0);
            titleClose(p, ink);
        };
    };
    list.push_back({"about/normal.png", 50, 32, aboutClose(QColor(), kInk)});
    list.push_back({"about/hover.png", 50, 32, aboutClose(kRed, Qt::white)});
    list.push_back({"about/click.png", 50, 32, aboutClose(kRed.darker(130), Qt::white)});
    list.push_back({"ZUR2DLogo.png", 64, 64, [](QPainter& p, int, int) {
                        // logo() draws on a 32 by 32 field, so doubling fills the 64 by 64
                        // picture.
                        p.scale(2, 2);
                        logo(p);
                    }});

    struct Layout { const char* name; int cols; int rows; };
    // Each layout yields a normal picture in ink and a selected one in blue, ten in all.
    const Layout layouts[] = {{"single", 1, 1}, {"two", 2, 1}, {"four", 2, 2}, {"nine", 3, 3}, {"sixteen", 4, 4}};
    for (const Layout& l : layouts) {
        const int cols = l.cols, rows = l.rows;
        list.push_back({QStringLiteral("tools/layout/%1_normal.png").arg(QLatin1String(l.name)), 25, 25,
                        [cols, rows](QPainter& p, int, int) { grid(p, cols, rows, kInk); }});
        list.push_back({QStringLiteral("tools/layout/%1_selected.png").arg(QLatin1String(l.name)), 25, 25,
                        [cols, rows](QPainter& p, int, int) { grid(p, cols, rows, kBlue); }});
    }

    list.push_back({"tools/menu/normal.png", 25, 25, [](QPainter& p, int, int) {
                        p.setPen(pen(kInk, 2.2));
                        for (int y : {7, 12, 17}) p.drawLine(QPointF(5, y + 0.5), QPointF(20, y + 0.5));
                    }});
    list.push_back({"tools/importConfig/normal.png", 25, 25, [](QPainter& p, int, int) {
                        tray(p, kInk);
                        arrow(p, QPointF(12.5, 3), QPointF(12.5, 16), kBlue);
                    }});
    list.push_back({"tools/exportConfig/normal.png", 25, 25, [](QPainter& p, int, int) {
                        tray(p, kInk);
                        arrow(p, QPointF(12.5, 16), QPointF(12.5, 3), kGreen);
                    }});
    list.push_back({"tools/fullScreen/normal.png", 25, 25, [](QPainter& p, int, int) {
                        p.setPen(pen(kInk, 2.0));
                        // One open bracket per corner, clockwise from the top left.
                        p.drawPolyline(QVector<QPointF>{{4, 9}, {4, 4}, {9, 4}});
                        p.drawPolyline(QVector<QPointF>{{16, 4}, {21, 4}, {21, 9}});
                        p.drawPolyline(QVector<QPointF>{{21, 16}, {21, 21}, {16, 21}});
                        p.drawPolyline(QVector<QPointF>{{9, 21}, {4, 21}, {4, 16}});
                    }});
    list.push_back({"tools/log/normal.png", 25, 25,
                    [](QPainter& p, int, int) { page(p, QRectF(5.5, 3.5, 14, 18), kInk, 4); }});
    list.push_back({"tools/deviceStatus/normal.png", 25, 25, [](QPainter& p, int, int) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(kBlue);
                        p.drawRect(QRectF(4, 13, 4, 8));
                        p.drawRect(QRectF(10.5, 7, 4, 14));
                        p.drawRect(QRectF(17, 10, 4, 11));
                        // The bars all end at y 21, and the axis is drawn just below them.
                        p.setPen(pen(kInk, 1.4));
                        p.drawLine(QPointF(3, 21.5), QPointF(22, 21.5));
                    }});
    list.push_back({"saveImageSet/normal.png", 25, 25, [](QPainter& p, int, int) {
                        p.setPen(pen(kInk, 1.6));
                        p.drawRoundedRect(QRectF(4, 4, 17, 17), 2, 2);
                        p.drawRect(QRectF(8, 4, 9, 6));
                        gear(p, QPointF(12.5, 15.5), 3.5, kBlue);
                    }});
    list.push_back({"importImage/normal.png", 25, 25, [](QPainter& p, int, int) {
                        p.setPen(pen(kInk, 1.6));
                        p.drawRect(QRectF(3.5, 5.5, 18, 14));
                        p.setPen(pen(kGreen, 1.6));
                        p.drawPolyline(QVector<QPointF>{{5, 18}, {10, 11}, {14, 16}, {17, 13}, {20, 18}});
                    }});
    list.push_back({"tools/monitor/normal.png", 25, 25, [](QPainter& p, int, int) {
                        p.setPen(pen(kInk, 1.6));
                        p.setBrush(kBlue.lighter(170));
                        p.drawRect(QRectF(3.5, 4.5, 18, 12));
                        p.setBrush(Qt::NoBrush);
                        p.drawLine(QPointF(12.5, 16.5), QPointF(12.5, 20.5));
                        p.drawLine(QPointF(8, 20.5), QPointF(17, 20.5));
                    }});
    list.push_back({"tools/help/normal.png", 25, 25, [](QPainter& p, int, int) {
                        p.setPen(pen(kBlue, 1.8));
                        p.drawEllipse(QPointF(12.5, 12.5), 9.5, 9.5);
                        questionMark(p, QPointF(12.5, 12), 3.5, kBlue);
                    }});
    list.push_back({"tools/pullDownIcon/normal.png", 8, 6, [](QPainter& p, int, int) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(kInk);
                        p.drawPolygon(QPolygonF(QVector<QPointF>{{0, 0}, {8, 0}, {4, 6}}));
                    }});
    list.push_back({"tools/language/normal.png", 25, 25, [](QPainter& p, int, int) {
                        p.setPen(pen(kBlue, 1.5));
                        p.drawEllipse(QPointF(12.5, 12.5), 9, 9);
                        p.drawEllipse(QPointF(12.5, 12.5), 4, 9);
                        p.drawLine(QPointF(3.5, 12.5), QPointF(21.5, 12.5));
                    }});
    list.push_back({"tools/checkBox/normal.png", 16, 16, [](QPainter& p, int, int) {
                        p.setPen(pen(kInk, 1.2));
                        p.drawRect(QRectF(2.5, 2.5, 11, 11));
                    }});
    // Uses the same square as the empty box above, so the box does not jump when the state
    // changes.
    list.push_back({"tools/checkBox/select.png", 16, 16, [](QPainter& p, int, int) {
                        p.setPen(pen(kBlue, 1.2));
                        p.setBrush(kBlue);
                        p.drawRect(QRectF(2.5, 2.5, 11, 11));
                        p.setPen(pen(Qt::white, 1.8));
                        p.drawPolyline(QVector<QPointF>{{4.5, 8}, {7, 10.5}, {11.5, 5}});
                    }});
    list.push_back({"menu/file.png", 24, 24,
                    [](QPainter& p, int, int) { page(p, QRectF(5.5, 3.5, 13, 17), kInk, 3); }});
    list.push_back({"menu/view.png", 24, 24, [](QPainter& p, int, int) {
                        p.setPen(pen(kInk, 1.6));
                        QPainterPath eye;
                        eye.moveTo(3, 12);
                        // Each curve goes only halfway to its control point: the lids reach y 7.5
                        // and 16.5, which leaves room for the pupil from 9 to 15.
                        eye.quadTo(12, 3, 21, 12);
                        eye.quadTo(12, 21, 3, 12);
                        p.drawPath(eye);
                        p.setBrush(kBlue);
                        p.drawEllipse(QPointF(12, 12), 3, 3);
                    }});
    list.push_back({"menu/setting.png", 24, 24,
                    [](QPainter& p, int, int) { gear(p, QPointF(12, 12), 8, kInk); }});
    list.push_back({"menu/tool.png", 24, 24, [](QPainter& p, int, int) {
                        p.setPen(pen(kInk, 3.0));
                        p.drawLine(QPointF(5, 19), QPointF(15, 9));
                        p.setPen(pen(kInk, 1.8));
                        // drawArc() takes sixteenths of a degree. The arc starts at 200 degrees
                        // and sweeps 270, round to 110, which leaves the opening at the upper
                        // left.
                        p.drawArc(QRectF(12, 3, 9, 9), 200 * 16, 270 * 16);
                    }});
    list.push_back({"status/right.png", 32, 32, [](QPainter& p, int, int) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(kGreen);
                        p.drawEllipse(QRectF(1, 1, 30, 30));
                        p.setPen(pen(Qt::white, 3.0));
                        p.drawPolyline(QVector<QPointF>{{9, 16.5}, {14, 21.5}, {23, 11}});
                    }});
    list.push_back({"status/error.png", 32, 32, [](QPainter& p, int, int) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(kRed);
                        p.drawEllipse(QRectF(1, 1, 30, 30));
                        p.setPen(pen(Qt::white, 3.0));
                        p.drawLine(QPointF(11, 11), QPointF(21, 21));
                        p.drawLine(QPointF(21, 11), QPointF(11, 21));
                    }});
    // The switch of the camera reset and driver dialogs, on and off, each
    // also greyed.
    struct Switch {
        const char* name;
        bool on;
        QColor track;
    };
    for (const Switch& s : {Switch{"switchON", true, kGreen}, Switch{"switchON-disable", true, kGreen.lighter(150)},
                            Switch{"switchOFF", false, QColor(160, 160, 160)},
                            Switch{"switchOFF-disable", false, QColor(210, 210, 210)}}) {
        list.push_back({QStringLiteral("switch/%1.png").arg(QLatin1String(s.name)), 40, 20,
                        [s](QPainter& p, int, int) {
                            p.setPen(Qt::NoPen);
                            p.setBrush(s.track);
                            p.drawRoundedRect(QRectF(1, 1, 38, 18), 9, 9);
                            p.setBrush(Qt::white);
                            // The track runs from x 1 to 39. With radius 7 the knob covers 3 to 17
                            // when off and 23 to 37 when on, so both ends keep a gap of 2.
                            p.drawEllipse(QPointF(s.on ? 30 : 10, 10), 7, 7);
                        }});
    }
    return list;
}

// Pictures whose names the dialogs' style sheets give outside the icon
// folder, relative to "Resources/".
std::vector<Picture> otherPictures()
{
    return {{"icon/combobox/downAndLine.png", 16, 26, [](QPainter& p, int, int) {
                 // A line parting the arrow from the text, and the arrow.
                 p.setPen(pen(QColor(55, 56, 58, 150), 1.0));
                 // Half a pixel in, so the line, 1 wide, fills exactly the first pixel column.
                 p.drawLine(QPointF(0.5, 4), QPointF(0.5, 22));
                 p.setPen(Qt::NoPen);
                 p.setBrush(kInk);
                 p.drawPolygon(QPolygonF(QVector<QPointF>{{4, 11}, {13, 11}, {8.5, 16}}));
             }}};
}

// Painted on a 32 by 32 field. The three faces meet at (16, 15); moving a corner means changing
// each face that shares it.
void logo(QPainter& p)
{
    // A small cube: the program's mark.
    p.setPen(pen(kDarkBlue, 1.2));
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF(QVector<QPointF>{{16, 3}, {28, 9}, {16, 15}, {4, 9}}));
    p.setBrush(kBlue.darker(130));
    p.drawPolygon(QPolygonF(QVector<QPointF>{{4, 9}, {16, 15}, {16, 29}, {4, 23}}));
    p.setBrush(kGreen);
    p.drawPolygon(QPolygonF(QVector<QPointF>{{16, 15}, {28, 9}, {28, 23}, {16, 29}}));
}

// The canvas is cleared first because a new QImage holds undefined pixels. Painting uses
// premultiplied alpha, and the result is converted to plain ARGB32, since iconFile() copies the
// channels as they are. main() creates no application object, which is enough for shapes on a
// QImage but not for text.
QImage render(int w, int h, const std::function<void(QPainter&, int, int)>& draw)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, w, h);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Appends the low byte first whatever the host's byte order: 0x0128 becomes 28 01. putLe32() does
// the same by halves.
void putLe16(QByteArray& b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); }
void putLe32(QByteArray& b, quint32 v) { putLe16(b, quint16(v & 0xffff)); putLe16(b, quint16(v >> 16)); }

// One 32-bit image in an icon container: header, directory entry, a
// bottom-up device-independent bitmap and its all-zero AND mask.
QByteArray iconFile(const QImage& img)
{
    const int w = img.width(), h = img.height();
    // Mask rows hold one bit per pixel and are padded to 4 bytes: 32 pixels take 4 bytes, 33 would
    // take 8.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray dib;
    putLe32(dib, 40);
    putLe32(dib, quint32(w));
    // The height counts the colour rows and the mask rows together, as the icon format requires.
    putLe32(dib, quint32(2 * h));
    putLe16(dib, 1);
    putLe16(dib, 32);
    putLe32(dib, 0);
    // For 32 by 32 this is 4096 bytes of colour and 128 of mask, 4224 in all.
    putLe32(dib, quint32(w * h * 4 + maskStride * h));
    putLe32(dib, 0);
    putLe32(dib, 0);
    putLe32(dib, 0);
    putLe32(dib, 0);
    for (int y = h - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Bitmap pixels are stored in the order blue, green, red, alpha.
            dib.append(char(qBlue(row[x]))).append(char(qGreen(row[x])));
            dib.append(char(qRed(row[x]))).append(char(qAlpha(row[x])));
        }
    }
    // Zero bits mask nothing out, so alpha alone decides what is transparent.
    dib.append(QByteArray(maskStride * h, '\0'));

    QByteArray file;
    putLe16(file, 0);
    putLe16(file, 1);
    putLe16(file, 1);
    // Width and height have one byte each. 256 becomes 0, which the format reads as 256; larger
    // images cannot be described.
    file.append(char(w)).append(char(h)).append('\0').append('\0');
    putLe16(file, 1);
    putLe16(file, 32);
    putLe32(file, quint32(dib.size()));
    // The bitmap begins after the 6 byte header and the 16 byte directory entry. It is built first
    // because the entry needs its size.
    putLe32(file, 22);
    return file + dib;
}

// Replaces the file, creating its folder if needed. A folder that cannot be made shows up as a
// failed open, and the flush brings out write errors that buffering would otherwise hold back.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace

// Renders the pictures, then the two icon files, and writes the resource list last, so the list is
// written only after each file in it was saved. Returns 2 for wrong usage and 1 at the first file
// that cannot be written; files written before that stay.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString root = QStringLiteral("Resources/icons/");
    QStringList entries;

    std::vector<std::pair<QString, Picture>> all;
    for (const Picture& pic : pictures())
        all.emplace_back(root + pic.path, pic);
    for (const Picture& pic : otherPictures())
        all.emplace_back(QStringLiteral("Resources/") + pic.path, pic);
    for (const auto& [rel, pic] : all) {
        const QString file = out + "/" + rel;
        // QImage::save() does not create folders.
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (!render(pic.width, pic.height, pic.draw).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        // The path is kept relative because the list lies in the output folder and its entries are
        // resolved from there.
        entries << rel;
    }
    // The program's mark, also the About box's title mark: the cube.
    for (const char* name : {"ZUR3DLogo.ico", "ZURLogoNew.ico"}) {
        const QString logoRel = root + QLatin1String(name);
        if (!writeBytes(out + "/" + logoRel, iconFile(render(32, 32, [](QPainter& p, int, int) { logo(p); })))) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
        entries << logoRel;
    }

    // With the prefix "/" an entry is reached as a colon, a slash and its path, for example
    // :/Resources/icons/title/min/normal.png. Names go in without XML escaping, so they must not
    // contain characters special to XML.
    QByteArray qrc = "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const QString& e : entries)
        qrc += "    <file>" + e.toUtf8() + "</file>\n";
    qrc += "  </qresource>\n</RCC>\n";
    if (!writeBytes(out + "/morvane_icons.qrc", qrc)) {
        std::fprintf(stderr, "cannot write the resource list\n");
        return 1;
    }
    return 0;
}
