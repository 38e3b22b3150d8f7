#pragma once

#include <opencv2/core/mat.hpp>

namespace kiv3dio {

// Gives matrices of megabytes huge-page blocks straight from the
// system, as the point arrays get them: a loaded range image then costs a
// few dozen page faults instead of tens of thousands, each a trip to the
// host on a virtual machine. Smaller matrices are allocated as OpenCV does.
class LargeMatAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override;
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override;
    void deallocate(cv::UMatData* data) const override;

    // The one instance; it is never destroyed, so matrices outliving any
    // caller can still give their blocks back.
    static const LargeMatAllocator* instance();
};

// A continuous rows x cols matrix of the type, on huge pages when large;
// contents unspecified.
cv::Mat largeMat(int rows, int cols, int type);

} // namespace kiv3dio
