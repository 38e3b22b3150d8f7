/*
 * Creates the fixed set of simulated cameras and cards when constructed and releases the camera
 * devices when destroyed. For each camera plan it writes a GenICam description to a temporary
 * file, has Aravis create a fake device from it, wraps that in a SimConnectedDevice, fills the
 * registers and attaches a height map that draws the frames. A camera that fails on the way is
 * left out and the rest go on. Cards need no Aravis device; they are a listing plus a description
 * text. Camera and card plans refer to each other by id.
 */
#include "SimDeviceSet.h"

#include "SimCameraDescription.h"
#include "SimCardDescription.h"
#include "SimConnectedDevice.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <mutex>

namespace DeviceLogic {

namespace {

namespace R = SimRegister;

// Aravis reads the description file of a new fake device from one global
// setting.
std::mutex g_fakeDescriptionMutex;

// Writes the whole field, so zeros replace whatever an earlier, longer text left there. At most
// length - 1 characters are copied, which keeps a closing zero: "Sim3D-0001" in 16 bytes is 10
// characters and 6 zeros, and a 20-character text would be cut to 15. The length must be at least
// 1.
void writeText(ArvFakeCamera* camera, uint32_t address, size_t length, const std::string& text)
{
    std::string padded(length, '\0');
    std::memcpy(&padded[0], text.data(), std::min(text.size(), length - 1));
    arv_fake_camera_write_memory(camera, address, static_cast<guint32>(length), padded.data());
}

// Puts the most significant byte at the lowest address on a host of either byte order: bits 0x0102
// with bytes 2 shifts by 8, then by 0, and stores 01 02. The buffer limits bytes to 8.
void writeBigEndian(ArvFakeCamera* camera, uint32_t address, uint64_t bits, int bytes)
{
    uint8_t data[8];
    for (int i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(bits >> (8 * (bytes - 1 - i)));
    arv_fake_camera_write_memory(camera, address, static_cast<guint32>(bytes), data);
}

// Copies the bit pattern instead of converting the number, so fractions survive: 1.0 becomes
// 0x3FF0000000000000 and its first stored byte is 0x3F.
void writeDouble(ArvFakeCamera* camera, uint32_t address, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    writeBigEndian(camera, address, bits, 8);
}

// The id serves as device id, serial number and description file name, so it must be unique and
// fit the 15 characters of the serial register. The ip and mac fields are read when gige is set
// and stay 0 otherwise.
struct CameraPlan {
    const char* id;
    const char* model;
    const char* cardId;
    int tlType;
    bool gige;
    bool cameraLink;
    uint32_t ip;
    uint64_t mac;
};

// Prints the lowest bytes of value in decimal, highest first: 0x0102 with bytes 2 gives "1.2". The
// value is a plain host integer, not one in network byte order.
std::string dotted(uint64_t value, int bytes)
{
    std::string text;
    for (int i = bytes - 1; i >= 0; --i) {
        text += std::to_string((value >> (8 * i)) & 0xFF);
        if (i)
            text += '.';
    }
    return text;
}

// A MAC address as operators read it: six hex pairs, "00:11:22:33:44:55".
std::string macText(uint64_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 5; i >= 0; --i) {
        const unsigned byte = (value >> (8 * i)) & 0xFF;
        text += digits[byte >> 4];
        text += digits[byte & 15];
        if (i)
            text += ':';
    }
    return text;
}

// Writes straight to the fake camera, so these accesses neither need SimConnected nor use up its
// countdown.
void initialise(ArvFakeCamera* camera, const CameraPlan& plan)
{
    writeText(camera, R::VendorName, 32, "Kiv");
    writeText(camera, R::ModelName, 32, plan.model);
    writeText(camera, R::DeviceVersion, 32, "1.0");
    writeText(camera, R::SerialNumber, 16, plan.id);
    writeText(camera, R::FirmwareVersion, 32, "1.0.0");
    writeText(camera, R::DeviceUserID, 16, "");
    arv_fake_camera_write_register(camera, R::SensorWidth, 2048);
    arv_fake_camera_write_register(camera, R::SensorHeight, 2048);
    arv_fake_camera_write_register(camera, R::Width, 1024);
    arv_fake_camera_write_register(camera, R::Height, 512);
    arv_fake_camera_write_register(camera, R::OffsetX, 0);
    arv_fake_camera_write_register(camera, R::OffsetY, 0);
    // The same number is listed as Coord3D_C16 in the Camera Link grabber's description.
    arv_fake_camera_write_register(camera, R::PixelFormat, 0x011000B8);
    arv_fake_camera_write_register(camera, R::AcquisitionMode, 0);
    arv_fake_camera_write_register(camera, R::FramePeriod, 33333);
    arv_fake_camera_write_register(camera, R::ExposureTime, 1000);
    arv_fake_camera_write_register(camera, R::Gain, 0);
    arv_fake_camera_write_register(camera, R::TriggerMode, 0);
    arv_fake_camera_write_register(camera, R::TriggerSource, 1);
    arv_fake_camera_write_register(camera, R::CoordinateSelector, 2);
    // Real values are raw times scale plus offset. Entry 0 gives 0 at raw 1024, the middle of the
    // 2048-wide sensor (1024 * 0.05 - 51.2); entry 2 runs from 10.0 at raw 0 to 141.07 at raw
    // 65535.
    const double scales[3] = {0.05, 0.05, 0.002};
    const double offsets[3] = {-51.2, 0.0, 10.0};
    // Doubles lie 8 bytes apart and flags 4, so for i = 2 the scale goes to 0x1220 and the flag to
    // 0x1278. Entry 2 alone has its invalid-data flag set, with 0.0 as the marker value.
    for (uint32_t i = 0; i < 3; ++i) {
        writeDouble(camera, R::CoordinateScale + 8 * i, scales[i]);
        writeDouble(camera, R::CoordinateOffset + 8 * i, offsets[i]);
        arv_fake_camera_write_register(camera, R::InvalidDataFlag + 4 * i, i == 2 ? 1 : 0);
        writeDouble(camera, R::InvalidDataValue + 8 * i, 0.0);
    }
    arv_fake_camera_write_register(camera, R::UserSetSelector, 0);
    arv_fake_camera_write_register(camera, R::UserSetDefault, 0);
    arv_fake_camera_write_register(camera, R::SimMotionSpeed, 4);
    arv_fake_camera_write_register(camera, R::SimInvalidBand, 0);
    // The wrapper refuses ordinary accesses while this is 0, so it must be set before the device
    // is handed out.
    arv_fake_camera_write_register(camera, R::SimConnected, 1);
    arv_fake_camera_write_register(camera, R::SimCableCutAfter, 0);
    writeDouble(camera, R::DeviceTemperature, 42.5);
    if (plan.gige) {
        arv_fake_camera_write_register(camera, R::CurrentIPAddress, plan.ip);
        arv_fake_camera_write_register(camera, R::CurrentSubnetMask, 0xFFFFFF00u);
        // Keeps the network part and sets the host byte to 1: 0x18 at the end of the camera's
        // address becomes 0x01, which is the address in the network card's description.
        arv_fake_camera_write_register(camera, R::CurrentDefaultGateway, (plan.ip & 0xFFFFFF00u) | 1u);
        arv_fake_camera_write_register(camera, R::PersistentIPAddress, plan.ip);
        arv_fake_camera_write_register(camera, R::PersistentSubnetMask, 0xFFFFFF00u);
        arv_fake_camera_write_register(camera, R::PersistentDefaultGateway, (plan.ip & 0xFFFFFF00u) | 1u);
        arv_fake_camera_write_register(camera, R::PersistentIPEnable, 0);
        // The register is 8 bytes wide and a MAC address takes 6, so the first two bytes are zero.
        writeBigEndian(camera, R::MACAddress, plan.mac, 8);
    }
}

} // namespace

// Each cardId must match an id in the card table further down, and the Camera Link card names its
// camera in return.
SimDeviceSet::SimDeviceSet()
{
    const CameraPlan cameras[] = {
        {"Sim3D-0001", "Sim3D-R1", "SimNIC-0", CAMERA_TL_SIMULATED, false, false, 0, 0},
        {"Sim3D-0002", "Sim3D-R1", "SimNIC-0", CAMERA_TL_SIMULATED, false, false, 0, 0},
        {"Sim3D-0003", "Sim3D-R2", "SimNIC-0", CAMERA_TL_SIMULATED, false, false, 0, 0},
        {"SimGigE3D-0004", "SimGigE3D", "SimNIC-0", CAMERA_TL_GIGE, true, false, 0xC0A80A18u, 0x001122334455ull},
        {"SimCL3D-0001", "SimCL3D", "SimCL-0", CAMERA_TL_CAMERALINK, false, true, 0, 0},
    };
    // The folder and its files are deleted when the constructor returns, so Aravis has to load
    // each description before then.
    QTemporaryDir folder;
    for (const CameraPlan& plan : cameras) {
        const QString path = folder.filePath(QString::fromUtf8(plan.id) + ".xml");
        QFile file(path);
        // The gige flag also decides whether initialise fills the network registers, so the
        // features in the description and the values behind them go together.
        const std::string description = SimCameraDescription::Build(plan.model, plan.gige);
        if (!folder.isValid() || !file.open(QIODevice::WriteOnly)
            || file.write(description.data(), static_cast<qint64>(description.size()))
                   != static_cast<qint64>(description.size()))
            continue;
        // Closing flushes Qt's write buffer; without it Aravis could read an incomplete
        // description.
        file.close();
        ArvDevice* device = nullptr;
        {
            // The lock covers setting the file name, creating the device and clearing the name, so
            // sets built on two threads cannot pick up each other's description. Clearing it keeps
            // later fake devices from looking for a deleted file.
            std::lock_guard<std::mutex> guard(g_fakeDescriptionMutex);
            const QByteArray name = QFile::encodeName(path);
            arv_set_fake_camera_genicam_filename(name.constData());
            GError* error = nullptr;
            device = arv_fake_device_new(plan.id, &error);
            arv_set_fake_camera_genicam_filename(nullptr);
            if (error) {
                g_error_free(error);
                if (device)
                    g_object_unref(device);
                device = nullptr;
            }
        }
        if (!device)
            continue;
        ArvDevice* fakeDevice = device;
        device = SimConnectedDevice::Create(fakeDevice);
        // Create took its own reference, so dropping this one leaves the wrapper to keep the fake
        // device alive.
        g_object_unref(fakeDevice);
        ArvFakeCamera* fake = SimConnectedDevice::FakeCamera(device);
        initialise(fake, plan);
        // Triggered frames follow their trigger within 10 ms.
        arv_fake_camera_set_trigger_frequency(fake, 100.0);
        Camera camera;
        camera.listing.id = plan.id;
        camera.listing.model = plan.model;
        camera.listing.vendor = "Kiv";
        camera.listing.serial = plan.id;
        camera.listing.cardId = plan.cardId;
        camera.listing.tlType = plan.tlType;
        camera.listing.cameraLink = plan.cameraLink;
        if (plan.gige) {
            camera.listing.ipAddress = dotted(plan.ip, 4);
            camera.listing.macAddress = macText(plan.mac);
        }
        camera.device = device;
        // The height map sits on the heap, so its address stays the same when the Camera is moved
        // into the vector or the vector grows.
        camera.drawing = std::make_unique<SimHeightMap>(fake);
        camera.drawing->Install();
        m_cameras.push_back(std::move(camera));
    }

    using Kind = SimCardDescription::Kind;
    const struct {
        const char* id;
        const char* model;
        int type;
        Kind kind;
        const char* cameraId;
    } cards[] = {
        {"SimNIC-0", "SimNIC", CARD_TYPE_GIGE, Kind::NetworkCard, ""},
        {"SimCL-0", "SimCLGrabber", CARD_TYPE_CAMERALINK, Kind::CameraLinkGrabber, "SimCL3D-0001"},
        {"SimCXP-0", "SimCXPGrabber", CARD_TYPE_COAXPRESS, Kind::CoaXPressGrabber, ""},
    };
    for (const auto& plan : cards) {
        Card card;
        card.listing.id = plan.id;
        card.listing.model = plan.model;
        card.listing.vendor = "Kiv";
        card.listing.serial = plan.id;
        card.listing.type = plan.type;
        card.listing.cameraId = plan.cameraId;
        card.description = SimCardDescription::BuildCard(plan.kind, plan.model, plan.id);
        m_cards.push_back(std::move(card));
    }
}

SimDeviceSet::~SimDeviceSet()
{
    // Gives back the reference that Create returned. Cameras that failed were never added, so no
    // entry holds a null device.
    for (Camera& camera : m_cameras)
        g_object_unref(camera.device);
}

} // namespace DeviceLogic
