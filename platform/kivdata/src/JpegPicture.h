#pragma once

#include "KivExport.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace KIVNS {

// The frame of a JPEG stream as its markers give it, found without
// decoding, and the bytes of coded data its scans hold (stuffed zero bytes
// and restart markers left out).
struct JpegLayout {
    bool frame = false;
    uint8_t process = 0;
    // Whether the frame's scans are arithmetic-coded, not Huffman-coded.
    bool arithmetic = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // Blocks of 8 x 8 samples of every component, each component taken at
    // its own sampling.
    uint64_t blocks = 0;
    uint64_t codedBytes = 0;
    // Whether every component of the frame is coded in some scan: a stream
    // cut behind a whole scan lacks the components of the scans after it.
    bool everyComponentScanned = false;
};

JpegLayout jpegLayout(const std::string& bytes);

// Whether the scans hold enough coded data to fill the frame: a Huffman
// code is at least one bit, so each block of a sequential scan takes two
// (its DC difference and at least an end of block), each block of the DC
// scans of a progressive stream one. Arithmetic coding has no such floor.
bool jpegDataFillsFrame(const JpegLayout& layout);

// Decodes a whole JPEG stream to 8-bit grey (one component) or BGR (three
// components, and four taken as CMYK). Empty when the stream is damaged:
// the decoder fails, or reports corrupt or missing data, which it would
// otherwise make up (a restart marker missing where its interval puts one
// among them), or a progressive stream ends before every coefficient is
// refined to its last bit.
cv::Mat decodeJpeg(const std::string& bytes);

} // namespace KIVNS
