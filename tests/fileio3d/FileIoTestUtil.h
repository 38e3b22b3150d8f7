#pragma once

#include "Kiv3DFileOperation.h"
#include "TestSupport.h"

#include <opencv2/core.hpp>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fiotest {

using namespace KIVNS;

// Points with exact float values of many magnitudes and signs.
inline KivVector3dArray makePoints(int n, int seed = 1)
{
    KivVector3dArray a;
    a.SetSize(n);
    for (int i = 0; i < n; ++i) {
        const float s = static_cast<float>((i * 7919LL + seed * 104729LL) % 20011) - 10005.0f;
        a[i] = KivVector3d(s * 0.001f, s * 1.25e-7f + 0.1f, -s * 3.5f + static_cast<float>(seed));
    }
    return a;
}

inline KivColorArray makeColors(int n, int channels, int seed = 3)
{
    KivColorArray c;
    c.SetSize(1, n, channels);
    unsigned char* p = c.Mat().ptr<unsigned char>();
    for (int i = 0; i < n * channels; ++i)
        p[i] = static_cast<unsigned char>((i * 37 + seed * 11) & 0xFF);
    return c;
}

inline KivPointCloud makeCloud(int n, bool normals, bool colors, int channels = 3)
{
    return KivPointCloud(makePoints(n, 1), colors ? makeColors(n, channels) : KivColorArray(),
                         normals ? makePoints(n, 2) : KivVector3dArray());
}

inline KivTriangleMesh makeMesh(int vertices, int triangles, bool normals, bool colors)
{
    Kiv3DIntArray idx;
    idx.SetSize(3 * triangles);
    for (int t = 0; t < triangles; ++t) {
        idx[3 * t] = t % vertices;
        idx[3 * t + 1] = (t + 1) % vertices;
        idx[3 * t + 2] = (t * 5 + 2) % vertices;
    }
    return KivTriangleMesh(makePoints(vertices, 4), idx, colors ? makeColors(vertices, 3, 5) : KivColorArray(),
                           colors ? makeColors(triangles, 3, 7) : KivColorArray(),
                           normals ? makePoints(vertices, 5) : KivVector3dArray(),
                           normals ? makePoints(triangles, 6) : KivVector3dArray());
}

// Bitwise comparison, so NaN marks compare equal to themselves.
inline bool sameBits(const KivVector3dArray& a, const KivVector3dArray& b)
{
    return a.Length() == b.Length()
        && (a.Length() == 0 || std::memcmp(a.Data(), b.Data(), 12 * static_cast<size_t>(a.Length())) == 0);
}

inline std::vector<unsigned char> pixels(const KivColorArray& c)
{
    const cv::Mat m = c.Mat().isContinuous() ? c.Mat() : c.Mat().clone();
    const unsigned char* p = m.ptr<unsigned char>();
    return std::vector<unsigned char>(p, p + m.total() * m.elemSize());
}

inline uint32_t u32At(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

inline float floatAt(const std::string& bytes, size_t at)
{
    float v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

inline std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    std::memcpy(&s[0], &v, 4);
    return s;
}

// Marks the sample at (r, c) missing: the lowest value of the signed depths
// and of float and double, 0 for the unsigned ones.
inline void markMissing(cv::Mat& samples, int r, int c)
{
    double lowest = 0;
    switch (samples.depth()) {
    case CV_8S: lowest = -128; break;
    case CV_16S: lowest = -32768; break;
    case CV_32S: lowest = INT32_MIN; break;
    case CV_32F: lowest = -FLT_MAX; break;
    case CV_64F: lowest = -DBL_MAX; break;
    default: break;
    }
    cv::Mat cell;
    cv::Mat(1, 1, CV_64F, cv::Scalar(lowest)).convertTo(cell, samples.depth());
    cell.copyTo(samples(cv::Rect(c, r, 1, 1)));
}

// The file names in a folder, for checks that nothing was left behind.
std::vector<std::string> folderEntries(const std::string& dir);

// The folder of this test's program, where every binary of the build lands.
std::string testProgramFolder();

// The program's full path when it is installed, else "".
std::string findTool(const char* name);

// Runs a program with its arguments, no shell, its output (and errors) to
// `output`; its exit status, -1 when it did not run or end.
int runTool(const std::string& program, std::vector<std::string> args, const std::string& output = "/dev/null");

// Turns LeakSanitizer's check at exit off for the programs this test runs
// from now on (in a sanitised build): hosts whose threads it cannot stop,
// or a forked child without its parent's. Whether the setting took.
bool runToolsWithoutLeakCheck();

// A float TIFF of the samples (1, 3 or 4 a pixel), rowsPerStrip rows a strip
// (0: one strip, as the reference encoder takes it; 1: read in runs on
// several threads), compressed by libtiff's scheme `compression` (1: none);
// a failed write fails the calling test.
void writeFloatTiff(const std::string& path, const cv::Mat& pixels, int rowsPerStrip = 0, uint16_t compression = 1);

} // namespace fiotest
