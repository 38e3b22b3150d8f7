#include "KivOpenCvLoops.h"

#include "KivForkHandlers.h"
#include "KivParallel.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/core/utils/tls.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace cv {
// The name of the parallel backend OpenCV's loops run on (OpenCV's own,
// exported but not in its headers).
CV_EXPORTS const char* currentParallelFramework();
} // namespace cv

namespace KIVNS {

void KivOpenCvLoops::parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data)
{
    if (!kiv::useScheduler()) {
        body(0, tasks, data);
        return;
    }
    const auto run = [&] {
        tbb::parallel_for(tbb::blocked_range<int>(0, tasks),
                          [&](const tbb::blocked_range<int>& r) { body(r.begin(), r.end(), data); });
    };
    const int threads = m_threads.load(std::memory_order_relaxed);
    if (threads > 1 && threads < tbb::this_task_arena::max_concurrency()) {
        tbb::task_arena arena(threads);
        arena.execute(run);
    } else {
        run();
    }
}

int KivOpenCvLoops::getThreadNum() const
{
    if (!KivParallelState::scheduled() || KivParallelState::serialOnly())
        return 0;
    return std::max(0, tbb::this_task_arena::current_thread_index());
}

int KivOpenCvLoops::getNumThreads() const
{
    // Asks nothing of oneTBB, which a child may not enter.
    const int threads = m_threads.load(std::memory_order_relaxed);
    if (KivParallelState::serialOnly())
        return 1;
    return threads > 0 ? threads : cv::getNumberOfCPUs();
}

int KivOpenCvLoops::setNumThreads(int threads)
{
    return m_threads.exchange(threads);
}

namespace {

// The backend's name; by its address a backend is known as this library's.
const char kName[] = "KIV";

} // namespace

const char* KivOpenCvLoops::getName() const
{
    return kName;
}

namespace {

// OpenCV's loops run on this until OpenCV lets go of it, which it does at
// exit (or as this library unloads) while a loop of another thread may
// still run on it: never destroyed, and handed over without an owner.
alignas(KivOpenCvLoops) unsigned char g_loopsPlace[sizeof(KivOpenCvLoops)];

// OpenCV builds much of its state on first use, behind static locals'
// guards or its initialisation mutex: the loops' backend, the matrices'
// allocator, the per-thread data and random generator, the processor
// count, the IPP switch, the log level, the tables of the interpolation
// and filter kernels. A host forking while another thread was building one
// would leave the child waiting for that guard for ever. So they are built
// as this library loads, before any call of the libraries can reach them;
// each step stays on the calling thread. OpenCL is left alone: asking
// whether to use it loads the driver, which starts threads and takes
// signals of the host, and OpenCV's loops never ask unless something
// already did.
bool prepareOpenCv()
{
    KivOpenCvLoops* const loops = new (g_loopsPlace) KivOpenCvLoops;
    cv::parallel::setParallelForBackend(std::shared_ptr<cv::parallel::ParallelForAPI>(std::shared_ptr<void>(), loops),
                                        false);
    cv::Mat::getDefaultAllocator();
    cv::theRNG();
    cv::utils::getThreadID();
    cv::getNumberOfCPUs();
    cv::getNumThreads();
    cv::ipp::useIPP();
    cv::utils::logging::getLogLevel();
    // One stripe: the loop's setup is made, its body runs here.
    cv::parallel_for_(cv::Range(0, 2), [](const cv::Range&) {}, 1);
    // One row each, so no loop has more than one stripe.
    const cv::Mat row(1, 4, CV_16UC1, cv::Scalar(7));
    cv::Mat out;
    cv::resize(row, out, cv::Size(8, 1), 0, 0, cv::INTER_LINEAR);
    cv::resize(row, out, cv::Size(2, 1), 0, 0, cv::INTER_AREA);
    cv::warpAffine(row, out, cv::Mat::eye(2, 3, CV_64F), row.size(), cv::INTER_LINEAR);
    cv::warpAffine(row, out, cv::Mat::eye(2, 3, CV_64F), row.size(), cv::INTER_NEAREST);
    const cv::Mat mapX(1, 4, CV_32FC1, cv::Scalar(1)), mapY(1, 4, CV_32FC1, cv::Scalar(0));
    cv::remap(row, out, mapX, mapY, cv::INTER_LINEAR);
    for (const int depth : {CV_8U, CV_16U, CV_32F}) {
        cv::Mat typed;
        row.convertTo(typed, depth);
        cv::GaussianBlur(typed, out, cv::Size(3, 1), 0.8, 0.8);
        cv::GaussianBlur(typed, out, cv::Size(1, 1), 0.0, 0.0);
    }
    const std::vector<cv::Point2f> from {{0, 0}, {3, 0}, {0, 1}, {3, 1}}, to {{0, 0}, {3, 0}, {0, 1}, {3, 1}};
    cv::warpPerspective(row, out, cv::getPerspectiveTransform(from, to), row.size());
    cv::Mat colour;
    cv::Mat(1, 4, CV_8UC3, cv::Scalar(1, 2, 3)).copyTo(colour);
    cv::cvtColor(colour, out, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colour, out, cv::COLOR_BGR2RGB);
    std::vector<unsigned char> png;
    if (cv::imencode(".png", row, png))
        cv::imdecode(png, cv::IMREAD_ANYDEPTH);
    return true;
}

[[maybe_unused]] const bool g_openCvPrepared = prepareOpenCv();

class OpenCvTies;

// What the fork handlers and the ends below share, under the lock. The C
// library calls the handlers until this library unloads, also while exit
// destroys statics on another thread: all of it is trivially destructible,
// so usable whatever has ended.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex g_forkLock;
// Null once the ties below have ended.
const OpenCvTies* g_ties = nullptr;

// What this library leaves with OpenCV: its loops' backend, and a slot of
// OpenCV's per-thread data that the fork handler fills.
//
// OpenCV keeps each thread's data in a table of slots, one a container,
// and takes a lock of its own to give a thread its data or more slots. A
// forked child finds that lock as its parent's threads left it: taken, if
// one was starting or ending its use of OpenCV. So the forking thread's
// data is made before the fork, that a child's calls, which run their loops
// on this thread alone, make what they need without that lock. The slot is
// made after every container the libraries' calls reach, so that a thread
// holding this one's data has room for all of theirs.
//
// All of it goes as the library unloads or the process exits, under the
// fork lock: a fork begun before has made its data, one after makes none.
// Made after OpenCV's statics that the handler reaches (their first use is
// above), so ended before them at exit, whichever order the host made its
// own in.
class OpenCvTies {
public:
    OpenCvTies();

    ~OpenCvTies()
    {
        std::lock_guard<std::mutex> hold(g_forkLock);
        g_ties = nullptr;
        // OpenCV's loops go back to its own, unless a host has set others
        // since.
        if (cv::currentParallelFramework() == kName)
            cv::parallel::setParallelForBackend(std::shared_ptr<cv::parallel::ParallelForAPI>(), false);
        m_lastSlot.reset();
    }

    OpenCvTies(const OpenCvTies&) = delete;
    OpenCvTies& operator=(const OpenCvTies&) = delete;

    void prepareThread() const
    {
        cv::theRNG();
        cv::utils::getThreadID();
        m_lastSlot->get();
    }

private:
    std::optional<cv::TLSData<char>> m_lastSlot {std::in_place};
};

void beforeFork()
{
    std::lock_guard<std::mutex> hold(g_forkLock);
    if (g_ties != nullptr)
        g_ties->prepareThread();
}

// Another thread of the parent may have held the lock at the fork.
void afterForkInChild()
{
    new (&g_forkLock) std::mutex;
    KivParallelState::noteForkedChild();
}

// Added to the libraries' steps after the locks' (this library loads after
// the one holding them), so that these run first before a fork and last
// after it; kept to the end of the process (this library never unloads).
OpenCvTies::OpenCvTies()
{
    g_ties = this;
    KivForkHandlers::add(beforeFork, nullptr, afterForkInChild);
}

const OpenCvTies g_openCvTies;

} // namespace

} // namespace KIVNS
