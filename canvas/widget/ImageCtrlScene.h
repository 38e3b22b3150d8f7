/*
 * Holds the state behind the image window: per-type switches and shape id sets, the image and
 * range-image copies, the cursor table and the menu timers. The view sets itself first and then
 * calls init(), which builds the three layers; until then their getters return null. Types 0, 1
 * and 2 stand for ROI, overlay and static overlay throughout, and the arrays are indexed in that
 * order. The setters only store their value, apart from those for images, cursors and point size,
 * which do more work.
 */
#pragma once

#include "AbstractCtrlscene.h"
#include "AdvanceWidgetHost.h"
#include "KivImage.h"
#include "KivRangeImage.h"
#include "ToolCursorTable.h"

#include <QMutex>
#include <QSet>
#include <QTimer>

#include <memory>

class ImageCtrlView;
// Forward declarations suffice for the unique_ptr members because the constructor and destructor
// are defined in the source file, where the types are complete. An inline destructor would not
// compile here.
class ImageLayerPainter;
class OverlayShapePainter;
class ShaperLayer;
class AdvanceWidgetController;

// The scene of the image window: the image layer, the interactive shape
// layer and the overlay layer; routes mouse and key events to the drawing
// tool of the current draw mode and paints the image as its background.
class ImageCtrlScene : public AbstractCtrlscene, public AdvanceWidgetHost
{
    Q_OBJECT

public:
    explicit ImageCtrlScene(QObject* parent = nullptr);
    ~ImageCtrlScene() override;

    // Stores a plain pointer. The view owns the scene and deletes it in its own destructor, so the
    // pointer outlives its use.
    void setImageCtrlView(ImageCtrlView* view) { m_view = view; }
    ImageCtrlView* getImageCtrlView() const { return m_view; }
    void init();
    ImageLayerPainter* getImageLayerPainter() const { return m_imageLayer.get(); }
    OverlayShapePainter* getOverlayPainter() const { return m_overlay.get(); }
    ShaperLayer* getShaperLayer() const { return m_shapeLayer.get(); }

    int getActiveLayerType() override { return m_activeLayerType; }
    QGraphicsView* getView() override;
    QList<ODShapeLayer*> getLayers() override;
    void addLayerShapeId(long id, int layerType) override;
    void addShape(ODShape* shape) override;
    bool isLineChart() override { return false; }
    void getViewSize(double& width, double& height) override;
    void setLimitMouse(bool on) override;
    ODShapeLayer* getShapeLayer() override;
    void setDrawCursor(int drawMode) override;

    bool isEnableMultiShape(int layerType) override;
    bool isEnableSelectShape(int layerType) override;
    bool isEnableMoveShape(int layerType) override;
    QList<long> getLayerShapeIds(int layerType) override;
    void clearLayerShapeIds(int layerType) override;
    void removeLayerShapeId(long id) override;
    bool penIsSolidLine() override { return m_solidPen; }
    KivImage* backgroundImage() override;

    virtual void drawImageLayer(QPainter* painter, const QRectF& rect);
    // Public: the view paints only the background while no interactive
    // shape exists.
    void drawBackground(QPainter* painter, const QRectF& rect) override;

    // Only records the type for getActiveLayerType(); it changes no shape and no switch.
    void setActiveLayerType(int type) { m_activeLayerType = type; }
    // Caps what getViewSize() reports; 0 on an axis lifts the cap there.
    void setViewLimit(float width, float height);

    void setEnableMultiROI(bool on) { m_multi[0] = on; }
    void setEnableMultiOverlay(bool on) { m_multi[1] = on; }
    void setEnableMultiStaticOverlay(bool on) { m_multi[2] = on; }
    bool isEnableMultiROI() const { return m_multi[0]; }
    bool isEnableMultiOverlay() const { return m_multi[1]; }
    bool isEnableMultiStaticOverlay() const { return m_multi[2]; }
    void setEnableMoveROI(bool on) { m_move[0] = on; }
    void setEnableMoveOverlay(bool on) { m_move[1] = on; }
    void setEnableMoveStaticOverlay(bool on) { m_move[2] = on; }
    bool isEnableMoveROI() const { return m_move[0]; }
    bool isEnableMoveOverlay() const { return m_move[1]; }
    bool isEnableMoveStaticOverlay() const { return m_move[2]; }
    void setEnableSelectROI(bool on) { m_select[0] = on; }
    void setEnableSelectOverlay(bool on) { m_select[1] = on; }
    void setEnableSelectStaticOverlay(bool on) { m_select[2] = on; }
    bool isEnableSelectROI() const { return m_select[0]; }
    bool isEnableSelectOverlay() const { return m_select[1]; }
    bool isEnableSelectStaticOverlay() const { return m_select[2]; }
    void setPenSolidLine(bool on) { m_solidPen = on; }

    // Keeps both values, then rescales the image layer's shapes to the size if that layer exists.
    void setPointSizeIndependent(double size, bool independent);
    double pointSize() const { return m_pointSize; }
    void updateArrowSizeFromSenceRect();

    void setDrawCursorIcon(int mode, const QPixmap& pixmap) { m_cursors.setDrawCursorIcon(mode, pixmap); }
    void setDrawCursorIcon(int mode, Qt::CursorShape shape) { m_cursors.setDrawCursorIcon(mode, shape); }
    void resetAllDrawCursorIcon() { m_cursors.resetAllDrawCursorIcon(); }
    QCursor drawCursor(int mode) const { return m_cursors.drawCursor(mode); }
    void setMenuEnabled(bool on) { m_menuEnabled = on; }
    bool isMenuEnabled() const { return m_menuEnabled; }

    void setImageMode(bool on, const KivImage* image);
    // Copies the frame before handing it to the overload below. With on false the pointer is
    // ignored and mode 0 is set.
    void setRangeImageMode(bool on, const KivRangeImage* rangeImage);
    // Shares the samples instead of copying them: the caller writes no more
    // into them.
    void setRangeImageMode(bool on, KivRangeImage&& rangeImage);
    void clearImages();
    bool isRangeImageMode() override;
    // Gives the address of the member, not a copy. The address stays valid as long as the scene,
    // but setImageMode(), setRangeImageMode() and clearImages() replace the content under
    // m_imageMutex, so a reader on another thread holds that mutex. The same goes for
    // getRangeImage().
    KivImage* getImage() { return &m_image; }
    KivRangeImage* getRangeImage() override { return &m_rangeImage; }

    // The controller is not owned; clearAdvanceWidgetController() has to run before it is
    // destroyed, or the mouse handlers would call a dangling pointer.
    void setAdvanceWidgetController(AdvanceWidgetController* controller) override { m_controller = controller; }
    void clearAdvanceWidgetController() override { m_controller = nullptr; }

    // Points at the live set, so changes through it skip the id and type checks of
    // addLayerShapeId().
    QSet<long>* layerShapeIds(int type);
    void clearRoiShapeIds() { m_ids[0].clear(); }
    void clearOverlayShapeIds() { m_ids[1].clear(); }
    void clearStaticOverlayShapeIds() { m_ids[2].clear(); }
    void addLayerShapeIds(const QList<long>& ids, int type);
    void removeLayerShapeIds(const QList<long>& ids);

    void shapeHoverEnter(ODShape* shape, QGraphicsSceneHoverEvent* event) override;
    void shapeHoverLeave(ODShape* shape, QGraphicsSceneHoverEvent* event) override;
    bool isShowMenuTimerActive() const { return m_showMenuTimer.isActive(); }
    bool isCloseMenuTimerActive() const { return m_closeMenuTimer.isActive(); }

    // True while the shape layer has shapes or the controller's widget is active.
    // ImageCtrlView::paintEvent() then takes the ordinary item painting instead of its short path.
    bool needsFullPaint();
    void renderImageLayer(QPainter* painter, QRectF target, QRectF source, Qt::AspectRatioMode mode);

    // Guards the image copy, the range-image copy and the image mode; the
    // widget takes it while it reads them for the status line.
    QMutex m_imageMutex;

signals:
    // Emitted last, after the tool and the items have handled the double click.
    void mouseDoubleClick();

public slots:
    // Both slots are the targets of the timers and stop their own timer first, so they can also be
    // called directly.
    void showShapeMenu();
    void closeShapeMenu();

protected:
    // Touch points become button-less mouse events of the scene's own
    // handlers, so a finger draws and drags as the mouse does.
    bool event(QEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // Folds every value other than 0 and 1 into slot 2, so an array access by type cannot leave
    // its three entries: -1 and 7 both give 2.
    static int typeIndex(int type) { return type == 0 ? 0 : (type == 1 ? 1 : 2); }

    ImageCtrlView* m_view = nullptr;
    std::unique_ptr<ImageLayerPainter> m_imageLayer;
    std::unique_ptr<ShaperLayer> m_shapeLayer;
    std::unique_ptr<OverlayShapePainter> m_overlay;
    // Zero means no limit, so getViewSize() reports the full viewport until setViewLimit() is
    // called.
    float m_limitWidth = 0;
    float m_limitHeight = 0;
    bool m_multi[3] = {true, true, true};
    bool m_move[3] = {true, true, true};
    bool m_select[3] = {true, true, true};
    bool m_solidPen = false;
    double m_pointSize = 0.01;
    // Filled by setImageMode() and emptied when range mode is switched on, just as image mode
    // empties m_rangeImage.
    KivImage m_image;
    KivRangeImage m_rangeImage;
    AdvanceWidgetController* m_controller = nullptr;
    // 1 means range-image mode and 0 image mode; read and written under m_imageMutex.
    int m_imageMode = 0;
    bool m_menuEnabled = true;
    QSet<long> m_ids[3];
    int m_activeLayerType = 0;
    ToolCursorTable m_cursors;
    // Started by the hover handlers, one to show and one to close the menu. They are members, so
    // the destructor disconnects them before it tears the layers down.
    QTimer m_showMenuTimer;
    QTimer m_closeMenuTimer;
};
