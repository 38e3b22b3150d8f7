#pragma once

namespace KIVNS {

// Getters skip the outputs a caller leaves null.
template <class T>
inline void putIfGiven(T* out, const T& value)
{
    if (out != nullptr)
        *out = value;
}

} // namespace KIVNS
