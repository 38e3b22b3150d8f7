// A plugin whose worker thread starts a helper process now and then (fork
// and _exit, as fork and exec), started as the plugin loads and stopped and
// joined as it is finalised. With KIV_WORKER_FORKS_LOCKED the worker holds
// a lock of the plugin's across each fork, which the finalisation takes to
// stop it.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> g_stop { false };
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_t g_worker;
bool g_started = false;

void* work(void*)
{
    while (!g_stop.load()) {
#ifdef KIV_WORKER_FORKS_LOCKED
        ::pthread_mutex_lock(&g_lock);
#endif
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
#ifdef KIV_WORKER_FORKS_LOCKED
        ::pthread_mutex_unlock(&g_lock);
#endif
        if (pid > 0)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        ::usleep(200);
    }
    return nullptr;
}

__attribute__((constructor)) void start()
{
    g_started = ::pthread_create(&g_worker, nullptr, work, nullptr) == 0;
}

__attribute__((destructor)) void stop()
{
    ::pthread_mutex_lock(&g_lock);
    g_stop = true;
    ::pthread_mutex_unlock(&g_lock);
    if (g_started)
        ::pthread_join(g_worker, nullptr);
}

} // namespace
