#pragma once

#include <arv.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace DeviceLogic {

// Draws the frames of a simulated 3D camera: the scene of SimScene, seen
// through the image window (sensor column = image column + OffsetX, sensor
// row = image row + OffsetY). The 16-bit range format carries each height z
// as round((z - offset) / scale) (at least 1) with the scale and offset of
// coordinate C that the camera reports, and 0 (the camera's invalid-data
// value) in shadows and inside the invalid band: the sensor columns from
// SensorWidth * (50 - SimInvalidBand / 2) / 100 up to (not including)
// SensorWidth * (50 + SimInvalidBand / 2) / 100, none by default. The 8-bit
// intensity format carries the surface's brightness, 0 where the range is
// invalid.
//
// Triggers: with TriggerMode On the camera still ticks at its trigger
// frequency, but a frame counts only when TriggerSoftware was executed since
// the last one (TriggerSource Software; the simulated Line0 never fires).
// Frames that do not count are not drawn, and TakeDelivery tells the stream
// so, frame by frame in the order they were filled.
class SimHeightMap {
public:
    explicit SimHeightMap(ArvFakeCamera* camera);

    // Installs the drawing as the camera's fill pattern.
    void Install();
    // Aravis's fill-pattern callback.
    static void Fill(ArvBuffer* buffer, void* self, guint32 exposureUs, guint32 gain, ArvPixelFormat format);

    // A big-endian double of the camera's memory, as its float registers hold them.
    static double ReadDouble(ArvFakeCamera* camera, uint32_t address);

    // Whether the next frame of the stream counts (see above).
    bool TakeDelivery();
    // Forgets frames filled before a new grab starts.
    void ResetDeliveries();
    // Whether frames wait for triggers (TriggerMode On). A tick that found
    // no free buffer then left its trigger waiting: no frame was lost.
    bool WaitsForTriggers() const;

private:
    void fill(ArvBuffer* buffer, ArvPixelFormat format);
    uint32_t reg(uint32_t address) const;

    bool triggered();

    ArvFakeCamera* m_camera;
    std::atomic<uint64_t> m_frame{0};
    std::mutex m_deliveriesMutex;
    std::deque<bool> m_deliveries;
};

} // namespace DeviceLogic
