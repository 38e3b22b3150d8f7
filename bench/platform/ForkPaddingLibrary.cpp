// As many handlers that do nothing as both fork-handler registrations of
// the libraries add, registered for this library, so that they go as it
// unloads.
#include "KivForkHandlers.h"

#include <pthread.h>

namespace {

void nothing() {}

struct Padding {
    Padding()
    {
        for (int i = 0; i < 2 * KIVNS::KivForkHandlers::kNoneAbove; ++i)
            ::pthread_atfork(nothing, nothing, nothing);
    }
};

const Padding g_padding;

} // namespace
