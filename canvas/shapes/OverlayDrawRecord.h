/*
 * Holds geometry fixed at construction beside a colour and a visibility flag that can change
 * later; it does no locking, so its owner must serialise access.
 */
#pragma once

#include <QColor>
#include <QPainterPath>

class ImageWndShape;

// A shape of the overlay layer as a path in viewport pixels, built once.
class OverlayDrawRecord
{
public:
    explicit OverlayDrawRecord(const ImageWndShape& shape);

    bool isBuilt() const { return m_built; }
    QPainterPath path() const { return m_path; }
    int shapeType() const { return m_kind; }
    double angle() const { return m_angle; }
    QColor penColor() const { return m_penColor; }
    void setPenColor(const QColor& color) { m_penColor = color; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

private:
    bool m_built = false;
    QPainterPath m_path;
    QColor m_penColor;
    int m_kind = -1;
    // Degrees for QPainter::rotate; it stays zero for kinds other than Rect2 and Ellipse.
    double m_angle = 0.0;
    bool m_visible = true;
};
