#include "LZF.h"

#include <lzf.h>

unsigned int LZF::compress(const void* in, unsigned int inLen, void* out, unsigned int outLen)
{
    if (in == nullptr || out == nullptr || inLen == 0 || outLen == 0)
        return 0;
    return lzf_compress(in, inLen, out, outLen);
}

unsigned int LZF::decompress(const void* in, unsigned int inLen, void* out, unsigned int outLen)
{
    if (in == nullptr || out == nullptr || inLen == 0 || outLen == 0)
        return 0;
    return lzf_decompress(in, inLen, out, outLen);
}
