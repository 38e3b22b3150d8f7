// A plugin a host unloads right after one call: DeviceLogic started with a
// listener of the plugin's own, a simulated camera opened and closed, the
// listener taken back and DeviceLogic ended.
#include "DeviceLogic.h"
#include "UnloadPlugin.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

class ListWaiter : public DeviceLogic::IDeviceListUpdate {
public:
    void OnDeviceListUpdate(int, const std::vector<std::string>&, const std::vector<std::string>& cameraIds) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!cameraIds.empty() && m_camera.empty())
            m_camera = cameraIds.front();
        m_heard.notify_all();
    }

    // The first camera listed, or "" when none was within a minute.
    std::string firstCamera()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_heard.wait_for(hold, std::chrono::minutes(1), [this] { return !m_camera.empty(); });
        return m_camera;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_heard;
    std::string m_camera;
};

} // namespace

KIV_PLUGIN_ENTRY pluginDeviceStartListenEnd(const char*)
{
    ListWaiter listener;
    if (DeviceLogic::RegisterDeviceListUpdateListener(&listener) != DeviceLogic::DL_OK)
        return 1;
    int result = DeviceLogic::Init() == DeviceLogic::DL_OK && DeviceLogic::RefreshCameraList(7) == DeviceLogic::DL_OK ? 0 : 2;
    const std::string camera = result == 0 ? listener.firstCamera() : std::string();
    if (result == 0 && (camera.empty() || DeviceLogic::OpenCamera(camera) != DeviceLogic::DL_OK
                        || DeviceLogic::CloseCamera(camera) != DeviceLogic::DL_OK))
        result = 3;
    if (DeviceLogic::UnRegisterDeviceListUpdateListener(&listener) != DeviceLogic::DL_OK)
        result = 4;
    return DeviceLogic::UnInit() == DeviceLogic::DL_OK ? result : 5;
}
