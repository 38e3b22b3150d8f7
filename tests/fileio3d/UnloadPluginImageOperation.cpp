// A plugin a host unloads right after one call: one image operation of each
// family, those that place one image on another straight and turned.
#include "KivImageOperation.h"
#include "UnloadPlugin.h"

#include <opencv2/core.hpp>

#include <cstdint>

using KIVNS::KivImageOperation;

namespace {

// Both seed and size are fixed, so a given seed yields the same picture on each call. The upper
// bound of fill is exclusive, so samples run from 0 to 255.
KivImage noise(int seed)
{
    KivImage image(512, 512, KIV_IMAGE_8U, 1);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(image.Mat(), cv::RNG::UNIFORM, 0, 256);
    return image;
}

// Takes a member pointer so that Add and Divide share one body; they have the same long signature
// with gain and offset. A status of 0 becomes 0 and every other status becomes 1. Placed straight
// at (40, 30), b overlaps a in 472 columns and 482 rows, so the clipped case is the one that runs.
int twoImages(long (KivImageOperation::*operation)(KivImage&, KivImage&, KivImage*, KivPoint&, double, float, float),
              double angle)
{
    KivImage a = noise(1), b = noise(2), out;
    KivPoint pos(40, 30);
    return (KivImageOperation().*operation)(a, b, &out, pos, angle, 1.0f, 0.0f) == 0 ? 0 : 1;
}

// The bitwise operations take no gain or offset, so their signature does not fit twoImages.
int bitwise(double angle)
{
    KivImage a = noise(1), b = noise(2), out;
    KivPoint pos(40, 30);
    return KivImageOperation().BitXor(a, b, &out, pos, angle) == 0 ? 0 : 1;
}

} // namespace

KIV_PLUGIN_ENTRY pluginAddStraight(const char*) { return twoImages(&KivImageOperation::Add, 0.0); }
KIV_PLUGIN_ENTRY pluginAddTurned(const char*) { return twoImages(&KivImageOperation::Add, 17.5); }
KIV_PLUGIN_ENTRY pluginDivideTurned(const char*) { return twoImages(&KivImageOperation::Divide, 320.0); }
KIV_PLUGIN_ENTRY pluginBitwiseStraight(const char*) { return bitwise(0.0); }
KIV_PLUGIN_ENTRY pluginBitwiseTurned(const char*) { return bitwise(17.5); }

KIV_PLUGIN_ENTRY pluginPasteTurned(const char*)
{
    KivImage a = noise(1), b = noise(2), out;
    KivPoint pos(40, 30);
    return KivImageOperation().Paste(a, b, &out, pos, 17.5) == 0 ? 0 : 1;
}

// A default KivROI selects the whole image, so the constant is added to every sample.
KIV_PLUGIN_ENTRY pluginConstant(const char*)
{
    KivImage src = noise(3), out;
    KivROI roi;
    return KivImageOperation().AddConst(src, roi, &out, 12, 1.0f, 0.0f) == 0 ? 0 : 1;
}

KIV_PLUGIN_ENTRY pluginCompare(const char*)
{
    KivImage a = noise(1), b = noise(2), out;
    return KivImageOperation().Compare(a, b, &out, 7) == 0 ? 0 : 1;
}

KIV_PLUGIN_ENTRY pluginExtremum(const char*)
{
    KivImageArray images;
    images.Append(noise(1));
    images.Append(noise(2));
    KivImage out;
    return KivImageOperation().PixelMax(images, &out) == 0 ? 0 : 1;
}

KIV_PLUGIN_ENTRY pluginGeometry(const char*)
{
    KivImage src = noise(4), out;
    return KivImageOperation().Warp(src, &out, 256.0f, 256.0f) == 0 ? 0 : 1;
}

KIV_PLUGIN_ENTRY pluginCreation(const char*)
{
    KivImage out;
    return KivImageOperation().CreateConst(&out, 300, 200, KIV_IMAGE_8U, 3, KivColorRGBA{}) == 0 ? 0 : 1;
}

KIV_PLUGIN_ENTRY pluginHoleFill(const char*)
{
    // A square with a square hole.
    KivImage src(512, 512, KIV_IMAGE_8U, 1), out;
    // The square spans rows and columns 100 to 299 and the hole 160 to 239, which leaves a wall 60
    // pixels thick on each side. The hole therefore never touches the background, as filling
    // requires.
    src.Mat()(cv::Rect(100, 100, 200, 200)).setTo(255);
    src.Mat()(cv::Rect(160, 160, 80, 80)).setTo(0);
    KivROI roi;
    return KivImageOperation().ImageFill(src, roi, false, &out) == 0 ? 0 : 1;
}
