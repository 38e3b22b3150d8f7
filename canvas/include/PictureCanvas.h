#pragma once

#include "ImageWndShape.h"
#include "KivExport.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QMutex>
#include <QPointF>
#include <QStack>
#include <QString>

#include <atomic>
#include <memory>

class AdvanceWidgetController;
namespace KIVNS {
class KivFont;
}
class ButtonToolbar;
class ImageCtrlScene;
class ImageCtrlView;
class Statusbar;
class QSemaphore;
namespace KIVNS {
class KivImage;
class KivRangeImage;
}

using KivWndMouseCallback = void (*)(qint64 wndId, float x, float y, void* parameter);
using KivWndShapeCallback = void (*)(qint64 wndId, long id, void* parameter);

// The image window: shows an in-house image, zooms and scrolls it, lets the
// user draw and edit shapes on it and reports mouse and shape events.
//
// Client threads never touch the inner parts directly: they either hold the
// window lock or post a slot call that carries a semaphore handle (the
// address of a QSemaphore, 0 for none), which the GUI thread releases once
// on every path after its work.
class KIV_EXPORT PictureCanvas : public QLabel
{
    Q_OBJECT

public:
    enum Layer { ImageLayer = 0, ShapeLayer = 1, OverlayLayer = 2 };
    enum ShapeLayerType { ROI = 0, Overlay = 1, StaticOverlay = 2, AnyType = 3 };
    // Index into the drawing tools: 14 to 21 are the template forms of the
    // kinds of 3, 4, 1, 5, 6, 10, 7 and 13.
    enum DrawMode {
        Select = 0,
        DrawPoint = 1,
        DrawLine = 2,
        DrawRect1 = 3,
        DrawRect2 = 4,
        DrawEllipse = 5,
        DrawCircle = 6,
        DrawPolygon = 7,
        DrawPolyline = 8,
        DrawAnyline = 9,
        DrawAnnulus = 10,
        DrawArc = 11,
        DrawArrowLine = 12,
        DrawClosedAnyline = 13,
        DrawAnyPolygon = 22,
        DrawText = 23,
    };

    explicit PictureCanvas(QWidget* parent = nullptr);
    ~PictureCanvas() override;

    // Life cycle. Only the first argument of create is read.
    void create(bool wireToolBar = true, quint64 = 0, bool = false, bool = false);
    void destroy(bool = true, bool = true);
    void Lock();
    void Unlock();
    QLabel* getFooterStrip() const;
    bool isCreated() const { return m_view != nullptr; }

    static QList<qint64> m_wndList;

    // Events to the client, called on the GUI thread.
    void setEventThreadID(qint64 id);
    void registerMouseMoveEvent(KivWndMouseCallback callback, void* parameter);
    void registerMouseLClickEvent(KivWndMouseCallback callback, void* parameter);
    void registerShapeResizeEvent(KivWndShapeCallback callback, void* parameter);
    void registerShapeMoveEvent(KivWndShapeCallback callback, void* parameter);
    void registerShapeClickEvent(KivWndShapeCallback callback, void* parameter);

    // View and scene.
    void setBackgroundBrush(QColor color);
    void setViewSceneRect(int width, int height, QColor color);
    void setScreenRect(int x, int y, int width, int height);
    void Zoom(float scale);
    double getScale();
    void getImageWndSize(long& width, long& height);
    void setShapeHoverMode(bool on, QColor& color);
    bool isShapeHoverMode(QColor* color);
    void setNum(QString text);
    void setNumVisible(bool visible);
    QString getNumStr();
    bool NumIsHidden();
    void setCrossLineVisible(bool visible);
    void SetFloatAreaVisible(bool visible);
    void SetIntoBtnVisible(bool visible);
    void SetFloatTipText(QString text);
    void setEnableZoom(bool on);
    void setEnableRightBtnMove(bool on);

    // Drawing style of new shapes and view settings.
    void setDrawCursorIcon(DrawMode mode, QPixmap& pixmap);
    void setDrawCursorIcon(DrawMode mode, Qt::CursorShape shape);
    void resetAllDrawCursorIcon();
    long setCursorExternal(Qt::CursorShape shape);
    long setCursorExternal(QPixmap& pixmap);
    long resetCursorExternal();
    void setPen(QColor color);
    QColor getPen();
    void setBrush(QColor color);
    QColor getBrush();
    void setPenSolidLine(bool on);
    bool penIsSolidLine();
    void setLineWidth(float width);
    float getLineWidth();
    void setCrossSize(int size);
    int getCrossSize();
    long setPointSizeIndependent(double size, bool independent);
    void setArrowSize(int size);
    int getArrowSize();
    void updateArrowSizeFromSenceRect();
    void setFont(KIVNS::KivFont font);
    KIVNS::KivFont getFont();
    void setEnableRighBtnView(bool on);
    bool isEnableRightBtnMove();
    bool isEnableZoom();
    void enableBoxSelect(bool on);
    bool isEnableBoxSelect();
    bool crossLineVisible();
    void savePen();
    void restorePen();
    void saveBrush();
    void restoreBrush();
    void SetFloatFlag(bool on);
    bool isFloat();

    // Advanced widgets over the view.
    void setFitPlaneShowModel(int model);
    void setAdvWidgetEnable(long mask, bool enable);
    void setAdvWidgetEnable(bool enable);
    void setVisibleAdvWidget(QList<int> indexes);
    QList<int> getVisibleAdvWidget();
    void updateAdvWidget(long mask);
    void setAdvWidgetValue(long mask, KIVNS::KivRangeImage& image);

    // Shapes.
    long displayShape(ImageWndShape shape, Layer layer, ShapeLayerType type);
    QList<long> displayShapes(QList<ImageWndShape>& shapes, Layer layer, ShapeLayerType type);
    QList<qint64> displayRunShape(QList<ImageWndShape> shapes);
    long getShape(qint64 id, ImageWndShape* shape, ShapeLayerType type);
    QList<long> getShapeIDS(Layer layer);
    void getSelectShapeIDS(QList<long>* ids);
    void removeShape(qint64 id, ShapeLayerType type);
    void removeShapeList(QList<long> ids);
    void clearAllROI();
    void clearAllOverlay();
    void clearAllStaticOverlay();
    void removeSelectShape(qint64 id);
    void removeSelectShapeList(QList<long> ids);
    void clearSelectShape();
    void removeRunShapeList(QList<qint64> ids);
    long visibleImageLayerShapes(bool visible);
    long shapeVisible(long id, bool visible);
    void setShapePointSize(qint64 id, int size);
    void setShapeBrush(qint64 id, QColor color);
    void setShapeColor(qint64 id, QColor color, unsigned long width);
    void setActiveLayerHandleItemBrush(QBrush& brush);
    bool changeShapeSize(qint64 id, ImageWndShape& shape);
    long setSelectAbleShape(qint64 id, bool on);
    long setMoveAbleShape(qint64 id, bool on);
    long resizeAbleShape(qint64 id, bool on);
    bool isShapeMovable(qint64 id);
    void setShapeToolTip(qint64 id, QString text);
    void setShapeToolTip(QList<qint64>& ids, QStringList& texts);
    void getShapeToolTip(qint64 id, QString* text);
    void showShapeToolTip(qint64 id, bool show);
    void showShapeToolTip(QList<qint64>& ids, bool show);
    void isShowShapeToolTip(qint64 id, bool* shown);
    void setToolTipStyle(QFont font, QColor color);
    // Highlighted points, handle points and the information text of one
    // interactive shape: 0, or -1 when no interactive shape has the id.
    long shapeHighLightPointIndex(qint64 id, int* index);
    long setShapeHighLightPointIndex(qint64 id, int index);
    long shapeHighLightPointSize(qint64 id, int index, int* size);
    long setShapeHighLightPointSize(qint64 id, int index, int size);
    long setShapeHighLightPointColor(qint64 id, int index, QColor color);
    long setHandlePointIsSelectEnable(qint64 id, int index, bool enable);
    long handlePointIsSelectEnable(qint64 id, int index, bool* enable);
    long setHandlePointShowNumberEnable(qint64 id, bool enable);
    long handlePointShowNumberEnable(qint64 id, bool* enable);
    long setShapeInfo(qint64 id, QString& info);
    long readShapeInfo(qint64 id, QString& info);

    // Draw modes and permissions.
    void SelectDrawROIMode(DrawMode mode);
    void selectDrawOverlayMode(DrawMode mode);
    void selectDrawStaticOverlayMode(DrawMode mode);
    void selectDrawTextMode(QString text, ShapeLayerType type);
    void resetDraw();
    void setDrawEnable(bool enable) { m_drawEnabled = enable; }
    void isDrawEnable(bool* enabled) const { *enabled = m_drawEnabled; }
    void setEnableMultiROI(bool on);
    void setEnableMoveROI(bool on);
    void setEnableMoveOverlay(bool on);
    void setEnableMoveStaticOverlay(bool on);
    void setEnableSelectROI(bool on);
    void setEnableSelectOverlay(bool on);
    void setEnableSelectStaticOverlay(bool on);
    void setActiveLayerMoveable(bool on);
    bool activeLayerMoveable();
    void setActiveLayerResizeable(bool on);
    bool activeLayerResizeable();
    void setRegionZValue(int z);
    int getRegionZValue();
    void setIsClickChangeZValue(bool on);
    void setMenuEnabled(bool on);
    // Kept for clients of the fit-plane overlay; the overlay holds no
    // editing state, so there is nothing to reset.
    void resetFitPlane() {}
    // Kept so clients written for the free polygon's earlier styling calls
    // still build; the free polygon draws with its own fixed style.
    void setAnyPolygonHighlightPoint(qint64, int) {}
    void setAnyPolygonShowNumber(qint64, bool) {}
    void setAnyPolygonDrawDotLine(qint64, bool) {}
    void setAnyPolygonFontSize(qint64, int) {}
    static bool KivImageToQImage(KIVNS::KivImage* image, double width, double height, QImage* out);

    // Inner layout.
    void setVisible(int mask, bool visible);
    void showToolbar(bool visible);
    void setToolbarVisible(long mask, bool visible);
    void setToolBarEnable(bool enable);
    void setToolbarFocusReason(Qt::FocusReason reason);
    void setVisibleToolButton(QList<int> indexes);
    QList<int> getVisibleToolButton();
    quint32 toolButtonMask() const { return m_toolButtonMask; }
    void showScrollbar(bool visible);
    void showStatusbar(bool visible);
    void clearStatusbar();
    void setRangeDisplayXYZ(bool on) { m_rangeDisplayXYZ = on; }
    int visibleMask() const { return m_visibleMask; }

    // Background image.
    KIVNS::KivImage* getbackground();
    void getRangeImageBackground(KIVNS::KivRangeImage* out);
    bool getRangeImageMode() const;
    void setRangeImageMode(bool on, KIVNS::KivRangeImage& image);
    // Takes the range image over without copying its samples, for producers
    // that hand over a new frame each time and never write into one they
    // have handed over.
    void setRangeImageMode(bool on, KIVNS::KivRangeImage&& image);
    void setImageMode(bool on, KIVNS::KivImage& image);
    void setImageCoding(int coding);
    int getImageCodeing();
    void safeClear();
    void clearBackground();
    void clearLayer(Layer layer);

    // Window grabbing: the background at a scale of the image size with the
    // image-layer records drawn over it.
    void setGrabWindow(KIVNS::KivImage* target);
    KIVNS::KivImage* getGrabWindow(bool* done);
    long GrabImageByPer(double scale, QImage* picture);
    long GrabWindowOrigin(double scale);
    long GrabWindowOrigin(double scale, const char* path);
    long GrabWindow();
    long GrabWindow(const char* path);

    // Inner parts, for the library's own tests and wrappers.
    ImageCtrlView* view() const { return m_view; }
    ImageCtrlScene* scene() const;
    Statusbar* statusbar() const { return m_statusbar; }
    ButtonToolbar* toolbar() const { return m_toolbar; }

public slots:
    long setBackground(KIVNS::KivImage* image, long long semaphore = 0);
    void setRunBackground(KIVNS::KivImage* image);
    void setRunBackGroundBefore(KIVNS::KivImage* image, long long semaphore);
    void slt_safeClear(long long semaphore);
    void repaintWndBlocking(qlonglong semaphore);
    void repaintWndDirect(qlonglong semaphore);
    void sendProcessEvent();
    // The four zoom buttons, also reached by the floating zoom buttons and
    // pinch gestures: Run zooms and reports the button, Clicked runs it,
    // Pressed and Released report the button going down and up.
    void OnZoomInPushButtonRun();
    void OnZoomInPushButtonClicked(bool checked = false);
    void OnZoomInPushButtonPressed();
    void OnZoomInPushButtonReleased();
    void OnZoomOutPushButtonRun();
    void OnZoomOutPushButtonClicked(bool checked = false);
    void OnZoomOutPushButtonPressed();
    void OnZoomOutPushButtonReleased();
    void OnZoomFitPushButtonRun();
    void OnZoomFitPushButtonClicked(bool checked = false);
    void OnZoomFitPushButtonPressed();
    void OnZoomFitPushButtonReleased();
    void OnZoomOrgPushButtonRun();
    void OnZoomOrgPushButtonClicked(bool checked = false);
    void OnZoomOrgPushButtonPressed();
    void OnZoomOrgPushButtonReleased();
    void OnZoom(int model);
    // The action of tool button `index` (0 load image ... 18 arc).
    void runToolButton(int index);
    void setShapeToTop(long id);
    void desktopResize(int);
    void selectShape(long long id);
    void setContionusDrawMode(bool bContionusMode);

signals:
    void sendRepaintBlocking(qlonglong semaphore);
    void sendRepaintDirect(qlonglong semaphore);
    void setRunBackGroundBeforeSig(KIVNS::KivImage* image, long long semaphore);
    void sig_safeClear(long long semaphore);
    void mouseMove(double pointX, double pointY);
    void mouseClicked(double pointX, double pointY);
    void mousePressBefore();
    void rightMousePress(double pointX, double pointY);
    void rightMouseRelease(double pointX, double pointY);
    void shapeMoved(long id);
    void shapeResized(long id);
    void shapeClicked(long id);
    void templateShapeClicked(long id);
    void rightShapeClicked(long id);
    void shapeUnSelect(long id);
    void shapeListMoved(QList<long> ids);
    void SelectShapeIcon(long id, int icon);
    void mouseDoubleClick();
    void processEvent();
    void mouseButtonDown(long indexButton);
    void mouseButtonUp(long indexButton);
    void drawModeChanged(int roiLayer);
    void buttonClicked(long indexButton);
    void shapeClear();
    void floatBtnClicked(bool checked);
    void intoBtnClicked(bool checked);

private slots:
    void OnUpdateMousePosition(QPointF pos, bool isEmitMouseMove = true);
    void reUpdateMousePosition();
    void onMouseClicked(QPointF pos);
    void setLimitRect();

protected:
    long GrabWindowBefore(QImage& picture, double& scale);
    void resizeEvent(QResizeEvent* event) override;

private:
    void connectSigs();
    void disConnectSigs();
    void layoutParts(int viewTop, bool setScrollBars);
    void applyVisibleMask(int mask, bool visible);
    void applyToolButtonMask(quint32 mask, bool visible);
    void connectToolbar(bool connect);
    void loadImageFromDialog();
    void armDrawMode(int mode, int type, bool viewSide);
    void removeFromInteractiveLayer(long id);
    bool typeHolds(long id, int type);
    static void releaseSemaphore(long long semaphore);
    // Waits for the GUI thread; false when the window went away meanwhile.
    static bool waitFor(QSemaphore* semaphore, const std::shared_ptr<std::atomic<bool>>& alive);

    QMutex m_mutex;
    AdvanceWidgetController* m_controller = nullptr;
    ButtonToolbar* m_toolbar = nullptr;
    Statusbar* m_statusbar = nullptr;
    ImageCtrlView* m_view = nullptr;
    int m_visibleMask = 7;
    quint32 m_toolButtonMask = 0xFFFF0000u;
    QString m_lastFolder;
    KIVNS::KivImage* m_grabTarget = nullptr;
    bool m_grabDone = false;
    bool m_drawEnabled = true;
    bool m_scrollBarsShown = true;
    bool m_wireToolBar = true;
    bool m_rangeDisplayXYZ = false;
    QStack<QColor> m_savedPens;
    QStack<QColor> m_savedBrushes;
    QStack<bool> m_savedSolidLines;
    std::shared_ptr<std::atomic<bool>> m_alive;
};
