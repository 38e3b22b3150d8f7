#pragma once

#include "DeviceLogic.h"
#include "WaitFor.h"

#include <mutex>
#include <string>
#include <vector>

// Keeps the device lists that DeviceLogic reports while it lives.
class DeviceLists : public DeviceLogic::IDeviceListUpdate {
public:
    DeviceLists() { DeviceLogic::RegisterDeviceListUpdateListener(this); }
    ~DeviceLists() override { DeviceLogic::UnRegisterDeviceListUpdateListener(this); }

    void OnDeviceListUpdate(int, const std::vector<std::string>& cards, const std::vector<std::string>& cameras) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cards = cards;
        m_cameras = cameras;
    }
    std::vector<std::string> cameras()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cameras;
    }
    std::vector<std::string> cards()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cards;
    }
    // Asks for the list and returns the first camera that is not behind a
    // frame grabber; empty when none came.
    std::string firstCamera()
    {
        DeviceLogic::RefreshCameraList(7);
        if (!waitFor([this] { return !cameras().empty(); }, 10000))
            return {};
        for (const std::string& id : cameras())
            if (DeviceLogic::GetCameraInfo(id, DeviceLogic::CAM_INFO_TL_TYPE) != "4")
                return id;
        return {};
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_cards;
    std::vector<std::string> m_cameras;
};
