/*
 * Hides the oneTBB limit behind an untyped pointer, null when KIV_TBB_ONE_THREAD is not defined.
 */
#include "TestThreads.h"

#ifdef KIV_TBB_ONE_THREAD
#include <tbb/global_control.h>
#endif

namespace kivtest {

std::shared_ptr<void> limitParallelism()
{
#ifdef KIV_TBB_ONE_THREAD
    // Releasing the last copy ends the limit.
    return std::make_shared<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
#else
    return nullptr;
#endif
}

} // namespace kivtest
