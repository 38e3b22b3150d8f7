#pragma once
#include "KivRangeImage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVector>

class AbstractCtrlscene;
class AdvanceWidgetHost;
class QGraphicsSceneMouseEvent;
class QGraphicsView;
class QWidget;

// Creates, shows, feeds and deletes the advanced overlay widgets of an image
// window, one per slot; slot 0 (mask bit 1) is the fit-plane chart. The
// window's scene offers it mouse events before its own tools.
class AdvanceWidgetController : public QObject {
    Q_OBJECT
public:
    // view: the window's view (the controller's parent); window: parent of
    // the widgets. Registers with the view's scene.
    AdvanceWidgetController(QGraphicsView* view, QWidget* window);
    // Unregisters from the scene when it still exists.
    ~AdvanceWidgetController() override;

    void setAdvWidgetEnable(int mask, bool enable);
    void setAdvWidgetEnableAll(bool enable);
    void setVisibleAdvWidget(QList<int> indexes);
    QList<int> getVisibleAdvWidget() const { return m_visibleWidgets; }
    void updateAdvWidget(int mask);
    // Deletes every widget and unregisters from the scene.
    void destroyAdvWidgets();
    void relayoutAdvWidgets();
    void setAdvWidgetValue(int mask, const KivRangeImage& image);
    // Non-zero: collapsed; zero: expanded. Creates the chart, does not show it.
    void setFitPlaneShowModel(int model);
    bool isAdvWidgetActive() const;
    // The widget of a slot; null when it does not exist (yet).
    QWidget* widget(int slot) const;

    bool mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    bool mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);
    bool mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event);

private:
    void setWidgetVisible(int slot, bool show);
    QWidget* createAdvWidget(int slot);
    class FitPlaneChart* fitPlaneChart(bool create);
    AdvanceWidgetHost* host() const;

    QWidget* m_window;
    QGraphicsView* m_view;
    // The scene may go before the controller while the view is torn down.
    QPointer<QObject> m_scene;
    QList<int> m_visibleWidgets;
    QVector<QWidget*> m_widgets;
};
