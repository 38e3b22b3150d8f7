// A small program that dies the way its argument says, under Morvane's
// crash handler.
#include "CCrashHandler.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// An unmapped address that is not null, so that the fault itself, not a
// sanitizer's null check, ends the program.
void fault()
{
    volatile int* nowhere = reinterpret_cast<volatile int*>(std::uintptr_t{0x10});
    *nowhere = 1;
}

// Deep enough to run out of any thread stack.
int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth > (1 << 30))
        return frame[0];
    return recurse(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char** argv)
{
    CCrashHandler handler;
    handler.installProcessHandlers();
    handler.installThreadHandlers();
    const char* how = argc > 1 ? argv[1] : "";
    if (!std::strcmp(how, "segv"))
        fault();
    else if (!std::strcmp(how, "abort"))
        std::abort();
    else if (!std::strcmp(how, "terminate"))
        throw std::runtime_error("probe gave up");
    else if (!std::strcmp(how, "fpe"))
        std::raise(SIGFPE);
    else if (!std::strcmp(how, "thread"))
        std::thread([] { fault(); }).join();
    else if (!std::strcmp(how, "overflow"))
        return recurse(0);
    else if (!std::strcmp(how, "term"))
        std::raise(SIGTERM);
    else if (!std::strcmp(how, "int"))
        std::raise(SIGINT);
    return 0;
}
