#pragma once

#include "KivExport.h"

// What the library that joins the fork locks tells the program loading it.
// Loading and unloading are told while the dynamic loader's lock is held.
enum ForkLocksLibraryEvent {
    kLibraryLoading = 1,
    kLibraryUnloading,
    kLibraryMemberEnded,
    kLibraryTakeBegins,
    kLibraryTakeEnds,
};

extern "C" {
// The loading program's own: the rank the library's lock joins at, and
// where the library tells what happened.
KIV_EXPORT int forkLocksLibraryRank();
KIV_EXPORT void forkLocksLibraryTell(int event);
// The library's: holds or frees its lock, as a call into it would.
KIV_EXPORT void forkLocksLibraryHold(bool hold);
}
