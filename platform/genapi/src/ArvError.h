#pragma once

#include <arv.h>

#include <string>

namespace KIVNS {

// Turns an Aravis error into the matching GenICam exception and frees it.
[[noreturn]] void ThrowArvError(GError* error, const std::string& nodeName);

// Throws when error is set.
inline void CheckArvError(GError* error, const std::string& nodeName)
{
    if (error)
        ThrowArvError(error, nodeName);
}

} // namespace KIVNS
