// As many handlers that do nothing as the libraries' registration takes
// places beyond an ordinary library's one, registered for this library, so
// that they go as it unloads.
#include "KivForkHandlers.h"

#include <pthread.h>

namespace {

void nothing() {}

struct Padding {
    Padding()
    {
        for (int i = 0; i < KIVNS::KivForkHandlers::kPlaces - 1; ++i)
            ::pthread_atfork(nothing, nothing, nothing);
    }
};

const Padding g_padding;

} // namespace
