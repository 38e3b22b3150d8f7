#include "SimScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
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

// Calls f(x, u, n) for the runs of n image columns from x on that show object
// columns u.. without wrapping.
template <class F>
void forObjectRuns(int64_t firstColumn, int count, F f)
{
    int64_t u = wrap(firstColumn, SimScene::kObjectRepeat);
    for (int x = 0; x < count;) {
        const int n = static_cast<int>(std::min<int64_t>(count - x, SimScene::kObjectRepeat - u));
        f(x, static_cast<size_t>(u), n);
        x += n;
        u = 0;
    }
}

// Where the noise of a row of a frame starts: one random place per sensor
// row and frame.
uint64_t noiseSeed(uint64_t frame, int64_t sensorRow)
{
    return mix(static_cast<uint64_t>(sensorRow) ^ mix(frame));
}

} // namespace

// Made on first use through a once rather than a static local: a forked
// child would wait for ever on a static's guard that another thread of its
// parent held, while a once begun in the parent is begun again in the child.
namespace {

std::once_flag g_sceneMade;
std::unique_ptr<const SimScene> g_scene;

} // namespace

const SimScene& SimScene::Get()
{
    std::call_once(g_sceneMade, [] { g_scene.reset(new SimScene); });
    return *g_scene;
}

SimScene::SimScene()
    : m_heights(static_cast<size_t>(kBeltPeriod) * kObjectRepeat),
      m_brightness(static_cast<size_t>(kBeltPeriod) * kObjectRepeat), m_noise(kNoiseCount + kObjectRepeat)
{
    for (int v = 0; v < kBeltPeriod; ++v) {
        // Columns from kShadowReach to the left on, so that every shadow
        // falling into the period is seen.
        const RowSurface surface(-kShadowReach, kObjectRepeat + kShadowReach, v);
        float* heights = m_heights.data() + static_cast<size_t>(v) * kObjectRepeat;
        uint8_t* brightness = m_brightness.data() + static_cast<size_t>(v) * kObjectRepeat;
        double shadow = -std::numeric_limits<double>::infinity();
        for (int i = 0; i < kObjectRepeat + kShadowReach; ++i) {
            const double z = surface.height(static_cast<size_t>(i));
            shadow -= kShadowDropMm;
            const bool shaded = shadow > z + 1e-9;
            shadow = std::max(shadow, z);
            if (i < kShadowReach)
                continue;
            const size_t out = static_cast<size_t>(i - kShadowReach);
            heights[out] = shaded ? -1.0f : static_cast<float>(z);
            brightness[out] = shaded ? 0 : surface.brightness(static_cast<size_t>(i));
        }
    }
    uint64_t state = 0x853C49E6748FEA9Bull;
    for (size_t i = 0; i < kNoiseCount; ++i) {
        state = mix(state);
        m_noise[i] = static_cast<float>(noise(state));
    }
    // A run of up to one object repeat reads on past the end without wrapping.
    std::copy_n(m_noise.begin(), kObjectRepeat, m_noise.begin() + kNoiseCount);
}

void SimScene::DrawRangeRow(int64_t firstColumn, int count, int64_t v, uint64_t frame, int64_t sensorRow, double scale,
                            double offset, uint16_t* out) const
{
    const float* heights = m_heights.data() + static_cast<size_t>(wrap(v, kBeltPeriod)) * kObjectRepeat;
    const uint64_t seed = noiseSeed(frame, sensorRow);
    // Single precision: at the cameras' scales and offsets it errs by far
    // less than a step, and the noise spans dozens of steps.
    const auto perMm = static_cast<float>(1.0 / scale);
    const auto noiseSteps = static_cast<float>(kNoiseMm / scale);
    const auto zero = static_cast<float>(-offset / scale);
    forObjectRuns(firstColumn, count, [&](int x, size_t u, int n) {
        const float* z = heights + u;
        const float* noise = noiseAt(seed + static_cast<uint64_t>(x));
        uint16_t* o = out + x;
        // Two branch-free passes, so that both run in vector lanes: the
        // steps clamped to 1..65535, then rounded, with 0 (the invalid value)
        // where the height is negative (a shadow).
        std::array<float, kObjectRepeat> steps;
        for (int i = 0; i < n; ++i)
            steps[i] = std::min(std::max(z[i] * perMm + zero + noise[i] * noiseSteps, 1.0f), 65535.0f);
        for (int i = 0; i < n; ++i) {
            int32_t bits;
            std::memcpy(&bits, z + i, sizeof bits);
            o[i] = static_cast<uint16_t>(static_cast<int32_t>(steps[i] + 0.5f) & ~(bits >> 31));
        }
    });
}

void SimScene::DrawIntensityRow(int64_t firstColumn, int count, int64_t v, uint64_t frame, int64_t sensorRow,
                                uint8_t* out) const
{
    const uint8_t* brightness = m_brightness.data() + static_cast<size_t>(wrap(v, kBeltPeriod)) * kObjectRepeat;
    const uint64_t seed = noiseSeed(frame, sensorRow) >> 16;
    forObjectRuns(firstColumn, count, [&](int x, size_t u, int n) {
        const uint8_t* b = brightness + u;
        const float* noise = noiseAt(seed + static_cast<uint64_t>(x));
        uint8_t* o = out + x;
        for (int i = 0; i < n; ++i) {
            const int lit = std::min(std::max(b[i] + static_cast<int>(4.0f * noise[i]), 1), 255);
            o[i] = static_cast<uint8_t>(b[i] == 0 ? 0 : lit);
        }
    });
}

const float* SimScene::noiseAt(uint64_t place) const
{
    return m_noise.data() + (place & (kNoiseCount - 1));
}

} // namespace DeviceLogic
