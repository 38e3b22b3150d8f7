#pragma once

// What the image window's tests share: frames of a known picture, a window
// with its cells, simulated cameras that grab without sending, streams on
// threads of their own, and the fixture that starts DeviceLogic on settings
// of its own.

#include "DeviceLogic.h"
#include "KivViewerImageWnd.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace imagewnd {

using KIVNS::KivViewerImageWnd;

constexpr int kFrameW = 200;
constexpr int kFrameH = 100;
constexpr int kBandTop = 40;
constexpr int kBandBottom = 60;

// Heights rise from left to right; rows 40 to 59 carry no height.
inline DeviceLogic::GrabFrame rangeFrame(const std::string& camera, uint16_t lo = 1000, uint16_t hi = 5000)
{
    DeviceLogic::GrabFrame f;
    f.cameraId = camera;
    f.width = kFrameW;
    f.height = kFrameH;
    f.pixelFormat = DeviceLogic::PIXEL_FORMAT_COORD3D_C16;
    f.image = cv::Mat(kFrameH, kFrameW, CV_16UC1);
    for (int r = 0; r < kFrameH; ++r)
        for (int c = 0; c < kFrameW; ++c)
            f.image.at<uint16_t>(r, c) =
                (r >= kBandTop && r < kBandBottom) ? 0 : uint16_t(lo + (hi - lo) * c / (kFrameW - 1));
    f.invalidFlag = true;
    f.invalidValue = 0;
    return f;
}

// Shows the window with `cells` cells, the cameras in its first cells.
inline void prepare(KivViewerImageWnd& wnd, QSize size, int cells, const QStringList& cameras)
{
    wnd.resize(size);
    wnd.setCellCount(cells);
    for (const QString& camera : cameras)
        wnd.initRangeImageDisplay(camera);
    wnd.show();
}

constexpr int64_t kSecond = 1'000'000'000;
// Arrival times are a steady clock's: far from 0.
constexpr int64_t kClockBase = 9 * 3600 * kSecond;

// The i-th frame of a stream of `fps` that started at `from`.
inline int64_t frameTime(int64_t from, int i, int fps)
{
    return from + int64_t(i) * kSecond / fps;
}

// Hands the window a frame that arrived at `ns` (on the GUI thread, which
// shows it at once) and lets it take note of it.
inline void arrive(KivViewerImageWnd& wnd, const DeviceLogic::GrabFrame& frame, int64_t ns)
{
    DeviceLogic::GrabFrame f = frame;
    f.timestampNs = uint64_t(ns);
    wnd.OnFrame(f);
    QApplication::processEvents();
}

// Opens a simulated camera that waits for triggers on a line that never
// fires, so that it sends no frame of its own while it grabs.
inline void openQuiet(const std::string& camera)
{
    ASSERT_EQ(DeviceLogic::OpenCamera(camera), 0);
    ASSERT_EQ(DeviceLogic::SetCameraNodeValue(camera, "TriggerMode", "On"), 0);
    ASSERT_EQ(DeviceLogic::SetCameraNodeValue(camera, "TriggerSource", "Line0"), 0);
}

// Starts the quiet camera's grab and waits until its cell says so.
inline void startQuiet(KivViewerImageWnd& wnd, const std::string& camera)
{
    const int cell = wnd.cellOf(QString::fromStdString(camera));
    ASSERT_GE(cell, 0);
    ASSERT_EQ(DeviceLogic::StartGrab(camera), 0);
    ASSERT_TRUE(waitFor([&] { return wnd.buttonEnabled(cell, KivViewerImageWnd::StopButton); }, 5000));
}

inline void stopQuiet(KivViewerImageWnd& wnd, const std::string& camera)
{
    const int cell = wnd.cellOf(QString::fromStdString(camera));
    DeviceLogic::StopGrab(camera);
    ASSERT_TRUE(waitFor([&] { return wnd.buttonEnabled(cell, KivViewerImageWnd::StartButton); }, 5000));
}

// The picture of a cell: the colour at a fraction of its width and height.
inline QRgb pixelAt(const QImage& shot, const QRect& r, double fx, double fy)
{
    return shot.pixel(r.left() + int(fx * (r.width() - 1)), r.top() + int(fy * (r.height() - 1)));
}

// Runs `body` on a thread of its own, as a camera's streaming thread, while
// the GUI thread keeps its event loop going; true when it ended in time.
inline bool streamOnThread(const std::function<void()>& body, int timeoutMs = 20000)
{
    std::atomic<bool> done{false};
    std::thread stream([&] {
        body();
        done = true;
    });
    const bool ended = waitFor([&] { return done.load(); }, timeoutMs);
    stream.join();
    QApplication::processEvents();
    return ended;
}

class ImageWndTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("KIV_DEVICELOGIC_SETTINGS", QByteArray::fromStdString(m_dir.file("dl.ini"))); }
    void TearDown() override
    {
        if (m_started)
            DeviceLogic::UnInit();
    }
    void startDeviceLogic()
    {
        ASSERT_EQ(DeviceLogic::Init(), 0);
        m_started = true;
    }
    kivtest::TempDir m_dir;
    bool m_started = false;
};

} // namespace imagewnd
