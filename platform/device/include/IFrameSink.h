#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <string>

namespace DeviceLogic {

// Pixel formats of delivered frames (GenICam PFNC codes).
constexpr uint32_t PIXEL_FORMAT_MONO8 = 0x01080001;
constexpr uint32_t PIXEL_FORMAT_MONO16 = 0x01100007;
constexpr uint32_t PIXEL_FORMAT_COORD3D_C16 = 0x011000B8;

// One grabbed frame.
struct GrabFrame {
    std::string cameraId;            // UTF-8
    int width = 0;
    int height = 0;
    uint32_t pixelFormat = 0;        // PFNC code
    // CV_16UC1 for 16-bit formats, CV_8UC1 for 8-bit ones. The frame owns its
    // pixels: a sink may keep the matrix (it is reference-counted) without
    // copying; DeviceLogic writes into it again only once nothing else holds
    // a reference to it.
    cv::Mat image;
    // Height of a range sample v: v * scale + offset (Scan3d coordinate C).
    double scale = 1.0;
    double offset = 0.0;
    // When invalidFlag is set, samples equal to invalidValue have no height.
    bool invalidFlag = false;
    double invalidValue = 0.0;
    uint64_t frameId = 0;            // counts from 1 per grab of the camera
    uint64_t timestampNs = 0;        // steady clock of the host at arrival
};

// Receiver of a camera's frames. OnFrame runs on DeviceLogic's streaming
// thread of that camera; it should return quickly (hand the frame to its own
// thread). A slow sink delays that camera's stream, and frames the camera
// sends meanwhile count as dropped. StopGrab and CloseCamera of the sink's
// own camera, called from inside OnFrame, return DL_ERR_BUSY: the streaming
// thread cannot wait for its own end.
class IFrameSink {
public:
    virtual void OnFrame(const GrabFrame& frame) = 0;

protected:
    virtual ~IFrameSink() = default;
};

} // namespace DeviceLogic
