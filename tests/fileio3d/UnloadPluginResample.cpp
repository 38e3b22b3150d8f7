// A plugin a host unloads right after one call: one resampling of a
// 512 x 512 8-bit image by each method, an entry a method.
#include "KivImage.h"
#include "KivResample.h"
#include "UnloadPlugin.h"

#include <opencv2/core.hpp>

using KIVNS::KivResample;

namespace {

int resample(int method)
{
    KivImage source(512, 512, KIV_IMAGE_8U, 1);
    cv::randu(source.Mat(), 0, 256);
    KivImage out;
    return KivResample().Resample(source, &out, 700, 300, method) == 0 && out.Width() == 700 ? 0 : 1;
}

} // namespace

KIV_PLUGIN_ENTRY pluginResampleBilinear(const char*) { return resample(0); }
KIV_PLUGIN_ENTRY pluginResampleNearest(const char*) { return resample(1); }
KIV_PLUGIN_ENTRY pluginResampleArea(const char*) { return resample(2); }
KIV_PLUGIN_ENTRY pluginResampleBicubic(const char*) { return resample(3); }
KIV_PLUGIN_ENTRY pluginResampleLanczos(const char*) { return resample(4); }
KIV_PLUGIN_ENTRY pluginResampleGaussian(const char*) { return resample(5); }
