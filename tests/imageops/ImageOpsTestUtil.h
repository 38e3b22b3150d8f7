/*
 * Supplies the inputs, expected results and log observer shared by the image operation tests.
 * Pictures are built as cv::Mat and wrapped by imageOf; results come back through Mat() and are
 * judged by sameMat, which tolerates no difference. Expected arithmetic results come from
 * referenceSample, applied to whole pictures by referenceMat and referenceConst. LogCapture has to
 * be alive before the operation under test is called, since it gathers records through a hook set
 * in its constructor.
 */
#pragma once

#include "KivFastLoggerPrivate.h"
#include "KivImage.h"
#include "KivROI.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace imgtest {

using KIVNS::KivFastLoggerPrivate;
using KIVNS::KivLogRecord;

// The exact bytes expected as the tag of an end record. Writing them as hex escapes keeps the
// literal independent of the encoding the source is read in.
inline const std::string kEndTag = "KivImageOperation\xBD\xE1\xCA\xF8";

inline KivImage imageOf(const cv::Mat& m)
{
    KivImage image;
    image.Mat() = m;
    return image;
}

// Every sample `v`.
inline cv::Mat filled(int rows, int cols, int type, double v)
{
    // Scalar::all sets every channel; a plain cv::Scalar(v) would leave the second and later
    // channels at zero.
    return cv::Mat(rows, cols, type, cv::Scalar::all(v));
}

inline KivImage filledImage(int rows, int cols, int type, double v)
{
    return imageOf(filled(rows, cols, type, v));
}

// Random samples over the whole range of the type, reproducible per seed.
inline cv::Mat randomMat(int rows, int cols, int type, uint64_t seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    // The upper bound of RNG::UNIFORM is exclusive for integers, so 256 yields 0 to 255 and 65536
    // yields 0 to 65535. Any depth other than CV_8U takes the 16-bit range.
    const double top = CV_MAT_DEPTH(type) == CV_8U ? 256.0 : 65536.0;
    rng.fill(m, cv::RNG::UNIFORM, 0.0, top);
    return m;
}

inline bool sameMat(const cv::Mat& x, const cv::Mat& y)
{
    // Size and type are compared first because cv::norm throws on pictures that do not match. Two
    // empty pictures of equal size and type count as the same without reaching norm; otherwise a
    // largest difference of zero means that every sample agrees.
    return x.size() == y.size() && x.type() == y.type() && (x.empty() || cv::norm(x, y, cv::NORM_INF) == 0.0);
}

inline KivROI rectRoi(double x0, double y0, double x1, double y1)
{
    KivROI roi;
    roi.GenRect1(KivPoint(x0, y0), KivPoint(x1, y1));
    return roi;
}

inline KivROI circleRoi(double cx, double cy, double r)
{
    KivROI roi;
    roi.GenCircle(KivPoint(cx, cy), r);
    return roi;
}

// Gives one sample ROI per kind number. Kind 3 has no case and, like numbers outside 0 to 11,
// returns the ROI as constructed.
inline KivROI kindRoi(int kind)
{
    KivROI roi;
    switch (kind) {
    case 0:
        roi.GenRect1(KivPoint(3, 2), KivPoint(20, 9));
        break;
    case 1:
        roi.GenCircle(KivPoint(12, 8), 6.5);
        break;
    case 2:
        roi.GenTorus(KivPoint(12, 8), 3, 7, 30, 200);
        break;
    case 4: {
        KivPointArray pts;
        pts.Append(KivPoint(2, 2));
        pts.Append(KivPoint(25, 4));
        pts.Append(KivPoint(10, 14));
        roi.GenPolygon(pts);
        break;
    }
    case 5: {
        KivPointArray pts;
        pts.Append(KivPoint(1, 1));
        pts.Append(KivPoint(5, 5));
        roi.GenIrregular(pts);
        break;
    }
    case 6:
        roi.GenRect2(KivPoint(13, 8), 14, 6, 30);
        break;
    case 7:
        roi.GenLine(KivPoint(1, 1), KivPoint(9, 9));
        break;
    case 8:
        roi.GenEllipse(KivPoint(13, 8), 9, 4, 20);
        break;
    case 9:
        roi.GenArc(KivPoint(10, 10), 5, 0, 90);
        break;
    case 10:
        roi.GenPoint(KivPoint(4, 4));
        break;
    case 11: {
        // Run ends are inclusive, so on this 30 by 17 region columns 0 to 29 fill a whole row, and
        // row 16 is the last one.
        KivRegion region(30, 17);
        region.AppendRun(1, 2, 9);
        region.AppendRun(4, 0, 29);
        region.AppendRun(5, 12, 14);
        region.AppendRun(16, 20, 25);
        roi.GenRegion(region);
        break;
    }
    default:
        break;
    }
    return roi;
}

// Collects the log records written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The hook captures this, so the object must stay at one address while it is set; that is
        // why copying is deleted.
        KivFastLoggerPrivate::SetCaptureHook([this](const KivLogRecord& r) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Any tag other than "start" is listed as an end; whether it was the right end tag is
            // remembered separately in m_endTagsOk.
            m_records.push_back(r.tag == "start" ? "start " + r.function : "end " + r.function);
            m_modules.push_back(r.module);
            m_endTagsOk = m_endTagsOk && (r.tag == "start" || r.tag == kEndTag);
        });
    }
    // Hands over an empty function so that no later record is sent to a destroyed object. It does
    // not restore an earlier hook, so captures should not overlap; the tests give each its own
    // scope.
    ~LogCapture() { KivFastLoggerPrivate::SetCaptureHook({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    // Holds trivially when nothing was recorded, so it should be paired with a check of records().
    bool tagsAndModulesOk() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& m : m_modules) {
            if (m != "KivImageOperation")
                return false;
        }
        return m_endTagsOk;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_records;
    std::vector<std::string> m_modules;
    // Starts true and can only turn false, so one wrong end tag is enough to fail the whole
    // capture.
    bool m_endTagsOk = true;
};

// The per-sample rule of the arithmetic, written from its definition:
// single-precision steps, ties to even (divide: halves up in double).
template <typename T>
T referenceSample(int op, double a, double b, float gain, float offset)
{
    // The operation codes are 0 for add, 1 for subtract, 3 for divide; any other value multiplies.
    // The top of the clamping range follows from the sample size.
    const float m = sizeof(T) == 1 ? 255.0f : 65535.0f;
    const float fa = static_cast<float>(a);
    const float fb = static_cast<float>(b);
    if (op == 3) {
        // Division by zero gives 0 at once, without the offset being added.
        if (fb == 0.0f)
            return 0;
        float q = fa / fb;
        q = q * gain;
        q = q + offset;
        // Adding 0.5 and truncating rounds halves up: 5 / 2 with gain 1 and offset 0 is 2.5 and
        // becomes 3. The clamp comes before the cast to int, because converting an out-of-range
        // float is undefined.
        float h = static_cast<float>(static_cast<double>(q) + 0.5);
        h = std::min(h, m);
        h = std::max(h, 0.0f);
        return static_cast<T>(static_cast<int>(h));
    }
    float v = op == 0 ? fa + fb : op == 1 ? fa - fb : fa * fb;
    v = v * gain;
    v = v + offset;
    v = std::min(v, m);
    v = std::max(v, 0.0f);
    // With the default rounding mode ties go to the even value: a product of 5 with gain 0.5 is
    // 2.5 and becomes 2, unlike the divide branch.
    return static_cast<T>(std::nearbyint(v));
}

template <typename T>
cv::Mat referenceMat(int op, const cv::Mat& a, const cv::Mat& b, float gain, float offset)
{
    cv::Mat r(a.size(), a.type());
    // Channels are interleaved within a row, so counting samples instead of pixels treats each
    // channel alike. T must match the depth of both pictures, and b needs the size of a.
    const int n = a.cols * a.channels();
    for (int y = 0; y < a.rows; ++y) {
        for (int i = 0; i < n; ++i)
            r.ptr<T>(y)[i] = referenceSample<T>(op, a.ptr<T>(y)[i], b.ptr<T>(y)[i], gain, offset);
    }
    return r;
}

template <typename T>
cv::Mat referenceConst(int op, const cv::Mat& a, double c, float gain, float offset)
{
    cv::Mat r(a.size(), a.type());
    const int n = a.cols * a.channels();
    for (int y = 0; y < a.rows; ++y) {
        for (int i = 0; i < n; ++i)
            r.ptr<T>(y)[i] = referenceSample<T>(op, a.ptr<T>(y)[i], c, gain, offset);
    }
    return r;
}

// `processed` inside the mask, `src` outside it.
inline cv::Mat underMask(const cv::Mat& src, const cv::Mat& processed, const cv::Mat& mask)
{
    // Works on a clone so that src stays intact. `processed` must have the size and type of src,
    // otherwise copyTo would reallocate r and lose the pixels outside the mask.
    cv::Mat r = src.clone();
    processed.copyTo(r, mask);
    return r;
}

} // namespace imgtest
