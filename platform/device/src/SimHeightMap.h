#pragma once

#include <arv.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace DeviceLogic {

// Draws the frames of a simulated 3D camera: a height map that moves down
// the image from frame to frame, with a band of invalid samples. Sample at
// sensor column sx and sensor row sy of frame n (16-bit range format):
//
//   column(sx) = 6000 + 12000 * sx / SensorWidth          (integer division)
//   row(sy, n) = 4000 + round(4000 * sin(2 pi * ((sy + n * SimMotionSpeed) mod 256) / 256))
//   value      = column(sx) + row(sy, n)                   (6000 to 26000)
//
// except inside the invalid band, the sensor columns from
// SensorWidth * (50 - SimInvalidBand / 2) / 100 up to (not including)
// SensorWidth * (50 + SimInvalidBand / 2) / 100, where the value is 0, the
// camera's invalid-data value. Sensor coordinates are image coordinates plus
// OffsetX and OffsetY. The 8-bit intensity format carries value / 128, 0 in
// the band.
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

    // Whether the next frame of the stream counts (see above).
    bool TakeDelivery();
    // Forgets frames filled before a new grab starts.
    void ResetDeliveries();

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
