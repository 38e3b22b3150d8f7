#include "KivDataCompression.h"

#include <lzf.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

namespace KIVNS {

namespace {

// First byte of every block: how the rest is stored.
enum BlockMark : unsigned char { StoredBlock = 0, LzfBlock = 1, ZstdBlock = 2 };

enum Status : long { Ok = 0, BadArgument = 1, CodecFailed = 2 };

// zstd spreads large blocks over worker threads; the frame format is the same.
constexpr size_t kParallelZstdBytes = size_t(8) << 20;

size_t compressZstd(const unsigned char* src, size_t srcLen, int level, unsigned char* dst, size_t cap)
{
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    if (ctx == nullptr)
        return 0;
    ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
    if (srcLen >= kParallelZstdBytes) {
        const unsigned hw = std::thread::hardware_concurrency();
        ZSTD_CCtx_setParameter(ctx, ZSTD_c_nbWorkers, static_cast<int>(hw > 1 ? hw : 1));
    }
    const size_t n = ZSTD_compress2(ctx, dst, cap, src, srcLen);
    ZSTD_freeCCtx(ctx);
    return ZSTD_isError(n) ? 0 : n;
}

} // namespace

long KivDataCompression::LosslessCompress(const void* src, size_t srcLen, int mode, void* dst, size_t* dstLen)
{
    if (dstLen == nullptr || (srcLen > 0 && (src == nullptr || dst == nullptr)) || mode < 0 || mode > 2)
        return BadArgument;
    *dstLen = 0;
    if (srcLen == 0)
        return Ok;
    if (srcLen < 2)
        return CodecFailed;
    auto* out = static_cast<unsigned char*>(dst);
    const auto* in = static_cast<const unsigned char*>(src);

    size_t packed = 0;
    if (mode == 0) {
        if (srcLen <= std::numeric_limits<unsigned int>::max()) {
            // Only worth keeping when it beats the stored form.
            packed = lzf_compress(in, static_cast<unsigned int>(srcLen), out + 1,
                                  static_cast<unsigned int>(srcLen - 1));
        }
        out[0] = LzfBlock;
    } else {
        packed = compressZstd(in, srcLen, mode == 1 ? 1 : 9, out + 1, srcLen - 1);
        out[0] = ZstdBlock;
    }
    if (packed == 0) {
        if (CompressCapacity(srcLen) < srcLen + 1)
            return CodecFailed;
        out[0] = StoredBlock;
        std::memcpy(out + 1, in, srcLen);
        packed = srcLen;
    }
    *dstLen = packed + 1;
    return Ok;
}

long KivDataCompression::LosslessDecompress(const void* src, size_t srcLen, size_t rawLen, int mode, void* dst)
{
    if (mode < 0 || mode > 2 || (srcLen > 0 && src == nullptr) || (rawLen > 0 && dst == nullptr))
        return BadArgument;
    if (srcLen == 0)
        return rawLen == 0 ? Ok : CodecFailed;
    const auto* in = static_cast<const unsigned char*>(src);
    const unsigned char* body = in + 1;
    const size_t bodyLen = srcLen - 1;
    switch (in[0]) {
    case StoredBlock:
        if (bodyLen != rawLen)
            return CodecFailed;
        if (rawLen > 0)
            std::memcpy(dst, body, rawLen);
        return Ok;
    case LzfBlock: {
        if (mode != 0 || bodyLen == 0 || rawLen == 0 || bodyLen > std::numeric_limits<unsigned int>::max()
            || rawLen > std::numeric_limits<unsigned int>::max())
            return CodecFailed;
        const unsigned int n = lzf_decompress(body, static_cast<unsigned int>(bodyLen), dst,
                                              static_cast<unsigned int>(rawLen));
        return n == rawLen ? Ok : CodecFailed;
    }
    case ZstdBlock: {
        if (mode == 0)
            return CodecFailed;
        const unsigned long long declared = ZSTD_getFrameContentSize(body, bodyLen);
        if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != rawLen)
            return CodecFailed;
        const size_t n = ZSTD_decompress(dst, rawLen, body, bodyLen);
        return (!ZSTD_isError(n) && n == rawLen) ? Ok : CodecFailed;
    }
    default:
        return CodecFailed;
    }
}

} // namespace KIVNS
