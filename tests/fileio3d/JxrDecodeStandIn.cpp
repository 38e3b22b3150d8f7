// Started by the JPEG XR tests in place of the decoder, with one argument:
//   sleep         waits for ever without using the processor
//   spin          uses the processor for ever
//   limit=<file>  writes the processor time limit it started under (seconds)
//                 to the file, and ends without a report
//   late=<path>   sleeps four seconds, then becomes the decoder at <path>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    const std::string step = argc > 1 ? argv[1] : "";
    if (step == "sleep") {
        for (;;)
            ::pause();
    }
    if (step == "spin") {
        for (volatile unsigned n = 0;; n = n + 1) {
        }
    }
    if (step.rfind("limit=", 0) == 0) {
        // The program starts under its limit.
        rlimit limit {RLIM_INFINITY, RLIM_INFINITY};
        ::getrlimit(RLIMIT_CPU, &limit);
        FILE* out = std::fopen(step.c_str() + 6, "w");
        if (out == nullptr)
            return 1;
        const long long seconds = limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long long>(limit.rlim_cur);
        std::fprintf(out, "%lld\n", seconds);
        return std::fclose(out) == 0 ? 0 : 1;
    }
    if (step.rfind("late=", 0) == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        char* decoder = argv[1] + 5;
        char* const args[] = {decoder, nullptr};
        ::execv(decoder, args);
    }
    return 1;
}
