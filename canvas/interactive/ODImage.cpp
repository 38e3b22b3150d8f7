/*
 * Shows a picture stretched over a rectangle, through a pixmap item that is rebuilt at each
 * updateItem. The rectangle is held both as m_rect, which moves change, and as a parameter vector,
 * which updateItem reads back first. setRect and setImage only store their input, so the scene
 * changes once updateItem has run.
 */
#include "ODImage.h"

#include "AbstractCtrlscene.h"
#include "DisplayConversion.h"
#include "GeometryHelpers.h"
#include "GraphicsHandleItem.h"
#include "ODShapeLayer.h"
#include "ShapeTaggedItem.h"

#include <QGraphicsPixmapItem>
#include <QPixmap>

#include <cmath>

ODImage::ODImage(AbstractCtrlscene* scene)
    : ODShape(scene, 3), m_display(1, 1, QImage::Format_ARGB32)
{
    auto* item = new ShapeTaggedItem<QGraphicsPixmapItem>(QPixmap::fromImage(m_display));
    tagItem(item);
    m_scene->addItem(item);
    m_item = item;
    m_params.reserve(4);
    setToBottom();
    setZValue(m_z);
}

ODImage::~ODImage()
{
    m_scene->removeItem(m_item);
    delete m_item;
    deleteItem(m_handleItem);
}

void ODImage::updateHandles()
{
    const QRectF& r = m_rect;
    const QPointF c = r.center();
    const auto whole = [](double x, double y) { return QPointF(std::trunc(x), std::trunc(y)); };
    const QPointF points[8] = {r.topLeft(),     whole(c.x(), r.top()),    r.topRight(),   {r.right(), c.y()},
                               r.bottomRight(), whole(c.x(), r.bottom()), r.bottomLeft(), whole(r.left(), c.y())};
    m_handleRects.clear();
    for (int key = 0; key < 8; ++key)
        m_handleRects.insert(key, handleRect(points[key]));
}

void ODImage::updateItem()
{
    applyParams();
    QRectF r = m_rect;
    // Only the copy is normalized, so m_rect keeps its corners as they were dragged.
    normalizeRect(r);
    const int w = static_cast<int>(r.width());
    const int h = static_cast<int>(r.height());
    // The size was cut to whole units, 10.9 giving 10; a side below 1 becomes 0 and yields a null
    // pixmap, so nothing is drawn.
    m_item->setPixmap(QPixmap::fromImage(m_display).scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    m_item->setPos(r.topLeft());
    m_item->show();
}

void ODImage::clearItem()
{
    m_item->hide();
}

int ODImage::hitTest(const QPointF& point, bool onHandles)
{
    if (onHandles)
        return m_handleItem ? m_handleItem->handleAt(point) : 0;
    return m_item->sceneBoundingRect().contains(point) ? 1 : 0;
}

void ODImage::moveHandle(int handle, const QPointF& p)
{
    moveRectHandle(m_rect, handle, p);
    updateParams(handle);
}

void ODImage::moveBy(const QPointF& delta)
{
    // setTopLeft moves that corner alone and so changes the size; shifting the opposite corner by
    // the same delta restores it. With delta (5, 0), 0..10 across becomes 5..10 and then 5..15.
    m_rect.setTopLeft(m_rect.topLeft() + delta);
    m_rect.setBottomRight(m_rect.bottomRight() + delta);
    for (int handle : {1, 3, 5, 7})
        updateParams(handle);
}

void ODImage::updateParams(int handle)
{
    updateRectParams(m_params, m_rect, handle);
}

void ODImage::applyParams()
{
    // setCoords takes edges, not a size: {10, 20, 50, 60} is 40 wide and 40 high.
    if (m_params.size() == 4)
        m_rect.setCoords(m_params[0], m_params[1], m_params[2], m_params[3]);
}

void ODImage::setZValue(int z)
{
    m_z = z;
    if (m_handleItem)
        m_handleItem->setZValue(z);
    m_item->setZValue(z);
}

void ODImage::normalize()
{
    normalizeRect(m_rect);
    // Handles 1 and 5 are opposite corners, so together they cover all four sides.
    updateParams(1);
    updateParams(5);
}

void ODImage::setRect(double left, double top, double right, double bottom)
{
    m_params = {left, top, right, bottom};
}

void ODImage::setImage(const KivImage* image)
{
    // A copy of the pixels: the caller's image may go or change at any time.
    m_source = image ? std::make_unique<KivImage>(image->DeepCopy()) : nullptr;
    QImage display;
    if (m_source)
        toDisplayQImage(m_source.get(), 0, &display);
    // Without a source this is a null image, and the next updateItem leaves the item with an empty
    // pixmap.
    m_display = display;
}
