#pragma once

#include "ImageOpStatus.h"
#include "KivImage.h"
#include "KivMatSamples.h"

#include <opencv2/core/mat.hpp>

#include <initializer_list>

namespace kivops {

using KIVNS::noSamples;

// True when the two matrices can share pixel memory (any views of one allocation count).
bool overlaps(const cv::Mat& x, const cv::Mat& y);
bool overlapsAny(const cv::Mat& x, std::initializer_list<const cv::Mat*> others);

// Makes `dst` a continuous matrix of the given size and type that shares no
// memory with any input. Keeps its pixels when it already fits; otherwise
// it gets a new buffer (other holders of the old one keep theirs).
void fitDestination(cv::Mat& dst, cv::Size size, int type, std::initializer_list<const cv::Mat*> inputs);
// The same, but `dst` keeps its buffer only when nothing else holds it, so
// a result handed out earlier is never overwritten.
void fitUnsharedDestination(cv::Mat& dst, cv::Size size, int type, std::initializer_list<const cv::Mat*> inputs);

// `image`'s matrix as an operation reads it: the image's own, or a copy in
// `copy` when `out` is that image, so that fitting the output cannot change
// the input under the kernel.
inline const cv::Mat& inputMat(KivImage& image, const KivImage* out, cv::Mat& copy)
{
    if (&image != out)
        return image.Mat();
    copy = image.Mat();
    return copy;
}

// Depth codes that the operations take: 8 and 16 bits unsigned.
inline bool isSampleDepth(int depth)
{
    return depth == CV_8U || depth == CV_16U;
}

// Largest sample of an accepted depth.
inline unsigned depthMax(int depth)
{
    return depth == CV_8U ? 255u : 65535u;
}

// A value for samples of `depth`, compared unsigned so that negatives fail.
// Depths other than 8 bits use the 16-bit range.
inline bool fitsDepth(int value, int depth)
{
    return static_cast<unsigned>(value) <= (depth == CV_8U ? 255u : 65535u);
}

// Region kinds that the operations take, in the order they are tested.
bool acceptedRegionKind(int kind);

inline bool isEmptyImage(const KivImage& image)
{
    return static_cast<long long>(image.Width()) * image.Height() == 0 || noSamples(image.Mat());
}

// The first checks of most operations: an empty image, then a depth other
// than 8 or 16 bits.
inline long checkEmptyThenDepth(const KivImage& image)
{
    if (isEmptyImage(image))
        return kEmptyImage;
    if (!isSampleDepth(image.BitDepth()))
        return kBadDepth;
    return kOk;
}

// Runs an operation, turning any exception into `code`.
template <class F>
long guarded(long code, F&& f)
{
    try {
        return f();
    } catch (...) {
        return code;
    }
}

} // namespace kivops
