// A plugin whose worker thread runs queued jobs, each starting a helper
// program (fork and exec of /bin/true, waited for); as the plugin is
// finalised it queues 20 jobs and waits until its worker has run them all.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kJobsAtEnd = 20;

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
int g_queued = 0;
bool g_stop = false;
pthread_t g_worker;
bool g_started = false;

void runJob()
{
    char truth[] = "/bin/true";
    char* const args[] = {truth, nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(truth, args);
        ::_exit(127);
    }
    if (pid > 0)
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
}

void* work(void*)
{
    ::pthread_mutex_lock(&g_lock);
    for (;;) {
        while (g_queued == 0 && !g_stop)
            ::pthread_cond_wait(&g_changed, &g_lock);
        if (g_queued == 0)
            break;
        ::pthread_mutex_unlock(&g_lock);
        runJob();
        ::pthread_mutex_lock(&g_lock);
        --g_queued;
    }
    ::pthread_mutex_unlock(&g_lock);
    return nullptr;
}

__attribute__((constructor)) void start()
{
    g_started = ::pthread_create(&g_worker, nullptr, work, nullptr) == 0;
}

__attribute__((destructor)) void finish()
{
    if (!g_started)
        return;
    ::pthread_mutex_lock(&g_lock);
    g_queued += kJobsAtEnd;
    g_stop = true;
    ::pthread_cond_signal(&g_changed);
    ::pthread_mutex_unlock(&g_lock);
    ::pthread_join(g_worker, nullptr);
}

} // namespace
