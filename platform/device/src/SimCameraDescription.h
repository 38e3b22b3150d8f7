#pragma once

#include <cstdint>
#include <string>

namespace DeviceLogic {

// Register map of the simulated 3D camera. The first block is the register
// map of Aravis's fake camera, which streams from it; the rest is free
// memory of the fake camera that our description uses.
namespace SimRegister {
constexpr uint32_t VendorName = 0x48;      // 32 bytes
constexpr uint32_t ModelName = 0x68;       // 32 bytes
constexpr uint32_t DeviceVersion = 0x88;   // 32 bytes
constexpr uint32_t SerialNumber = 0xd8;    // 16 bytes
constexpr uint32_t Width = 0x100;
constexpr uint32_t Height = 0x104;
constexpr uint32_t Gain = 0x110;
constexpr uint32_t SensorHeight = 0x118;
constexpr uint32_t SensorWidth = 0x11c;
constexpr uint32_t ExposureTime = 0x120;
constexpr uint32_t AcquisitionCommand = 0x124;
constexpr uint32_t PixelFormat = 0x128;
constexpr uint32_t AcquisitionMode = 0x12c;
constexpr uint32_t OffsetX = 0x130;
constexpr uint32_t OffsetY = 0x134;
constexpr uint32_t FramePeriod = 0x138;    // microseconds
constexpr uint32_t TriggerMode = 0x300;
constexpr uint32_t TriggerSource = 0x304;
constexpr uint32_t TriggerActivation = 0x308;
constexpr uint32_t TriggerSoftware = 0x30c;
constexpr uint32_t DeviceUserID = 0x1100;  // 16 bytes
constexpr uint32_t FirmwareVersion = 0x1120; // 32 bytes
constexpr uint32_t DeviceReset = 0x1140;
constexpr uint32_t CoordinateSelector = 0x1200;
constexpr uint32_t CoordinateScale = 0x1210;  // 3 doubles, by selector
constexpr uint32_t CoordinateOffset = 0x1240; // 3 doubles
constexpr uint32_t InvalidDataFlag = 0x1270;  // 3 words
constexpr uint32_t InvalidDataValue = 0x1280; // 3 doubles
constexpr uint32_t UserSetSelector = 0x1300;
constexpr uint32_t UserSetLoad = 0x1304;
constexpr uint32_t UserSetSave = 0x1308;
constexpr uint32_t UserSetDefault = 0x130c;
constexpr uint32_t CurrentIPAddress = 0x1400;
constexpr uint32_t CurrentSubnetMask = 0x1404;
constexpr uint32_t CurrentDefaultGateway = 0x1408;
constexpr uint32_t PersistentIPAddress = 0x140c;
constexpr uint32_t PersistentSubnetMask = 0x1410;
constexpr uint32_t PersistentDefaultGateway = 0x1414;
constexpr uint32_t MACAddress = 0x1418;    // 8 bytes
constexpr uint32_t PersistentIPEnable = 0x1420;
constexpr uint32_t SimMotionSpeed = 0x1500;   // rows the height map moves per frame
constexpr uint32_t SimInvalidBand = 0x1504;   // width of the invalid band, percent of the width
constexpr uint32_t SimConnected = 0x1508;     // 0 simulates a lost connection
constexpr uint32_t SimCableCutAfter = 0x150c; // answered accesses before SimConnected clears; 0: never
constexpr uint32_t DeviceTemperature = 0x1510; // double
constexpr uint32_t FlashWindow = 0x1600;     // 64 bytes: the simulated flash takes its blocks here
} // namespace SimRegister

// The GenICam description of a simulated 3D camera: image format (Coord3D_C16
// range and Mono8 intensity), acquisition and trigger, exposure and gain,
// device identity with DeviceUserID, Scan3d coordinate scale, offset and
// invalid-data features, user sets, the simulator's own controls, and for a
// GigE-style camera its IP and MAC features.
class SimCameraDescription {
public:
    static std::string Build(const std::string& model, bool gigeFeatures);
};

} // namespace DeviceLogic
