// Images from raw buffers and bitmaps; row interleaving.
#include "KivImageOperation.h"

#include "ImageOpStatus.h"
#include "KivBitmapObject.h"
#include "MatUtil.h"
#include "OpLog.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

namespace KIVNS {

using namespace kivops;

namespace {

// Returns 64 bits so that the row length computed from it in ImageConvert cannot overflow. Types
// not listed count as 8 bytes; ImageConvert has already refused values above KIV_IMAGE_64F when it
// calls this.
long long bytesPerSample(int type)
{
    switch (type) {
    case KIV_IMAGE_8U:
    case KIV_IMAGE_8S:
        return 1;
    case KIV_IMAGE_16U:
    case KIV_IMAGE_16S:
        return 2;
    case KIV_IMAGE_32S:
    case KIV_IMAGE_32F:
        return 4;
    default:
        return 8;
    }
}

long imageConvertBitmapFun(KivImage* out, long bitmap, int rows, int cols, int bits, int channels, int order)
{
    OpLog log("ImageConvertBITMAPfun");
    log.start(__LINE__);
    // The handle travels as 32 bits and is widened with its sign.
    const long handle = static_cast<long>(static_cast<std::int32_t>(bitmap));
    if (handle == 0)
        return kArgument1;
    // From here on the bitmap is ours: it is deleted however the call ends.
    const KivBitmapObject owner(handle);
    KivBitmapInfo info;
    // This needs a non-zero handle and fills info, on which all later size and pixel checks rest.
    if (!owner.GetBitmap(&info))
        return kArgument1;
    if (info.width < 1 || info.height < 1)
        return kArgument1;
    // The stated rows and columns must match the bitmap exactly; they are a cross-check and cannot
    // select a part of it.
    if (rows < 0 || rows != info.height)
        return kArgument2;
    if (cols < 0 || cols != info.width)
        return kArgument3;
    if (bits != 8)
        return kArgument4;
    if (channels != 1 && channels != 3 && channels != 4)
        return kArgument5;
    // The unsigned comparison lets only 0 and 1 through, as negative values turn into very large
    // ones.
    if (static_cast<unsigned>(order) > 1u)
        return kArgument6;
    const int bytesPerPixel = info.bitsPixel == 1 ? 1 : info.bitsPixel / 8;
    // Only 8, 24 and 32 bits per pixel pass, for 1, 3 and 4 channels. A 1-bit bitmap gets a
    // bytesPerPixel of 1 above but fails the second condition.
    if (bytesPerPixel != channels || info.bitsPixel != 8 * channels)
        return kArgument5;
    // Pixels that cannot be reached, or rows too short for the width.
    const long long rowBytes = static_cast<long long>(cols) * channels;
    if (info.bits == nullptr || info.widthBytes < rowBytes)
        return kArgument1;
    if (!out)
        return kInternalFailure;

    // The image has storage of its own, which it needs because the bitmap is deleted on return. It
    // is handed to out only after every row is copied, so a refused call leaves out as it was.
    cv::Mat image(rows, cols, CV_8UC(channels));
    for (int i = 0; i < rows; ++i) {
        // Order 0 reverses the rows, order 1 keeps them. For a height of 4 and order 0, image row
        // 0 is read from bitmap row 3.
        const int j = order == 0 ? info.height - 1 - i : i;
        // Source rows lie widthBytes apart but only rowBytes are copied, which drops the padding:
        // 5 pixels of 3 channels take 15 bytes, even where rows are 16 bytes apart. The offset is
        // computed as size_t to avoid int overflow.
        std::memcpy(image.ptr<unsigned char>(i), info.bits + static_cast<size_t>(info.widthBytes) * j,
                    static_cast<size_t>(rowBytes));
    }
    out->Mat() = image;
    log.end(__LINE__);
    return kOk;
}

} // namespace

long KivImageOperation::ImageConvert(void* buffer, KivImage* out, int rows, int cols, KivImageType type, int channels,
                                     int step)
{
    return guarded(kImageConvertFailure, [&] {
        OpLog log("ImageConvert");
        log.start(__LINE__);
        if (!buffer)
            return kArgument1;
        if (rows < 1)
            return kArgument2;
        if (cols < 1)
            return kArgument3;
        if (channels != 1 && channels != 3 && channels != 4)
            return kArgument5;
        // Besides refusing unknown types, this protects the two later uses of type, in
        // bytesPerSample and in CV_MAKETYPE.
        if (static_cast<unsigned>(type) > static_cast<unsigned>(KIV_IMAGE_64F))
            return kArgument4;
        if (step < 0)
            return kArgument6;
        // Rows follow at `step` bytes when it is given; a step shorter than
        // a row cannot describe the buffer.
        const long long natural = static_cast<long long>(cols) * channels * bytesPerSample(type);
        // A step of 0 means rows without gaps. For 5 columns, 3 channels and 8-bit samples the
        // natural length is 15, so 14 is refused, 15 equals the default and 16 describes padded
        // rows.
        if (step != 0 && step < natural)
            return kArgument6;
        if (!out)
            return kImageConvertFailure;
        const int matType = CV_MAKETYPE(static_cast<int>(type), channels);
        if (step == 0 || step == natural) {
            // No pixels are copied here: the matrix refers to the memory of the caller, who must
            // keep the buffer alive and unmoved as long as out or anything sharing its pixels is
            // in use. The clone in the other branch owns its pixels and has no such tie.
            out->Mat() = cv::Mat(rows, cols, matType, buffer);
        } else {
            // Images keep their rows without gaps, so padded rows are gathered.
            out->Mat() = cv::Mat(rows, cols, matType, buffer, static_cast<size_t>(step)).clone();
        }
        log.end(__LINE__);
        return kOk;
    });
}

long KivImageOperation::ImageConvertBITMAP(KivImage* out, long bitmap, int rows, int cols, int bits, int channels,
                                           int order)
{
    return guarded(kInternalFailure, [&] { return imageConvertBitmapFun(out, bitmap, rows, cols, bits, channels, order); });
}

long KivImageOperation::ImageRowSeparate(KivImage& src, KivImageArray* out, int n)
{
    return guarded(kInternalFailure, [&] {
        OpLog log("ImageRowSeparate");
        log.start(__LINE__);
        const cv::Mat s = src.Mat();
        if (s.empty())
            return kEmptyImage;
        if (src.BitDepth() != KIV_IMAGE_8U)
            return kBadDepth;
        // A single row cannot be separated, so it is reported with the same status as an image
        // without samples.
        if (s.rows < 2)
            return kEmptyImage;
        if (s.channels() > 1)
            return kSingleChannelOnly;
        // With n no larger than the row count, each part receives at least one row.
        if (n > s.rows || n < 2)
            return kArgument1;
        if (!out)
            return kInternalFailure;
        // The first parts take the leftover rows. Ten rows in 3 parts give a quotient of 3 and a
        // remainder of 1, so the parts have 4, 3 and 3 rows.
        const int quotient = s.rows / n;
        const int remainder = s.rows % n;
        std::vector<KivImage> parts;
        parts.reserve(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            cv::Mat part(quotient + (k < remainder ? 1 : 0), s.cols, s.type());
            // Part k collects every n-th row starting at row k: of ten rows in 3 parts, part 0
            // gets 0, 3, 6 and 9, and part 2 gets 2, 5 and 8. The part heights keep the index
            // within the source.
            for (int i = 0; i < part.rows; ++i)
                std::memcpy(part.ptr(i), s.ptr(k + i * n), static_cast<size_t>(s.cols) * s.elemSize());
            parts.emplace_back();
            parts.back().Mat() = part;
        }
        // The array is cleared only once all parts exist, so earlier failures leave its content
        // alone.
        out->Clear();
        for (const KivImage& part : parts)
            out->Append(part);
        if (out->Length() != n)
            return kDepthMismatch;
        log.end(__LINE__);
        return kOk;
    });
}

} // namespace KIVNS
