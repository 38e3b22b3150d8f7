/*
 * Decides when an output matrix may keep its buffer, and which region kinds are accepted.
 */
#include "MatUtil.h"

namespace kivops {

bool overlaps(const cv::Mat& x, const cv::Mat& y)
{
    if (noSamples(x) || noSamples(y))
        return false;
    // The end is exclusive, so buffers that only touch do not overlap.
    return x.datastart < y.dataend && y.datastart < x.dataend;
}

bool overlapsAny(const cv::Mat& x, std::initializer_list<const cv::Mat*> others)
{
    for (const cv::Mat* other : others) {
        if (other && overlaps(x, *other))
            return true;
    }
    return false;
}

void fitDestination(cv::Mat& dst, cv::Size size, int type, std::initializer_list<const cv::Mat*> inputs)
{
    const bool fits = dst.size() == size && dst.type() == type && dst.isContinuous() && dst.dims == 2;
    if (!fits || overlapsAny(dst, inputs))
        dst = cv::Mat(size, type);
}

void fitUnsharedDestination(cv::Mat& dst, cv::Size size, int type, std::initializer_list<const cv::Mat*> inputs)
{
    // A matrix without u does not own its memory, and a count above 1 means another header shares
    // it; both get a new buffer.
    if (!dst.u || dst.u->refcount != 1)
        dst = cv::Mat(size, type);
    else
        fitDestination(dst, size, type, inputs);
}

bool acceptedRegionKind(int kind)
{
    for (int accepted : {0, 6, 1, 8, 2, 4, 11, 3}) {
        if (kind == accepted)
            return true;
    }
    return false;
}

} // namespace kivops
