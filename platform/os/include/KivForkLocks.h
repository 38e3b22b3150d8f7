#pragma once

#include "KivExport.h"

#include <mutex>

namespace KIVNS {

// The locks the libraries hold across a fork, so that a child finds what
// they guard whole and the locks free. Steps of the libraries' one
// registration of fork handlers (KivForkHandlers): before a fork the locks
// are taken in the order of their rank, after it freed in the reverse
// order. The ranks follow how the code nests the locks: a lock taken while
// another is held ranks after it, so the fork never waits for a thread that
// waits for a lock the fork holds. Forks under way on several threads share
// one hold of the locks, which the last of them frees, perhaps on another
// thread than took them: a lock's steps must allow that (a plain mutex
// does, under glibc).
//
// The table holds only what is loaded: a lock joins it as a Member, a
// static object of the library that makes the lock, and leaves it when
// that object ends, which is as its library unloads (or the process
// exits). The C library drops fork handlers only of the library that
// registered them, so no library other than this one registers any for
// its locks.
//
// A library loads and unloads under the dynamic loader's lock, which a
// thread holding one of the locks may wait for (to load a library, or on
// its first use of a thread_local); so a Member comes and goes without
// waiting for a fork that waits for one of the locks. A lock that joins
// while a fork takes the locks is taken by it if it comes later in the
// order; one that leaves while held is freed as it leaves, in the parent,
// and not by the fork.
class KIV_EXPORT KivForkLocks {
public:
    enum Rank {
        // DeviceLogic's running instance: Init builds the instance under
        // it, which opens the settings, logs and reports.
        kDeviceEngine = 10,
        // DeviceLogic's instance letting go of its devices, once its
        // threads have ended (with no lock above held).
        kDeviceEnding = 15,
        // DeviceLogic's settings file (Qt's settings under it).
        kDeviceSettings = 20,
        // DeviceLogic's four listener lists, taken in a row.
        kDeviceListeners = 30,
        // The JPEG XR decoder's test seam.
        kJxrStandIn = 40,
        // The bitmap handles.
        kBitmapRegistry = 50,
        // The logger's calls into the C library and Qt: anything may log
        // while holding one of the locks above.
        kLoggerOutside = 60,
    };

    using Step = void (*)();

    // A lock in the table for as long as this object lives: `take` before a
    // fork, `freeInParent` and `freeInChild` after it. Made as a static
    // object of the library the steps belong to, after everything the
    // steps use, so that it ends (and leaves the table) before them. A
    // Member that ends waits only for a fork to leave a step of its own,
    // which waits for nothing but its library's locks: none is held while
    // the library unloads. Once it has ended, no fork runs its steps, also
    // one that had chosen its lock as the next to take or free.
    class KIV_EXPORT Member {
    public:
        Member(Rank rank, Step take, Step freeInParent, Step freeInChild);
        ~Member();
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;
    };

    // How many locks the table holds now.
    static int size();
};

// A plain mutex held across a fork, freed in parent and child alike, for
// as long as the returned Member lives.
template <std::mutex& Lock>
KivForkLocks::Member holdAcrossFork(KivForkLocks::Rank rank)
{
    return KivForkLocks::Member(
        rank, [] { Lock.lock(); }, [] { Lock.unlock(); }, [] { Lock.unlock(); });
}

} // namespace KIVNS
