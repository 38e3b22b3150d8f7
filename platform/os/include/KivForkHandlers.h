#pragma once

#include "KivExport.h"

namespace KIVNS {

// The one registration of fork handlers the libraries make with the C
// library, for all of them: made as this library loads, for no library (so
// the loader never drops it; no library of ours that adds steps unloads),
// and nothing registered after, so none at exit, when a registration could
// move the list under another thread's walk.
//
// glibc 2.36 keeps its handlers in an array whose first 48 places lie
// inside the C library; past them it moves to the heap, and each growth
// there frees the block a fork on another thread may be reading. So the
// libraries take few places: kPlaces in all, one registration's worth.
//
// glibc lets go of its list's lock while a step runs and reads the step of
// the place it stands on after letting go: a handler dropped beneath in
// that instant (a library loaded before ours unloading, or the exit) moves
// the entry above into that place, whose step then runs instead. So a step
// of ours may be skipped at one place and run twice at another. Every
// place runs the same steps, which do the work once for a fork whichever
// place calls them first: before it, the lowest kWorkingPlaces (so that
// entries of ours stand above the one that waits for locks, and a walk
// there survives as many drops beneath); after it, all of them. The places
// above those have a before-fork step that does nothing, never null: a
// null one moved into a place whose step glibc is about to call would be
// a call to address 0.
class KIV_EXPORT KivForkHandlers {
public:
    // The places the libraries take in glibc's list: a fork inside a
    // working one, which may wait for a lock, survives kPlaces - 1 handlers
    // dropped beneath meanwhile, and a host keeps room for 36 handlers of
    // its own (beside the two the outside libraries bring) within glibc's
    // first 48 places.
    static constexpr int kPlaces = 10;
    // Of them, the lowest, whose before-fork step does the work.
    static constexpr int kWorkingPlaces = 2;

    using Step = void (*)();

    // Adds a library's steps, as that library loads, to those the one
    // registration runs: before a fork, from the last added to the first;
    // after it, from the first to the last. Each runs once a fork: before
    // it on the forking thread, after it in the parent only if it ran
    // before, and in every child. Only for libraries that never unload; a
    // null step is none.
    static void add(Step prepare, Step parent, Step child);
};

} // namespace KIVNS
