/*
 * Feeds each libFuzzer input to the BMP range image reader.
 */
#include "FuzzReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kivfuzz::runReader(kivfuzz::Reader::RangeBmp, data, size);
    return 0;
}
