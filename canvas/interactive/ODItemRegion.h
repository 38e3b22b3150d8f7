#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

#include <memory>

class AbstractCtrlscene;
class GraphicsRegionItem;
#include "KivImage.h"
#include "KivRegion.h"

// A pixel region shown as a coloured overlay of the image scene. Not a
// shape: no handles, never moved or resized. The region is kept as a binary
// image; images whose full-size pixmap would pass 2,000,000,000 bytes are
// drawn only where the view shows them, and redrawn as the view changes.
class ODItemRegion
{
public:
    // Full-size pixmaps above this many bytes are not made.
    static constexpr qint64 kMaxPixmapBytes = 2000000000;

    // The limit is the system's one; a smaller one brings the visible-part
    // drawing to images of a size that tests can afford.
    explicit ODItemRegion(AbstractCtrlscene* scene, qint64 maxPixmapBytes = kMaxPixmapBytes);
    virtual ~ODItemRegion();

    ODItemRegion(const ODItemRegion&) = delete;
    ODItemRegion& operator=(const ODItemRegion&) = delete;

    virtual void setZValue(int z);

    int id() const { return m_id; }
    bool setRegion(const KivRegion& region);
    bool getRegion(KivRegion* out) const;
    void setColor();
    void updateRegion();
    void onZoomChanged(int viewChange);
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    // Whether a region pixel lies under the scene point.
    bool contains(const QPointF& point) const;
    bool isLargeImageMode() const { return m_largeImageMode; }
    GraphicsRegionItem* item() const { return m_item; }

    // Whether a width x height image is too large for a full-size pixmap.
    static bool needsVisiblePartOnly(qint64 width, qint64 height, qint64 maxPixmapBytes = kMaxPixmapBytes);
    // Pixels whose lowest bit is set take the colour, the others stay
    // transparent.
    static QImage colourize(const uchar* bits, int width, int height, qsizetype stride, const QColor& colour);

private:
    void drawWhole();
    void drawVisiblePart();

    int m_id;
    AbstractCtrlscene* m_scene;
    GraphicsRegionItem* m_item;
    std::unique_ptr<KivImage> m_regionImage;
    bool m_visible = true;
    bool m_largeImageMode = false;
    QColor m_color;
    qint64 m_maxPixmapBytes;
};
