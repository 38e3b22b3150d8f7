#pragma once

#include "KivExport.h"

#include <mutex>

namespace KIVNS {

// The locks the libraries hold across a fork, so that a child finds what
// they guard whole and the locks free. One registration with the C
// library: before a fork the locks are taken in the order of their rank,
// after it freed in the reverse order. The ranks follow how the code nests
// the locks: a lock taken while another is held ranks after it, so the
// fork never waits for a thread that waits for a lock the fork holds.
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

    // Adds a lock: `take` before a fork, `freeInParent` and `freeInChild`
    // after it. For a lock made as its library loads; call while that
    // library loads. Returns true.
    static bool join(Rank rank, Step take, Step freeInParent, Step freeInChild);
};

// A plain mutex held across a fork, freed in parent and child alike.
template <std::mutex& Lock>
bool holdAcrossFork(KivForkLocks::Rank rank)
{
    return KivForkLocks::join(
        rank, [] { Lock.lock(); }, [] { Lock.unlock(); }, [] { Lock.unlock(); });
}

} // namespace KIVNS
