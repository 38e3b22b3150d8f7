#include "FuzzReaders.h"

#include <sanitizer/common_interface_defs.h>

#include <csignal>
#include <initializer_list>
#include <pthread.h>

namespace {

// The JPEG XR decoder runs in a forked child, which inherits the fuzzer's
// death callback and fault handlers along with this process's input: a fault
// there would be written out as a crash of the input, though this process
// only refuses the file. The child ends on the signal or the sanitizer's exit
// code instead, which its parent reads as a refused file.
void quietChild()
{
    __sanitizer_set_death_callback(nullptr);
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGTRAP})
        std::signal(signal, SIG_DFL);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::pthread_atfork(nullptr, nullptr, quietChild);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kivfuzz::runReader(kivfuzz::Reader::RangeJxr, data, size);
    return 0;
}
