// As many handlers of none as both fork-handler registrations of the
// libraries add, registered for this library, so that they go as it
// unloads.
#include "KivForkHandlers.h"

#include <pthread.h>

namespace {

struct Padding {
    Padding()
    {
        for (int i = 0; i < 2 * KIVNS::KivForkHandlers::kNoneAbove; ++i)
            ::pthread_atfork(nullptr, nullptr, nullptr);
    }
};

const Padding g_padding;

} // namespace
