#pragma once

#include <string>

namespace DeviceLogic {

// GenICam descriptions of the simulated cards and of a camera's transport
// side. Their values live in the description itself (no registers): the
// node map keeps what is written while the device is open.
class SimCardDescription {
public:
    enum class Kind { NetworkCard, CameraLinkGrabber, CoaXPressGrabber };

    static std::string BuildCard(Kind kind, const std::string& model, const std::string& serial);
    // The host side of a camera link: holds "EnableFilterDriver".
    static std::string BuildTransport(const std::string& model);
};

} // namespace DeviceLogic
