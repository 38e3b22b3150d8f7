// A library whose lock joins the fork locks as it loads and leaves them as
// it unloads.
#include "ForkLocksLibrary.h"

#include "KivForkLocks.h"

#include <mutex>

namespace {

std::mutex g_lock;

struct Tell {
    Tell(int onMake, int onEnd)
        : onEnd(onEnd)
    {
        if (onMake != 0)
            forkLocksLibraryTell(onMake);
    }
    ~Tell()
    {
        if (onEnd != 0)
            forkLocksLibraryTell(onEnd);
    }
    int onEnd;
};

// Told before the lock joins and after it has left, while loading or
// unloading.
const Tell g_loading(kLibraryLoading, kLibraryMemberEnded);

const KIVNS::KivForkLocks::Member g_member(
    static_cast<KIVNS::KivForkLocks::Rank>(forkLocksLibraryRank()),
    [] {
        forkLocksLibraryTell(kLibraryTakeBegins);
        g_lock.lock();
        forkLocksLibraryTell(kLibraryTakeEnds);
    },
    [] { g_lock.unlock(); }, [] { g_lock.unlock(); });

// Told before the lock leaves.
const Tell g_unloading(0, kLibraryUnloading);

} // namespace

void forkLocksLibraryHold(bool hold)
{
    if (hold)
        g_lock.lock();
    else
        g_lock.unlock();
}
