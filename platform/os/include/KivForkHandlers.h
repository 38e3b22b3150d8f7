#pragma once

#include "KivExport.h"

namespace KIVNS {

// The libraries' registrations of fork handlers with the C library, each
// made once, as its library loads, and kept to the end of the process (no
// library of ours that registers one unloads).
//
// glibc 2.36 runs the prepare handlers from the last registered to the
// first and lets go of its list's lock while each runs; then it goes on
// from the place the handler had. Handlers the dynamic loader drops
// meanwhile (as it finalises libraries at exit, or as another thread
// unloads one) shorten the list, and when more were dropped than stood at
// or above the running handler, the walk reads past the list's end and
// glibc ends the process. So each registration is followed by kNoneAbove
// handlers that do nothing, registered for no library, so the loader never
// drops them: they stand above the handler for good, and a walk inside it,
// or inside any handler registered before it, survives up to kNoneAbove
// drops beneath it. Only handlers registered before ours can lie beneath
// them; see kNoneAbove for how many a host has.
//
// Their steps are functions, never null: glibc reads a prepare step again
// after letting go of its lock, and a drop beneath in that instant moves
// the entries above down into the place it reads. A step that does nothing
// is then called in the handler's stead (the handler is skipped for that
// fork, which ours allow), where a null one would be called as address 0.
//
// Nothing is registered after a library's load, so none at exit, when a
// registration could move the list under another thread's walk.
class KIV_EXPORT KivForkHandlers {
public:
    // Far more than the handlers registered before ours in the hosts
    // measured (docs/library-hosts.md gives the figures), while glibc's
    // list, with both registrations of ours and theirs, stays within a few
    // hundred bytes of its first place on the heap.
    static constexpr int kNoneAbove = 32;

    // Registers the steps for no library, then the handlers that do
    // nothing above them.
    static void registerForLife(void (*prepare)(), void (*parent)(), void (*child)());
};

} // namespace KIVNS
