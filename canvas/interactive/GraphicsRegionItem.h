#pragma once

#include <QAbstractGraphicsShapeItem>
#include <QPixmap>

// Paints a region's pixmap: in scene coordinates from the scene origin, or,
// in view mode, in viewport pixels at a given view position.
class GraphicsRegionItem : public QAbstractGraphicsShapeItem
{
public:
    explicit GraphicsRegionItem(QGraphicsItem* parent = nullptr);
    ~GraphicsRegionItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setViewPixmap(const QPointF& viewPos, const QRectF& bounds, const QPixmap& pixmap);
    void setScenePixmap(const QRectF& bounds, const QPixmap& pixmap);
    bool isViewMode() const { return m_viewMode; }
    QPixmap pixmap() const { return m_pixmap; }

private:
    bool m_viewMode = false;
    QPixmap m_pixmap;
    QRectF m_bounds;
    QPointF m_viewPos;
};
