#pragma once

#include <QPointF>
#include <QString>

class GraphicsTextItem;
class QGraphicsItem;

// The tool tip of a shape item: a text item of the owner's scene placed
// centred on the owner (mode 0) or above its top-left corner (mode 1).
class GraphicsToolTipItem
{
public:
    explicit GraphicsToolTipItem(QGraphicsItem* owner);
    ~GraphicsToolTipItem();

    GraphicsToolTipItem(const GraphicsToolTipItem&) = delete;
    GraphicsToolTipItem& operator=(const GraphicsToolTipItem&) = delete;

    void setText(QString text);
    bool text(QString* out) const;
    void setVisible(bool visible);
    void isVisible(bool* out) const;
    void setPosMode(int mode);
    void updatePos();
    void onOwnerMoved(QPointF);
    void remove();
    GraphicsTextItem* textItem() const { return m_textItem; }

    // The point size of tool tips on an image of that largest side.
    static int pointSizeForImageSide(int side);

private:
    void applyTextFont();
    QPointF computePos() const;

    GraphicsTextItem* m_textItem = nullptr;
    QGraphicsItem* m_owner;
    bool m_visible = false;
    int m_posMode = 0;
};
