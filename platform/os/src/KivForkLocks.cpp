#include "KivForkLocks.h"

#include "KivForkHandlers.h"
#include "KivForkLocksTestHook.h"
#include "KivSpinGuard.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <type_traits>

#include <pthread.h>

namespace KIVNS {

namespace {

// Where an entry's lock comes in the order a fork takes them: by rank, equal
// ranks in the order they joined.
struct Place {
    int rank;
    unsigned long joined;
};

bool operator<(Place a, Place b)
{
    return a.rank < b.rank || (a.rank == b.rank && a.joined < b.joined);
}

struct Entry {
    // Null while the slot is free; set last as an entry joins, so that a
    // child forked meanwhile finds the entry whole or absent.
    std::atomic<const KivForkLocks::Member*> member;
    Place place;
    KivForkLocks::Step take;
    KivForkLocks::Step freeInParent;
    KivForkLocks::Step freeInChild;
    // The fork runs one of the steps now: the Member waits for it to end
    // before it leaves, as the step is its library's code.
    bool inStep;
    // The fork has taken the lock and not freed it yet.
    bool held;
    // The Member has ended while the fork held its lock, and freed it: the
    // fork runs none of its steps again, and frees the slot once it is over.
    bool gone;
};

// Constant-initialised, so usable by any library's load whatever the order
// in which this library's parts start.
constexpr int kCapacity = 16;
static_assert(std::is_trivially_default_constructible<Entry>::value, "the table needs no constructor to run");
Entry g_entries[kCapacity];
unsigned long g_joined = 0;

// Guards the table, held only while it is read or changed. A Member comes
// and goes as its library loads and unloads, under the dynamic loader's
// lock, and a thread holding a lock the fork waits for may wait for the
// loader's lock (to load a library, or on its first use of a thread_local):
// so nothing waits for a lock under this one. A spin lock, as a child may
// find it held by a thread it does not have, and starts it afresh.
std::atomic_flag g_tableLock = ATOMIC_FLAG_INIT;

// The forks under way share one hold of the locks: the first takes them,
// forks that come while they are held join it, and the last to end frees
// them, perhaps on another thread than took them (the locks are plain
// mutexes, which glibc frees for any thread). So no fork waits inside the C
// library's walk for another fork, where the loader may drop handlers
// beneath it; it waits only for locks a call of the libraries holds, or
// for the hold to change hands. A hold takes in forks while the fork that
// took it is under way, and for kJoinFor after it was whole, then lets them
// wait for it to end, so that a host forking without pause from several
// threads still lets the libraries' other threads have the locks now and
// then (at exit too). That wait is inside the walk, so it comes seldom.
enum class Hold { kFree, kTaking, kHeld, kFreeing };
Hold g_hold = Hold::kFree;
int g_forksInHold = 0;
pthread_t g_taker {};
bool g_takerInHold = false;
std::chrono::steady_clock::time_point g_wholeSince;
constexpr std::chrono::seconds kJoinFor {1};

bool present(const Entry& entry)
{
    return entry.member.load(std::memory_order_relaxed) != nullptr && !entry.gone;
}

// The entry whose lock a fork takes after those up to `after`, or -1.
int nextToTake(Place after)
{
    int next = -1;
    for (int i = 0; i < kCapacity; ++i)
        if (present(g_entries[i]) && !g_entries[i].held && after < g_entries[i].place
            && (next < 0 || g_entries[i].place < g_entries[next].place))
            next = i;
    return next;
}

// The held entry a fork frees first (the last taken), or -1.
int lastHeld()
{
    int last = -1;
    for (int i = 0; i < kCapacity; ++i)
        if (g_entries[i].held && (last < 0 || g_entries[last].place < g_entries[i].place))
            last = i;
    return last;
}

// Runs `step` of the entry at `at`, chosen with the table's lock held when
// it was entry `joined`, outside the table's lock, marked as inside it, and
// leaves the entry held or not. The entry's Member may have left between
// the choice and this, its library gone: then nothing is run.
void runStep(int at, unsigned long joined, KivForkLocks::Step Entry::*step, bool heldAfter)
{
    if (g_forkLocksBeforeStep != nullptr)
        g_forkLocksBeforeStep();
    KivForkLocks::Step run = nullptr;
    {
        KivSpinGuard guard(g_tableLock);
        Entry& entry = g_entries[at];
        if (!present(entry) || entry.place.joined != joined)
            return;
        entry.inStep = true;
        run = entry.*step;
    }
    run();
    KivSpinGuard guard(g_tableLock);
    g_entries[at].inStep = false;
    g_entries[at].held = heldAfter;
}

// The locks are taken one at a time, in order; a lock that joins meanwhile
// is taken if it comes later in the order, and one that leaves before its
// turn is not.
void takeAll()
{
    Place after {-1, 0};
    for (;;) {
        int at = -1;
        {
            KivSpinGuard guard(g_tableLock);
            at = nextToTake(after);
            if (at < 0)
                return;
            after = g_entries[at].place;
        }
        runStep(at, after.joined, &Entry::take, true);
    }
}

// Frees what the hold took, in the reverse order, but for the locks that
// left meanwhile.
void freeAll(KivForkLocks::Step Entry::*free)
{
    for (;;) {
        int at = -1;
        unsigned long joined = 0;
        {
            KivSpinGuard guard(g_tableLock);
            at = lastHeld();
            if (at < 0)
                return;
            if (g_entries[at].gone) {
                g_entries[at].held = false;
                g_entries[at].gone = false;
                g_entries[at].member.store(nullptr, std::memory_order_relaxed);
                continue;
            }
            joined = g_entries[at].place.joined;
        }
        runStep(at, joined, free, false);
    }
}

void joinOrTake()
{
    for (;;) {
        {
            KivSpinGuard guard(g_tableLock);
            if (g_hold == Hold::kFree) {
                g_hold = Hold::kTaking;
                g_forksInHold = 1;
                g_taker = ::pthread_self();
                g_takerInHold = true;
                break;
            }
            if (g_hold == Hold::kHeld
                && (g_takerInHold || std::chrono::steady_clock::now() - g_wholeSince < kJoinFor)) {
                ++g_forksInHold;
                return;
            }
        }
        // Another fork is taking or freeing the locks, or its hold takes in
        // no more forks: it is on a processor or about to be.
        std::this_thread::yield();
    }
    takeAll();
    KivSpinGuard guard(g_tableLock);
    g_hold = Hold::kHeld;
    g_wholeSince = std::chrono::steady_clock::now();
}

void leave()
{
    {
        KivSpinGuard guard(g_tableLock);
        if (g_forksInHold == 0)
            return;
        if (g_takerInHold && ::pthread_equal(g_taker, ::pthread_self()))
            g_takerInHold = false;
        if (--g_forksInHold > 0)
            return;
        g_hold = Hold::kFreeing;
    }
    freeAll(&Entry::freeInParent);
    KivSpinGuard guard(g_tableLock);
    g_hold = Hold::kFree;
}

// Whatever forks of the parent were under way, the child has none of them:
// what their hold took is the child's to free. A lock a thread of the
// parent was taking or freeing as the fork came is left as it was.
void renewInChild()
{
    g_tableLock.clear(std::memory_order_relaxed);
    for (Entry& entry : g_entries)
        entry.inStep = false;
    freeAll(&Entry::freeInChild);
    g_forksInHold = 0;
    g_takerInHold = false;
    g_hold = Hold::kFree;
}

bool addSteps()
{
    KivForkHandlers::add(joinOrTake, leave, renewInChild);
    return true;
}

[[maybe_unused]] const bool g_stepsAdded = addSteps();

} // namespace

void (*g_forkLocksBeforeStep)() = nullptr;

KivForkLocks::Member::Member(Rank rank, Step take, Step freeInParent, Step freeInChild)
{
    KivSpinGuard guard(g_tableLock);
    int at = 0;
    while (at < kCapacity && g_entries[at].member.load(std::memory_order_relaxed) != nullptr)
        ++at;
    if (at == kCapacity) {
        // Only a change of the code can get here.
        std::fputs("KivForkLocks: more locks than the table holds\n", stderr);
        std::abort();
    }
    Entry& entry = g_entries[at];
    entry.place = Place {rank, ++g_joined};
    entry.take = take;
    entry.freeInParent = freeInParent;
    entry.freeInChild = freeInChild;
    entry.inStep = false;
    entry.held = false;
    entry.gone = false;
    entry.member.store(this, std::memory_order_release);
}

KivForkLocks::Member::~Member()
{
    for (;;) {
        {
            KivSpinGuard guard(g_tableLock);
            int at = 0;
            while (at < kCapacity && !(present(g_entries[at]) && g_entries[at].member.load(std::memory_order_relaxed) == this))
                ++at;
            if (at == kCapacity)
                return;
            Entry& entry = g_entries[at];
            if (!entry.inStep) {
                if (entry.held) {
                    // The fork holds the lock and may not free it before the
                    // library's code is gone, nor can this wait for the fork,
                    // which may wait for a thread that waits for the loader's
                    // lock held here: the lock is freed now, for the rest of
                    // the process to use (at its exit, say). Freed before it
                    // is marked gone, so that a child forked meanwhile finds
                    // it free, or held and still its own to free.
                    entry.freeInParent();
                    entry.gone = true;
                } else {
                    entry.member.store(nullptr, std::memory_order_relaxed);
                }
                break;
            }
        }
        // The fork is inside a step of this lock, which waits at most for
        // the lock itself, held only by a call into its library: none runs
        // while the library unloads.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

int KivForkLocks::size()
{
    KivSpinGuard guard(g_tableLock);
    int count = 0;
    for (const Entry& entry : g_entries)
        count += present(entry) ? 1 : 0;
    return count;
}

} // namespace KIVNS
