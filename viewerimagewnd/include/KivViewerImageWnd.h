#pragma once

#include "DeviceLogicTypes.h"
#include "FrameRateMeter.h"
#include "IFrameSink.h"
#include "KivExport.h"

#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class PictureCanvas;
class QTimer;

namespace KIVNS {

class CellGrid;
class CellTitle;
class DeviceLogicBridge;

// The image window of the view area: lays out the view cells of the stored
// layout (1, 2, 4, 9 or 16), each a caption with start and stop buttons over
// an image window (PictureCanvas) that shows one camera's frames: a range
// image colour-mapped from its lowest to its highest valid height with
// invalid samples in invalidColor(), an intensity image in grey. In a cell
// the operator zooms, pans and grabs the picture as in any image window; a
// readout line under the picture gives the height (or grey value) under the
// mouse first, then its position, the zoom and the frame size, as many as
// the cell's width holds, all of them in its tool tip. Once the mouse has
// left the picture the line shows no height and no position. The start and
// stop buttons of a cell show which of them applies to its camera. A
// camera's last picture stays with its cell while a layout change takes the
// cell out of sight and back, and after its camera closed or lost its
// connection: the cell's title then says "Closed" or "Offline" where it
// gives the size of the frames while the camera is open, and their rate
// while it grabs. A cell names its camera's state from the moment a layout
// shows it, also when the state changed while the cell was out of sight.
// The rate is measured on the arrival times of the frames the cell shows,
// over whole intervals of them: a grab that starts, and a cell that a
// layout or the window shows again, show none until the frames they show
// span an interval. A title too long for its cell gives up the frame size
// first, then the start that the camera's name shares with the names of the
// other cameras shown, then characters in the middle of the rest: no two
// cells read alike, and the state and the rate stay whole. Where one line
// does not hold that beside the widest state or rate, every header of the
// layout takes a second line (the frame size and the state or rate under
// the name) or a third (the name under the buttons as well); see CellTitle.
//
// Frames come through OnFrame on DeviceLogic's streaming threads, which only
// leave the newest frame for the cell's own thread. That thread colours it,
// hands it to the cell's image window as its background and waits until the
// GUI thread has painted it: a camera's stream never waits for the window, a
// cell never runs ahead of its paint, and the GUI thread only paints.
class KIV_EXPORT KivViewerImageWnd : public QWidget, public DeviceLogic::IFrameSink {
    Q_OBJECT
public:
    enum ButtonType { NoButton = 0, StartButton = 1, StopButton = 2 };
    Q_ENUM(ButtonType)
    static constexpr int kMaxCells = 16;

    explicit KivViewerImageWnd(QWidget* parent = nullptr);
    ~KivViewerImageWnd() override;

    // Gives the camera a cell (its own, a free one, one whose camera does
    // not grab, in this order) and clears that cell's picture. A camera that
    // finds every cell of the layout grabbing gets a cell outside it; its
    // first frame brings a hint that names the layout that would show it and
    // how that layout is chosen. 0 on success, -1 for an empty id or when
    // every cell is taken.
    int initRangeImageDisplay(const QString& cameraId);

    int cellCount() const;
    // The header line of a cell in the layout: its camera (or its number),
    // then the size of the frames shown and, while the camera grabs, their
    // rate, or the camera's state while it is closed or offline.
    QString cellTitle(int cell) const;
    // The part of the title the cell's header has room for, as drawn: a line
    // each in titleRect(cell, line), joined by newlines in shownTitle (the
    // first empty when the name goes under the buttons).
    QString shownTitle(int cell) const;
    QStringList shownTitleLines(int cell) const;
    QRect titleRect(int cell, int line = 0) const;
    // The lines of every header of the layout, 1 to 3.
    int titleLines() const;
    // 1, 2, 4, 9 or 16; other values are ignored. DeviceLogic's layout
    // reports call it. Grabbing cameras that a smaller layout leaves out of
    // sight get the same hint as a camera that starts outside the layout; a
    // camera that is closed or does not answer is not named there.
    void setCellCount(int count);
    QString cellCamera(int cell) const;
    int cellOf(const QString& cameraId) const;
    QRect cellRect(int cell) const;
    // Where the cell's picture shows in this widget; empty without a picture.
    QRect imageRect(int cell) const;
    QRect buttonRect(int cell, ButtonType button) const;
    // Whether the button applies: start while the cell's camera is open,
    // connected and not grabbing, stop while it grabs. A button that does
    // not apply looks disabled and ignores clicks.
    bool buttonEnabled(int cell, ButtonType button) const;
    // The readout line of a cell, the whole readout (its tool tip) and the
    // part of it the line shows.
    QRect readoutRect(int cell) const;
    QString readoutText(int cell) const;
    QString shownReadout(int cell) const;
    // The image window of a cell in the layout with a camera; null otherwise.
    PictureCanvas* cellCanvas(int cell) const;
    // Frames handed to the cell's image window, frames it has painted, and
    // frames that gave way to a newer one before the cell could show them.
    quint64 shownFrames(int cell) const;
    quint64 paintedFrames(int cell) const;
    quint64 skippedFrames(int cell) const;
    // The rate the cell measured last; none before a whole interval.
    std::optional<double> shownFrameRate(int cell) const;
    // The clock that stamps frames which come without their arrival time and
    // that tells a stream that fell silent: ns of the host's steady clock,
    // the one frames are stamped on, unless set.
    void setRateClock(std::function<int64_t()> nowNs);

    static QRgb invalidColor();
    static QRgb backgroundColor();
    static QRgb readoutColor();
    static QRgb readoutTextColor();
    // Colour of a valid height at fraction t (0 lowest, 1 highest).
    static QRgb heightColor(double t);

    // Any thread.
    void OnFrame(const DeviceLogic::GrabFrame& frame) override;

signals:
    void wndButtonclick(int winId, QString camId, KIVNS::KivViewerImageWnd::ButtonType buttonType);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    struct CellLink;
    struct CellView {
        QString camera;
        // The rate of the frames the cell shows, measured since it was last
        // shown or its camera started or stopped.
        FrameRateMeter meter;
        // The frame size the header was last drawn for.
        QSize titledSize;
        // The camera as DeviceLogic last reported it (CAM_INFO_STATE), the
        // state its title names; a camera it does not know counts as open
        // and connected. grabbing: whether a grab runs, which a camera that
        // lost its connection still stops.
        DeviceLogic::CAMERA_STATE state = DeviceLogic::CAMERA_STATE_OPEN;
        bool grabbing = false;
        // The mouse is over the picture, at hover.
        bool hovered = false;
        QPointF hover;
        // Fields of the readout, the most important first.
        QStringList readout;
        // The last frame of a cell the layout took out of sight, shown again
        // when the cell comes back.
        DeviceLogic::GrabFrame kept;
    };

    void unbind(int cell);
    // Gives every cell of the layout that has a camera its image window, and
    // retires the others' windows.
    void syncCanvases();
    void openCanvas(int cell);
    void retireCanvas(int cell);
    void placeCanvas(int cell);
    // Whether the cell shows its whole picture as large as its place holds.
    bool isFitted(int cell) const;
    // The loop of a cell's own thread.
    void showFrames(CellLink& link);
    // Shows a frame of a cell whose busy count the caller raised; lowers it
    // on every path.
    // `live`: a frame that came from the camera now, not the cell's last
    // one brought back; only those count for the rate.
    void showHeld(CellLink& link, const DeviceLogic::GrabFrame& frame, bool live);
    void showFrame(CellLink& link, const DeviceLogic::GrabFrame& frame, bool live);
    // A frame shown through `link`, that arrived at `arrivedNs` (-1: not
    // live): the title follows its size and rate.
    void countShown(const CellLink* link, int64_t arrivedNs);
    void updateRates();
    void updateState(int cell);
    void updateStates();
    void readAt(int cell, QPointF position);
    void leavePicture(int cell);
    void refreshReadout(int cell);
    // Keeps a shown tool tip of the cell's readout saying what its line says.
    void refreshToolTip(int cell);
    // One hint for the cameras grabbing out of sight, the farthest in `cell`.
    void announceOutside(int cell, const QStringList& cameras);
    // The fields of the readout that fit into the line.
    QString fittedReadout(int cell) const;
    CellTitle titleOf(int cell) const;
    // The cameras of the layout's cells, and the names of its cells without
    // one: the titles tell them all apart.
    QStringList shownCameras() const;
    QString emptyCellName(int cell) const;
    QStringList shownEmptyCells() const;
    // Chooses the headers' lines for the layout, the window's size and the
    // cells shown.
    void layOutHeaders();
    int lineHeight() const;
    // Where the cells and their parts lie, for the layout, the window's size
    // and the headers' lines now.
    CellGrid grid() const;

    std::array<CellView, kMaxCells> m_cells;
    int m_cellCount = 4;
    int m_titleLines = 1;
    QTimer* m_rateTimer = nullptr;
    // The cell whose readout the tool tip shows, and where it shows.
    int m_tipCell = -1;
    QPoint m_tipAt;
    QString m_tipText;

    // Shared with the streaming threads. Links are replaced only by the GUI
    // thread, under the mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<std::string, int> m_routes;
    // Cells given outside the layout whose first frame is still to be
    // announced.
    std::array<bool, kMaxCells> m_announce{};
    std::array<std::shared_ptr<CellLink>, kMaxCells> m_links;
    bool m_closing = false;
    // The clock of setRateClock; streaming threads stamp frames with it.
    std::function<int64_t()> m_clock;

    std::unique_ptr<DeviceLogicBridge> m_bridge;
};

} // namespace KIVNS
