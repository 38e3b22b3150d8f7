#pragma once

#include "KivExport.h"

#include <cstddef>
#include <functional>

// The published LZF format, as liblzf reads and writes it.
class KIV_EXPORT LZF {
public:
    // Compresses inLen bytes into at most outLen bytes. Returns the number of
    // bytes written, 0 when the result does not fit or the input is empty.
    static unsigned int compress(const void* in, unsigned int inLen, void* out, unsigned int outLen);

    // Decompresses inLen bytes into at most outLen bytes. Returns the number
    // of bytes produced, 0 for a damaged stream or one that would not fit.
    static unsigned int decompress(const void* in, unsigned int inLen, void* out, unsigned int outLen);

    // Copies length bytes of a stream, from offset on, into out; false when
    // they cannot be read.
    using StreamSource = std::function<bool(size_t offset, void* out, size_t length)>;
    // A decoded stretch: where it lies in the whole output, its bytes (valid
    // during the call only) and its length.
    using StretchSink = std::function<void(size_t offset, const unsigned char* bytes, size_t length)>;

    // Decodes an inLen-byte stream into exactly outLen bytes without a
    // buffer of either: the stream is read a piece at a time and the output
    // handed to sink in order, in stretches whose lengths, all but the
    // last's, are multiples of granule (at most 64 KiB). False for a
    // damaged or truncated stream, one that decodes to any other length, or
    // a failed read; stretches handed out before that stay handed out.
    static bool decompressStream(const StreamSource& source, size_t inLen, size_t outLen, size_t granule,
                                 const StretchSink& sink);

    // Packed bytes of a stream, valid during the call only.
    using PackedSink = std::function<void(const unsigned char* bytes, size_t length)>;

    // Packs inLen bytes read through source into one stream, in independent
    // 1 MiB pieces on oneTBB workers: no piece refers back beyond its own
    // start, so laid end to end they decode as one stream. The pieces reach
    // sink in order, one call at a time but on any of the packing threads,
    // the caller's among them, while later ones are still being packed. False when a read or a piece fails (input that does not pack
    // into 1/16 more than its size plus 64 bytes); pieces before it have
    // reached sink then.
    static bool compressStream(const StreamSource& source, size_t inLen, const PackedSink& sink);
};
