#pragma once

#include "KivExport.h"

#include <cstddef>

// The published LZF format, as liblzf reads and writes it.
class KIV_EXPORT LZF {
public:
    // Compresses inLen bytes into at most outLen bytes. Returns the number of
    // bytes written, 0 when the result does not fit or the input is empty.
    static unsigned int compress(const void* in, unsigned int inLen, void* out, unsigned int outLen);

    // Decompresses inLen bytes into at most outLen bytes. Returns the number
    // of bytes produced, 0 for a damaged stream or one that would not fit.
    static unsigned int decompress(const void* in, unsigned int inLen, void* out, unsigned int outLen);
};
