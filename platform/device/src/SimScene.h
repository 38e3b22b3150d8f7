#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DeviceLogic {

// What the simulated 3D cameras look at: a conveyor plane carrying objects of
// known shape past the sensor, seen by a line-scan triangulation head.
//
// Places are sensor columns u and belt rows v; the belt repeats every
// kBeltPeriod rows and moves by SimMotionSpeed rows per frame, so sensor row
// sy of frame n sees belt row (sy + n * speed) mod kBeltPeriod. The objects
// repeat every kObjectRepeat columns across the 2048-wide sensor. One sample
// is kPixelMm millimetres wide and long. Heights are millimetres above the
// camera's zero; the surface (HeightAt) is:
//
//   belt                     20 mm everywhere else
//   box A    u 100..299, v 100..299     50 mm (flat top)
//   box B    u 420..559, v 600..759     35 mm
//   sphere   centre (750, 250), radius 150 samples (7.5 mm), resting on the
//            belt: 27.5 + sqrt(7.5^2 - d^2) mm inside the radius
//   cylinder axis along v at u = 920, radius 70 samples (3.5 mm), v 450..849:
//            23.5 + sqrt(3.5^2 - dx^2) mm
//   step     every column, v 880..999   28 mm
//
// Where shapes overlap the highest surface counts. The laser comes from the
// low-column side: a sample lies in the shadow of the surface on its left,
// and is invalid, when some sample k columns to its left stands more than
// k * kShadowDropMm above it. Samples that are not in a shadow carry bounded
// noise of at most kNoiseMm, different in every frame. Brightness: belt 70,
// box A 210, box B 160, sphere 190, cylinder 175, step 120, with noise of at
// most 4.
class SimScene {
public:
    static constexpr int kBeltPeriod = 1024;
    static constexpr int kObjectRepeat = 1024;
    static constexpr double kPixelMm = 0.05;
    static constexpr double kBeltMm = 20.0;
    static constexpr double kShadowDropMm = 0.25;
    static constexpr double kNoiseMm = 0.07;

    // The scene is drawn once per process (a few milliseconds); frames then
    // only look it up and add their noise.
    static const SimScene& Get();

    // One image row of a frame: samples at sensor columns firstColumn.. of
    // belt row v; the frame and sensor row pick the noise.
    // Range samples carry round((z - offset) / scale) within 1..65535, 0 in
    // a shadow (scale > 0).
    void DrawRangeRow(int64_t firstColumn, int count, int64_t v, uint64_t frame, int64_t sensorRow, double scale,
                      double offset, uint16_t* out) const;
    // Brightness with its noise within 1..255, 0 in a shadow.
    void DrawIntensityRow(int64_t firstColumn, int count, int64_t v, uint64_t frame, int64_t sensorRow,
                          uint8_t* out) const;

private:
    static constexpr size_t kNoiseCount = size_t(1) << 16;

    SimScene();
    // kObjectRepeat noise values from a place of the noise sequence on.
    const float* noiseAt(uint64_t place) const;

    // Noiseless heights (negative in a shadow) and brightness of one belt
    // period by one object repeat: the scene repeats both ways.
    std::vector<float> m_heights;
    std::vector<uint8_t> m_brightness;
    // Bell-shaped values in [-1, 1], kNoiseCount of them and the first
    // kObjectRepeat once more; a row of a frame reads them from a random
    // place on.
    std::vector<float> m_noise;
};

} // namespace DeviceLogic
