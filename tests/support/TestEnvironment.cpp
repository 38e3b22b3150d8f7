/*
 * Compares each required entry with the current environment, sets those that differ and, if there
 * were any, executes the program again in the same process.
 */
#include "TestEnvironment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace kivtest {

// The program's own list, generated from ENV, takes the place of this one.
__attribute__((weak)) const char* const* requiredEnvironment()
{
    return nullptr;
}

bool startWithRequiredEnvironment(char** argv)
{
    bool missing = false;
    for (const char* const* entry = requiredEnvironment(); entry && *entry; ++entry) {
        const std::string text = *entry;
        // The split is at the first "=", so "A=b=c" sets A to "b=c"; an entry without one asks for
        // an empty value.
        const size_t equals = text.find('=');
        const std::string name = text.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
        const char* current = std::getenv(name.c_str());
        if (current && value == current)
            continue;
        setenv(name.c_str(), value.c_str(), 1);
        missing = true;
    }
    if (!missing)
        return true;
    // execv hands on the environment changed above and returns only when it fails.
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "%s: cannot start again with its test settings: %s\n", argv[0], std::strerror(errno));
    return false;
}

} // namespace kivtest
