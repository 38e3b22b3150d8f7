#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace kivtest {

// How codecJpeg codes a picture: the layouts the picture writers do not
// make.
struct JpegCoding {
    bool arithmetic = false;
    bool progressive = false;
    // Chroma at the full resolution instead of halved.
    bool fullChroma = false;
    // Sequential, with a scan of its own for each component.
    bool scanPerComponent = false;
    // A restart marker after every so many rows of MCUs; none for 0.
    int restartRows = 0;
    int quality = 75;
};

// The JPEG stream the codec itself makes of an 8-bit grey, BGR or CMYK
// (four channels) picture.
std::string codecJpeg(const cv::Mat& picture, const JpegCoding& coding);

// The picture the codec itself decodes from a JPEG stream, as its own
// decoding program writes it: 8-bit grey or BGR. Empty when the codec
// warns of damage on the way.
cv::Mat codecDecode(const std::string& jpeg);

// The stream cut to `percent` of its bytes and given back its end marker.
std::string cutWithEnd(const std::string& jpeg, int percent);

// The stream with the size in its frame header changed.
std::string withFrameSize(std::string jpeg, int width, int height);

} // namespace kivtest
