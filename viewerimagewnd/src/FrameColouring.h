#pragma once

#include "IFrameSink.h"
#include "KivRangeImage.h"

#include <QRgb>

#include <opencv2/core.hpp>

#include <vector>

namespace KIVNS {

// What a view cell makes of a frame: the colours of a range frame and the
// heights its readout gives.
class FrameColouring {
public:
    // Colour of a valid height at fraction t (0 lowest, 1 highest).
    static QRgb heightColor(double t);
    // The sample value that marks a missing height, or -1 when none does (no
    // flag, or a value no 16-bit sample can take).
    static int invalidSample(const DeviceLogic::GrabFrame& frame);
    // Colours a 16-bit range frame into `out` (blue, green, red bytes): valid
    // heights from the lowest (blue) to the highest (red), missing ones in
    // the invalid colour. `lut` is the caller's buffer for the colour of each
    // sample value.
    static void colourHeights(const cv::Mat& src, int invalidSample, cv::Mat& out, std::vector<QRgb>& lut);
    // The heights of a range frame for the mouse readout: the samples
    // themselves with their Z calibration when the image window's own
    // missing value (0) is the frame's, else the heights as floats.
    static KivRangeImage heights(const DeviceLogic::GrabFrame& frame, int invalidSample);
};

} // namespace KIVNS
