#include "SimHeightMap.h"

#include "DeviceLogicTypes.h"
#include "IFrameSink.h"
#include "SimCameraDescription.h"
#include "SimScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DeviceLogic {

SimHeightMap::SimHeightMap(ArvFakeCamera* camera) : m_camera(camera) {}

void SimHeightMap::Install() { arv_fake_camera_set_fill_pattern(m_camera, &SimHeightMap::Fill, this); }

void SimHeightMap::Fill(ArvBuffer* buffer, void* self, guint32, guint32, ArvPixelFormat format)
{
    static_cast<SimHeightMap*>(self)->fill(buffer, format);
}

double SimHeightMap::ReadDouble(ArvFakeCamera* camera, uint32_t address)
{
    uint8_t bytes[8] = {};
    arv_fake_camera_read_memory(camera, address, sizeof bytes, bytes);
    uint64_t bits = 0;
    for (uint8_t byte : bytes)
        bits = (bits << 8) | byte;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t SimHeightMap::reg(uint32_t address) const
{
    guint32 value = 0;
    arv_fake_camera_read_register(m_camera, address, &value);
    return value;
}

bool SimHeightMap::triggered()
{
    if (reg(SimRegister::TriggerMode) == 0) {
        // A trigger while free running is not kept for later.
        if (reg(SimRegister::TriggerSoftware) != 0)
            arv_fake_camera_write_register(m_camera, SimRegister::TriggerSoftware, 0);
        return true;
    }
    if (reg(SimRegister::TriggerSource) != 1 || reg(SimRegister::TriggerSoftware) == 0)
        return false;
    arv_fake_camera_write_register(m_camera, SimRegister::TriggerSoftware, 0);
    return true;
}

bool SimHeightMap::TakeDelivery()
{
    std::lock_guard<std::mutex> guard(m_deliveriesMutex);
    if (m_deliveries.empty())
        return true;
    const bool deliver = m_deliveries.front();
    m_deliveries.pop_front();
    return deliver;
}

void SimHeightMap::ResetDeliveries()
{
    std::lock_guard<std::mutex> guard(m_deliveriesMutex);
    m_deliveries.clear();
}

bool SimHeightMap::WaitsForTriggers() const { return reg(SimRegister::TriggerMode) != 0; }

void SimHeightMap::fill(ArvBuffer* buffer, ArvPixelFormat format)
{
    const bool deliver = triggered();
    {
        std::lock_guard<std::mutex> guard(m_deliveriesMutex);
        m_deliveries.push_back(deliver);
    }
    if (!deliver)
        return;
    const uint64_t frame = m_frame.fetch_add(1);
    const int width = static_cast<int>(reg(SimRegister::Width));
    const int height = static_cast<int>(reg(SimRegister::Height));
    const int offsetX = static_cast<int>(reg(SimRegister::OffsetX));
    const int offsetY = static_cast<int>(reg(SimRegister::OffsetY));
    const int64_t sensorWidth = std::max<uint32_t>(1, reg(SimRegister::SensorWidth));
    const uint32_t speed = reg(SimRegister::SimMotionSpeed);
    const uint32_t band = std::min<uint32_t>(100, reg(SimRegister::SimInvalidBand));
    const bool wide = format != PIXEL_FORMAT_MONO8;
    const size_t bytes = static_cast<size_t>(width) * height * (wide ? 2 : 1);
    // The fake camera has checked that the buffer holds the frame; it reports
    // no size of its own to the fill pattern.
    size_t size = 0;
    auto* data = static_cast<uint8_t*>(const_cast<void*>(arv_buffer_get_data(buffer, &size)));
    if (!data || width <= 0 || height <= 0 || (size != 0 && size < bytes))
        return;

    const int64_t bandBegin = sensorWidth * (100 - static_cast<int64_t>(band)) / 200;
    const int64_t bandEnd = sensorWidth * (100 + static_cast<int64_t>(band)) / 200;
    // Heights go out in the range axis's own scale and offset, as the camera
    // reports them; a zero or negative scale would make every sample invalid.
    double scale = ReadDouble(m_camera, SimRegister::CoordinateScale + 16);
    if (!(scale > 0.0))
        scale = 0.002;
    const double offset = ReadDouble(m_camera, SimRegister::CoordinateOffset + 16);
    const uint64_t shift = frame * speed;
    // The band's image columns, clipped to the image.
    const int bandFirst = static_cast<int>(std::clamp<int64_t>(bandBegin - offsetX, 0, width));
    const int bandLast = static_cast<int>(std::clamp<int64_t>(bandEnd - offsetX, 0, width));
    const SimScene& scene = SimScene::Get();
    // The camera's own stream thread draws the whole frame: a lookup per
    // sample costs a few milliseconds a frame, and a camera that does not
    // share oneTBB's workers with the frames' consumers keeps its ticks.
    for (int y = 0; y < height; ++y) {
        const int64_t sensorRow = static_cast<int64_t>(y) + offsetY;
        const auto beltRow = static_cast<int64_t>((static_cast<uint64_t>(sensorRow) + shift) % SimScene::kBeltPeriod);
        if (wide) {
            auto* out = reinterpret_cast<uint16_t*>(data) + static_cast<size_t>(y) * width;
            scene.DrawRangeRow(offsetX, width, beltRow, frame, sensorRow, scale, offset, out);
            std::fill(out + bandFirst, out + bandLast, uint16_t(0));
        } else {
            uint8_t* out = data + static_cast<size_t>(y) * width;
            scene.DrawIntensityRow(offsetX, width, beltRow, frame, sensorRow, out);
            std::fill(out + bandFirst, out + bandLast, uint8_t(0));
        }
    }
}

} // namespace DeviceLogic
