#include "KivResample.h"

#include "KivConfig.h"
#include "KivFastLoggerPrivate.h"
#include "KivImage.h"
#include "KivLogLiteralTexts.h"
#include "KivResampleAlg.h"

namespace KIVNS {

namespace {

// The static processing settings, read once when the library is loaded.
// The resampling itself does not depend on them.
struct StaticSettings {
    bool gpu = false;
    int efficiency = 0;
    int tbb = 0;

    StaticSettings()
    {
        KivGetStaticGPU(&gpu);
        KivGetStaticEfficiency(&efficiency);
        KivGetStaticTBB(&tbb);
    }
};

const StaticSettings g_settings;

// Resample's records keep only the addresses of their texts.
const KivLogLiteralTexts g_literalTexts;

} // namespace

KivResample::KivResample() = default;

KivResample::~KivResample() = default;

long KivResample::Resample(KivImage& src, KivImage* dst, int width, int height, int method)
{
    KivFastLoggerPrivate logger;
    logger.LogLiteral("start", "KivResample", "Resample", 219);
    KivResampleAlg alg;
    const long result = alg.ResampleImage(src, dst, width, height, method);
    logger.LogLiteral("end", "KivResample", "Resample", 222);
    return result;
}

} // namespace KIVNS
