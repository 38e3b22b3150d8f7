// A library that keeps a lock of its own across every fork, as many do,
// its prepare step waiting 3 ms for it as one busy elsewhere would, and
// takes the lock once more as it is finalised.
#include <pthread.h>
#include <unistd.h>

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

void take()
{
    ::pthread_mutex_lock(&g_lock);
    ::usleep(3000);
}

void give()
{
    ::pthread_mutex_unlock(&g_lock);
}

__attribute__((constructor)) void registerHandlers()
{
    ::pthread_atfork(take, give, give);
}

__attribute__((destructor)) void finish()
{
    ::pthread_mutex_lock(&g_lock);
    ::pthread_mutex_unlock(&g_lock);
}

} // namespace
