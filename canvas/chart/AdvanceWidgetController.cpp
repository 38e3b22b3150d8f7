/*
 * Keeps one widget per slot, made on first need, and passes visibility, data and scene mouse
 * events on to it. Construction registers the controller with the scene, whose mouse events can
 * then come to the handlers here; their result says whether the chart took the event. The enabling
 * calls rebuild m_visibleWidgets, and updateAdvWidget repaints from that list. Setting data or the
 * show model creates a missing chart, while layout and mouse calls leave it missing.
 */
#include "AdvanceWidgetController.h"

#include "AbstractCtrlscene.h"
#include "AdvanceWidgetHost.h"
#include "FitPlaneChart.h"

#include <QGraphicsView>

namespace {
constexpr int fitPlaneSlot = 0;
constexpr int slotCount = 1;
} // namespace

AdvanceWidgetController::AdvanceWidgetController(QGraphicsView* view, QWidget* window)
    : QObject(view), m_window(window), m_view(view), m_scene(view->scene()), m_widgets(slotCount, nullptr)
{
    // host() is null when the view has no scene or its scene does not implement AdvanceWidgetHost;
    // the controller then stays unregistered.
    if (AdvanceWidgetHost* h = host())
        h->setAdvanceWidgetController(this);
}

AdvanceWidgetController::~AdvanceWidgetController()
{
    if (AdvanceWidgetHost* h = host())
        h->clearAdvanceWidgetController();
}

AdvanceWidgetHost* AdvanceWidgetController::host() const
{
    // QObject and AdvanceWidgetHost are unrelated types, so the cast is checked at run time; a
    // scene already gone gives null, because m_scene clears itself.
    return dynamic_cast<AdvanceWidgetHost*>(m_scene.data());
}

QWidget* AdvanceWidgetController::widget(int slot) const
{
    return slot >= 0 && slot < m_widgets.size() ? m_widgets[slot] : nullptr;
}

// With create false the result may be null and callers must check it; with true the slot is filled
// on first use, and the same chart comes back until destroyAdvWidgets empties the slot.
FitPlaneChart* AdvanceWidgetController::fitPlaneChart(bool create)
{
    if (!m_widgets[fitPlaneSlot] && create)
        m_widgets[fitPlaneSlot] = createAdvWidget(fitPlaneSlot);
    return static_cast<FitPlaneChart*>(m_widgets[fitPlaneSlot]);
}

QWidget* AdvanceWidgetController::createAdvWidget(int slot)
{
    if (slot == fitPlaneSlot)
        return new FitPlaneChart(m_view, m_window);
    return nullptr;
}

// Appends a shown slot to m_visibleWidgets, so callers clear that list first. The slot must lie
// within m_widgets; it is not checked here.
void AdvanceWidgetController::setWidgetVisible(int slot, bool show)
{
    if (QWidget* w = m_widgets[slot]) {
        w->setVisible(show);
    } else if (show) {
        // Reached only when showing, so hiding a widget that was never made does not create it.
        m_widgets[slot] = createAdvWidget(slot);
        m_widgets[slot]->setVisible(true);
    }
    if (show)
        m_visibleWidgets.append(slot);
}

void AdvanceWidgetController::setAdvWidgetEnable(int mask, bool enable)
{
    m_visibleWidgets.clear();
    if (mask & (1 << fitPlaneSlot))
        setWidgetVisible(fitPlaneSlot, enable);
}

void AdvanceWidgetController::setAdvWidgetEnableAll(bool enable)
{
    m_visibleWidgets.clear();
    for (int slot = 0; slot < m_widgets.size(); ++slot)
        setWidgetVisible(slot, enable);
}

void AdvanceWidgetController::setVisibleAdvWidget(QList<int> indexes)
{
    m_visibleWidgets.clear();
    for (int index : indexes)
        if (index >= 0 && index < m_widgets.size())
            setWidgetVisible(index, true);
}

void AdvanceWidgetController::updateAdvWidget(int mask)
{
    // Slot n answers to bit 1 << n: mask 1 repaints slot 0 if it is listed, mask 2 repaints
    // nothing.
    for (int slot : m_visibleWidgets)
        if ((mask & (1 << slot)) && m_widgets[slot])
            m_widgets[slot]->update();
}

void AdvanceWidgetController::destroyAdvWidgets()
{
    m_visibleWidgets.clear();
    // Taken by reference so that the null is written back; a later fitPlaneChart(true) then builds
    // a new chart instead of returning a deleted one.
    for (QWidget*& w : m_widgets) {
        if (!w)
            continue;
        w->setParent(nullptr);
        delete w;
        w = nullptr;
    }
    if (AdvanceWidgetHost* h = host())
        h->clearAdvanceWidgetController();
}

void AdvanceWidgetController::relayoutAdvWidgets()
{
    FitPlaneChart* chart = fitPlaneChart(false);
    if (chart && chart->isVisible())
        chart->relayout();
}

void AdvanceWidgetController::setAdvWidgetValue(int mask, const KivRangeImage& image)
{
    if (!(mask & (1 << fitPlaneSlot)))
        return;
    FitPlaneChart* chart = fitPlaneChart(true);
    chart->setRangeImage(image);
    chart->update();
}

void AdvanceWidgetController::setFitPlaneShowModel(int model)
{
    FitPlaneChart* chart = fitPlaneChart(true);
    if (model != 0)
        chart->collapse();
    else
        chart->expand();
}

bool AdvanceWidgetController::isAdvWidgetActive() const
{
    const auto* chart = static_cast<const FitPlaneChart*>(m_widgets[fitPlaneSlot]);
    return chart && chart->isExpanded();
}

bool AdvanceWidgetController::mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event)
{
    FitPlaneChart* chart = fitPlaneChart(false);
    return chart && chart->sceneMousePress(scene, event);
}

bool AdvanceWidgetController::mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event)
{
    FitPlaneChart* chart = fitPlaneChart(false);
    if (!chart)
        return false;
    // The view is redrawn only for a move the chart took.
    const bool taken = chart->sceneMouseMove(scene, event);
    if (taken)
        scene->updateView();
    return taken;
}

bool AdvanceWidgetController::mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event)
{
    FitPlaneChart* chart = fitPlaneChart(false);
    return chart && chart->sceneMouseRelease(scene, event);
}
