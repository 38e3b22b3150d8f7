#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QGraphicsScene>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QString>

class EventThread;
#include "KivImage.h"
#include "PaintStyleCache.h"
class ODShape;
class ODShapeLayer;
class QGraphicsItem;
class QGraphicsRectItem;
class QGraphicsSceneHoverEvent;
class QGraphicsView;

// Common base of the image scene and the line chart scene: the drawing
// vocabulary that shapes and tools read (scale, default style, draw mode,
// rubber band, tool tip style) and the scene's notification thread.
class AbstractCtrlscene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit AbstractCtrlscene(QObject* parent = nullptr);
    ~AbstractCtrlscene() override;

    virtual void setViewCursor(const QCursor& cursor);
    virtual void setArrowSize(int size);
    virtual int getArrowSize();
    virtual int arrowSizeForLine(const QLineF& line);
    virtual float getScale();
    virtual void setScale(float scale);
    virtual QColor getPen();
    virtual void setPen(const QColor& color);
    virtual void setLineWidth(float width);
    virtual float getLineWidth();
    virtual void setBrush(const QColor& color);
    virtual QColor getBrush();
    virtual void setShapeHoverMode(bool on, const QColor& color);
    virtual bool isShapeHoverMode();
    virtual QColor getShapeHoverColor();
    virtual double getCrossSize();
    virtual void setCrossSize(double size);
    virtual QFont getFont();
    virtual void setFont(QFont font);
    virtual bool isPointSizeIndependent();
    virtual void setDrawMode(int mode);
    virtual int getDrawMode();
    virtual void setContinuousDrawMode(bool on);
    virtual int getRegionZValue();
    virtual void setRegionZValue(int z);
    virtual EventThread* getEventThread();
    virtual void setDrawText(QString text);
    virtual void clearDrawText();
    virtual QString getDrawText();
    virtual void setIsClickChangeZValue(bool on);
    virtual bool isClickChangeZValue();
    virtual void startBoxSelect();
    virtual void setBoxSelectRect(const QRectF& rect);
    virtual QRectF getBoxSelectRect();
    virtual void showBoxSelect();
    virtual void hideBoxSelect();
    virtual bool isBoxSelectValid();
    virtual void setToolTipStyle(QFont font, const QColor& color);
    virtual void getToolTipStyle(QFont& font, QColor& color);
    virtual void selectShape(long id);
    virtual int getActiveLayerType();
    virtual QGraphicsView* getView() = 0;
    virtual QList<ODShapeLayer*> getLayers() = 0;
    virtual void updateShapesView(int viewChange);
    virtual void updateShapeHandles(int viewChange);
    virtual void addLayerShapeId(long id, int layerType);
    virtual void addShape(ODShape* shape) = 0;
    virtual bool isLineChart() = 0;
    virtual void getViewSize(double& width, double& height) = 0;
    virtual void setLimitMouse(bool on) = 0;
    virtual ODShapeLayer* getShapeLayer() = 0;
    virtual void setDrawCursor(int drawMode) = 0;
    // A point shape reports the pointer entering and leaving it; the image
    // scene offers the list of shapes under the pointer, others ignore it.
    virtual void shapeHoverEnter(ODShape* shape, QGraphicsSceneHoverEvent* event);
    virtual void shapeHoverLeave(ODShape* shape, QGraphicsSceneHoverEvent* event);
    virtual void resetViewCursor();
    virtual void updateView();
    virtual void repaintView();

    // What layers, shapes and tools ask of the image scene. The image scene
    // answers from its id lists, switches and background; every other scene
    // keeps these defaults (all switches on, no lists, no background).
    virtual bool isEnableMultiShape(int layerType);
    virtual bool isEnableSelectShape(int layerType);
    virtual bool isEnableMoveShape(int layerType);
    virtual QList<long> getLayerShapeIds(int layerType);
    virtual void clearLayerShapeIds(int layerType);
    virtual void removeLayerShapeId(long id);
    virtual bool penIsSolidLine();
    virtual KivImage* backgroundImage();

    // The pen or brush for an item of this scene to draw with, sharing its
    // data with the equal ones other items of the scene draw with; an item
    // outside such a scene keeps its own.
    static QPen sharedPen(const QGraphicsItem* item, const QPen& pen);
    static QBrush sharedBrush(const QGraphicsItem* item, const QBrush& brush);

private:
    float m_scale = 1.0f;
    QColor m_penColor{0, 0, 255, 255};
    float m_lineWidth = 0.0f;
    QColor m_brushColor{0, 255, 0, 0};
    double m_crossSize = 5.0;
    QFont m_font;
    int m_arrowSize = 0;
    bool m_hoverMode = false;
    QColor m_hoverColor{255, 255, 0, 255};

protected:
    bool m_pointSizeIndependent = false;

private:
    int m_drawMode = 0;
    bool m_continuousDrawMode = false;
    EventThread* m_eventThread = nullptr;
    PaintStyleCache m_paintStyles;
    QString m_drawText;
    bool m_clickChangesZValue = false;
    QGraphicsRectItem* m_boxSelect = nullptr;
    QFont m_toolTipFont;
    QColor m_toolTipColor{Qt::blue};
    int m_regionZValue = -1;
};
