#pragma once

#include "KivExport.h"

namespace KIVNS {

// Whether this process may hand the libraries' parallel loops to oneTBB.
// oneTBB's workers take internal spin locks of its scheduler at any time; a
// child forked while one of them held such a lock would spin on it for
// ever, as the worker does not exist in the child. And any new thread of a
// child makes OpenCV's per-thread data under a lock of OpenCV's that a
// thread of the parent may have held at the fork. So a forked child runs
// its loops on its own thread, and so do its own children.
class KIV_EXPORT KivParallelState {
public:
    // Marks that a loop is about to enter oneTBB.
    static void noteScheduled();
    // Whether this process's loops have entered (or are about to enter) oneTBB.
    static bool scheduled();
    // Whether this process's loops run on the calling thread only.
    static bool serialOnly();
    // Marks this process as a forked child: every child, whether or not its
    // parent's loops had entered oneTBB, as a new worker of a child would
    // make OpenCV's per-thread data. Called by the library's fork handler,
    // in place from its load on.
    static void noteForkedChild();
};

} // namespace KIVNS
