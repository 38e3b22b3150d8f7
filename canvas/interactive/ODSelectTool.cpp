/*
 * Turns press, move and release into one gesture on shapes. A press picks a shape, and grab()
 * decides from its rights and the spot hit what a drag may do; moves apply the drag, and the
 * release finishes it and reports the result. m_mode holds the kind of gesture and thus what to
 * report, m_state tells whether a body or a handle is dragged, and m_armed lets a drag move the
 * group or draw a rubber band. Listeners can cause m_current to be dropped in the middle of a
 * gesture, so it is tested again after calls that may notify them.
 */
#include "ODSelectTool.h"

#include "AbstractCtrlscene.h"
#include "EventThread.h"
#include "ODItemRegion.h"
#include "ODShape.h"
#include "ODShapeLayer.h"
#include "ShapeMenu.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>

#include <functional>

namespace {
constexpr int kMovingCursor = 999;
constexpr int kHandleCursor = 1000;
}

ODSelectTool::ODSelectTool() = default;
// The menu is created without a parent, so the tool deletes it. If a parent view has deleted it
// already, the QPointer is null and the delete does nothing.
ODSelectTool::~ODSelectTool() { delete m_menu.data(); }

void ODSelectTool::reset() {}

// A null shape drops whatever is current. m_mode is left as it is, so a move after a drawn shape
// was dropped still sees ModeDrawing and draws no rubber band.
void ODSelectTool::releaseShape(ODShape* shape)
{
    if (!shape || shape == m_current) {
        m_current = nullptr;
        m_state = Idle;
    }
}

void ODSelectTool::endDrawing(AbstractCtrlscene* scene)
{
    m_armed = false;
    scene->hideBoxSelect();
    m_current = nullptr;
    m_state = Idle;
    m_mode = ModeNone;
    scene->resetViewCursor();
}

void ODSelectTool::forgetShape(ODShape* shape)
{
    // Null must not get through, since releaseShape() would take it as "drop the current shape".
    if (shape)
        releaseShape(shape);
}

ShapeHitMap ODSelectTool::mergeLayers(const QList<ODShapeLayer*>& layers,
                                      const std::function<ShapeHitMap(ODShapeLayer*)>& query)
{
    // Equal z values all stay; among them the earliest layer wins a pick.
    // A layer's query leaves the rank 0, the first layer's own: its map is
    // taken whole, which spares a rubber band over one layer a second map
    // of every shape it takes.
    ShapeHitMap merged;
    for (int i = 0; i < layers.size(); ++i) {
        const ShapeHitMap hits = query(layers[i]);
        if (i == 0) {
            merged = hits;
            continue;
        }
        for (auto it = hits.cbegin(); it != hits.cend(); ++it) {
            ShapeHitKey key = it.key();
            // Callers pick the last entry, so later layers need lower ranks. With equal z in
            // layers 0 and 2 the ranks are 0 and -2, and the shape of layer 0 comes last.
            key.layerRank = -i;
            merged.insert(key, it.value());
        }
    }
    return merged;
}

void ODSelectTool::clearAllSelections(AbstractCtrlscene* scene)
{
    for (ODShapeLayer* layer : scene->getLayers())
        layer->clearSelection();
}

// Settles m_current and returns false when nothing was hit. A given shape is taken without a hit
// test. With multi set, the selection survives the hit test, so a press on one member can drag the
// whole group; a miss still clears it.
bool ODSelectTool::pick(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* given, bool multi)
{
    if (given) {
        m_current = given;
        given->layer()->selectShape(given, given->layer()->keepSelectionOnDraw());
    }
    // A shape still current from an earlier press is kept without a hit test. grab() can then find
    // its handles even where they lie outside the shape.
    if (!m_current) {
        const QPointF pos = event->scenePos();
        const ShapeHitMap hits = mergeLayers(scene->getLayers(),
                                             [&pos](ODShapeLayer* layer) { return layer->selectableShapesAt(pos); });
        if (!multi) {
            clearAllSelections(scene);
            scene->updateView();
        }
        // Overlapping shapes are resolved to the last entry only in draw mode 0. In other draw
        // modes two or more hits count as a miss.
        if (hits.size() == 1 || (hits.size() > 1 && scene->getDrawMode() == 0)) {
            m_current = hits.last();
            if (!multi) {
                ODShapeLayer* sceneLayer = scene->getShapeLayer();
                m_current->layer()->selectShape(m_current, sceneLayer && sceneLayer->keepSelectionOnDraw());
            }
        } else {
            m_current = nullptr;
            m_state = Idle;
            clearAllSelections(scene);
            scene->updateView();
            return false;
        }
    }
    m_current->layer()->updateShapeScale();
    m_current->layer()->updateShapes(true, true);
    return true;
}

bool ODSelectTool::mayMove(AbstractCtrlscene* scene, ODShape* shape)
{
    if (!shape->layer()->moveable() || !shape->isMovable())
        return false;
    // On a line chart the rights per shape type below are not consulted.
    if (scene->isLineChart())
        return true;
    // A shape is held in place if its id is listed under a type whose moving is switched off.
    for (int type = 0; type < 3; ++type) {
        if (!scene->isEnableMoveShape(type) && scene->getLayerShapeIds(type).contains(shape->id()))
            return false;
    }
    return true;
}

// First derives the mode from the rights to move and resize, then narrows it by what lies under
// the pointer. Handles are tested before the body because they overlap it, and a press there means
// resizing.
void ODSelectTool::grab(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* given)
{
    if (!m_current) {
        m_mode = ModeNone;
        return;
    }
    const bool canMove = mayMove(scene, m_current);
    const bool canResize = m_current->isResizable();
    if (canMove && canResize)
        m_mode = ModeMoveResize;
    else if (canMove)
        m_mode = ModeMoveOnly;
    else if (canResize)
        m_mode = ModeResizeOnly;
    else
        m_mode = ModeLocked;

    const QPointF pos = event->scenePos();
    m_handle = m_current->hitTest(pos, true);
    // A locked shape can still have a point highlighted, but no drag state is set.
    if (m_mode == ModeLocked && m_drawMode == 0 && !given) {
        if (m_handle >= 1)
            m_current->setHighLightPointIndex(m_handle - 1);
        return;
    }
    if (m_handle >= 1) {
        // Handles count from 1 and highlight indexes from 0, so handle 3 highlights point 2.
        m_current->setHighLightPointIndex(m_handle - 1);
        m_state = DraggingHandle;
        // A shape being drawn is sized by its handle whatever its rights say. Any other shape
        // needs the right to resize, or the press ends up as a plain click in ModeLocked.
        if (given) {
            m_mode = ModeDrawing;
        } else if (m_mode != ModeResizeOnly && m_mode != ModeMoveResize) {
            m_state = Idle;
            m_mode = ModeLocked;
        }
        return;
    }
    m_current->setHighLightPointIndex(-1);
    m_handle = m_current->hitTest(pos, false);
    if (m_handle > 0) {
        // The body of a shape that may only be resized cannot be dragged; the release reports it
        // as clicked.
        if (m_mode == ModeMoveOnly || m_mode == ModeMoveResize) {
            m_state = Moving;
        } else {
            m_state = Idle;
            m_mode = ModeLocked;
        }
    }
}

void ODSelectTool::mousePressEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape)
{
    if (scene->getDrawMode() != 0)
        m_mode = ModeNone;
    // The group moved by the last drag is still selected, so the next press may drag it again.
    if (m_mode == ModeMultiMoved)
        m_mode = ModeMulti;

    if (m_mode == ModeMulti) {
        pick(scene, event, shape, true);
        // A miss arms the tool as well: with no current shape, the following drag draws a new
        // rubber band. A hit arms it only if the shape belongs to the selection.
        m_armed = !m_current;
        if (m_current) {
            for (ODShapeLayer* layer : scene->getLayers())
                m_armed = m_armed || layer->isShapeSelected(m_current);
        }
        if (m_armed) {
            ODShapeTool::mousePressEvent(scene, event, shape);
        } else {
            // An unselected shape was pressed, which dissolves the group. With ModeNone a release
            // without a rubber band picks afresh and selects the shape under the pointer.
            m_state = Idle;
            m_mode = ModeNone;
            clearAllSelections(scene);
            scene->updateView();
        }
    } else {
        m_mode = ModeNone;
        pick(scene, event, shape, false);
        if (m_current && m_current->scene() == scene) {
            grab(scene, event, shape);
            if (m_state == Moving || m_state == DraggingHandle) {
                scene->setDrawCursor(kMovingCursor);
                if (QGraphicsView* view = scene->getView())
                    view->setMouseTracking(true);
            }
            ODShapeTool::mousePressEvent(scene, event, shape);
        } else {
            m_state = Idle;
            scene->updateView();
            clearAllSelections(scene);
            scene->updateView();
        }
        // Decides whether a drag that starts on no shape may draw a rubber band. If neither branch
        // applies, m_armed keeps its value.
        ODShapeLayer* sceneLayer = scene->getShapeLayer();
        if (scene->getDrawMode() == 1)
            m_armed = false;
        else if (sceneLayer && sceneLayer->isBoxSelectEnabled() && sceneLayer->moveable())
            m_armed = true;
    }
    // The fixed corner of the rubber band.
    m_anchor = event->scenePos();
    scene->startBoxSelect();
}

void ODSelectTool::mouseMoveEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape)
{
    const QPointF pos = event->scenePos();
    if (m_current && (m_mode == ModeMulti || m_mode == ModeMultiMoved)) {
        if (m_armed) {
            // From here on the release reports a moved list instead of leaving the group as it is.
            m_mode = ModeMultiMoved;
            const QPointF delta = pos - m_currentPoint;
            // Every layer moves its own selected shapes.
            for (ODShapeLayer* layer : scene->getLayers()) {
                if (layer->selection().isEmpty())
                    continue;
                layer->moveSelectedShapes(delta);
                layer->updateShapeScale();
                layer->updateShapes(false, true);
            }
        }
        ODShapeTool::mouseMoveEvent(scene, event, shape);
        return;
    }
    if (m_current && m_mode != ModeNone) {
        ODShapeLayer* sceneLayer = scene->getShapeLayer();
        // Where the scene's layer allows neither moving nor resizing, the drag only takes the
        // selection marks away. Template drawing is exempt, as it sizes its new shape through this
        // path.
        if (sceneLayer && !sceneLayer->moveable() && !sceneLayer->resizeable() && !isTemplateDrawMode(m_drawMode)) {
            m_current->unselect();
            ODShapeTool::mouseMoveEvent(scene, event, shape);
            return;
        }
        if (m_state == Moving) {
            // The first move turns the press into a finished gesture, so the release does not pick
            // again.
            m_mode = ModeMoved;
            m_current->moveBy(pos - m_currentPoint);
            scene->setDrawCursor(kMovingCursor);
        } else if (m_state == DraggingHandle) {
            // ModeDrawing has to survive the drag, because the release reports a drawn shape as
            // clicked and not as resized.
            if (m_mode != ModeDrawing)
                m_mode = ModeResized;
            m_current->moveHandle(m_handle, pos);
            scene->setDrawCursor(kHandleCursor);
        }
        m_current->layer()->updateShapes(false, true);
        ODShapeTool::mouseMoveEvent(scene, event, shape);
        return;
    }
    // A drag that drew a shape taken away since draws no rubber band.
    if (m_armed && m_mode != ModeDrawing)
        scene->setBoxSelectRect(QRectF(m_anchor, pos).normalized());
}

// Replaces the selection with the shapes in the rectangle. Even a single hit leads to ModeMulti,
// so the next press on it drags it as a group of one.
void ODSelectTool::boxSelect(AbstractCtrlscene* scene, const QRectF& rect)
{
    clearAllSelections(scene);
    scene->updateView();
    const ShapeHitMap hits = mergeLayers(scene->getLayers(),
                                         [&rect](ODShapeLayer* layer) { return layer->shapesInRect(rect); });
    if (hits.size() == 1 || (hits.size() > 1 && scene->getDrawMode() == 0)) {
        m_current = hits.last();
        m_current->layer()->clearSelection();
        // Each shape joins the selection of its own layer; each layer then
        // builds the handles of its selection once.
        for (ODShape* shape : hits) {
            shape->layer()->addToSelection(shape);
            reportShapeClicked(scene, shape);
        }
        for (ODShapeLayer* layer : scene->getLayers())
            layer->updateSelectionHandles(false);
        m_mode = ModeMulti;
    } else {
        m_current = nullptr;
        m_state = Idle;
        clearAllSelections(scene);
        scene->updateView();
    }
}

void ODSelectTool::mouseReleaseEvent(AbstractCtrlscene* scene, QGraphicsSceneMouseEvent* event, ODShape* shape)
{
    m_armed = false;
    scene->hideBoxSelect();
    // Must run before the reports below, as a handle drag may have left the shape with negative
    // sizes.
    if (m_current && m_state == DraggingHandle)
        m_current->normalize();
    // Noted before setLimitMouse(), whose listeners may clear m_current; the test below compares
    // the two.
    const bool drawing = m_current && m_mode == ModeDrawing;
    if (m_state == Moving || m_state == DraggingHandle)
        scene->setLimitMouse(false);
    if (drawing && !m_current) {
        // A listener of the mouse limit took the shape being drawn away.
        endDrawing(scene);
        return;
    }
    if (!m_current)
        m_mode = ModeNone;

    if (m_mode == ModeNone && scene->isBoxSelectValid()) {
        if (m_current)
            m_current->unselect();
        boxSelect(scene, scene->getBoxSelectRect());
        // The selection lives in the layers. Clearing the current shape makes the next press run a
        // hit test.
        m_current = nullptr;
        return;
    }

    // Modes listed here already know their outcome.
    switch (m_mode) {
    case ModeDrawing:
    case ModeMoved:
    case ModeResized:
    case ModeLocked:
    case ModeMulti:
    case ModeMultiMoved:
        break;
    default:
        // A click without a drag: pick again where the button came up.
        m_current = nullptr;
        pick(scene, event, shape, false);
        grab(scene, event, shape);
        break;
    }

    // The second grab() may have set a drag state although the button is up.
    m_state = Idle;
    scene->resetViewCursor();
    ODShapeTool::mouseReleaseEvent(scene, event, shape);
    const int drawMode = m_drawMode;
    EventThread* events = scene->getEventThread();

    if (m_current && m_current->isVisible())
        m_current->select(true);

    // The release hit no shape. A region under the pointer is reported in its place, from the
    // first layer that has one.
    if (!m_current || m_mode == ModeNone) {
        const QPointF pos = event->scenePos();
        bool onRegion = false;
        for (ODShapeLayer* layer : scene->getLayers()) {
            if (ODItemRegion* region = layer->regionItemAt(pos)) {
                events->pushShapeClicked(long(region->id()));
                onRegion = true;
                break;
            }
        }
        // While drawing, -1 tells the listener that no shape came of it.
        if (drawMode != 0) {
            if (isTemplateDrawMode(drawMode))
                events->pushTemplateShapeClicked(-1);
            else
                events->pushShapeClicked(-1);
        }
        // The bare position is posted only for the left button and only off a region.
        if (event->button() == Qt::LeftButton && !onRegion)
            events->pushMouseLClick(float(pos.x()), float(pos.y()));
        m_mode = ModeNone;
        return;
    }

    // Reports the gesture. Most cases return to ModeNone, but the two group modes stay, so that
    // the next press finds the selection ready to drag.
    switch (m_mode) {
    case ModeDrawing:
    case ModeMoveOnly:
    case ModeResizeOnly:
    case ModeMoveResize:
        scene->setLimitMouse(false);
        // A listener of the mouse limit took the shape away: nothing to report.
        if (!m_current) {
            m_mode = ModeNone;
            break;
        }
        // A press without a drag can leave a drawn shape with no size, which is reported as -1.
        if (m_mode == ModeDrawing && m_current->isEmpty()) {
            if (isTemplateDrawMode(drawMode))
                events->pushTemplateShapeClicked(-1);
            else
                events->pushShapeClicked(-1);
        } else if (isTemplateDrawMode(drawMode)) {
            reportTemplateShapeClicked(scene, m_current);
        } else {
            reportShapeClicked(scene, m_current);
        }
        m_mode = ModeNone;
        break;
    case ModeMoved:
        events->pushShapeMoved(long(m_current->id()));
        m_mode = ModeNone;
        break;
    case ModeResized:
        // Dragging a handle of a kind 1 shape is reported as a move.
        if (m_current->kind() == 1)
            events->pushShapeMoved(long(m_current->id()));
        else
            events->pushShapeResized(long(m_current->id()));
        m_mode = ModeNone;
        break;
    case ModeLocked:
        reportShapeClicked(scene, m_current);
        // Dropped so that the next press runs a hit test and does not stick to a shape that cannot
        // be dragged.
        m_current = nullptr;
        m_mode = ModeNone;
        break;
    case ModeMulti:
        break;
    case ModeMultiMoved: {
        // The ids of all layers go out in one event, and none is posted if nothing is selected.
        QList<long> ids;
        for (ODShapeLayer* layer : scene->getLayers())
            layer->selectedShapeIds(&ids);
        if (!ids.isEmpty())
            events->pushShapeListMoved(ids);
        m_current = nullptr;
        break;
    }
    default:
        m_mode = ModeNone;
        break;
    }
}

void ODSelectTool::reportShapeClicked(AbstractCtrlscene* scene, ODShape* shape)
{
    if (!shape) {
        scene->getEventThread()->pushShapeClicked(-1);
        return;
    }
    scene->getEventThread()->pushShapeClicked(long(shape->id()));
    // A click may also raise the shape above the others, if the scene asks for it.
    if (scene->isClickChangeZValue())
        shape->setToTop();
}

void ODSelectTool::reportTemplateShapeClicked(AbstractCtrlscene* scene, ODShape* shape)
{
    if (!shape) {
        scene->getEventThread()->pushTemplateShapeClicked(-1);
        return;
    }
    scene->getEventThread()->pushTemplateShapeClicked(long(shape->id()));
    if (scene->isClickChangeZValue())
        shape->setToTop();
}

void ODSelectTool::createShapeMenu()
{
    if (m_menu)
        return;
    m_menu = new ShapeMenu(nullptr);
    connect(m_menu.data(), &ShapeMenu::sigItemChecked, this, &ODSelectTool::shapeMenuClicked);
}

ShapeMenu* ODSelectTool::shapeMenu() const { return m_menu.data(); }

void ODSelectTool::showShapeMenu(QWidget* parent, QPoint position, const QRect& bounds)
{
    if (m_menu)
        m_menu->popup(position, parent, bounds);
}

void ODSelectTool::closeShapeMenu()
{
    if (!m_menu)
        return;
    // Detached first, so that the view it was shown in no longer owns the menu and cannot delete
    // it with itself.
    m_menu->setParent(nullptr);
    m_menu->lower();
    m_menu->close();
}

int ODSelectTool::setShapeMenuList(AbstractCtrlscene* scene, const QList<ODShape*>& shapes)
{
    if (!m_menu)
        return -1;
    // Remembered because the rows carry ids only; the pointer turns null if the scene is deleted.
    m_menuScene = scene;
    return m_menu->setShapeList(shapes);
}

void ODSelectTool::removeShapeFromMenu(qint64 id)
{
    if (m_menu)
        m_menu->removeShapeRow(id);
}

void ODSelectTool::removeShapesFromMenu(const QList<qint64>& ids)
{
    if (m_menu)
        m_menu->updateShapeList(ids);
}

void ODSelectTool::clearShapeMenu()
{
    if (m_menu)
        m_menu->clearShapeList();
}

// Without a menu *hovered is left untouched, so the caller has to set it beforehand.
void ODSelectTool::isShapeMenuHovered(bool* hovered) const
{
    if (m_menu)
        m_menu->isMouseInside(hovered);
}

// Looks the id up again in all layers, so a row whose shape has gone since does nothing. A checked
// row selects its shape, an unchecked one removes it from the selection.
void ODSelectTool::shapeMenuClicked(qlonglong id, bool clicked)
{
    if (!m_menuScene)
        return;
    ODShape* shape = nullptr;
    for (ODShapeLayer* layer : m_menuScene->getLayers()) {
        shape = layer->shapeById(static_cast<int>(id));
        if (shape)
            break;
    }
    if (!shape)
        return;
    ODShapeLayer* layer = shape->layer();
    EventThread* events = m_menuScene->getEventThread();
    if (clicked) {
        m_current = shape;
        if (events)
            events->pushShapeClicked(long(shape->id()));
        layer->selectShape(shape, layer->keepSelectionOnDraw());
        // Current only during the selection, so that the next press on the canvas picks by hit
        // test.
        m_current = nullptr;
    } else {
        if (events)
            emit events->shapeUnSelect(long(shape->id()));
        layer->unselectShape(shape);
        if (m_current == shape)
            m_current = nullptr;
    }
    m_menuScene->updateView();
}
