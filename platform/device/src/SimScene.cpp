#include "SimScene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace DeviceLogic {

namespace {

struct Box {
    int u0, u1, v0, v1; // half-open
    double top;
    uint8_t brightness;
};
const Box kBoxes[] = {{100, 300, 100, 300, 50.0, 210}, {420, 560, 600, 760, 35.0, 160}};

constexpr double kSphereU = 750, kSphereV = 250, kSphereRadius = 150;
constexpr uint8_t kSphereBrightness = 190;
constexpr double kCylinderU = 920, kCylinderRadius = 70;
constexpr int kCylinderV0 = 450, kCylinderV1 = 850;
constexpr uint8_t kCylinderBrightness = 175;
constexpr int kStepV0 = 880, kStepV1 = 1000;
constexpr double kStepTop = 28.0;
constexpr uint8_t kStepBrightness = 120, kBeltBrightness = 70;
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
double noise(uint64_t bits)
{
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += static_cast<double>((bits >> (16 * i)) & 0xFFFF) / 65535.0;
    return sum / 2.0 - 1.0;
}

// The surface of one row, samples start.. of it: each shape raises the
// samples of its column span (in every repeat of the objects) where it
// stands above what is there.
class RowSurface {
public:
    RowSurface(int64_t start, int count, int64_t v)
        : m_start(start), m_height(static_cast<size_t>(count), SimScene::kBeltMm),
          m_brightness(static_cast<size_t>(count), kBeltBrightness), m_v(wrap(v, SimScene::kBeltPeriod))
    {
        for (const Box& box : kBoxes)
            if (m_v >= box.v0 && m_v < box.v1)
                raise(box.u0, box.u1, box.brightness, [&box](int64_t) { return box.top; });
        const double r = kSphereRadius * SimScene::kPixelMm;
        const double dv = (m_v - kSphereV) * SimScene::kPixelMm;
        if (dv * dv < r * r) {
            const double half = std::sqrt(r * r - dv * dv) / SimScene::kPixelMm;
            raise(static_cast<int64_t>(std::floor(kSphereU - half)), static_cast<int64_t>(std::ceil(kSphereU + half)) + 1,
                  kSphereBrightness, [r, dv](int64_t u) {
                      const double du = (u - kSphereU) * SimScene::kPixelMm;
                      const double inside = r * r - du * du - dv * dv;
                      return inside > 0 ? SimScene::kBeltMm + r + std::sqrt(inside) : 0.0;
                  });
        }
        if (m_v >= kCylinderV0 && m_v < kCylinderV1) {
            const double c = kCylinderRadius * SimScene::kPixelMm;
            raise(static_cast<int64_t>(kCylinderU - kCylinderRadius), static_cast<int64_t>(kCylinderU + kCylinderRadius) + 1,
                  kCylinderBrightness, [c](int64_t u) {
                      const double dx = (u - kCylinderU) * SimScene::kPixelMm;
                      return dx * dx < c * c ? SimScene::kBeltMm + c + std::sqrt(c * c - dx * dx) : 0.0;
                  });
        }
        if (m_v >= kStepV0 && m_v < kStepV1)
            for (size_t i = 0; i < m_height.size(); ++i)
                if (kStepTop > m_height[i]) {
                    m_height[i] = kStepTop;
                    m_brightness[i] = kStepBrightness;
                }
    }
    double height(size_t i) const { return m_height[i]; }
    uint8_t brightness(size_t i) const { return m_brightness[i]; }

private:
    // Object columns u0..u1 (half-open), repeated across the sensor.
    template <class Height>
    void raise(int64_t u0, int64_t u1, uint8_t brightness, Height heightAt)
    {
        const int64_t end = m_start + static_cast<int64_t>(m_height.size());
        const int64_t first = (m_start - u1) / SimScene::kObjectRepeat - 1;
        for (int64_t k = first; k * SimScene::kObjectRepeat + u0 < end; ++k) {
            const int64_t shift = k * SimScene::kObjectRepeat;
            for (int64_t u = std::max(u0 + shift, m_start); u < std::min(u1 + shift, end); ++u) {
                const double h = heightAt(u - shift);
                const size_t i = static_cast<size_t>(u - m_start);
                if (h > m_height[i]) {
                    m_height[i] = h;
                    m_brightness[i] = brightness;
                }
            }
        }
    }

    int64_t m_start;
    std::vector<double> m_height;
    std::vector<uint8_t> m_brightness;
    int64_t m_v;
};

} // namespace

void SimScene::DrawRow(int64_t firstColumn, int count, int64_t v, uint64_t frame, int64_t sensorRow,
                       double* heights, uint8_t* brightness)
{
    const int64_t start = firstColumn - kShadowReach;
    const RowSurface surface(start, count + kShadowReach, v);
    // One random sequence per sensor row and frame.
    uint64_t state = mix(static_cast<uint64_t>(sensorRow) ^ mix(frame)) | 1;
    double shadow = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < count + kShadowReach; ++i) {
        const double z = surface.height(static_cast<size_t>(i));
        shadow -= kShadowDropMm;
        const bool shaded = shadow > z + 1e-9;
        shadow = std::max(shadow, z);
        if (i < kShadowReach)
            continue;
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const uint64_t bits = state * 0x2545F4914F6CDD1Dull;
        const size_t out = static_cast<size_t>(i - kShadowReach);
        heights[out] = shaded ? -1.0 : z + kNoiseMm * noise(bits);
        if (brightness) {
            const int lit = surface.brightness(static_cast<size_t>(i)) + static_cast<int>(4 * noise(~bits));
            brightness[out] = shaded ? 0 : static_cast<uint8_t>(std::clamp(lit, 1, 255));
        }
    }
}

} // namespace DeviceLogic
