#include "KivDataCompression.h"

#include "HugePageRoom.h"
#include "OrderedPacker.h"
#include "KivParallel.h"
#include "KivThreadLocal.h"

#include <lzf.h>
#include <tbb/task_arena.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace KIVNS {

namespace {

// First byte of every block: how the rest is stored. A chunked block holds
// independent blocks of the other kinds, so large data is packed and
// unpacked on all cores.
enum BlockMark : unsigned char { StoredBlock = 0, LzfBlock = 1, ZstdBlock = 2, ChunkedBlock = 3 };

enum Status : long { Ok = 0, BadArgument = 1, CodecFailed = 2 };

constexpr size_t kChunkBytes = size_t(1) << 20;
constexpr size_t kChunkedFrom = 4 * kChunkBytes;
// Most chunks one worker decodes before it hands them on together.
constexpr size_t kMaxGroup = 4;

// A zstd encoder kept for the chunks one worker packs in a row: its tables
// are set up once instead of for every chunk. Same bytes as ZSTD_compress.
struct ZstdEncoder {
    ZSTD_CCtx* ctx = ZSTD_createCCtx();
    ZstdEncoder() = default;
    ZstdEncoder(const ZstdEncoder&) = delete;
    ZstdEncoder& operator=(const ZstdEncoder&) = delete;
    ~ZstdEncoder() { ZSTD_freeCCtx(ctx); }
};

size_t compressZstd(const unsigned char* src, size_t srcLen, int level, unsigned char* dst, size_t cap,
                    ZSTD_CCtx* zstd)
{
    const size_t n = zstd != nullptr ? ZSTD_compressCCtx(zstd, dst, cap, src, srcLen, level)
                                     : ZSTD_compress(dst, cap, src, srcLen, level);
    return ZSTD_isError(n) ? 0 : n;
}

void putU32(unsigned char* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

uint32_t getU32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One block of marks 0 to 2 into out, which holds srcLen + 1 bytes; the
// codec's result counts only when it beats the stored form. zstd may be null.
size_t compressBlock(const unsigned char* in, size_t srcLen, int mode, unsigned char* out, ZSTD_CCtx* zstd)
{
    size_t packed = 0;
    if (mode == 0) {
        if (srcLen <= std::numeric_limits<unsigned int>::max()) {
            // Only worth keeping when it beats the stored form.
            packed = lzf_compress(in, static_cast<unsigned int>(srcLen), out + 1,
                                  static_cast<unsigned int>(srcLen - 1));
        }
        out[0] = LzfBlock;
    } else {
        packed = compressZstd(in, srcLen, mode == 1 ? 1 : 9, out + 1, srcLen - 1, zstd);
        out[0] = ZstdBlock;
    }
    if (packed == 0) {
        out[0] = StoredBlock;
        std::memcpy(out + 1, in, srcLen);
        packed = srcLen;
    }
    return packed + 1;
}

// Chunks packed at once by LosslessCompressFrom, each with a codec context
// of its own: one per thread, but a zstd level-9 context holds 13 MB for a
// 1 MiB chunk, so at most four of them are kept.
size_t packingContexts(int mode)
{
    const size_t threads = packingThreads();
    return mode == 2 ? std::min<size_t>(threads, 4) : threads;
}

bool chunkedSize(size_t srcLen)
{
    return srcLen >= kChunkedFrom && srcLen / kChunkBytes < std::numeric_limits<uint32_t>::max();
}

// The mark, chunk size, chunk count and packed length of every chunk that
// open a chunked block, at out.
void putChunkHead(unsigned char* out, size_t count, const size_t* packed)
{
    out[0] = ChunkedBlock;
    putU32(out + 1, static_cast<uint32_t>(kChunkBytes));
    putU32(out + 5, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i)
        putU32(out + 9 + 4 * i, static_cast<uint32_t>(packed[i]));
}

// Mark 3, chunk size, chunk count, the packed length of every chunk, then
// the chunks, each a block of marks 0 to 2. Each chunk is packed in place,
// in a slot of its raw length and one byte behind the table, and the slots
// are then closed up: a chunk never grows past its slot, so out needs only
// srcLen + 9 + 5 * count bytes.
size_t compressChunked(const unsigned char* in, size_t srcLen, int mode, unsigned char* out)
{
    const size_t count = (srcLen + kChunkBytes - 1) / kChunkBytes;
    unsigned char* table = out + 9;
    unsigned char* slots = table + 4 * count;
    std::vector<size_t> packed(count);
    kiv::ThreadLocal<ZstdEncoder> encoders;
    kiv::parallelFor(size_t(0), count, [&](size_t i) {
        const size_t begin = i * kChunkBytes;
        const size_t len = std::min(kChunkBytes, srcLen - begin);
        packed[i] = compressBlock(in + begin, len, mode, slots + begin + i, encoders.local().ctx);
    });
    putChunkHead(out, count, packed.data());
    unsigned char* at = slots;
    for (size_t i = 0; i < count; ++i) {
        std::memmove(at, slots + i * kChunkBytes + i, packed[i]);
        at += packed[i];
    }
    return static_cast<size_t>(at - out);
}

// A zstd decoder kept for the chunks one worker decodes in a row.
struct ZstdDecoder {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    ZstdDecoder() = default;
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;
    ~ZstdDecoder() { ZSTD_freeDCtx(ctx); }
};

// One block of marks 0 to 2 (a chunked block inside a chunk is refused).
bool decompressPlain(const unsigned char* in, size_t srcLen, size_t rawLen, int mode, void* dst, ZSTD_DCtx* zstd)
{
    const unsigned char* body = in + 1;
    const size_t bodyLen = srcLen - 1;
    switch (in[0]) {
    case StoredBlock:
        if (bodyLen != rawLen)
            return false;
        if (rawLen > 0)
            std::memcpy(dst, body, rawLen);
        return true;
    case LzfBlock: {
        if (mode != 0 || bodyLen == 0 || rawLen == 0 || bodyLen > std::numeric_limits<unsigned int>::max()
            || rawLen > std::numeric_limits<unsigned int>::max())
            return false;
        const unsigned int n = lzf_decompress(body, static_cast<unsigned int>(bodyLen), dst,
                                              static_cast<unsigned int>(rawLen));
        return n == rawLen;
    }
    case ZstdBlock: {
        if (mode == 0)
            return false;
        const unsigned long long declared = ZSTD_getFrameContentSize(body, bodyLen);
        if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != rawLen)
            return false;
        const size_t n = zstd != nullptr ? ZSTD_decompressDCtx(zstd, dst, rawLen, body, bodyLen)
                                         : ZSTD_decompress(dst, rawLen, body, bodyLen);
        return !ZSTD_isError(n) && n == rawLen;
    }
    default:
        return false;
    }
}

// Where the chunks of a chunked block lie: chunk i decodes to
// [i * chunk, min((i + 1) * chunk, rawLen)) from the block's bytes
// [offset[i], offset[i + 1]).
struct ChunkTable {
    size_t chunk = 0;
    std::vector<size_t> offset;
    // The order chunks are handed out in; empty for their own.
    std::vector<size_t> order;
    // Where each run of chunks one worker decodes in a row starts in the
    // order, and the order's end; empty for runs of one chunk.
    std::vector<size_t> runStarts;

    size_t count() const { return offset.size() - 1; }

    // The packed length of the longest chunk.
    size_t largest() const
    {
        size_t most = 0;
        for (size_t i = 0; i + 1 < offset.size(); ++i)
            most = std::max(most, offset[i + 1] - offset[i]);
        return most;
    }

    bool read(const unsigned char* in, size_t srcLen, size_t rawLen)
    {
        if (srcLen < 9 || in[0] != ChunkedBlock)
            return false;
        chunk = getU32(in + 1);
        const size_t n = getU32(in + 5);
        if (chunk == 0 || n == 0 || rawLen == 0 || (rawLen + chunk - 1) / chunk != n || (srcLen - 9) / 4 < n)
            return false;
        const unsigned char* table = in + 9;
        offset.assign(n + 1, 0);
        offset[0] = 9 + 4 * n;
        for (size_t i = 0; i < n; ++i) {
            const size_t len = getU32(table + 4 * i);
            if (len == 0 || len > srcLen - offset[i])
                return false;
            offset[i + 1] = offset[i] + len;
        }
        return offset[n] == srcLen;
    }

    // Chunks go out in runs of up to groupLength that one worker decodes in
    // a row. For a block of planes starting at the given ascending offsets,
    // a chunk belongs to the plane its middle lies in, and chunks go out by
    // their place within their plane in steps of one chunk of the longest
    // plane, each step's chunks in plane order: a run then holds chunks of
    // several planes that cover mostly the same elements. A run never spans
    // two steps.
    void orderByPlanes(const std::vector<size_t>& planeStarts, size_t rawLen, size_t groupLength)
    {
        order.resize(count());
        std::iota(order.begin(), order.end(), size_t(0));
        std::vector<std::pair<size_t, size_t>> step(count());
        if (planeStarts.size() >= 2) {
            size_t longest = 0;
            for (size_t p = 0; p < planeStarts.size(); ++p) {
                const size_t end = p + 1 < planeStarts.size() ? std::min(planeStarts[p + 1], rawLen) : rawLen;
                longest = std::max(longest, end > planeStarts[p] ? end - planeStarts[p] : 0);
            }
            for (size_t i = 0; i < count(); ++i) {
                const size_t begin = i * chunk;
                const size_t middle = begin + std::min(chunk, rawLen - begin) / 2;
                const auto next = std::upper_bound(planeStarts.begin(), planeStarts.end(), middle);
                const size_t start = next == planeStarts.begin() ? 0 : *(next - 1);
                const size_t end = next == planeStarts.end() ? rawLen : std::min(*next, rawLen);
                const double place = end > start ? double(middle - start) / double(end - start) : 0.0;
                step[i] = {static_cast<size_t>(place * double(longest) / double(chunk)),
                           static_cast<size_t>(next - planeStarts.begin())};
            }
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return step[a] < step[b]; });
        }
        runStarts.clear();
        for (size_t k = 0; k < count();) {
            runStarts.push_back(k);
            const size_t first = k;
            while (k < count() && k - first < groupLength && step[order[k]].first == step[order[first]].first)
                ++k;
        }
        runStarts.push_back(count());
    }

    // Runs each(i, begin, length, decoder) for every chunk i on oneTBB
    // workers; false when any call returned false.
    template <typename Each>
    bool forEachChunk(size_t rawLen, Each each) const
    {
        return forEachRun([&](const size_t* chunks, size_t, ZSTD_DCtx* zstd) {
            const size_t begin = chunks[0] * chunk;
            return each(chunks[0], begin, std::min(chunk, rawLen - begin), zstd);
        });
    }

    size_t runs() const { return runStarts.empty() ? count() : runStarts.size() - 1; }

    // Runs each(chunks, n, decoder) for every run of chunks, one chunk each
    // unless orderByPlanes made them, on oneTBB workers; false when any
    // call returned false. The runs are handed out one at a time, the
    // longest packed first: chunks of one block can take from a tenth of
    // the mean to twice it to decode, and a long one picked up last left
    // the other workers idle.
    template <typename Each>
    bool forEachRun(Each each) const
    {
        const auto chunkOf = [&](size_t r, size_t k) {
            const size_t first = runStarts.empty() ? r : runStarts[r];
            return order.empty() ? first + k : order[first + k];
        };
        const auto lengthOf = [&](size_t r) { return runStarts.empty() ? 1 : runStarts[r + 1] - runStarts[r]; };
        std::vector<size_t> packed(runs(), 0);
        for (size_t r = 0; r < runs(); ++r) {
            for (size_t k = 0; k < lengthOf(r); ++k)
                packed[r] += offset[chunkOf(r, k) + 1] - offset[chunkOf(r, k)];
        }
        std::vector<size_t> byLength(runs());
        std::iota(byLength.begin(), byLength.end(), size_t(0));
        std::stable_sort(byLength.begin(), byLength.end(), [&](size_t a, size_t b) { return packed[a] > packed[b]; });
        kiv::ThreadLocal<ZstdDecoder> decoders;
        std::atomic<bool> ok{true};
        std::atomic<size_t> next{0};
        kiv::parallelFor(
            size_t(0), std::min(runs(), packingThreads()),
            [&](size_t) {
                for (size_t i = next++; i < byLength.size(); i = next++) {
                    const size_t r = byLength[i];
                    size_t chunks[kMaxGroup];
                    for (size_t k = 0; k < lengthOf(r); ++k)
                        chunks[k] = chunkOf(r, k);
                    if (!each(chunks, lengthOf(r), decoders.local().ctx))
                        ok.store(false, std::memory_order_relaxed);
                }
            },
            tbb::simple_partitioner());
        return ok.load();
    }

    // Runs each(begin, length, block, blockLength, decoder) for every chunk
    // of the block in on oneTBB workers; false when any call returned false.
    template <typename Each>
    bool forEach(const unsigned char* in, size_t rawLen, Each each) const
    {
        return forEachChunk(rawLen, [&](size_t i, size_t begin, size_t len, ZSTD_DCtx* zstd) {
            return each(begin, len, in + offset[i], offset[i + 1] - offset[i], zstd);
        });
    }
};

bool decompressBlock(const unsigned char* in, size_t srcLen, size_t rawLen, int mode, void* dst)
{
    if (in[0] != ChunkedBlock)
        return decompressPlain(in, srcLen, rawLen, mode, dst, nullptr);
    ChunkTable table;
    if (!table.read(in, srcLen, rawLen))
        return false;
    auto* out = static_cast<unsigned char*>(dst);
    return table.forEach(in, rawLen, [&](size_t begin, size_t len, const unsigned char* block, size_t blockLen,
                                         ZSTD_DCtx* zstd) {
        return decompressPlain(block, blockLen, len, mode, out + begin, zstd);
    });
}

// One worker's scratch for the chunks it decodes in a row: a chunk's
// decoded bytes, then its packed bytes as read.
class ChunkRoom {
public:
    // Room for raw decoded bytes and packed bytes read; false when the
    // kernel refuses it.
    bool reserve(size_t raw, size_t packed)
    {
        if (m_room.data() != nullptr && raw <= m_raw && packed <= m_room.size() - m_raw)
            return true;
        if (raw > std::numeric_limits<size_t>::max() - packed)
            return false;
        m_raw = raw;
        return m_room.reserve(raw + packed) != nullptr;
    }

    unsigned char* raw() const { return m_room.data(); }
    unsigned char* packed() const { return m_room.data() + m_raw; }

private:
    HugePageRoom m_room;
    size_t m_raw = 0;
};

// The rooms of all workers decoding one block's chunks, each of raw decoded
// bytes then packed bytes: one mapping made before the workers start, with
// a slot of whole huge pages per worker, so a worker mapping a room of its
// own never holds up the others' faults. Each worker faults its own slot's
// pages as it first decodes, alongside the others: faulting all of them on
// the calling thread first held every worker back by as long as decoding
// two chunks.
class ChunkRooms {
public:
    ChunkRooms(size_t runs, size_t raw, size_t packed) : m_raw(raw), m_packed(packed)
    {
        constexpr size_t kPage = 4096;
        // Larger rooms come only from chunks not of our own making: each
        // worker maps its own.
        constexpr size_t kSharedUpTo = (kMaxGroup + 1) * kChunkBytes + kPage;
        if (raw > kSharedUpTo || packed > kSharedUpTo - raw)
            return;
        // No two workers fault the same huge page.
        const size_t stride = hugePageLength(raw + packed);
        const size_t workers = std::min(runs, packingThreads());
        if (stride == 0 || workers == 0 || m_room.reserve(workers * stride) == nullptr)
            return;
        m_stride = stride;
        m_slots = workers;
    }

    // The calling worker's room: raw bytes, then packed ones from
    // rawLength() on; null when the kernel refuses it.
    unsigned char* local()
    {
        const int index = tbb::this_task_arena::current_thread_index();
        if (index >= 0 && static_cast<size_t>(index) < m_slots)
            return m_room.data() + static_cast<size_t>(index) * m_stride;
        ChunkRoom& own = m_own.local();
        return own.reserve(m_raw, m_packed) ? own.raw() : nullptr;
    }

    size_t rawLength() const { return m_raw; }

private:
    size_t m_raw;
    size_t m_packed;
    size_t m_stride = 0;
    size_t m_slots = 0;
    HugePageRoom m_room;
    // Workers beyond the shared slots map their own.
    kiv::ThreadLocal<ChunkRoom> m_own;
};

// Hands a chunk's bytes to a sink: stored bytes as they lie, others decoded
// into their worker's room, reused for every chunk it decodes.
struct ChunkToSink {
    int mode;
    const KivDataCompression::PieceSink& sink;
    ChunkRooms& rooms;

    bool operator()(size_t begin, size_t len, const unsigned char* block, size_t blockLen, ZSTD_DCtx* zstd)
    {
        if (block[0] == StoredBlock) {
            if (blockLen - 1 != len)
                return false;
            sink(begin, block + 1, len);
            return true;
        }
        unsigned char* raw = rooms.local();
        if (raw == nullptr || !decompressPlain(block, blockLen, len, mode, raw, zstd))
            return false;
        sink(begin, raw, len);
        return true;
    }
};

} // namespace

long KivDataCompression::LosslessCompress(const void* src, size_t srcLen, int mode, void* dst, size_t* dstLen)
{
    if (dstLen == nullptr || (srcLen > 0 && (src == nullptr || dst == nullptr)) || mode < 0 || mode > 2)
        return BadArgument;
    *dstLen = 0;
    if (srcLen == 0)
        return Ok;
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    if (chunkedSize(srcLen)) {
        *dstLen = compressChunked(in, srcLen, mode, out);
        return Ok;
    }
    if (srcLen < 2)
        return CodecFailed;
    // The stored form needs one byte beyond the input; a codec result
    // shorter than the input always fits.
    if (CompressCapacity(srcLen) < srcLen + 1) {
        std::vector<unsigned char> block(srcLen + 1);
        const size_t n = compressBlock(in, srcLen, mode, block.data(), nullptr);
        if (n > CompressCapacity(srcLen))
            return CodecFailed;
        std::memcpy(out, block.data(), n);
        *dstLen = n;
        return Ok;
    }
    *dstLen = compressBlock(in, srcLen, mode, out, nullptr);
    return Ok;
}

long KivDataCompression::LosslessCompressFrom(const BlockSource& source, size_t srcLen, int mode,
                                              std::vector<unsigned char>* head, const PackedChunkSink& sink)
{
    if (head == nullptr || !source || !sink || mode < 0 || mode > 2)
        return BadArgument;
    head->clear();
    if (srcLen == 0)
        return Ok;
    if (!chunkedSize(srcLen)) {
        std::vector<unsigned char> raw(srcLen);
        head->resize(std::max<size_t>(1, CompressCapacity(srcLen)));
        size_t n = 0;
        const long status =
            source(0, raw.data(), srcLen) ? LosslessCompress(raw.data(), srcLen, mode, head->data(), &n) : CodecFailed;
        head->resize(n);
        return status;
    }
    // Chunks reach the sink in order as they are packed; the head's table
    // of their packed lengths is complete only at the end.
    const size_t count = (srcLen + kChunkBytes - 1) / kChunkBytes;
    std::vector<size_t> packed(count);
    const bool ok = packInOrder<ZstdEncoder>(
        srcLen, kChunkBytes, kChunkBytes + 1, packingContexts(mode), source,
        [&](const unsigned char* raw, size_t len, unsigned char* out, ZstdEncoder& encoder) {
            return compressBlock(raw, len, mode, out, encoder.ctx);
        },
        [&](size_t index, const unsigned char* bytes, size_t n) {
            packed[index] = n;
            sink(index, bytes, n);
        });
    if (!ok)
        return CodecFailed;
    head->resize(9 + 4 * count);
    putChunkHead(head->data(), count, packed.data());
    return Ok;
}

size_t KivDataCompression::LosslessChunkHeadLength(size_t srcLen)
{
    return chunkedSize(srcLen) ? 9 + 4 * ((srcLen + kChunkBytes - 1) / kChunkBytes) : 0;
}

long KivDataCompression::LosslessDecompress(const void* src, size_t srcLen, size_t rawLen, int mode, void* dst)
{
    if (mode < 0 || mode > 2 || (srcLen > 0 && src == nullptr) || (rawLen > 0 && dst == nullptr))
        return BadArgument;
    if (srcLen == 0)
        return rawLen == 0 ? Ok : CodecFailed;
    return decompressBlock(static_cast<const unsigned char*>(src), srcLen, rawLen, mode, dst) ? Ok : CodecFailed;
}

size_t KivDataCompression::LosslessPieceLength(const void* src, size_t srcLen)
{
    if (src == nullptr || srcLen < 9 || static_cast<const unsigned char*>(src)[0] != ChunkedBlock)
        return 0;
    return getU32(static_cast<const unsigned char*>(src) + 1);
}

long KivDataCompression::LosslessDecompressPieces(const void* src, size_t srcLen, size_t rawLen, int mode,
                                                  const PieceSink& sink)
{
    if (mode < 0 || mode > 2 || (srcLen > 0 && src == nullptr) || !sink)
        return BadArgument;
    if (srcLen == 0)
        return rawLen == 0 ? Ok : CodecFailed;
    const auto* in = static_cast<const unsigned char*>(src);
    if (in[0] == StoredBlock) {
        // The stored bytes go out as they lie.
        if (srcLen - 1 != rawLen)
            return CodecFailed;
        sink(0, in + 1, rawLen);
        return Ok;
    }
    if (in[0] != ChunkedBlock) {
        std::vector<unsigned char> whole(rawLen);
        if (!decompressPlain(in, srcLen, rawLen, mode, whole.data(), nullptr))
            return CodecFailed;
        sink(0, whole.data(), rawLen);
        return Ok;
    }
    ChunkTable table;
    if (!table.read(in, srcLen, rawLen))
        return CodecFailed;
    ChunkRooms rooms(table.count(), std::min(table.chunk, rawLen), 0);
    return table.forEach(in, rawLen, ChunkToSink{mode, sink, rooms}) ? Ok : CodecFailed;
}

namespace {

// A chunked block's mark and table read through a source; false when they
// cannot be read or trusted. head receives the block's first bytes.
bool readChunkTable(const KivDataCompression::BlockSource& source, size_t srcLen, size_t rawLen,
                    std::vector<unsigned char>& head, ChunkTable& table)
{
    head.resize(9);
    if (srcLen < 9 || !source(0, head.data(), 9) || head[0] != ChunkedBlock)
        return false;
    const size_t n = getU32(head.data() + 5);
    if (n == 0 || (srcLen - 9) / 4 < n)
        return false;
    head.resize(9 + 4 * n);
    return source(9, head.data() + 9, 4 * n) && table.read(head.data(), srcLen, rawLen);
}

enum class ChunkRead { Failed, Packed, Stored };

// A stored chunk is one byte longer than what it decodes to, which a chunk
// we packed never is: such a chunk has its mark read alone and, when it is
// stored, its bytes read straight to their place at to instead of through a
// room and a copy. Packed when the chunk still has to be read and decoded
// (nothing is then read to to).
ChunkRead readIfStored(const KivDataCompression::BlockSource& source, size_t offset, size_t blockLen, size_t len,
                       unsigned char* to)
{
    if (blockLen - 1 != len)
        return ChunkRead::Packed;
    unsigned char mark = 0;
    if (!source(offset, &mark, 1))
        return ChunkRead::Failed;
    if (mark != StoredBlock)
        return ChunkRead::Packed;
    return source(offset + 1, to, len) ? ChunkRead::Stored : ChunkRead::Failed;
}

// Decodes every chunk of a chunked block read through source straight into
// out: a stored chunk is read there, a packed one by its worker into its
// room of rooms (made for the table), behind the room's decoded bytes, and
// decoded from it. False when a read or a chunk fails.
bool decodeChunksRead(const KivDataCompression::BlockSource& source, const ChunkTable& table, size_t rawLen,
                      int mode, ChunkRooms& rooms, unsigned char* out)
{
    return table.forEachChunk(rawLen, [&](size_t i, size_t begin, size_t len, ZSTD_DCtx* zstd) {
        const size_t blockLen = table.offset[i + 1] - table.offset[i];
        const ChunkRead read = readIfStored(source, table.offset[i], blockLen, len, out + begin);
        if (read != ChunkRead::Packed)
            return read == ChunkRead::Stored;
        unsigned char* room = rooms.local();
        if (room == nullptr)
            return false;
        unsigned char* packed = room + rooms.rawLength();
        return source(table.offset[i], packed, blockLen)
               && decompressPlain(packed, blockLen, len, mode, out + begin, zstd);
    });
}

// Decodes the chunks of a chunked block read through source a run at a time
// (see orderByPlanes), each run by one worker into its room of rooms, made
// with room for the longest run of raw chunks of at most slot bytes each,
// and hands each run to sink in one call. A stored chunk is read straight
// to its place in the room. False when a read or a chunk fails.
bool decodeRunsRead(const KivDataCompression::BlockSource& source, const ChunkTable& table, size_t rawLen, int mode,
                      size_t slot, ChunkRooms& rooms,
                      const KivDataCompression::PieceGroupSink& sink)
{
    return table.forEachRun([&](const size_t* chunks, size_t n, ZSTD_DCtx* zstd) {
        unsigned char* room = rooms.local();
        if (room == nullptr)
            return false;
        unsigned char* packed = room + rooms.rawLength();
        KivDataCompression::Piece pieces[kMaxGroup];
        for (size_t k = 0; k < n; ++k) {
            const size_t i = chunks[k];
            const size_t begin = i * table.chunk, len = std::min(table.chunk, rawLen - begin);
            const size_t blockLen = table.offset[i + 1] - table.offset[i];
            unsigned char* raw = room + k * slot;
            const ChunkRead read = readIfStored(source, table.offset[i], blockLen, len, raw);
            if (read == ChunkRead::Failed
                || (read == ChunkRead::Packed
                    && (!source(table.offset[i], packed, blockLen)
                        || !decompressPlain(packed, blockLen, len, mode, raw, zstd))))
                return false;
            pieces[k] = {begin, raw, len};
        }
        sink(pieces, n);
        return true;
    });
}

// A block read through source: one not cut into chunks is read whole and
// decoded by whole(bytes), which returns a status; a chunked one has its
// table read and chunked(table) decodes it.
template <typename Whole, typename Chunked>
long readBlock(const KivDataCompression::BlockSource& source, size_t srcLen, size_t rawLen, Whole whole,
               Chunked chunked)
{
    if (srcLen == 0)
        return rawLen == 0 ? Ok : CodecFailed;
    unsigned char mark = 0;
    if (!source(0, &mark, 1))
        return CodecFailed;
    if (mark != ChunkedBlock) {
        std::vector<unsigned char> bytes(srcLen);
        return source(0, bytes.data(), srcLen) ? whole(bytes.data()) : CodecFailed;
    }
    std::vector<unsigned char> head;
    ChunkTable table;
    if (!readChunkTable(source, srcLen, rawLen, head, table))
        return CodecFailed;
    return chunked(table) ? Ok : CodecFailed;
}

} // namespace

long KivDataCompression::LosslessDecompressFrom(const BlockSource& source, size_t srcLen, size_t rawLen, int mode,
                                                void* dst)
{
    if (mode < 0 || mode > 2 || !source || (rawLen > 0 && dst == nullptr))
        return BadArgument;
    auto* out = static_cast<unsigned char*>(dst);
    return readBlock(
        source, srcLen, rawLen,
        [&](const unsigned char* whole) { return LosslessDecompress(whole, srcLen, rawLen, mode, dst); },
        [&](ChunkTable& table) {
            // Packed bytes only: chunks decode straight into dst.
            ChunkRooms rooms(table.count(), 0, table.largest());
            return decodeChunksRead(source, table, rawLen, mode, rooms, out);
        });
}

long KivDataCompression::LosslessDecompressPiecesFrom(const BlockSource& source, size_t srcLen, size_t rawLen,
                                                      int mode, const PieceSink& sink,
                                                      const std::vector<size_t>& planeStarts)
{
    if (!sink)
        return BadArgument;
    return LosslessDecompressGroupsFrom(
        source, srcLen, rawLen, mode,
        [&](const Piece* pieces, size_t) { sink(pieces[0].offset, pieces[0].bytes, pieces[0].length); },
        planeStarts, 1);
}

long KivDataCompression::LosslessDecompressGroupsFrom(const BlockSource& source, size_t srcLen, size_t rawLen,
                                                      int mode, const PieceGroupSink& sink,
                                                      const std::vector<size_t>& planeStarts, size_t groupLength)
{
    if (mode < 0 || mode > 2 || !source || !sink || groupLength == 0 || groupLength > kMaxGroup)
        return BadArgument;
    return readBlock(
        source, srcLen, rawLen,
        [&](const unsigned char* whole) {
            return LosslessDecompressPieces(whole, srcLen, rawLen, mode,
                                            [&](size_t offset, const unsigned char* bytes, size_t n) {
                                                const Piece piece{offset, bytes, n};
                                                sink(&piece, 1);
                                            });
        },
        [&](ChunkTable& table) {
            // Runs of several chunks only where every worker still gets
            // four runs or more: fewer leave some of them idle at the end.
            const size_t run = std::clamp<size_t>(table.count() / (4 * packingThreads()), 1, groupLength);
            table.orderByPlanes(planeStarts, rawLen, run);
            // A chunk never decodes to more than the block.
            const size_t slot = std::min(table.chunk, rawLen);
            ChunkRooms rooms(table.runs(), std::min(run, table.count()) * slot, table.largest());
            return decodeRunsRead(source, table, rawLen, mode, slot, rooms, sink);
        });
}

} // namespace KIVNS
