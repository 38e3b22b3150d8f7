#include "FrameColouring.h"

#include "KivViewerImageWnd.h"

// oneTBB names a member "emit", which Qt defines as a macro.
#pragma push_macro("emit")
#undef emit
#include "KivParallel.h"
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#pragma pop_macro("emit")

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace KIVNS {

namespace {

// Below this many samples a frame is coloured on one thread.
constexpr int kParallelSamples = 64 * 1024;

const std::array<QRgb, 256>& jetTable()
{
    static const std::array<QRgb, 256> table = [] {
        std::array<QRgb, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double x = i / 255.0;
            auto channel = [x](double centre) {
                return int(std::lround(255.0 * std::clamp(1.5 - std::abs(4.0 * x - centre), 0.0, 1.0)));
            };
            t[i] = qRgb(channel(3.0), channel(2.0), channel(1.0));
        }
        return t;
    }();
    return table;
}

template <class Body>
void forRows(int rows, int cols, const Body& body)
{
    if (int64_t(rows) * cols < kParallelSamples) {
        body(0, rows);
        return;
    }
    // Cells share oneTBB's workers with the cameras' own work: a thread
    // waiting for its rows runs none of that meanwhile. Through the
    // libraries' loops, so that a forked child of the program knows oneTBB
    // ran.
    tbb::this_task_arena::isolate([&] {
        kiv::parallelFor(tbb::blocked_range<int>(0, rows), [&](const tbb::blocked_range<int>& r) {
            body(r.begin(), r.end());
        });
    });
}

} // namespace

QRgb FrameColouring::heightColor(double t)
{
    return jetTable()[size_t(std::lround(std::clamp(t, 0.0, 1.0) * 255.0))];
}

int FrameColouring::invalidSample(const DeviceLogic::GrabFrame& frame)
{
    const double v = frame.invalidValue;
    if (!frame.invalidFlag || !(v >= 0 && v <= 65535) || v != std::floor(v))
        return -1;
    return int(v);
}

void FrameColouring::colourHeights(const cv::Mat& src, int invalidSample, cv::Mat& out, std::vector<QRgb>& lut)
{
    out.create(src.rows, src.cols, CV_8UC3);
    // Range of the valid samples, row by row, then over the rows. An invalid
    // sample counts as the highest value for the lowest and the other way.
    std::vector<uint16_t> rowMin(size_t(src.rows), 0xFFFF);
    std::vector<uint16_t> rowMax(size_t(src.rows), 0);
    std::vector<uint8_t> rowValid(size_t(src.rows), 0);
    forRows(src.rows, src.cols, [&](int r0, int r1) {
        for (int i = r0; i < r1; ++i) {
            const uint16_t* s = src.ptr<uint16_t>(i);
            uint16_t lo = 0xFFFF;
            uint16_t hi = 0;
            int invalid = 0;
            for (int j = 0; j < src.cols; ++j) {
                const uint16_t v = s[j];
                const bool missing = v == invalidSample;
                invalid += missing;
                lo = std::min<uint16_t>(lo, missing ? uint16_t(0xFFFF) : v);
                hi = std::max<uint16_t>(hi, missing ? uint16_t(0) : v);
            }
            rowMin[size_t(i)] = lo;
            rowMax[size_t(i)] = hi;
            rowValid[size_t(i)] = invalid < src.cols;
        }
    });
    int lo = 0xFFFF;
    int hi = 0;
    for (size_t i = 0; i < rowValid.size(); ++i) {
        if (rowValid[i]) {
            lo = std::min<int>(lo, rowMin[i]);
            hi = std::max<int>(hi, rowMax[i]);
        }
    }
    // Only values in [lo, hi] and the invalid one occur in this frame.
    lut.resize(0x10000);
    const auto& table = jetTable();
    const double scale = hi > lo ? 255.0 / double(hi - lo) : 0.0;
    for (int v = lo; v <= hi; ++v)
        lut[size_t(v)] = table[size_t((v - lo) * scale + 0.5)];
    if (invalidSample >= 0)
        lut[size_t(invalidSample)] = KivViewerImageWnd::invalidColor();
    forRows(src.rows, src.cols, [&](int r0, int r1) {
        for (int i = r0; i < r1; ++i) {
            const uint16_t* s = src.ptr<uint16_t>(i);
            uint8_t* d = out.ptr<uint8_t>(i);
            for (int j = 0; j < src.cols; ++j, d += 3) {
                const QRgb c = lut[s[j]];
                d[0] = uint8_t(qBlue(c));
                d[1] = uint8_t(qGreen(c));
                d[2] = uint8_t(qRed(c));
            }
        }
    });
}

KivRangeImage FrameColouring::heights(const DeviceLogic::GrabFrame& frame, int invalidSample)
{
    KivRangeImage heights;
    const cv::Mat& src = frame.image;
    if (invalidSample == 0 && frame.scale != 0.0 && std::isfinite(frame.scale) && std::isfinite(frame.offset)) {
        heights.Mat() = src;
        heights.SetInfo(frame.scale, -frame.offset / frame.scale, 1.0, 0.0, 1.0, 0.0);
        return heights;
    }
    cv::Mat& out = heights.Mat();
    out.create(src.rows, src.cols, CV_32FC1);
    forRows(src.rows, src.cols, [&](int r0, int r1) {
        for (int i = r0; i < r1; ++i) {
            const uint16_t* s = src.ptr<uint16_t>(i);
            float* d = out.ptr<float>(i);
            for (int j = 0; j < src.cols; ++j)
                d[j] = s[j] == invalidSample ? -FLT_MAX : float(s[j] * frame.scale + frame.offset);
        }
    });
    return heights;
}

} // namespace KIVNS
