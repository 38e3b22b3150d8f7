#pragma once

#include "KivExport.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace KIVNS {

// Lossless compression of byte blocks. Modes: 0 LZF, 1 zstd level 1,
// 2 zstd level 9. The destination of LosslessCompress must hold
// (srcLen / 2) * 3 bytes; the result never exceeds that. Every block starts
// with a one-byte mark; a block that does not shrink is kept as it is, so
// compression fails only for unknown modes, null buffers and blocks too small
// to carry the mark within that capacity (below 4 bytes). Blocks of 4 MiB
// and more are cut into independent 1 MiB chunks, packed and unpacked on
// oneTBB workers.
class KIV_EXPORT KivDataCompression {
public:
    // Capacity the destination of LosslessCompress must offer.
    static size_t CompressCapacity(size_t srcLen) { return (srcLen / 2) * 3; }

    long LosslessCompress(const void* src, size_t srcLen, int mode, void* dst, size_t* dstLen);

    // Succeeds only when the block decodes to exactly rawLen bytes.
    long LosslessDecompress(const void* src, size_t srcLen, size_t rawLen, int mode, void* dst);

    // A stretch of decoded bytes: where it lies in the whole block, its
    // bytes (valid during the call only) and its length.
    using PieceSink = std::function<void(size_t offset, const unsigned char* bytes, size_t length)>;

    // Length of the stretches LosslessDecompressPieces hands out for a block:
    // every stretch but the last has it. 0 when the block is not cut into
    // chunks; such a block comes out as one stretch.
    static size_t LosslessPieceLength(const void* src, size_t srcLen);

    // As LosslessDecompress, but hands the decoded bytes to sink a chunk at a
    // time instead of storing them, so no buffer of the whole block is
    // needed. Chunks are decoded on oneTBB workers and reach the sink from
    // several threads at once, in any order; some may reach it before a
    // later chunk turns out damaged and the call fails.
    long LosslessDecompressPieces(const void* src, size_t srcLen, size_t rawLen, int mode, const PieceSink& sink);

    // Copies length bytes of a block, from offset on, into out; false when
    // they cannot be read.
    using BlockSource = std::function<bool(size_t offset, void* out, size_t length)>;

    // As LosslessDecompress and LosslessDecompressPieces, but the block is
    // read through source a chunk at a time by the worker that decodes it,
    // so no copy of the whole block is needed either; a block not cut into
    // chunks is read whole. A failed read fails the call.
    long LosslessDecompressFrom(const BlockSource& source, size_t srcLen, size_t rawLen, int mode, void* dst);
    // With planeStarts, the ascending offsets where the planes of a planar
    // block start, chunks are decoded in the order of their place within
    // their plane, so that the stretches of the same elements of every
    // plane reach the sink close together, while what they fill is still
    // in cache.
    long LosslessDecompressPiecesFrom(const BlockSource& source, size_t srcLen, size_t rawLen, int mode,
                                      const PieceSink& sink, const std::vector<size_t>& planeStarts = {});

    // A stretch of decoded bytes as PieceSink receives it.
    struct Piece {
        size_t offset;
        const unsigned char* bytes;
        size_t length;
    };
    // Receives count stretches at once, valid during the call only.
    using PieceGroupSink = std::function<void(const Piece* pieces, size_t count)>;

    // As LosslessDecompressPiecesFrom, but each worker decodes a run of up
    // to groupLength (1 to 4) chunks before it hands them to sink in one
    // call: with planeStarts, chunks of different planes that cover mostly
    // the same elements, so that those elements of every plane are at hand
    // together; without, chunks that follow one another. Runs are shorter
    // where longer ones would leave workers idle. A block not cut into
    // chunks comes as one stretch.
    long LosslessDecompressGroupsFrom(const BlockSource& source, size_t srcLen, size_t rawLen, int mode,
                                      const PieceGroupSink& sink, const std::vector<size_t>& planeStarts,
                                      size_t groupLength);

    // Receives the packed bytes of chunk index, valid during the call only.
    using PackedChunkSink = std::function<void(size_t index, const unsigned char* bytes, size_t length)>;

    // As LosslessCompress, but the block is read through source a chunk at
    // a time by the worker that packs it, and comes out as head followed by
    // the chunks in index order (the same bytes LosslessCompress writes); a
    // block not cut into chunks comes whole in head. Chunks reach sink in
    // index order, one call at a time but on any of the packing threads, the
    // caller's among them, while later chunks are still being packed, so a
    // caller can write them out as they come; head is complete only when the
    // call returns. Neither a copy of the whole raw block nor
    // of the packed one is needed. A failed read fails the call.
    long LosslessCompressFrom(const BlockSource& source, size_t srcLen, int mode, std::vector<unsigned char>* head,
                              const PackedChunkSink& sink);

    // Length of the head LosslessCompressFrom gives a block cut into chunks;
    // 0 when the block is not cut (its head is then the whole block).
    static size_t LosslessChunkHeadLength(size_t srcLen);
};

} // namespace KIVNS
