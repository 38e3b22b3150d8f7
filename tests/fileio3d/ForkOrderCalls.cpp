// A plugin that calls every library of ours whose locks a fork holds, each
// call taking them: the bitmaps' handles, the logger, OpenCV's loops through
// the libraries' backend, the 3D files' stand-in decoder, and the device
// logic's engine, settings and listener lists (the 3D files' library, whose
// stand-in decoder's lock a fork holds too, is linked, not called). Loaded
// by a host that links none of them, so that the host chooses what
// registers fork handlers before ours.
#include "DeviceLogic.h"
#include "IDeviceListUpdate.h"
#include "KivBitmap.h"
#include "KivFastLoggerPrivate.h"
#include "KivImage.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace {

class Listener : public IDeviceListUpdate {
public:
    void OnDeviceListUpdate(int, const std::vector<std::string>&, const std::vector<std::string>&) override {}
};

} // namespace

// 0 when every call went through.
extern "C" __attribute__((visibility("default"))) int kivForkOrderCalls()
{
    const unsigned char pixels[4] = {1, 2, 3, 4};
    const long bitmap = KIVNS::KivCreateBitmap(2, 2, 8, 2, pixels);
    if (bitmap == 0 || !KIVNS::KivDeleteBitmap(bitmap))
        return 1;
    KIVNS::KivFastLoggerPrivate::LogText(KIVNS::KivFastLoggerPrivate::TextInfo, "ForkOrder", "a call between forks");
    KIVNS::KivImage image(64, 48, KIV_IMAGE_8U, 1);
    if (cv::getNumThreads() <= 0)
        return 2;
    Listener listener;
    if (DeviceLogic::RegisterDeviceListUpdateListener(&listener) != 0
        || DeviceLogic::UnRegisterDeviceListUpdateListener(&listener) != 0)
        return 3;
    DeviceLogic::GetLang();
    DeviceLogic::UnInit();
    return 0;
}
