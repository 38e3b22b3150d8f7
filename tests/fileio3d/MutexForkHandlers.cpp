// A library that keeps a lock of its own across every fork the usual way:
// taken as the fork prepares, let go of in parent and child.
#include <pthread.h>

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

void take()
{
    ::pthread_mutex_lock(&g_lock);
}

void give()
{
    ::pthread_mutex_unlock(&g_lock);
}

__attribute__((constructor)) void registerHandlers()
{
    ::pthread_atfork(take, give, give);
}

} // namespace
