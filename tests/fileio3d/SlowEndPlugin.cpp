// A library whose finalisation takes a while, as one flushing a cache to a
// slow disk or waiting for a device would: 3 s, or the milliseconds that
// KIV_TEST_SLOW_END_MS gives.
#include <cstdlib>

#include <time.h>

namespace {

__attribute__((destructor)) void finish()
{
    const char* given = std::getenv("KIV_TEST_SLOW_END_MS");
    const long ms = given != nullptr ? std::atol(given) : 3000;
    timespec left {ms / 1000, (ms % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0) {
    }
}

} // namespace
