// The image window's shapes on its three layers, and the draw modes that
// let the user add new ones.
#include "PictureCanvas.h"

#include "ImageCtrlScene.h"
#include "ImageCtrlView.h"
#include "ImageLayerPainter.h"
#include "OverlayShapePainter.h"
#include "ShaperLayer.h"
#include "ToolRegistry.h"

// ---- shapes ---------------------------------------------------------------

long PictureCanvas::displayShape(ImageWndShape shape, Layer layer, ShapeLayerType type)
{
    ImageCtrlScene* s = scene();
    // Stays -1 if `layer` matches none of the cases, and the caller then gets -1 back.
    long id = -1;
    switch (layer) {
    case ShapeLayer:
        // Clearing has to come before the add. Run afterwards, it could take away the shape just
        // added, since both calls concern the same type.
        s->getShapeLayer()->clearLayerTypeUnlessMulti(type);
        id = static_cast<long>(s->getShaperLayer()->displayShape(&shape));
        break;
    case ImageLayer:
        id = s->getImageLayerPainter()->addShape(shape);
        break;
    case OverlayLayer:
        id = s->getOverlayPainter()->addShape(shape);
        break;
    }
    // The id is filed under its type whichever layer took the shape. `typeHolds` and the clearAll
    // methods find shapes through this register.
    s->addLayerShapeId(id, type);
    return id;
}

// On the shape layer the outcome depends on whether the type accepts several shapes at once. If it
// does, the whole list is passed on; if not, only the last shape is shown, so a list of three
// gives back a single id. The image layer takes the whole list in either case.
QList<long> PictureCanvas::displayShapes(QList<ImageWndShape>& shapes, Layer layer, ShapeLayerType type)
{
    ImageCtrlScene* s = scene();
    QList<long> ids;
    if (layer == ShapeLayer) {
        s->getShapeLayer()->clearLayerTypeUnlessMulti(type);
        if (s->getShapeLayer()->isMultiShapeEnabled(type)) {
            // Negative ids are dropped, so the result can be shorter than `shapes` and a position
            // in one list need not match the same position in the other.
            for (long id : s->getShaperLayer()->displayShapes(shapes)) {
                if (id >= 0)
                    ids.append(id);
            }
        } else if (!shapes.isEmpty()) {
            // `last()` needs at least one element, hence the check for an empty list. The clearing
            // call above has already been made by then, even when there is nothing to show.
            ids.append(static_cast<long>(s->getShaperLayer()->displayShape(&shapes.last())));
        }
    } else if (layer == ImageLayer) {
        ids = s->getImageLayerPainter()->addShapes(shapes);
    }
    s->addLayerShapeIds(ids, type);
    return ids;
}

// No type is filed for run shapes here, unlike in `displayShapes`. Keep the returned ids:
// `removeRunShapeList` takes them to remove the shapes again.
QList<qint64> PictureCanvas::displayRunShape(QList<ImageWndShape> shapes)
{
    return scene()->getImageLayerPainter()->addRunShapes(shapes);
}

// `AnyType` matches at once without a look at the register, so it also accepts ids that were never
// filed. Any other type must have the id in its own set.
bool PictureCanvas::typeHolds(long id, int type)
{
    return type == AnyType || scene()->layerShapeIds(type)->contains(id);
}

// Fills `shape` from the shaper layer, with 0 for success and -1 for everything else: a null
// pointer, an id not filed under `type`, or a nonzero result from the layer. The painters of the
// other two layers are not asked.
long PictureCanvas::getShape(qint64 id, ImageWndShape* shape, ShapeLayerType type)
{
    if (!shape || !typeHolds(static_cast<long>(id), type))
        return -1;
    return scene()->getShaperLayer()->getShape(id, shape) == 0 ? 0 : -1;
}

// The ids come from the layer itself and not from the type register, so shapes of different types
// are not told apart. An unknown layer gives an empty list.
QList<long> PictureCanvas::getShapeIDS(Layer layer)
{
    switch (layer) {
    case ShapeLayer:
        return scene()->getShaperLayer()->shapeIds();
    case ImageLayer:
        return scene()->getImageLayerPainter()->shapeIds();
    case OverlayLayer:
        return scene()->getOverlayPainter()->shapeIds();
    }
    return {};
}

void PictureCanvas::getSelectShapeIDS(QList<long>* ids)
{
    if (ids)
        scene()->getShapeLayer()->selectedShapeIds(ids);
}

// Shared by single and list removal. Selection and menu entry go while the shape is still there,
// then the shape, then its region item. It neither refreshes the layer nor touches the type
// register; the callers do both once they are through.
void PictureCanvas::removeFromInteractiveLayer(long id)
{
    ShaperLayer* layer = scene()->getShaperLayer();
    layer->unselectShapeById(static_cast<int>(id));
    layer->removeFromShapeMenu(id);
    layer->removeShapeById(static_cast<int>(id));
    layer->removeRegionItem(id);
}

void PictureCanvas::removeShape(qint64 id, ShapeLayerType type)
{
    const long shapeId = static_cast<long>(id);
    // With a specific type this guards against removing a shape of another kind: an id filed under
    // `Overlay` is left alone when the caller passes `ROI`.
    if (!typeHolds(shapeId, type))
        return;
    ImageCtrlScene* s = scene();
    // The id does not say which layer holds the shape, so all three are told to remove it. The
    // register entry goes last, after the layers have dropped the shape.
    removeFromInteractiveLayer(shapeId);
    s->getShapeLayer()->updateShapes(true, true);
    s->getImageLayerPainter()->removeShape(shapeId);
    s->getOverlayPainter()->removeShape(shapeId);
    s->removeLayerShapeId(shapeId);
}

// Does the same as `removeShape` for many ids, but without a type check. The refresh follows the
// loop, so fifty ids cost one `updateShapes` call and not fifty.
void PictureCanvas::removeShapeList(QList<long> ids)
{
    ImageCtrlScene* s = scene();
    for (long id : ids)
        removeFromInteractiveLayer(id);
    s->getShapeLayer()->updateShapes(true, true);
    s->getImageLayerPainter()->removeShapes(ids);
    s->getOverlayPainter()->removeShapes(ids);
    s->removeLayerShapeIds(ids);
}

// `values()` yields a separate list, so the removal loop does not walk the register that
// `removeLayerShapeIds` changes at the end. The two methods below rely on this too.
void PictureCanvas::clearAllROI() { removeShapeList(scene()->layerShapeIds(ROI)->values()); }
void PictureCanvas::clearAllOverlay() { removeShapeList(scene()->layerShapeIds(Overlay)->values()); }
void PictureCanvas::clearAllStaticOverlay() { removeShapeList(scene()->layerShapeIds(StaticOverlay)->values()); }

// Only ends the selection and drops the menu entry. The shape itself stays displayed and keeps its
// place in the type register, in contrast to `removeShape`.
void PictureCanvas::removeSelectShape(qint64 id)
{
    ShaperLayer* layer = scene()->getShaperLayer();
    layer->unselectShapeById(static_cast<int>(id));
    layer->removeFromShapeMenu(id);
}

void PictureCanvas::removeSelectShapeList(QList<long> ids)
{
    for (long id : ids)
        removeSelectShape(id);
}

// Selection and shape menu are kept by two different objects, so both have to be cleared to stay
// in step.
void PictureCanvas::clearSelectShape()
{
    scene()->getShapeLayer()->clearSelection();
    scene()->getShaperLayer()->clearShapeMenu();
}

void PictureCanvas::removeRunShapeList(QList<qint64> ids) { scene()->getImageLayerPainter()->removeRunShapes(ids); }

long PictureCanvas::visibleImageLayerShapes(bool visible)
{
    scene()->getImageLayerPainter()->setShapesVisible(visible);
    return 0;
}

// Tries the layers in turn and stops at the first that answers with zero or more, so a later layer
// is not reached once an earlier one has accepted the id. The result is -1 only if all three
// refuse.
long PictureCanvas::shapeVisible(long id, bool visible)
{
    ImageCtrlScene* s = scene();
    if (s->getShaperLayer()->setShapeVisible(id, visible) >= 0)
        return 0;
    if (s->getImageLayerPainter()->setShapeVisible(id, visible) >= 0)
        return 0;
    if (s->getOverlayPainter()->setShapeVisible(id, visible) >= 0)
        return 0;
    return -1;
}

void PictureCanvas::setShapePointSize(qint64 id, int size) { scene()->getShaperLayer()->setShapePointSize(id, size); }

void PictureCanvas::setShapeBrush(qint64 id, QColor color)
{
    scene()->getShaperLayer()->setShapeBrush(id, color);
    scene()->getImageLayerPainter()->setShapeBrush(static_cast<long>(id), color);
}

// Sent to all three layers because the caller names only an id. The image painter takes the width
// as a double, the other two as an int.
void PictureCanvas::setShapeColor(qint64 id, QColor color, unsigned long width)
{
    scene()->getShaperLayer()->setShapeColor(id, color, static_cast<int>(width));
    scene()->getImageLayerPainter()->setShapeColor(static_cast<long>(id), color, double(width));
    scene()->getOverlayPainter()->setShapeColor(static_cast<long>(id), color, static_cast<int>(width));
}

void PictureCanvas::setActiveLayerHandleItemBrush(QBrush& brush) { scene()->getShapeLayer()->setHandleBrush(brush); }

bool PictureCanvas::changeShapeSize(qint64 id, ImageWndShape& shape)
{
    return scene()->getShaperLayer()->changeShapeSize(id, shape);
}

// These switches, like the tooltip and handle point calls below, reach the shaper layer only. Ids
// held by the image or overlay painter need other calls, such as `shapeVisible` or
// `setShapeColor`.
long PictureCanvas::setSelectAbleShape(qint64 id, bool on) { return scene()->getShaperLayer()->setShapeSelectable(id, on); }
long PictureCanvas::setMoveAbleShape(qint64 id, bool on) { return scene()->getShaperLayer()->setShapeMovable(id, on); }
long PictureCanvas::resizeAbleShape(qint64 id, bool on) { return scene()->getShaperLayer()->setShapeResizable(id, on); }
bool PictureCanvas::isShapeMovable(qint64 id) { return scene()->getShaperLayer()->isShapeMovable(id); }
void PictureCanvas::setShapeToolTip(qint64 id, QString text) { scene()->getShaperLayer()->setShapeToolTip(id, text); }

void PictureCanvas::setShapeToolTip(QList<qint64>& ids, QStringList& texts)
{
    scene()->getShaperLayer()->setShapeToolTips(ids, texts);
}

void PictureCanvas::getShapeToolTip(qint64 id, QString* text) { scene()->getShaperLayer()->getShapeToolTip(id, text); }
void PictureCanvas::showShapeToolTip(qint64 id, bool show) { scene()->getShaperLayer()->showShapeToolTip(id, show); }

void PictureCanvas::showShapeToolTip(QList<qint64>& ids, bool show)
{
    scene()->getShaperLayer()->showShapeToolTips(ids, show);
}

void PictureCanvas::isShowShapeToolTip(qint64 id, bool* shown) { scene()->getShaperLayer()->isShowShapeToolTip(id, shown); }
// Takes no id: font and colour are set on the scene and not on a single shape.
void PictureCanvas::setToolTipStyle(QFont font, QColor color) { scene()->setToolTipStyle(font, color); }

// The handle point methods pass the layer's result code on unchanged, and the getters deliver
// their value through the pointer. Check the code before using the value.
long PictureCanvas::shapeHighLightPointIndex(qint64 id, int* index)
{
    return scene()->getShaperLayer()->shapeHighLightPointIndex(id, index);
}

long PictureCanvas::setShapeHighLightPointIndex(qint64 id, int index)
{
    return scene()->getShaperLayer()->setShapeHighLightPointIndex(id, index);
}

long PictureCanvas::shapeHighLightPointSize(qint64 id, int index, int* size)
{
    return scene()->getShaperLayer()->shapeHighLightPointSize(id, index, size);
}

long PictureCanvas::setShapeHighLightPointSize(qint64 id, int index, int size)
{
    return scene()->getShaperLayer()->setShapeHighLightPointSize(id, index, size);
}

long PictureCanvas::setShapeHighLightPointColor(qint64 id, int index, QColor color)
{
    return scene()->getShaperLayer()->setShapeHighLightPointColor(id, index, color);
}

long PictureCanvas::setHandlePointIsSelectEnable(qint64 id, int index, bool enable)
{
    return scene()->getShaperLayer()->setHandlePointIsSelectEnable(id, index, enable);
}

long PictureCanvas::handlePointIsSelectEnable(qint64 id, int index, bool* enable)
{
    return scene()->getShaperLayer()->handlePointIsSelectEnable(id, index, enable);
}

long PictureCanvas::setHandlePointShowNumberEnable(qint64 id, bool enable)
{
    return scene()->getShaperLayer()->setHandlePointShowNumberEnable(id, enable);
}

long PictureCanvas::handlePointShowNumberEnable(qint64 id, bool* enable)
{
    return scene()->getShaperLayer()->handlePointShowNumberEnable(id, enable);
}

long PictureCanvas::setShapeInfo(qint64 id, QString& info) { return scene()->getShaperLayer()->setShapeInfo(id, info); }

long PictureCanvas::readShapeInfo(qint64 id, QString& info) { return scene()->getShaperLayer()->readShapeInfo(id, info); }

// A negative id, such as the -1 `displayShape` can return, is ignored, so its result can be passed
// straight in.
void PictureCanvas::setShapeToTop(long id)
{
    if (id >= 0 && m_view)
        scene()->getShaperLayer()->setShapeToTop(id);
}

// ---- draw modes -------------------------------------------------------------

void PictureCanvas::armDrawMode(int mode, int type, bool viewSide)
{
    ImageCtrlScene* s = scene();
    // Without a valid background image, or with drawing switched off, nothing changes: the cursor,
    // tools, type and mode stay as they were and no signal goes out.
    if (!s->getImageLayerPainter()->hasValidBackground() || !m_drawEnabled)
        return;
    if (viewSide)
        m_view->setDrawCursor(mode);
    ToolRegistry::instance()->resetTools();
    // The old type and mode must be read before the setters overwrite them, or the comparison at
    // the end would never see a change.
    const int oldType = s->getActiveLayerType();
    s->setActiveLayerType(type);
    const int oldMode = s->getDrawMode();
    s->setDrawMode(mode);
    if (viewSide) {
        // Text left over from `selectDrawTextMode` is dropped when another mode takes over, but
        // survives a switch to `DrawText` itself.
        if (mode != DrawText)
            s->clearDrawText();
        s->updateView();
    }
    // The signal carries the type, not the mode, and is sent if either differs. Going from ROI to
    // Overlay in the same mode emits; choosing the same pair twice emits once.
    if (oldMode != mode || oldType != type)
        emit drawModeChanged(type);
}

// ROI drawing passes false for `viewSide`, so the cursor, the pending text and the view refresh
// are left alone. Both overlay variants include these steps.
void PictureCanvas::SelectDrawROIMode(DrawMode mode) { armDrawMode(mode, ROI, false); }
void PictureCanvas::selectDrawOverlayMode(DrawMode mode) { armDrawMode(mode, Overlay, true); }
void PictureCanvas::selectDrawStaticOverlayMode(DrawMode mode) { armDrawMode(mode, StaticOverlay, true); }

void PictureCanvas::selectDrawTextMode(QString text, ShapeLayerType type)
{
    ImageCtrlScene* s = scene();
    if (!s->getImageLayerPainter()->hasValidBackground())
        return;
    const int oldType = s->getActiveLayerType();
    s->setActiveLayerType(type);
    m_view->setDrawCursor(DrawText);
    const int oldMode = s->getDrawMode();
    s->setDrawMode(DrawText);
    // Stores the text for the mode just set. A later `armDrawMode` call on the view side with a
    // different mode clears it.
    s->setDrawText(text);
    if (oldMode != DrawText || oldType != type)
        emit drawModeChanged(type);
}

// Goes back to `Select` by the overlay route, so the active type becomes `Overlay` and pending
// text is cleared. Continuous drawing is switched off first and unconditionally, even where the
// guard in `armDrawMode` stops the rest.
void PictureCanvas::resetDraw()
{
    scene()->setContinuousDrawMode(false);
    selectDrawOverlayMode(Select);
}

// The scene keeps these settings per type, so they can be changed whichever type is active.
void PictureCanvas::setEnableMultiROI(bool on) { scene()->setEnableMultiROI(on); }
void PictureCanvas::setEnableMoveROI(bool on) { scene()->setEnableMoveROI(on); }
void PictureCanvas::setEnableMoveOverlay(bool on) { scene()->setEnableMoveOverlay(on); }
void PictureCanvas::setEnableMoveStaticOverlay(bool on) { scene()->setEnableMoveStaticOverlay(on); }
void PictureCanvas::setEnableSelectROI(bool on) { scene()->setEnableSelectROI(on); }
void PictureCanvas::setEnableSelectOverlay(bool on) { scene()->setEnableSelectOverlay(on); }
void PictureCanvas::setEnableSelectStaticOverlay(bool on) { scene()->setEnableSelectStaticOverlay(on); }
// The active layer switches live in the shape layer, apart from the per-type ones above.
void PictureCanvas::setActiveLayerMoveable(bool on) { scene()->getShapeLayer()->setMoveable(on); }
bool PictureCanvas::activeLayerMoveable() { return scene()->getShapeLayer()->moveable(); }
void PictureCanvas::setActiveLayerResizeable(bool on) { scene()->getShapeLayer()->setResizeable(on); }
bool PictureCanvas::activeLayerResizeable() { return scene()->getShapeLayer()->resizeable(); }
void PictureCanvas::setRegionZValue(int z) { scene()->setRegionZValue(z); }
int PictureCanvas::getRegionZValue() { return scene()->getRegionZValue(); }
void PictureCanvas::setIsClickChangeZValue(bool on) { scene()->setIsClickChangeZValue(on); }
void PictureCanvas::setMenuEnabled(bool on) { scene()->setMenuEnabled(on); }
