/*
 * Paints a pixel region over the scene as a coloured pixmap made from a binary image. setRegion
 * and setColor only store what the next updateRegion draws. That call picks one of two ways: a
 * pixmap of the full image laid over the scene rectangle, or, for large images, a pixmap of
 * viewport size sampled from the part in view. The second kind fits one view position only, so
 * onZoomChanged has to make it again.
 */
#include "ODItemRegion.h"

#include "AbstractCtrlscene.h"
#include "GeometryHelpers.h"
#include "GraphicsRegionItem.h"
#include "KivImage.h"
#include "KivRegion.h"
#include "ShapeIdCounter.h"

#include <QGraphicsView>
#include <QPixmap>

#include <cmath>

ODItemRegion::ODItemRegion(AbstractCtrlscene* scene, qint64 maxPixmapBytes)
    : m_id(takeInteractiveShapeId())
    , m_scene(scene)
    , m_item(new GraphicsRegionItem())
    , m_maxPixmapBytes(maxPixmapBytes)
{
    m_scene->addItem(m_item);
}

ODItemRegion::~ODItemRegion()
{
    m_scene->removeItem(m_item);
    delete m_item;
}

void ODItemRegion::setZValue(int z) { m_item->setZValue(z); }

bool ODItemRegion::setRegion(const KivRegion& region)
{
    if (!m_regionImage)
        m_regionImage = std::make_unique<KivImage>();
    KivRegion copy = region;
    regionToBinImage(copy, m_regionImage.get());
    return true;
}

bool ODItemRegion::getRegion(KivRegion* out) const
{
    if (!m_regionImage || !out)
        return false;
    binImageToRegion(*m_regionImage, out);
    return true;
}

void ODItemRegion::setColor() { m_color = m_scene->getBrush(); }

bool ODItemRegion::needsVisiblePartOnly(qint64 width, qint64 height, qint64 maxPixmapBytes)
{
    // Four bytes per pixel, counted in 64 bits so the product does not overflow: 25000 x 20000
    // comes to exactly 2,000,000,000 and still passes as a full pixmap, while one more column does
    // not.
    return width * height * 4 > maxPixmapBytes;
}

QImage ODItemRegion::colourize(const uchar* bits, int width, int height, qsizetype stride, const QColor& colour)
{
    QImage out(width, height, QImage::Format_ARGB32);
    const QRgb on = colour.rgba();
    for (int y = 0; y < height; ++y) {
        // Rows are found by stride, which may be larger than width when the source pads its rows.
        const uchar* src = bits + y * stride;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            dst[x] = (src[x] & 1) ? on : 0u;
    }
    return out;
}

void ODItemRegion::updateRegion()
{
    if (!m_regionImage)
        return;
    // The mode is only ever switched on here, so a smaller region set later is still drawn by
    // visible part.
    if (needsVisiblePartOnly(m_regionImage->Width(), m_regionImage->Height(), m_maxPixmapBytes))
        m_largeImageMode = true;
    if (m_largeImageMode)
        drawVisiblePart();
    else
        drawWhole();
}

void ODItemRegion::drawWhole()
{
    const cv::Mat& mat = m_regionImage->Mat();
    const QImage coloured = colourize(mat.data, mat.cols, mat.rows, qsizetype(mat.step[0]), m_color);
    m_item->setScenePixmap(m_scene->sceneRect(), QPixmap::fromImage(coloured));
    m_item->setVisible(m_visible);
}

void ODItemRegion::drawVisiblePart()
{
    QGraphicsView* view = m_scene->getView();
    if (!view)
        return;
    const QRectF sceneRect = m_scene->sceneRect();
    // The scene's rectangle in viewport pixels; its left and top turn negative once the view is
    // scrolled into the image.
    const QRect r(view->mapFromScene(QPointF(0, 0)), view->mapFromScene(sceneRect.bottomRight()));
    double vw = 0;
    double vh = 0;
    m_scene->getViewSize(vw, vh);
    const int w = int(vw);
    const int h = int(vh);
    if (w <= 0 || h <= 0 || r.width() <= 0 || r.height() <= 0)
        return;
    // Nearest-neighbour sampling of the whole viewport, drawn from its
    // top-left pixel: pixels stay 0 or 1, so
    // the area beside the image and the region's edges stay exact.
    const cv::Mat& mat = m_regionImage->Mat();
    std::vector<uchar> sampled(size_t(w) * size_t(h), 0);
    const double sx = double(mat.cols) / r.width();
    const double sy = double(mat.rows) / r.height();
    for (int y = 0; y < h; ++y) {
        // The 0.5 samples at the middle of the view pixel: with 100 rows shown 200 pixels high
        // from top -50, y = 0 gives 50.5 * 0.5 = 25.25, row 25. floor matters just above the
        // image, where -0.25 must become -1 and be skipped; a plain cast would give row 0.
        const int row = int(std::floor((y - r.top() + 0.5) * sy));
        if (row < 0 || row >= mat.rows)
            continue;
        const uchar* src = mat.ptr<uchar>(row);
        for (int x = 0; x < w; ++x) {
            const int col = int(std::floor((x - r.left() + 0.5) * sx));
            if (col >= 0 && col < mat.cols)
                sampled[size_t(y) * size_t(w) + size_t(x)] = src[col];
        }
    }
    const QImage coloured = colourize(sampled.data(), w, h, w, m_color);
    m_item->setViewPixmap(QPointF(0, 0), sceneRect, QPixmap::fromImage(coloured));
    m_item->setVisible(m_visible);
}

void ODItemRegion::onZoomChanged(int viewChange)
{
    // A full pixmap is laid out in scene coordinates and needs no redraw when the view changes.
    if (m_largeImageMode && viewChange >= 0 && viewChange <= 3)
        drawVisiblePart();
}

void ODItemRegion::setVisible(bool visible)
{
    m_visible = visible;
    m_item->setVisible(visible);
}

bool ODItemRegion::contains(const QPointF& point) const
{
    if (!m_regionImage)
        return false;
    const cv::Mat& mat = m_regionImage->Mat();
    // One scene unit is one region pixel, so (3.7, 2.2) reads column 3 of row 2. Rounding down
    // before the range check turns -0.3 into -1, which is refused.
    const double fx = std::floor(point.x());
    const double fy = std::floor(point.y());
    if (fx < 0 || fy < 0 || fx >= mat.cols || fy >= mat.rows)
        return false;
    return (mat.ptr<uchar>(int(fy))[int(fx)] & 1) != 0;
}
