#include "SimScene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DeviceLogic {

namespace {

struct Box {
    int u0, u1, v0, v1; // half-open
    double top;
    int brightness;
};
const Box kBoxes[] = {{100, 300, 100, 300, 50.0, 210}, {420, 560, 600, 760, 35.0, 160}};

constexpr double kSphereU = 750, kSphereV = 250, kSphereRadius = 150;
constexpr double kCylinderU = 920, kCylinderRadius = 70;
constexpr int kCylinderV0 = 450, kCylinderV1 = 850;
constexpr int kStepV0 = 880, kStepV1 = 1000;
constexpr double kStepTop = 28.0;
constexpr double kHighestMm = 50.0;
// Columns to the left of a row whose surface can still shade it.
constexpr int kShadowReach = static_cast<int>((kHighestMm - SimScene::kBeltMm) / SimScene::kShadowDropMm) + 1;

int64_t wrap(int64_t value, int64_t period)
{
    const int64_t r = value % period;
    return r < 0 ? r + period : r;
}

uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Bell-shaped noise in [-1, 1]: the mean of four uniform values.
double noise(uint64_t hash)
{
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += static_cast<double>((hash >> (16 * i)) & 0xFFFF) / 65535.0;
    return sum / 2.0 - 1.0;
}

// Height and brightness of the one object (or the belt) at a place.
double surface(int64_t u, int64_t v, int* brightness)
{
    const int64_t bu = wrap(u, SimScene::kObjectRepeat);
    const int64_t bv = wrap(v, SimScene::kBeltPeriod);
    double height = SimScene::kBeltMm;
    int bright = 70;
    const auto raise = [&](double h, int b) {
        if (h > height) {
            height = h;
            bright = b;
        }
    };
    for (const Box& box : kBoxes)
        if (bu >= box.u0 && bu < box.u1 && bv >= box.v0 && bv < box.v1)
            raise(box.top, box.brightness);
    const double r = kSphereRadius * SimScene::kPixelMm;
    const double du = (bu - kSphereU) * SimScene::kPixelMm;
    const double dv = (bv - kSphereV) * SimScene::kPixelMm;
    if (du * du + dv * dv < r * r)
        raise(SimScene::kBeltMm + r + std::sqrt(r * r - du * du - dv * dv), 190);
    const double c = kCylinderRadius * SimScene::kPixelMm;
    const double dx = (bu - kCylinderU) * SimScene::kPixelMm;
    if (bv >= kCylinderV0 && bv < kCylinderV1 && dx * dx < c * c)
        raise(SimScene::kBeltMm + c + std::sqrt(c * c - dx * dx), 175);
    if (bv >= kStepV0 && bv < kStepV1)
        raise(kStepTop, 120);
    if (brightness)
        *brightness = bright;
    return height;
}

} // namespace

double SimScene::HeightAt(int64_t u, int64_t v)
{
    return surface(u, v, nullptr);
}

int SimScene::BrightnessAt(int64_t u, int64_t v)
{
    int brightness = 0;
    surface(u, v, &brightness);
    return brightness;
}

void SimScene::DrawRow(int64_t firstColumn, int count, int64_t v, uint64_t frame, int64_t sensorRow,
                       double* heights, uint8_t* brightness)
{
    const uint64_t rowSeed = mix(static_cast<uint64_t>(sensorRow) ^ mix(frame));
    double shadow = -std::numeric_limits<double>::infinity();
    for (int64_t u = firstColumn - kShadowReach; u < firstColumn + count; ++u) {
        int bright = 0;
        const double z = surface(u, v, &bright);
        shadow -= kShadowDropMm;
        const bool shaded = shadow > z + 1e-9;
        shadow = std::max(shadow, z);
        if (u < firstColumn)
            continue;
        const size_t i = static_cast<size_t>(u - firstColumn);
        const uint64_t hash = mix(static_cast<uint64_t>(u) ^ rowSeed);
        heights[i] = shaded ? -1.0 : z + kNoiseMm * noise(hash);
        if (brightness)
            brightness[i] = shaded ? 0 : static_cast<uint8_t>(std::clamp(bright + static_cast<int>(4 * noise(~hash)), 1, 255));
    }
}

} // namespace DeviceLogic
