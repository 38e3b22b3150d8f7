/*
 * Keeps the background picture and the shape records of an image scene and paints both through a
 * QPainter. A background travels in steps: setBackground copies it and renders a QImage into
 * m_pending, commitPendingImage moves that to m_display, and drawImage paints m_display. While
 * m_fineScale is set, the picture is rendered for one view transform, so after a zoom or scroll
 * renderVisibleImage and another commit are needed. Shape records sit in a map by id and are drawn
 * straight from it, with no commit. A virtual scene, entered by setViewSceneRect and left by
 * setBackground, shows a plain colour instead of the picture.
 */
#include "ImageLayerPainter.h"

#include "DisplayConversion.h"
#include "ImageCtrlScene.h"
#include "ImageCtrlView.h"
#include "ImageWndShape.h"
#include "KivResample.h"
#include "ScaledDisplayConversion.h"
#include "ShapeIdCounter.h"

#include <QMutexLocker>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QThread>

#include <cmath>
#include <opencv2/core.hpp>

namespace {

// Picks the smaller of the two ratios, so that the whole area fits. An 800 by 600 view and a 1600
// by 600 image give 0.5 and 1.0, hence 0.5. Width and height must not be zero; the callers check
// that first.
float fitScale(double viewWidth, double viewHeight, double width, double height)
{
    const float sx = static_cast<float>(viewWidth / width);
    const float sy = static_cast<float>(viewHeight / height);
    const float s = (sx - sy > 1e-6f) ? sy : sx;
    // A view that has no size yet gives a ratio of 0. Returning 1 instead keeps the result usable
    // as a divisor and as a transform scale.
    return s > 1e-6f ? s : 1.0f;
}

// Sample (row, column, channel) of an 8- or 16-bit image; 16-bit samples
// are scaled to 8 bits for colours.
int sampleAt(const cv::Mat& mat, int row, int column, int channel, bool eightBit)
{
    // Indices are not checked here, and every depth other than CV_8U is read as unsigned short, so
    // callers must rule out other depths and positions outside the image first.
    const int channels = mat.channels();
    if (mat.depth() == CV_8U) {
        return mat.ptr<unsigned char>(row)[column * channels + channel];
    }
    const int value = mat.ptr<unsigned short>(row)[column * channels + channel];
    // With eightBit a sample of 4660 becomes 18, its high byte; without it the full 4660 comes
    // back, as drawPixelValues prints it.
    return eightBit ? value >> 8 : value;
}

} // namespace

// The constructing thread is remembered as the one that may update the scene directly, so the
// object has to be created on the GUI thread.
ImageLayerPainter::ImageLayerPainter(ImageCtrlScene* scene)
    : m_scene(scene), m_owner(QThread::currentThread())
{
}

ImageLayerPainter::~ImageLayerPainter() = default;

// Without a background the size from the last setBackground is compared. clearBackground leaves
// that size alone, so an image of the same size after a clear counts as unchanged.
bool ImageLayerPainter::isImageSizeChanged(const KivImage& image)
{
    QMutexLocker lock(&m_backgroundLock);
    const QSize size(image.Width(), image.Height());
    if (m_background)
        return QSize(m_background->Width(), m_background->Height()) != size;
    return m_lastSize != size;
}

void ImageLayerPainter::setViewMatrix(double scale)
{
    ImageCtrlView* view = m_scene->getImageCtrlView();
    if (!view)
        return;
    // The blockers hold back the signals of scene, view and viewport while the transform changes,
    // and restore the earlier state when the method returns.
    const QSignalBlocker blockScene(m_scene);
    const QSignalBlocker blockView(view);
    const QSignalBlocker blockViewport(view->viewport());
    view->setTransform(QTransform::fromScale(scale, scale));
}

// The image must not be null; it is read without a check.
bool ImageLayerPainter::adaptSceneToImage(const KivImage* image)
{
    adaptSceneToSize(image->Width(), image->Height());
    return true;
}

// Brings the scene rect, the scale and the view transform in line with a width by height image.
// The order matters: m_fineScale is derived from the new rect and transform, and the snapshot for
// other threads is published last so that it holds the final state.
void ImageLayerPainter::adaptSceneToSize(int width, int height)
{
    ImageCtrlView* view = m_scene->getImageCtrlView();
    const float old = m_scene->getScale();
    const QRectF rect(0, 0, width, height);
    if (m_scene->sceneRect() != rect) {
        if (view) {
            const QSignalBlocker blockView(view);
            const QSignalBlocker blockViewport(view->viewport());
            view->setSceneRect(rect);
        }
        // The scene's item index learns the new rect only from the scene's
        // signal: left at an older, smaller rect it piles every item beyond
        // it into its edge cells, which each removal and hit query then walks
        // whole. The view already holds its own rect and ignores the signal.
        m_scene->setSceneRect(rect);
    }
    double vw = 0, vh = 0;
    m_scene->getViewSize(vw, vh);
    // When the scene reports no view size, the widget's own size stands in, so that a fit can
    // still be computed.
    if ((vw == 0 || vh == 0) && view) {
        vw = view->width();
        vh = view->height();
    }
    float scale = old;
    // In zoom mode 2 the scale follows the view size; in other modes the scene keeps the scale it
    // had.
    if (m_zoomMode == 2) {
        scale = (width < 1 || height < 1) ? 1.0f : fitScale(vw, vh, width, height);
        m_scene->setScale(scale);
    }
    if (std::fabs(scale - old) >= 1e-8)
        setViewMatrix(scale);
    // Below 20 view pixels per image pixel, render produces a picture for the current view; from
    // 20 on it converts the whole image and the painter does the scaling.
    m_fineScale = viewPixelScale() < 20;
    publishView();
}

// May run on a worker thread, since the view is taken from the published snapshot and not from
// widgets. Virtual mode ends even when the image is then rejected; a rejected image also drops the
// waiting picture but leaves the stored background as it was.
bool ImageLayerPainter::setBackground(const KivImage* image)
{
    m_virtualScene = false;
    const ViewSnapshot view = viewSnapshot();
    if (!image || image->Width() < 0 || image->Height() < 0) {
        QMutexLocker lock(&m_pendingLock);
        m_pending.clear();
        return false;
    }
    {
        QMutexLocker lock(&m_backgroundLock);
        if (!m_background)
            m_background = std::make_unique<KivImage>();
        // The caller may reuse its buffer for the next frame: keep our own.
        image->Mat().copyTo(m_background->Mat());
        m_lastSize = QSize(image->Width(), image->Height());
    }
    // Rendering reads the caller's image outside the background lock, so the caller must leave its
    // pixels alone until the method returns.
    QImage rendered = render(*image, view);
    QMutexLocker lock(&m_pendingLock);
    // At most one picture waits: a newer one replaces a picture that was never committed, so slow
    // painting skips frames instead of queueing them.
    m_pending.clear();
    m_pending.append(std::move(rendered));
    return true;
}

// Takes no lock itself. The image must either belong to the caller or be read with
// m_backgroundLock held, as renderVisibleImage does.
QImage ImageLayerPainter::render(const KivImage& image, const ViewSnapshot& view) const
{
    QImage out;
    if (m_fineScale)
        copyTransformedToQImage(&image, &out, view.width, view.height, view.transform, view.background, m_coding);
    else
        toDisplayQImage(&image, m_coding, &out);
    return out;
}

// Returns false and keeps the shown picture when nothing waits. Two locks are nested here, pending
// before display; code that took them in the opposite order could deadlock with this method.
bool ImageLayerPainter::commitPendingImage()
{
    QMutexLocker pending(&m_pendingLock);
    if (m_pending.isEmpty())
        return false;
    QMutexLocker display(&m_displayLock);
    m_display = m_pending.takeFirst();
    return true;
}

void ImageLayerPainter::updateSceneForView()
{
    // Only the size is read under the lock. adaptSceneToSize sets the scene rect, which emits a
    // signal, and a slot asking for the background would block on the non-recursive mutex if it
    // were still held.
    QSize size;
    {
        QMutexLocker lock(&m_backgroundLock);
        if (!m_background)
            return;
        size = QSize(m_background->Width(), m_background->Height());
    }
    adaptSceneToSize(size.width(), size.height());
}

// Renders the stored background again after a zoom or scroll. It publishes the view first and so
// reads widgets, which ties it to the GUI thread; the result appears only after
// commitPendingImage.
void ImageLayerPainter::renderVisibleImage()
{
    publishView();
    const ViewSnapshot view = viewSnapshot();
    QImage rendered;
    bool have = false;
    {
        QMutexLocker lock(&m_backgroundLock);
        if (isValidImage(m_background.get())) {
            rendered = render(*m_background, view);
            have = true;
        }
    }
    if (!have)
        return;
    QMutexLocker lock(&m_pendingLock);
    m_pending.clear();
    m_pending.append(std::move(rendered));
}

void ImageLayerPainter::clearBackground()
{
    {
        QMutexLocker lock(&m_backgroundLock);
        m_background.reset();
    }
    {
        QMutexLocker lock(&m_displayLock);
        // A QImage of size 0 by 0 is null, which makes drawImage report that there is no picture.
        m_display = QImage(0, 0, QImage::Format_ARGB32);
        m_painted = QImage();
    }
    {
        QMutexLocker lock(&m_pendingLock);
        m_pending.clear();
    }
    if (QThread::currentThread() == m_owner)
        m_scene->updateView();
}

KivImage* ImageLayerPainter::background()
{
    // The lock covers just the reading of the pointer. Ownership stays here: setBackground later
    // overwrites the same object, and clearBackground destroys it.
    QMutexLocker lock(&m_backgroundLock);
    return m_background.get();
}

bool ImageLayerPainter::hasValidBackground()
{
    QMutexLocker lock(&m_backgroundLock);
    return isValidImage(m_background.get());
}

bool ImageLayerPainter::deepSampleAt(const QPointF& point, int* red, int* green, int* blue)
{
    *red = *green = *blue = 0;
    // Compared before any conversion to int, so far-off points stay defined.
    const double x = std::trunc(point.x());
    const double y = std::trunc(point.y());
    QMutexLocker lock(&m_backgroundLock);
    if (!m_background || m_background->Mat().empty())
        return false;
    const cv::Mat& mat = m_background->Mat();
    // The negated test also sends NaN coordinates down the outside path. Since trunc is used, x =
    // -0.5 still reads column 0, whereas pixelColorAt floors it to -1 and treats it as outside.
    if (mat.depth() != CV_16U || !(x >= 0 && y >= 0 && x < mat.cols && y < mat.rows))
        return true;
    const unsigned short* pixel =
        mat.ptr<unsigned short>(static_cast<int>(y)) + static_cast<size_t>(x) * mat.channels();
    if (mat.channels() == 3) {
        *red = pixel[2];
        *green = pixel[1];
        *blue = pixel[0];
    } else if (mat.channels() == 1) {
        *red = *green = *blue = pixel[0];
    }
    return true;
}

QSize ImageLayerPainter::backgroundSize()
{
    QMutexLocker lock(&m_backgroundLock);
    return m_background ? QSize(m_background->Width(), m_background->Height()) : QSize();
}

float ImageLayerPainter::fitScaleFor(int width, int height)
{
    if (width < 1 || height < 1)
        return 1.0f;
    double vw = 0, vh = 0;
    m_scene->getViewSize(vw, vh);
    return fitScale(vw, vh, width, height);
}

// Gives the scale at which the current content would fit the view, not the scale in use. Without a
// background or view size it returns a tiny value that is not zero, because rescaleShapes divides
// by it.
float ImageLayerPainter::currentScale()
{
    if (m_virtualScene)
        return fitScaleFor(m_virtualWidth, m_virtualHeight);
    const QSize size = backgroundSize();
    double vw = 0, vh = 0;
    m_scene->getViewSize(vw, vh);
    if (size.width() > 0 && size.height() > 0 && vw > 0 && vh > 0)
        return fitScale(vw, vh, size.width(), size.height());
    return 1e-5f;
}

// Measures how long the scene's top edge is in the viewport, so scrolling and rotation do not
// affect it. A scene 200 wide that maps to 500 pixels gives 2.5.
double ImageLayerPainter::viewPixelScale()
{
    ImageCtrlView* view = m_scene->getImageCtrlView();
    const QRectF rect = m_scene->sceneRect();
    if (!view || rect.width() <= 0)
        return 1.0;
    const QTransform transform = view->viewportTransform();
    const QPointF left = transform.map(QPointF(rect.left(), rect.top()));
    const QPointF right = transform.map(QPointF(rect.right(), rect.top()));
    return QLineF(left, right).length() / rect.width();
}

void ImageLayerPainter::setViewSceneRect(int width, int height, const QColor& color)
{
    // The arguments are kept so that reapplyViewSceneRect can repeat the call with the same
    // values.
    m_virtualWidth = width;
    m_virtualHeight = height;
    m_virtualColor = color;
    m_virtualScene = true;
    m_scene->setBackgroundBrush(QBrush(color));
    m_virtualRect = QRectF(0, 0, width, height);
    float scale = fitScaleFor(width, height);
    m_scene->setScale(scale);
    ImageCtrlView* view = m_scene->getImageCtrlView();
    // As in adaptSceneToSize: the view first, then the scene with its signal,
    // which keeps the item index in step.
    if (view)
        view->setSceneRect(m_virtualRect);
    m_scene->setSceneRect(m_virtualRect);
    if (view) {
        // The fit is taken again because a new scene rect can show or hide scroll bars and so
        // change the room in the view.
        if (m_zoomMode == 2) {
            scale = fitScaleFor(width, height);
            m_scene->setScale(scale);
        }
        view->setTransform(QTransform::fromScale(scale, scale));
    }
    publishView();
}

void ImageLayerPainter::reapplyViewSceneRect()
{
    if (m_virtualScene)
        setViewSceneRect(m_virtualWidth, m_virtualHeight, m_virtualColor);
}

QColor ImageLayerPainter::pixelColorAt(const QPointF& point)
{
    // The brush colour is the answer wherever no pixel can be read: no background, a point outside
    // it, or an unsupported depth or channel count.
    QColor color = m_scene->backgroundBrush().color();
    QMutexLocker lock(&m_backgroundLock);
    if (!m_background)
        return color;
    const cv::Mat& mat = m_background->Mat();
    const int x = static_cast<int>(std::floor(point.x()));
    const int y = static_cast<int>(std::floor(point.y()));
    if (x < 0 || y < 0 || x >= mat.cols || y >= mat.rows)
        return color;
    if (mat.depth() != CV_8U && mat.depth() != CV_16U)
        return color;
    if (mat.channels() == 1) {
        const int v = sampleAt(mat, y, x, 0, true);
        return QColor(v, v, v, 255);
    }
    if (mat.channels() == 3)
        return QColor(sampleAt(mat, y, x, 2, true), sampleAt(mat, y, x, 1, true), sampleAt(mat, y, x, 0, true), 255);
    return color;
}

void ImageLayerPainter::repaintScene() { m_scene->repaintView(); }

void ImageLayerPainter::publishView()
{
    // Widget state is gathered into a local first, so the lock is held for one assignment only and
    // a worker never sees a half-updated snapshot.
    ViewSnapshot view;
    double vw = 0, vh = 0;
    m_scene->getViewSize(vw, vh);
    view.width = vw;
    view.height = vh;
    if (ImageCtrlView* imageView = m_scene->getImageCtrlView())
        view.transform = imageView->viewportTransform();
    view.background = m_scene->backgroundBrush().color();
    QMutexLocker lock(&m_viewLock);
    m_view = view;
}

ImageLayerPainter::ViewSnapshot ImageLayerPainter::viewSnapshot()
{
    QMutexLocker lock(&m_viewLock);
    return m_view;
}

// Returns true when a picture was painted and also in a virtual scene, where nothing is painted
// here; false means there is no picture to show.
bool ImageLayerPainter::drawImage(QPainter* painter, const QTransform& sceneTransform, const QRectF& exposed)
{
    QMutexLocker lock(&m_displayLock);
    if (m_display.isNull() || m_virtualScene)
        return m_virtualScene;
    if (m_fineScale) {
        // The picture is already at view scale and is painted unscaled. If the image origin maps
        // to (-120, 40), it goes to (0, 40), because the part left of the view is not shown.
        const QPointF topLeft = sceneTransform.map(QPointF(0, 0));
        painter->drawImage(QPointF(std::max(0.0, topLeft.x()), std::max(0.0, topLeft.y())), paintedDisplay());
    } else {
        // The whole image at full size: the painter converts only the few
        // pixels a close zoom shows, so no second copy is kept.
        m_painted = QImage();
        // The transform stays set on the painter after the return. One image pixel is one scene
        // unit, so the exposed part serves as both source and target.
        painter->setWorldTransform(sceneTransform);
        const QRectF source = exposed.intersected(QRectF(m_display.rect()));
        painter->drawImage(source, m_display, source);
    }
    return true;
}

const QImage& ImageLayerPainter::paintedDisplay()
{
    // The cache key changes with the picture, so conversion happens once per committed image and
    // repeated paints reuse it. The returned reference must not outlive the display lock.
    if (m_painted.isNull() || m_paintedKey != m_display.cacheKey()) {
        m_painted = m_display.convertToFormat(m_display.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                           : QImage::Format_RGB32);
        m_paintedKey = m_display.cacheKey();
    }
    return m_painted;
}

void ImageLayerPainter::drawShapes(QPainter* painter, const QRectF&)
{
    // QMap iterates by ascending key, so records with higher ids are painted over lower ones.
    // m_shapesVisible is not consulted here.
    QMutexLocker lock(&m_recordsLock);
    for (const ShapeDrawRecord& record : qAsConst(m_records))
        record.draw(painter);
}

void ImageLayerPainter::drawPixelValues(QPainter* painter, const QPoint& firstCell, const QPoint& end, int cellWidth,
                                        int cellHeight, const QPoint& firstPixel)
{
    // A cell size of zero would keep the loops below from advancing.
    if (cellWidth <= 0 || cellHeight <= 0)
        return;
    // Texts are collected under the lock and drawn after its release, so slow text painting does
    // not hold up a thread that sets a background.
    QVector<QPair<QRect, QString>> cells;
    {
        QMutexLocker lock(&m_backgroundLock);
        if (!m_background)
            return;
        const cv::Mat& mat = m_background->Mat();
        if ((mat.depth() != CV_8U && mat.depth() != CV_16U) || (mat.channels() != 1 && mat.channels() != 3))
            return;
        // Cells left of or above the image are skipped, never read.
        for (int y = firstCell.y(), row = firstPixel.y(); y < end.y() && row < mat.rows; y += cellHeight, ++row) {
            // Skipped rows still advance the position: with firstPixel row -2, cells 40 high and a
            // start at 0, row 0 lands at y = 80.
            if (row < 0)
                continue;
            for (int x = firstCell.x(), column = firstPixel.x(); x < end.x() && column < mat.cols;
                 x += cellWidth, ++column) {
                if (column < 0)
                    continue;
                QString text;
                if (mat.channels() == 1)
                    text = QStringLiteral("gray: %1").arg(sampleAt(mat, row, column, 0, false));
                else
                    text = QStringLiteral("r: %1\ng: %2\nb: %3")
                               .arg(sampleAt(mat, row, column, 2, false))
                               .arg(sampleAt(mat, row, column, 1, false))
                               .arg(sampleAt(mat, row, column, 0, false));
                cells.append({QRect(x, y, cellWidth, cellHeight), text});
            }
        }
    }
    for (const auto& cell : cells)
        painter->drawText(cell.first, Qt::AlignCenter, cell.second);
}

void ImageLayerPainter::displayImage(QImage* out)
{
    QMutexLocker lock(&m_displayLock);
    *out = m_display;
}

ShapeDrawRecord ImageLayerPainter::makeRecord(const ImageWndShape& shape)
{
    ShapeDrawRecord record(shape, m_scene);
    record.setPenColor(m_scene->getPen());
    record.setBrushColor(m_scene->getBrush());
    record.setLineWidth(m_scene->getLineWidth());
    // Point crosses use either the size last computed by rescaleShapes or the scene's own setting.
    if (record.shapeType() == ImageWndShape::Point)
        record.setCrossSize(m_scene->isPointSizeIndependent() ? m_pointCrossSize : m_scene->getCrossSize());
    return record;
}

long ImageLayerPainter::addShape(const ImageWndShape& shape)
{
    const ShapeDrawRecord record = makeRecord(shape);
    if (!record.isValid())
        return -1;
    const long id = static_cast<long>(takeShapeId());
    {
        QMutexLocker lock(&m_recordsLock);
        m_records.insert(id, record);
    }
    requestUpdate();
    return id;
}

QList<long> ImageLayerPainter::addShapes(const QList<ImageWndShape>& shapes)
{
    QList<long> ids;
    // Invalid shapes get no id, so the list can be shorter than the input. The whole batch costs
    // one repaint.
    for (qint64 id : addRunShapes(shapes))
        ids.append(static_cast<long>(id));
    requestUpdate();
    return ids;
}

// Asks for no repaint. Records are built before the lock is taken and inserted under a single one,
// so a paint sees the whole batch or none of it.
QList<qint64> ImageLayerPainter::addRunShapes(const QList<ImageWndShape>& shapes)
{
    QList<qint64> ids;
    QList<ShapeDrawRecord> records;
    for (const ImageWndShape& shape : shapes)
        records.append(makeRecord(shape));
    QMutexLocker lock(&m_recordsLock);
    for (const ShapeDrawRecord& record : records) {
        if (!record.isValid())
            continue;
        const qint64 id = takeShapeId();
        m_records.insert(static_cast<long>(id), record);
        ids.append(id);
    }
    return ids;
}

void ImageLayerPainter::setShapesVisible(bool visible)
{
    m_shapesVisible = visible;
    requestUpdate();
}

int ImageLayerPainter::setShapeVisible(long id, bool visible)
{
    int result = -1;
    {
        QMutexLocker lock(&m_recordsLock);
        auto it = m_records.find(id);
        if (it != m_records.end()) {
            it->setVisible(visible);
            result = static_cast<int>(id);
        }
    }
    requestUpdate();
    return result;
}

void ImageLayerPainter::rescaleShapes(double pointSize)
{
    double w = 0, h = 0;
    float fit = 1.0f;
    if (m_virtualScene) {
        w = m_virtualWidth;
        h = m_virtualHeight;
        fit = fitScaleFor(m_virtualWidth, m_virtualHeight);
    } else {
        m_scene->getViewSize(w, h);
        fit = currentScale();
    }
    // Dividing by the zoom relative to the fit keeps crosses the same size on screen. For 800 by
    // 500 and pointSize 0.001 the root is 20 and half of it 10; at twice the fit scale the cross
    // becomes 5.
    const double cross = std::sqrt(w * h * pointSize) / 2 / (m_scene->getScale() / fit);
    QMutexLocker lock(&m_recordsLock);
    m_pointCrossSize = cross;
    for (ShapeDrawRecord& record : m_records) {
        if (record.shapeType() == ImageWndShape::Point)
            record.setCrossSize(cross);
    }
}

void ImageLayerPainter::setShapeColor(long id, const QColor& color, double lineWidth)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_recordsLock);
        auto it = m_records.find(id);
        if (it != m_records.end()) {
            it->setPenColor(color);
            it->setLineWidth(static_cast<float>(lineWidth));
            changed = true;
        }
    }
    if (changed)
        requestUpdate();
}

void ImageLayerPainter::setShapeBrush(long id, const QColor& color)
{
    {
        QMutexLocker lock(&m_recordsLock);
        auto it = m_records.find(id);
        if (it != m_records.end())
            it->setBrushColor(color);
    }
    requestUpdate();
}

// Returns false for known and unknown ids alike; removing an unknown id changes nothing.
bool ImageLayerPainter::removeShape(long id)
{
    {
        QMutexLocker lock(&m_recordsLock);
        m_records.remove(id);
    }
    requestUpdate();
    return false;
}

void ImageLayerPainter::removeShapes(const QList<long>& ids)
{
    {
        QMutexLocker lock(&m_recordsLock);
        for (long id : ids)
            m_records.remove(id);
    }
    requestUpdate();
}

void ImageLayerPainter::clearShapes()
{
    {
        QMutexLocker lock(&m_recordsLock);
        m_records.clear();
    }
    if (QThread::currentThread() == m_owner)
        m_scene->updateView();
}

// Counterpart of addRunShapes: it asks for no repaint, so the caller has to trigger one.
void ImageLayerPainter::removeRunShapes(const QList<qint64>& ids)
{
    QMutexLocker lock(&m_recordsLock);
    for (qint64 id : ids)
        m_records.remove(static_cast<long>(id));
}

QList<long> ImageLayerPainter::shapeIds()
{
    QMutexLocker lock(&m_recordsLock);
    return m_records.keys();
}

bool ImageLayerPainter::shapeRecord(long id, ShapeDrawRecord* out)
{
    QMutexLocker lock(&m_recordsLock);
    auto it = m_records.constFind(id);
    if (it == m_records.constEnd())
        return false;
    *out = *it;
    return true;
}

// Returns 0 on success, -1 without a valid background or picture, otherwise the resampler's code.
// imageRect receives the unscaled size, even if a later step fails.
int ImageLayerPainter::grabImageByScale(double scale, QImage* out, QRectF* imageRect)
{
    KivImage source;
    {
        // The scope must end before the lock is taken again below, since locking a non-recursive
        // mutex twice on one thread deadlocks.
        QMutexLocker lock(&m_backgroundLock);
        if (!isValidImage(m_background.get()))
            return -1;
        source = *m_background;
    }
    if (imageRect)
        *imageRect = QRectF(0, 0, source.Width(), source.Height());
    QImage converted;
    if (std::fabs(scale - 1.0) > 1e-8) {
        KivImage resampled;
        // The resampler reads the copy's pixels; hold the lock so that no
        // new background replaces them meanwhile.
        long code;
        {
            QMutexLocker lock(&m_backgroundLock);
            KIVNS::KivResample resampler;
            // Target sizes are truncated: a width of 101 at scale 0.5 becomes 50.
            code = resampler.Resample(source, &resampled, static_cast<int>(source.Width() * scale),
                                      static_cast<int>(source.Height() * scale), 0);
        }
        if (code != 0)
            return static_cast<int>(code);
        toDisplayQImage(&resampled, m_coding, &converted);
    } else {
        QMutexLocker lock(&m_backgroundLock);
        toDisplayQImage(&source, m_coding, &converted);
    }
    if (converted.isNull())
        return -1;
    *out = converted.convertToFormat(QImage::Format_ARGB32);
    return 0;
}

void ImageLayerPainter::requestUpdate()
{
    if (QThread::currentThread() == m_owner) {
        m_scene->updateView();
        return;
    }
    // The lambda captures the scene and not this object, and the scene is also the call's context,
    // so Qt drops the queued call if the scene is destroyed first.
    ImageCtrlScene* scene = m_scene;
    QMetaObject::invokeMethod(scene, [scene] { scene->updateView(); }, Qt::QueuedConnection);
}
