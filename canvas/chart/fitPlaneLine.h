#pragma once
#include <QColor>
#include <QObject>
#include <QPointF>

class AbstractCtrlscene;
class QGraphicsSceneMouseEvent;
class QPainter;

// A line across a range image whose two ends always lie on the image's
// border; either end can be dragged and slides along the border. Drawn
// with an arrow head at its end. The scene answers whether it shows a
// range image through AdvanceWidgetHost.
class fitPlaneLine : public QObject {
public:
    fitPlaneLine(AbstractCtrlscene* scene, QObject* parent = nullptr);
    ~fitPlaneLine() override;

    // Colour, width and arrow size from the scene's default style.
    void loadStyle();
    // Across the middle row from the left to the right edge.
    void resetLine();
    bool isLineValid() const;
    bool getLine(QPointF& start, QPointF& end) const;
    void paint(QPainter* painter);
    // Near one of the end points: 10 screen pixels when zoomed out, 10 scene
    // units otherwise.
    bool hitTest(const QPointF& point) const;
    bool isDragging() const { return m_dragStart || m_dragEnd; }
    void mousePress(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    void mouseMove(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    void mouseRelease(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);

    // The border point of a W x H image nearest to a position.
    static QPointF snapToBorder(const QPointF& point, int width, int height);

private:
    // False outside range-image mode; else the image size.
    bool rangeImageSize(int* width, int* height) const;

    int m_arrowSize = 0;
    QColor m_color;
    QPointF m_start{-1, -1};
    QPointF m_end{-1, -1};
    int m_lineWidth = 0;
    bool m_dragStart = false;
    bool m_dragEnd = false;
    AbstractCtrlscene* m_scene;
};
