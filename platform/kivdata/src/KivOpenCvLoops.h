#pragma once

#include <opencv2/core/parallel/parallel_backend.hpp>

#include <atomic>

namespace KIVNS {

// OpenCV's parallel loops, run as the libraries' own (see KivParallel.h):
// on oneTBB, marking the process as using it, or on the calling thread in
// a forked child that must not enter oneTBB. OpenCV's built-in loops would
// start oneTBB unseen, and a child of such a process would run its loops
// on oneTBB's workers, which it has not got.
class KivOpenCvLoops : public cv::parallel::ParallelForAPI {
public:
    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override;
    int getThreadNum() const override;
    int getNumThreads() const override;
    int setNumThreads(int threads) override;
    const char* getName() const override;

private:
    // What the host asked of cv::setNumThreads; 0 or less: oneTBB's own.
    std::atomic<int> m_threads {-1};
};

} // namespace KIVNS
