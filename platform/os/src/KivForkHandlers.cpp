#include "KivForkHandlers.h"

// The C library's registration under pthread_atfork, which names the
// library registering: its handlers are dropped as that library is
// finalised. Handlers registered for none stay to the end of the process.
extern "C" int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(), void* library);

namespace KIVNS {

namespace {

void nothing() {}

} // namespace

void KivForkHandlers::registerForLife(void (*prepare)(), void (*parent)(), void (*child)())
{
    __register_atfork(prepare, parent, child, nullptr);
    for (int i = 0; i < kNoneAbove; ++i)
        __register_atfork(nothing, nothing, nothing, nullptr);
}

} // namespace KIVNS
