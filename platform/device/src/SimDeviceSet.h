#pragma once

#include "CameraDevice.h"
#include "CardDevice.h"
#include "SimHeightMap.h"

#include <arv.h>

#include <memory>
#include <string>
#include <vector>

namespace DeviceLogic {

// The simulated devices: four 3D cameras on a GigE network card (the fourth
// with IP and MAC features), a CameraLink frame grabber with a 3D camera
// behind it, and a CoaXPress frame grabber. Each camera is an Aravis fake
// device with our own description and height-map drawing; the set owns them
// from construction to destruction, so their settings last while the
// library runs.
class SimDeviceSet {
public:
    struct Camera {
        CameraListing listing;
        ArvDevice* device = nullptr;
        std::unique_ptr<SimHeightMap> drawing;
    };
    struct Card {
        CardListing listing;
        std::string description;
    };

    SimDeviceSet();
    ~SimDeviceSet();
    SimDeviceSet(const SimDeviceSet&) = delete;
    SimDeviceSet& operator=(const SimDeviceSet&) = delete;

    const std::vector<Camera>& Cameras() const { return m_cameras; }
    const std::vector<Card>& Cards() const { return m_cards; }

private:
    std::vector<Camera> m_cameras;
    std::vector<Card> m_cards;
};

} // namespace DeviceLogic
