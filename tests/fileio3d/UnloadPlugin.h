#pragma once

// The entries of the test plugins a host loads, calls once and unloads
// (ForkUnloadHostProgram.cpp): each takes a folder it may write files in
// and returns 0 when its call went through. Named apart from anything
// the libraries' own dependencies might look up, which would bind to a
// plugin's entry and keep the plugin loaded.
#define KIV_PLUGIN_ENTRY extern "C" __attribute__((visibility("default"))) int
