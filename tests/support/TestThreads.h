#pragma once

#include <memory>

namespace kivtest {

// Held by a test main for the whole run: under ThreadSanitizer it keeps
// oneTBB to the calling thread, elsewhere it does nothing.
std::shared_ptr<void> limitParallelism();

} // namespace kivtest
