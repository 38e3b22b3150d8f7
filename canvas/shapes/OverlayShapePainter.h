#pragma once

#include "OverlayDrawRecord.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QColor>

#include <memory>

class AbstractCtrlscene;
class ImageWndShape;
class QPainter;

// The overlay layer of an image scene: shapes drawn in viewport pixels over
// the image and the interactive shapes, unmoved by zoom and scroll. Every
// reader and writer of the records takes the mutex, because client calls and
// the view's paint may meet.
class OverlayShapePainter
{
public:
    explicit OverlayShapePainter(AbstractCtrlscene* scene);
    ~OverlayShapePainter();

    long addShape(const ImageWndShape& shape);
    int setShapeVisible(long id, bool visible);
    void setShapeColor(long id, const QColor& color, int width);
    void removeShape(long id);
    void removeShapes(const QList<long>& ids);
    void clear();
    QList<long> shapeIds() const;

    // Paints every visible record with a painter working in viewport pixels.
    void draw(QPainter* painter) const;

private:
    void invalidateForeground();

    AbstractCtrlscene* m_scene;
    QMap<long, std::shared_ptr<OverlayDrawRecord>> m_records;
    mutable QMutex m_mutex;
};
