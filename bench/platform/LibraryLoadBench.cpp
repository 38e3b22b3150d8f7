// The time a host's dlopen of each library takes, in a fresh process each
// time (a child forked from this program, which links none of them): the
// libraries beside this program, or those of another build named by
// KIV_LOAD_FOLDER, to set two builds side by side in one run. Run with
// OCL_ICD_VENDORS pointing to an empty folder to hide an installed OpenCL
// driver.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

const char* const kLibraries[] = {"libKivData.so",           "libKiv3DData.so",   "libKivImageOperation.so",
                                  "libKiv3DFileOperation.so", "libKivResample.so", "libPictureCanvas.so",
                                  "libDeviceLogic.so"};

std::string folder()
{
    if (const char* other = std::getenv("KIV_LOAD_FOLDER"); other != nullptr && *other != '\0')
        return other;
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// Seconds the load took in a fresh child, or a negative number when it
// failed.
double loadInChild(const std::string& path)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const auto from = std::chrono::steady_clock::now();
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        const double said = handle != nullptr ? took : -1;
        ::_exit(::write(pipeFds[1], &said, sizeof said) == sizeof said ? 0 : 1);
    }
    ::close(pipeFds[1]);
    double took = -1;
    if (pid < 0 || ::read(pipeFds[0], &took, sizeof took) != sizeof took)
        took = -1;
    ::close(pipeFds[0]);
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    return took;
}

void BM_LibraryLoad(benchmark::State& state)
{
    const std::string name = kLibraries[state.range(0)];
    const std::string path = folder() + "/" + name;
    state.SetLabel(name);
    for (auto _ : state) {
        const double took = loadInChild(path);
        if (took < 0) {
            state.SkipWithError(("could not load " + path).c_str());
            break;
        }
        state.SetIterationTime(took);
    }
}

} // namespace

BENCHMARK(BM_LibraryLoad)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

BENCHMARK_MAIN();
