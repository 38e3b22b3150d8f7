// Image creation.
#include "KivImageOperation.h"

#include "ImageOpStatus.h"
#include "MatUtil.h"
#include "OpLog.h"

#include <climits>

namespace KIVNS {

using namespace kivops;

namespace {

// The type is one of the OpenCV depth codes, and the caller casts a KivImageType to it, so both
// numberings have to agree. CreateConst lets only integer types reach this; for the 32-bit one
// every int except INT_MIN is accepted.
bool componentFits(int value, int type)
{
    switch (type) {
    case CV_8U:
        return value >= 0 && value <= 255;
    case CV_8S:
        return value >= -128 && value <= 127;
    case CV_16U:
        return value >= 0 && value <= 65535;
    case CV_16S:
        return value >= -32768 && value <= 32767;
    default:
        return value != INT_MIN;
    }
}

} // namespace

long KivImageOperation::CreateConst(KivImage* out, int rows, int cols, KivImageType type, int channels,
                                    KivColorRGBA colour)
{
    return guarded(kCreateConstFailure, [&] {
        OpLog log("CreateConst");
        log.start(__LINE__);
        if (rows < 1)
            return kArgument1;
        if (cols < 1)
            return kArgument2;
        // Floating-point types, and values that are no sample type at all.
        if (static_cast<unsigned>(type) > static_cast<unsigned>(KIV_IMAGE_32S))
            return kArgument3;
        if (channels != 1 && channels != 3 && channels != 4)
            return kArgument4;
        const int t = static_cast<int>(type);
        // A single-channel image looks at r alone, so odd values in g, b or a do no harm there.
        // With three channels a is still checked, although it is not stored.
        const bool fits = channels == 1 ? componentFits(colour.r, t)
                                        : componentFits(colour.r, t) && componentFits(colour.g, t)
                                              && componentFits(colour.b, t) && componentFits(colour.a, t);
        if (!fits)
            return kArgument5;
        if (!out)
            return kCreateConstFailure;
        // Channels are stored in the order blue, green, red, alpha: r = 10, g = 20, b = 30 becomes
        // 30, 20, 10. A three-channel matrix takes only the first three values of the scalar.
        const cv::Scalar value =
            channels == 1 ? cv::Scalar(colour.r) : cv::Scalar(colour.b, colour.g, colour.r, colour.a);
        // A new matrix is assigned instead of filling the old one, so other headers that share the
        // previous pixels of out are not changed.
        out->Mat() = cv::Mat(rows, cols, CV_MAKETYPE(t, channels), value);
        log.end(__LINE__);
        return kOk;
    });
}

} // namespace KIVNS
