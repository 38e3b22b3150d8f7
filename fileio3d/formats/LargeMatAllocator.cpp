#include "LargeMatAllocator.h"

#include "KivGrowAllocator.h"
#include "KivHugePages.h"

#include <new>

namespace kiv3dio {

namespace {

// Matrices of at least a huge page are mapped: below that a fresh block
// from malloc costs a fault for every small page of it.
constexpr size_t kMappedBytes = KIVNS::kHugePageBytes;

} // namespace

cv::UMatData* LargeMatAllocator::allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                                          cv::AccessFlag, cv::UMatUsageFlags) const
{
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
        if (step != nullptr) {
            if (data0 != nullptr && step[i] != cv::Mat::AUTO_STEP)
                total = step[i];
            else
                step[i] = total;
        }
        total *= static_cast<size_t>(sizes[i]);
    }
    uchar* data = static_cast<uchar*>(data0);
    if (data == nullptr)
        data = static_cast<uchar*>(total >= kMappedBytes ? KIVNS::allocateLargeBlock(total)
                                                                    : cv::fastMalloc(total));
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    if (data0 != nullptr)
        u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
}

bool LargeMatAllocator::allocate(cv::UMatData* data, cv::AccessFlag, cv::UMatUsageFlags) const
{
    return data != nullptr;
}

void LargeMatAllocator::deallocate(cv::UMatData* u) const
{
    if (u == nullptr)
        return;
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
        if (u->size >= kMappedBytes)
            KIVNS::freeLargeBlock(u->origdata, u->size);
        else
            cv::fastFree(u->origdata);
        u->origdata = nullptr;
    }
    delete u;
}

namespace {

// Made when the library loads, not behind a static local's guard, which a
// forked child could find held for ever; and never destroyed, as matrices
// it allocated may outlive the library's other statics.
alignas(LargeMatAllocator) unsigned char g_allocatorPlace[sizeof(LargeMatAllocator)];
const LargeMatAllocator* const g_allocator = new (g_allocatorPlace) LargeMatAllocator;

} // namespace

const LargeMatAllocator* LargeMatAllocator::instance()
{
    return g_allocator;
}

cv::Mat largeMat(int rows, int cols, int type)
{
    cv::Mat m;
    m.allocator = const_cast<LargeMatAllocator*>(LargeMatAllocator::instance());
    m.create(rows, cols, type);
    return m;
}

} // namespace kiv3dio
