#pragma once

#include "KivImage.h"
#include "ODShape.h"

#include <QImage>
#include <QRectF>

#include <memory>

class QGraphicsPixmapItem;

// An image placed on the scene inside a rectangle, stretched to it. It keeps
// its rectangle like an axis-aligned rectangle (kind 3: left, top, right,
// bottom in its parameter vector) but is no rectangle shape: it may be
// picked and moved, shows no handles and is not resized by the mouse. It
// owns a copy of the image it was given.
class ODImage : public ODShape
{
public:
    explicit ODImage(AbstractCtrlscene* scene);
    ~ODImage() override;

    void updateHandles() override;
    void updateItem() override;
    void clearItem() override;
    void select(bool) override {}
    int hitTest(const QPointF& point, bool onHandles) override;
    void moveHandle(int handle, const QPointF& point) override;
    void moveBy(const QPointF& delta) override;
    void updateParams(int handle) override;
    void applyParams() override;
    void setZValue(int z) override;
    void normalize() override;

    // Taken at the next updateItem.
    void setRect(double left, double top, double right, double bottom);
    // Keeps a copy of the pixels (none for null) and converts it for
    // display; the picture changes at the next updateItem.
    void setImage(const KivImage* image);
    // The shape's own copy of the image; null before an image was set.
    KivImage* image() const { return m_source.get(); }

    QRectF rect() const { return m_rect; }
    QGraphicsPixmapItem* item() const { return m_item; }

private:
    QRectF m_rect;
    QImage m_display;
    QGraphicsPixmapItem* m_item = nullptr;
    std::unique_ptr<KivImage> m_source;
};
