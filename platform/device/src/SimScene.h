#pragma once

#include <cstdint>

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

    // One image row: samples at sensor columns firstColumn.. of belt row v.
    // heights receives millimetres with noise, or a negative value in a
    // shadow; brightness (may be null) 0 in a shadow.
    static void DrawRow(int64_t firstColumn, int count, int64_t v, uint64_t frame, int64_t sensorRow, double* heights,
                        uint8_t* brightness);
};

} // namespace DeviceLogic
