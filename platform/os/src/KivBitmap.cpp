/*
 * Keeps bitmaps in a process-wide table and hands out numbers as handles to them. Both create
 * functions check the description in describeNew, then give the finished Bitmap to the registry,
 * which owns it until KivDeleteBitmap. A refused description returns 0, which is no bitmap's
 * handle. One lock guards each look at the table, but not the pixels a caller reads afterwards
 * through KivBitmapInfo.
 */
#include "KivBitmap.h"

#include "KivForkLocks.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace KIVNS {

namespace {

struct Bitmap {
    int width = 0;
    int height = 0;
    int widthBytes = 0;
    int bitsPixel = 0;
    // False for a device bitmap: its pixels stay empty and describe reports null bits.
    bool reachable = true;
    std::vector<unsigned char> pixels;
};

// Large enough for any picture a camera delivers, small enough that a
// wrong description cannot exhaust memory.
constexpr std::int64_t kMaxBytes = std::int64_t(1) << 31;

// The handles' lock, held across a fork: a forked child finds the handles
// whole and their lock free, whatever another thread of its parent was doing.
std::mutex g_registryLock;

const KivForkLocks::Member g_registryHeldAcrossFork = holdAcrossFork<g_registryLock>(KivForkLocks::kBitmapRegistry);

class Registry {
public:
    static Registry& instance();

    long add(std::unique_ptr<Bitmap> bitmap)
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        // Handles are handed out in turn and skip the ones still alive.
        for (;;) {
            // After 2147483647 the count starts again at 1, so 0 is never handed out and can mean
            // failure.
            m_next = m_next >= std::numeric_limits<std::int32_t>::max() ? 1 : m_next + 1;
            if (m_bitmaps.find(m_next) == m_bitmaps.end())
                break;
        }
        m_bitmaps.emplace(m_next, std::move(bitmap));
        return m_next;
    }

    bool describe(long handle, KivBitmapInfo* info)
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        const auto it = m_bitmaps.find(handle);
        if (it == m_bitmaps.end())
            return false;
        const Bitmap& b = *it->second;
        info->width = b.width;
        info->height = b.height;
        info->widthBytes = b.widthBytes;
        info->bitsPixel = b.bitsPixel;
        // This points into the registry's own memory and outlives the lock: it holds until the
        // handle is deleted, so a caller must not delete the handle while still reading. Other
        // bitmaps coming or going do not move it.
        info->bits = b.reachable ? b.pixels.data() : nullptr;
        return true;
    }

    bool remove(long handle)
    {
        // Declared before the lock, so destroyed after it: a large pixel block is freed without
        // keeping other threads waiting.
        std::unique_ptr<Bitmap> gone;
        std::lock_guard<std::mutex> lock(g_registryLock);
        const auto it = m_bitmaps.find(handle);
        if (it == m_bitmaps.end())
            return false;
        gone = std::move(it->second);
        m_bitmaps.erase(it);
        return true;
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        return static_cast<int>(m_bitmaps.size());
    }

private:
    long m_next = 0;
    std::unordered_map<long, std::unique_ptr<Bitmap>> m_bitmaps;
};

// Made when the library loads, not behind a static local's guard.
Registry g_registry;

Registry& Registry::instance()
{
    return g_registry;
}

bool validBitsPixel(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::int64_t packedRowBytes(int width, int bitsPixel)
{
    return (std::int64_t(width) * bitsPixel + 7) / 8;
}

std::unique_ptr<Bitmap> describeNew(int width, int height, int bitsPixel, int widthBytes)
{
    if (width < 1 || height < 1 || !validBitsPixel(bitsPixel) || widthBytes < 0)
        return nullptr;
    const std::int64_t packed = packedRowBytes(width, bitsPixel);
    // A widthBytes of 0 asks for rows padded to 4 bytes: 10 pixels of 24 bits pack into 30 bytes
    // and get 32. A given width is kept as it is, if a packed row fits.
    const std::int64_t rowBytes = widthBytes == 0 ? (packed + 3) / 4 * 4 : widthBytes;
    // Both factors fit in 31 bits, so the 64-bit product cannot overflow before it is compared.
    if (rowBytes < packed || rowBytes > std::numeric_limits<int>::max() || rowBytes * height > kMaxBytes)
        return nullptr;
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->widthBytes = static_cast<int>(rowBytes);
    bitmap->bitsPixel = bitsPixel;
    return bitmap;
}

} // namespace

long KivCreateBitmap(int width, int height, int bitsPixel, int widthBytes, const void* pixels)
{
    std::unique_ptr<Bitmap> bitmap = describeNew(width, height, bitsPixel, widthBytes);
    if (!bitmap)
        return 0;
    const size_t bytes = size_t(bitmap->widthBytes) * size_t(height);
    bitmap->pixels.assign(bytes, 0);
    // The caller's block must hold widthBytes * height bytes, row padding included; without one
    // the bitmap stays zeroed.
    if (pixels != nullptr)
        std::memcpy(bitmap->pixels.data(), pixels, bytes);
    return Registry::instance().add(std::move(bitmap));
}

long KivCreateDeviceBitmap(int width, int height, int bitsPixel)
{
    std::unique_ptr<Bitmap> bitmap = describeNew(width, height, bitsPixel, 0);
    if (!bitmap)
        return 0;
    bitmap->reachable = false;
    return Registry::instance().add(std::move(bitmap));
}

bool KivGetBitmapInfo(long handle, KivBitmapInfo* info)
{
    return info != nullptr && handle != 0 && Registry::instance().describe(handle, info);
}

bool KivDeleteBitmap(long handle)
{
    return handle != 0 && Registry::instance().remove(handle);
}

int KivBitmapCount()
{
    return Registry::instance().count();
}

} // namespace KIVNS
