#pragma once

namespace kivtest {

// Settings that a test program needs in its environment before the
// libraries under test load, since those read them once, at load:
// "NAME=VALUE" entries ending in nullptr. kiv_add_gtest's ENV gives them;
// a program without ENV has none.
const char* const* requiredEnvironment();

// Called first in main: a program run by hand without its settings starts
// itself again with them, so that it tests what it tests under CTest.
// Returns true when nothing was missing, false when the new start failed.
bool startWithRequiredEnvironment(char** argv);

} // namespace kivtest
