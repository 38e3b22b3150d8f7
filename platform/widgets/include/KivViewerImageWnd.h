#pragma once

#include "IFrameSink.h"
#include "KivExport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QTimer;

namespace KIVNS {

class DeviceLogicBridge;

// The image window of the view area: draws the view cells of the stored
// layout (1, 2, 4, 9 or 16) and shows in each cell the frames of one camera,
// a range image colour-mapped from its lowest to its highest valid height,
// invalid samples in invalidColor(), an intensity image in grey.
//
// Frames come through OnFrame on DeviceLogic's streaming threads; they are
// reduced to the cell's size and coloured there, and only the newest frame
// of each cell waits for the GUI thread, so a slow GUI drops frames instead
// of falling behind.
class KIV_EXPORT KivViewerImageWnd : public QWidget, public DeviceLogic::IFrameSink {
    Q_OBJECT
public:
    enum ButtonType { NoButton = 0, StartButton = 1, StopButton = 2 };
    Q_ENUM(ButtonType)
    static constexpr int kMaxCells = 16;

    explicit KivViewerImageWnd(QWidget* parent = nullptr);
    ~KivViewerImageWnd() override;

    // Gives the camera a cell (its own, a free one, one whose camera does
    // not grab, in this order) and clears that cell's picture.
    // 0 on success, -1 for an empty id or when every cell is taken.
    int initRangeImageDisplay(const QString& cameraId);

    int cellCount() const;
    // 1, 2, 4, 9 or 16; other values are ignored. DeviceLogic's layout
    // reports call it.
    void setCellCount(int count);
    QString cellCamera(int cell) const;
    int cellOf(const QString& cameraId) const;
    QRect cellRect(int cell) const;
    // Where the cell's picture is drawn; empty without a picture.
    QRect imageRect(int cell) const;
    QRect buttonRect(int cell, ButtonType button) const;
    // Frames handed to the GUI thread, and frames painted, per cell.
    quint64 shownFrames(int cell) const;
    quint64 paintedFrames(int cell) const;
    double shownFrameRate(int cell) const;

    static QRgb invalidColor();
    static QRgb backgroundColor();
    // Colour of a valid height at fraction t (0 lowest, 1 highest).
    static QRgb heightColor(double t);

    // Any thread.
    void OnFrame(const DeviceLogic::GrabFrame& frame) override;

signals:
    void wndButtonclick(int winId, QString camId, KIVNS::KivViewerImageWnd::ButtonType buttonType);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    struct CellView {
        QString camera;
        QImage image;
        QSize sourceSize;
        quint64 serial = 0;
        quint64 paintedSerial = 0;
        quint64 shown = 0;
        quint64 painted = 0;
        int windowFrames = 0;
        double rate = 0.0;
    };
    struct Pending {
        std::string camera;
        QImage image;
        QSize sourceSize;
        bool fresh = false;
    };

    void unbind(int cell);
    void takePending();
    void updateTargets();
    void updateRates();
    QRect headerRect(int cell) const;
    QRect pictureArea(int cell) const;

    std::array<CellView, kMaxCells> m_cells;
    int m_cellCount = 4;
    QTimer* m_rateTimer = nullptr;
    QElapsedTimer m_rateClock;

    // Shared with the streaming threads.
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_routes;
    std::array<QSize, kMaxCells> m_targets;
    std::array<Pending, kMaxCells> m_pending;
    bool m_deliveryQueued = false;

    std::unique_ptr<DeviceLogicBridge> m_bridge;
};

} // namespace KIVNS
