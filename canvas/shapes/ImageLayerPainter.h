#pragma once

#include "ShapeDrawRecord.h"

#include "KivImage.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <atomic>
#include <memory>

class ImageCtrlScene;
class ImageWndShape;
class QPainter;
class QThread;

// The bottom layer of an image scene: the background image, the picture the
// scene paints from it, and the records drawn into the image. Client threads
// may hand it backgrounds and records while the GUI thread paints, so each
// kind of state has its own lock. Worker threads never read widget state:
// the GUI thread publishes the view's size and transform here, and workers
// ask for repaints through queued calls.
class ImageLayerPainter
{
public:
    explicit ImageLayerPainter(ImageCtrlScene* scene);
    ~ImageLayerPainter();

    ImageLayerPainter(const ImageLayerPainter&) = delete;
    ImageLayerPainter& operator=(const ImageLayerPainter&) = delete;

    bool isImageSizeChanged(const KivImage& image);
    bool adaptSceneToImage(const KivImage* image);
    bool setBackground(const KivImage* image);
    bool setRunBackground(const KivImage* image) { return setBackground(image); }
    bool commitPendingImage();
    void commitRenderedImage() { commitPendingImage(); }
    void updateSceneForView();
    void renderVisibleImage();
    void clearBackground();
    // The background copy, for the GUI thread (the only thread that can
    // replace or drop it while a reader holds the pointer is the caller's).
    KivImage* background();
    bool hasValidBackground();
    // Red, green and blue of the 16-bit pixel at column trunc(x), row
    // trunc(y) of a scene point, read in place under the background lock
    // (three channels are stored blue, green, red; one channel gives grey).
    // A point outside the image, another channel count or another depth
    // leaves all three 0. False without pixel data.
    bool deepSampleAt(const QPointF& point, int* red, int* green, int* blue);
    QSize backgroundSize();

    void setZoomMode(int mode) { m_zoomMode = mode; }
    int zoomMode() const { return m_zoomMode; }
    void setImageCoding(int coding) { m_coding = coding; }
    int imageCoding() const { return m_coding; }
    float currentScale();
    float fitScaleFor(int width, int height);
    double viewPixelScale();
    bool isFineScale() const { return m_fineScale; }
    bool isVirtualSceneMode() const { return m_virtualScene; }

    void setViewSceneRect(int width, int height, const QColor& color);
    void reapplyViewSceneRect();
    QColor pixelColorAt(const QPointF& point);

    void prepareRepaint() {}
    void repaintScene();
    // Copies the view's size, transform and background colour for renders
    // on other threads; GUI thread only.
    void publishView();

    bool drawImage(QPainter* painter, const QTransform& sceneTransform, const QRectF& exposed);
    void drawShapes(QPainter* painter, const QRectF& exposed);
    void drawPixelValues(QPainter* painter, const QPoint& firstCell, const QPoint& end, int cellWidth,
                         int cellHeight, const QPoint& firstPixel);
    void displayImage(QImage* out);

    long addShape(const ImageWndShape& shape);
    QList<long> addShapes(const QList<ImageWndShape>& shapes);
    QList<qint64> addRunShapes(const QList<ImageWndShape>& shapes);
    void setShapesVisible(bool visible);
    bool shapesVisible() const { return m_shapesVisible; }
    int setShapeVisible(long id, bool visible);
    void rescaleShapes(double pointSize);
    void setShapeColor(long id, const QColor& color, double lineWidth);
    void setShapeBrush(long id, const QColor& color);
    bool removeShape(long id);
    void removeShapes(const QList<long>& ids);
    void clearShapes();
    void removeRunShapes(const QList<qint64>& ids);
    QList<long> shapeIds();
    bool shapeRecord(long id, ShapeDrawRecord* out);

    int grabImageByScale(double scale, QImage* out, QRectF* imageRect);

private:
    struct ViewSnapshot {
        double width = 0;
        double height = 0;
        QTransform transform;
        QColor background{153, 153, 153};
    };

    void adaptSceneToSize(int width, int height);
    ShapeDrawRecord makeRecord(const ImageWndShape& shape);
    QImage render(const KivImage& image, const ViewSnapshot& view) const;
    ViewSnapshot viewSnapshot();
    void requestUpdate();
    void setViewMatrix(double scale);
    // m_display as m_painted; called with m_displayLock held.
    const QImage& paintedDisplay();

    QImage m_display{0, 0, QImage::Format_ARGB32};
    // m_display in a format the raster painter blends without converting
    // (it converts an 8-bit picture through its palette on every paint),
    // made again when m_display changes: a new image or a new zoom.
    QImage m_painted;
    qint64 m_paintedKey = 0;
    std::atomic<bool> m_shapesVisible{true};
    std::atomic<bool> m_fineScale{true};
    ImageCtrlScene* m_scene;
    std::atomic<int> m_zoomMode{2};
    QSize m_lastSize{0, 0};
    std::unique_ptr<KivImage> m_background;
    QMap<long, ShapeDrawRecord> m_records;
    QList<QImage> m_pending;
    QThread* m_owner;
    std::atomic<bool> m_virtualScene{false};
    QRectF m_virtualRect;
    double m_pointCrossSize = 5.0;
    std::atomic<int> m_coding{0};
    int m_virtualWidth = 0;
    int m_virtualHeight = 0;
    QColor m_virtualColor;
    ViewSnapshot m_view;
    QMutex m_backgroundLock;
    QMutex m_displayLock;
    QMutex m_pendingLock;
    QMutex m_recordsLock;
    QMutex m_viewLock;
};
