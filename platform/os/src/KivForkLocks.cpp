#include "KivForkLocks.h"

#include <cstdio>
#include <cstdlib>

#include <pthread.h>

namespace KIVNS {

namespace {

struct Entry {
    const KivForkLocks::Member* member;
    KivForkLocks::Rank rank;
    KivForkLocks::Step take;
    KivForkLocks::Step freeInParent;
    KivForkLocks::Step freeInChild;
};

// Constant-initialised, so usable by any library's load whatever the order
// in which this library's parts start. Kept in rank order.
constexpr int kCapacity = 16;
Entry g_entries[kCapacity];
int g_count = 0;
bool g_registered = false;
// Guards the table; held across a fork too, so a library loading or
// unloading on another thread cannot change it between the steps before
// and after.
std::mutex g_tableLock;

void takeAll()
{
    g_tableLock.lock();
    for (int i = 0; i < g_count; ++i)
        g_entries[i].take();
}

void freeAllInParent()
{
    for (int i = g_count; i-- > 0;)
        g_entries[i].freeInParent();
    g_tableLock.unlock();
}

void freeAllInChild()
{
    for (int i = g_count; i-- > 0;)
        g_entries[i].freeInChild();
    g_tableLock.unlock();
}

} // namespace

KivForkLocks::Member::Member(Rank rank, Step take, Step freeInParent, Step freeInChild)
{
    std::lock_guard<std::mutex> guard(g_tableLock);
    if (g_count == kCapacity) {
        // Only a change of the code can get here.
        std::fputs("KivForkLocks: more locks than the table holds\n", stderr);
        std::abort();
    }
    // The handlers are this library's, which every library that joins
    // depends on: they leave with it, after every Member has.
    if (!g_registered) {
        pthread_atfork(takeAll, freeAllInParent, freeAllInChild);
        g_registered = true;
    }
    int at = g_count;
    // Equal ranks keep the order in which they joined.
    while (at > 0 && g_entries[at - 1].rank > rank) {
        g_entries[at] = g_entries[at - 1];
        --at;
    }
    g_entries[at] = Entry {this, rank, take, freeInParent, freeInChild};
    ++g_count;
}

KivForkLocks::Member::~Member()
{
    std::lock_guard<std::mutex> guard(g_tableLock);
    int at = 0;
    while (at < g_count && g_entries[at].member != this)
        ++at;
    if (at == g_count)
        return;
    for (; at + 1 < g_count; ++at)
        g_entries[at] = g_entries[at + 1];
    --g_count;
}

int KivForkLocks::size()
{
    std::lock_guard<std::mutex> guard(g_tableLock);
    return g_count;
}

} // namespace KIVNS
