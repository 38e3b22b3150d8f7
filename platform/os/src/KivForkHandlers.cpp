#include "KivForkHandlers.h"

#include "KivSpinGuard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <unistd.h>

// The C library's registration under pthread_atfork, which names the
// library registering: its handlers are dropped as that library is
// finalised. Handlers registered for none stay to the end of the process.
extern "C" int __register_atfork(void (*prepare)(), void (*parent)(), void (*child)(), void* library);

namespace KIVNS {

namespace {

// Everything here is constant-initialised and trivially destructible: the
// C library calls the steps to the end of the process, also while exit
// destroys statics on another thread.
struct Client {
    KivForkHandlers::Step prepare;
    KivForkHandlers::Step parent;
    KivForkHandlers::Step child;
};

constexpr int kClients = 4;
Client g_clients[kClients];
// Set after the client's steps, so that a fork reads them whole.
std::atomic<int> g_clientCount {0};

// The forks under way, one a forking thread, with how many clients' steps
// ran before each: the places after the first find the fork's work done,
// and a parent runs the steps after the fork only for a fork whose steps
// before it ran, and only those.
struct Fork {
    bool underWay;
    pthread_t thread;
    int prepared;
};

constexpr int kForks = 64;
Fork g_forks[kForks];

// Held only while the table of forks is read or changed; a child starts it
// afresh.
std::atomic_flag g_forksLock = ATOMIC_FLAG_INIT;

// The process whose child steps ran, as the child runs them at its first
// place; cleared before each fork, so that a child of this one runs them
// again whatever its pid.
std::atomic<pid_t> g_childStepsRanIn {0};

int underWay(pthread_t thread)
{
    for (int at = 0; at < kForks; ++at)
        if (g_forks[at].underWay && ::pthread_equal(g_forks[at].thread, thread))
            return at;
    return -1;
}

void beforeFork()
{
    const pthread_t self = ::pthread_self();
    int at = -1;
    for (;;) {
        {
            KivSpinGuard guard(g_forksLock);
            if (underWay(self) >= 0)
                return;
            for (at = 0; at < kForks && g_forks[at].underWay; ++at) {
            }
            if (at < kForks) {
                g_forks[at] = Fork {true, self, 0};
                break;
            }
        }
        // As many forks under way as the table holds: one ends soon.
        std::this_thread::yield();
    }
    g_childStepsRanIn.store(0, std::memory_order_relaxed);
    const int count = g_clientCount.load(std::memory_order_acquire);
    for (int client = count - 1; client >= 0; --client)
        if (g_clients[client].prepare != nullptr)
            g_clients[client].prepare();
    KivSpinGuard guard(g_forksLock);
    g_forks[at].prepared = count;
}

void afterForkInParent()
{
    int prepared = 0;
    {
        KivSpinGuard guard(g_forksLock);
        const int at = underWay(::pthread_self());
        if (at < 0)
            return;
        prepared = g_forks[at].prepared;
        g_forks[at].underWay = false;
    }
    for (int client = 0; client < prepared; ++client)
        if (g_clients[client].parent != nullptr)
            g_clients[client].parent();
}

// Every client's, once in each child, whether the fork's steps before it
// ran or not: the child has none of the parent's other forks under way,
// and what they held is the child's to free.
void afterForkInChild()
{
    const pid_t self = ::getpid();
    if (g_childStepsRanIn.load(std::memory_order_relaxed) == self)
        return;
    g_childStepsRanIn.store(self, std::memory_order_relaxed);
    g_forksLock.clear(std::memory_order_relaxed);
    for (Fork& fork : g_forks)
        fork.underWay = false;
    const int count = g_clientCount.load(std::memory_order_acquire);
    for (int client = 0; client < count; ++client)
        if (g_clients[client].child != nullptr)
            g_clients[client].child();
}

void nothing() {}

bool registerPlaces()
{
    for (int place = 0; place < KivForkHandlers::kPlaces; ++place)
        __register_atfork(place < KivForkHandlers::kWorkingPlaces ? beforeFork : nothing, afterForkInParent,
                          afterForkInChild, nullptr);
    return true;
}

[[maybe_unused]] const bool g_registered = registerPlaces();

} // namespace

void KivForkHandlers::add(Step prepare, Step parent, Step child)
{
    // Libraries load one at a time, under the dynamic loader's lock.
    const int at = g_clientCount.load(std::memory_order_relaxed);
    if (at == kClients) {
        // Only a change of the code can get here.
        std::fputs("KivForkHandlers: more libraries' steps than the table holds\n", stderr);
        std::abort();
    }
    g_clients[at] = Client {prepare, parent, child};
    g_clientCount.store(at + 1, std::memory_order_release);
}

} // namespace KIVNS
