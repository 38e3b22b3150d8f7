#pragma once

#include "KivExport.h"

namespace KIVNS {

// For tests only: when set, a fork calls it after choosing the entry whose
// step it runs next and before it runs that step, widening the window in
// which the entry's Member may leave.
extern KIV_EXPORT void (*g_forkLocksBeforeStep)();

} // namespace KIVNS
