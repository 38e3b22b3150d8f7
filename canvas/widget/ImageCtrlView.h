/*
 * Declares the widget between the image scene and the window that hosts it. The scene pointer is
 * null until createScene() has run, so the host calls that straight after construction, before it
 * wires signals or asks for the scene. The host listens to the signals below and drives the view
 * back through zoom(), setBackground() and the setters. The setters written inline here only store
 * a flag and trigger no repaint by themselves.
 */
#pragma once

#include <QCursor>
#include <QGraphicsView>
#include <QPixmap>
#include <QPoint>

// Only pointers to these types appear below, so a source file that calls into the scene or the
// float area has to include their headers itself.
class FloatAreaWidget;
class ImageCtrlScene;
class QLabel;
namespace KIVNS {
class KivImage;
}

// The graphics view of the image window: zoom by wheel and by scale, right
// button panning, the background-only paint path while no interactive shape
// exists, overlay records in the foreground, cross line, pixel values and
// the numbered badge.
class ImageCtrlView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit ImageCtrlView(QWidget* parent = nullptr);
    ~ImageCtrlView() override;

    void createScene();
    ImageCtrlScene* getImageCtrlScene() const { return m_scene; }

    int zoom(float scale);
    int setBackground(const KIVNS::KivImage* image);
    int repaintImageLayer();
    int refreshImageLayer();
    void refreshImage();

    // Records the state and nothing more: PictureCanvas::layoutParts() sets the scroll bar
    // policies itself and then reports the outcome here.
    void setScrollBarsShown(bool shown) { m_scrollBarsShown = shown; }
    bool scrollBarsShown() const { return m_scrollBarsShown; }
    void setNum(const QString& text);
    void setNumVisible(bool visible);
    QString getNumStr() const;
    bool numIsHidden() const;
    void setEnableRightBtnMove(bool on) { m_rightDrag = on; }
    bool isEnableRightBtnMove() const { return m_rightDrag; }
    void setEnableZoom(bool on) { m_zoomEnabled = on; }
    bool isEnableZoom() const { return m_zoomEnabled; }
    void setLimitMouse(bool on);
    bool isLimitMouse() const { return m_limitMouse; }
    void setDrawCursor(int drawMode);
    void setCursorExternal(Qt::CursorShape shape);
    void setCursorExternal(const QPixmap& pixmap);
    void setFloatFlag(bool on) { m_float = on; }
    bool isFloat() const { return m_float; }
    void setFloatAreaVisible(bool visible);
    void setIntoBtnVisible(bool visible);
    void setFloatTipText(const QString& text);
    FloatAreaWidget* floatArea() const { return m_floatArea; }
    void setCrossLineVisible(bool visible);
    bool crossLineVisible() const { return m_crossLine; }
    void setPixelValuesVisible(bool visible);
    bool pixelValuesVisible() const { return m_pixelValues; }

signals:
    void sigRightMousePress(double pointX, double pointY);
    void sigRightMouseRelease(double pointX, double pointY);
    // The flag reaches the host's slot, where false refreshes the status line without announcing a
    // mouse move.
    void updateMousePosition(QPointF pos, bool isEmitMouseMove = true);
    void mousePressBefore();
    void mouseClicked(QPointF pos);
    // The host sends these four to the same code as tool buttons 1 to 4, so a zoom asked for
    // inside the view behaves like one from the toolbar.
    void ZoomInPushButtonClicked(bool checked = false);
    void ZoomOutPushButtonClicked(bool checked = false);
    void ZoomFitPushButtonClicked(bool checked = false);
    void ZoomOrgPushButtonClicked(bool checked = false);
    // The host connects this, intoBtnClicked and limitMouseChanged through SIGNAL() strings, so a
    // changed name or argument list still compiles and only fails with a warning at run time.
    void floatBtnClicked(bool checked);
    void intoBtnClicked(bool checked);
    void limitMouseChanged();

public slots:
    void vScrollBarValueChanged(int value);
    void hScrollBarValueChanged(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    bool viewportEvent(QEvent* event) override;

private:
    void connectScrollBars();
    void disconnectScrollBars();
    void drawViewDecorations();
    void viewChanged(int viewChange);

    ImageCtrlScene* m_scene = nullptr;
    QLabel* m_badge = nullptr;
    FloatAreaWidget* m_floatArea = nullptr;
    bool m_float = false;
    bool m_floatAreaVisible = false;
    Qt::MouseButton m_pressedButton = Qt::NoButton;
    bool m_dragging = false;
    QPoint m_lastDrag;
    // Panning and zooming both start switched on; a host that wants neither has to turn them off.
    bool m_rightDrag = true;
    bool m_zoomEnabled = true;
    bool m_limitMouse = false;
    bool m_scrollBarsShown = true;
    bool m_crossLine = false;
    bool m_pixelValues = false;
    bool m_clientCursor = false;
    bool m_clientCursorIsPixmap = false;
    Qt::CursorShape m_clientShape = Qt::ArrowCursor;
    QPixmap m_clientPixmap;
};
