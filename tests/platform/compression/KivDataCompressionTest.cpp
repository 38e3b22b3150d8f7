/*
 * Packs and unpacks blocks of bytes in modes 0 to 2 and checks that they come back unchanged, from
 * memory or through read callbacks, whole, in pieces or in runs of chunks. Small helpers make
 * seeded noise and patterned bytes, so blocks are stored or packed as a test needs and repeat
 * exactly between runs. From 4 MiB up a block is split into 1 MiB chunks behind a table, and the
 * tests rely on that limit to choose which path they take. Decodes of damaged input are compared
 * with the plain decode from memory, which serves as the reference. The parallel paths are run
 * with varying numbers of workers, and their callbacks are checked for order, overlap and
 * coverage.
 */
#include "KivDataCompression.h"
#include "LZF.h"
#include "OrderedPacker.h"

#include <gtest/gtest.h>
#include <lzf.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The generator is seeded by the caller, so the same length and seed give the same bytes on every
// run, and a failure can be repeated.
Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<unsigned char>(rng());
    return b;
}

// Gives runs of seven equal bytes that cycle through the values 0 to 4, so the data repeats every
// 35 bytes: indexes 0 to 6 hold 0, 7 to 13 hold 1, and 35 starts at 0 again.
Bytes repetitiveBytes(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i / 7) % 5);
    return b;
}

// Compresses into a buffer of exactly the promised capacity, so any write
// past it is caught by the sanitizer.
Bytes compress(const Bytes& raw, int mode, long* status)
{
    KIVNS::KivDataCompression codec;
    Bytes out(KIVNS::KivDataCompression::CompressCapacity(raw.size()));
    // Starts at zero so that a call which fails without setting the length yields an empty result
    // instead of a buffer of unwritten bytes.
    size_t n = 0;
    *status = codec.LosslessCompress(raw.data(), raw.size(), mode, out.data(), &n);
    out.resize(n);
    return out;
}

} // namespace

// Each mode and size, one case each.
class KivDataCompressionRoundTrip : public ::testing::TestWithParam<std::tuple<int, size_t>> {};

TEST_P(KivDataCompressionRoundTrip, WithinCapacity)
{
    const auto [mode, n] = GetParam();
    // Noise exercises the case where packing can't gain anything, the patterned bytes the case
    // where it can. Both have to fit the same promised capacity.
    for (const Bytes& raw : {randomBytes(n, unsigned(n)), repetitiveBytes(n)}) {
        long st = -1;
        const Bytes packed = compress(raw, mode, &st);
        ASSERT_EQ(st, 0) << "mode " << mode << " size " << n;
        ASSERT_LE(packed.size(), KIVNS::KivDataCompression::CompressCapacity(n));
        // The fill value makes bytes that the decoder skipped visible. The patterned input holds
        // only 0 to 4, so there a skipped byte can't match by chance.
        Bytes back(n, 0xAB);
        KIVNS::KivDataCompression codec;
        ASSERT_EQ(codec.LosslessDecompress(packed.data(), packed.size(), n, mode, back.data()), 0);
        EXPECT_EQ(back, raw) << "mode " << mode << " size " << n;
    }
}

// Sizes begin at two bytes because a single byte is refused. 4 << 20 is the first length that is
// split into chunks, and (9 << 20) + 3 leaves a tenth chunk of only three bytes.
INSTANTIATE_TEST_SUITE_P(EveryModeAndSize, KivDataCompressionRoundTrip,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values(size_t(2), size_t(4), size_t(5), size_t(12), size_t(31),
                                                              size_t(100), size_t(4096), size_t(100000),
                                                              size_t(4 << 20), size_t((9 << 20) + 3))),
                         [](const ::testing::TestParamInfo<std::tuple<int, size_t>>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique, so both parameters go in: mode 1
                             // with 4096 bytes becomes Mode1Size4096.
                             return "Mode" + std::to_string(std::get<0>(info.param)) + "Size"
                                    + std::to_string(std::get<1>(info.param));
                         });

TEST(KivDataCompression, CompressibleDataShrinks)
{
    // One MiB made of 256 runs of 4096 equal bytes, which every mode should pack into less than a
    // quarter, that is under 262144 bytes.
    Bytes raw(1 << 20);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(i >> 12);
    for (int mode = 0; mode <= 2; ++mode) {
        long st = -1;
        const Bytes packed = compress(raw, mode, &st);
        ASSERT_EQ(st, 0);
        EXPECT_LT(packed.size(), raw.size() / 4) << "mode " << mode;
    }
}

TEST(KivDataCompression, RefusesBadArguments)
{
    KIVNS::KivDataCompression codec;
    // The output room is one and a half times the input, 96 for 64, so the refusals below come
    // from the argument under test and not from a lack of space.
    Bytes raw = repetitiveBytes(64), out(96);
    size_t n = 0;
    EXPECT_NE(codec.LosslessCompress(raw.data(), raw.size(), 3, out.data(), &n), 0);
    EXPECT_NE(codec.LosslessCompress(raw.data(), raw.size(), -1, out.data(), &n), 0);
    EXPECT_NE(codec.LosslessCompress(nullptr, raw.size(), 0, out.data(), &n), 0);
    EXPECT_NE(codec.LosslessCompress(raw.data(), raw.size(), 0, nullptr, &n), 0);
    EXPECT_NE(codec.LosslessCompress(raw.data(), raw.size(), 0, out.data(), nullptr), 0);
    // One byte cannot carry its mark within one and a half bytes.
    EXPECT_NE(codec.LosslessCompress(raw.data(), 1, 0, out.data(), &n), 0);
    // Empty input counts as success and reports a length of zero. Callers can't treat a zero
    // length as the sign of an error and have to look at the status.
    EXPECT_EQ(codec.LosslessCompress(raw.data(), 0, 1, out.data(), &n), 0);
    EXPECT_EQ(n, 0u);
    // The mode is checked for decoding as well: 7 names no codec, so the call fails whatever the
    // bytes hold.
    EXPECT_NE(codec.LosslessDecompress(out.data(), 10, 64, 7, raw.data()), 0);
}

TEST(KivDataCompression, DecompressRefusesDamagedOrMismatchedBlocks)
{
    const Bytes raw = repetitiveBytes(5000);
    KIVNS::KivDataCompression codec;
    for (int mode = 0; mode <= 2; ++mode) {
        long st = -1;
        const Bytes packed = compress(raw, mode, &st);
        ASSERT_EQ(st, 0);
        // The sixteen spare bytes give the call that expects one byte too many real room, so a
        // decoder that did write that byte would be found by its status and not by a memory error.
        Bytes back(raw.size() + 16);
        // Wrong expected length, either way.
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size(), raw.size() + 1, mode, back.data()), 0);
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size(), raw.size() - 1, mode, back.data()), 0);
        // Truncated block.
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size() / 2, raw.size(), mode, back.data()), 0);
        // Unknown mark.
        Bytes bad = packed;
        // The first byte of a block tells how the rest is held. The tests in this document use 0
        // for stored, 1 for LZF and 3 for chunked; 9 is none of these.
        bad[0] = 9;
        EXPECT_NE(codec.LosslessDecompress(bad.data(), bad.size(), raw.size(), mode, back.data()), 0);
        // A block of the other codec family.
        const int other = mode == 0 ? 1 : 0;
        // Mode 0 is tried against mode 1, and modes 1 and 2 against mode 0. Modes 1 and 2 are not
        // set against each other here, so nothing is promised about mixing those two.
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size(), raw.size(), other, back.data()), 0);
        // A block of length zero has no mark to read, so it must fail while a non-empty result is
        // expected.
        EXPECT_NE(codec.LosslessDecompress(packed.data(), 0, raw.size(), mode, back.data()), 0);
    }
}

TEST(KivDataCompression, CorruptedPayloadNeverOverrunsTheDestination)
{
    const Bytes raw = randomBytes(3000, 7);
    KIVNS::KivDataCompression codec;
    std::mt19937 rng(11);
    for (int mode = 0; mode <= 2; ++mode) {
        long st = -1;
        const Bytes packed = compress(repetitiveBytes(3000), mode, &st);
        ASSERT_EQ(st, 0);
        for (int trial = 0; trial < 60; ++trial) {
            Bytes bad = packed;
            // The position starts at 1, which leaves the mark intact so that the damage reaches
            // the codec itself. The value mixed in lies between 1 and 255, never 0, so the byte is
            // certain to change.
            bad[1 + rng() % (bad.size() - 1)] ^= static_cast<unsigned char>(1 + rng() % 255);
            Bytes back(raw.size());
            // The status is ignored on purpose, since a changed byte may still decode to the right
            // length with other content. What counts is that nothing is written past the buffer,
            // which is exactly as long as the expected output.
            codec.LosslessDecompress(bad.data(), bad.size(), back.size(), mode, back.data());
        }
    }
}

TEST(LZF, SpeaksPlainLiblzf)
{
    const Bytes raw = repetitiveBytes(10000);
    Bytes packed(raw.size() * 2);
    const unsigned n = LZF::compress(raw.data(), unsigned(raw.size()), packed.data(), unsigned(packed.size()));
    ASSERT_GT(n, 0u);
    Bytes back(raw.size());
    // Compressing with one implementation and expanding with the other, in both directions, shows
    // that the stream is the library's own format. A round trip through the wrapper alone would
    // not notice a private header or a changed token.
    ASSERT_EQ(lzf_decompress(packed.data(), n, back.data(), unsigned(back.size())), raw.size());
    EXPECT_EQ(back, raw);

    Bytes viaLib(raw.size() * 2);
    const unsigned m = lzf_compress(raw.data(), unsigned(raw.size()), viaLib.data(), unsigned(viaLib.size()));
    Bytes back2(raw.size());
    EXPECT_EQ(LZF::decompress(viaLib.data(), m, back2.data(), unsigned(back2.size())), raw.size());
    EXPECT_EQ(back2, raw);

    // Too small an output, or a short destination for decompression, gives 0.
    EXPECT_EQ(LZF::compress(randomBytes(100, 1).data(), 100, packed.data(), 50), 0u);
    EXPECT_EQ(LZF::decompress(packed.data(), n, back.data(), unsigned(raw.size() - 1)), 0u);
    // A null input gives 0, the same value as output that doesn't fit, so the return value alone
    // doesn't tell the two apart.
    EXPECT_EQ(LZF::compress(nullptr, 10, packed.data(), 10), 0u);
}

TEST(KivDataCompression, ChunkedBlocksRefuseInconsistentTables)
{
    // Large blocks travel as chunks; every chunk and the table are checked.
    Bytes raw(size_t(5) << 20);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>((i >> 10) ^ (i & 7));
    KIVNS::KivDataCompression codec;
    for (int mode = 0; mode <= 2; ++mode) {
        long st = -1;
        const Bytes packed = compress(raw, mode, &st);
        ASSERT_EQ(st, 0);
        // Five MiB is above the 4 MiB limit, so the block must carry the chunked mark. The byte
        // offsets used below are only meaningful for that layout.
        ASSERT_EQ(packed[0], 3);
        Bytes back(raw.size());
        ASSERT_EQ(codec.LosslessDecompress(packed.data(), packed.size(), raw.size(), mode, back.data()), 0);
        EXPECT_EQ(back, raw);
        // Chunk count that does not match the expected length.
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size(), raw.size() + (1 << 20), mode, back.data()), 0);
        // These offsets hit each part of the layout: the chunk size at 1, the chunk count at 5,
        // the first two chunk lengths at 9 and 13, and the last payload byte. The outcome isn't
        // checked, only that decoding stays within its buffers.
        for (size_t at : {size_t(1), size_t(5), size_t(9), size_t(13), packed.size() - 1}) {
            Bytes bad = packed;
            bad[at] ^= 0x40;
            codec.LosslessDecompress(bad.data(), bad.size(), raw.size(), mode, back.data());
        }
        // A chunk that claims to be chunked itself is refused.
        Bytes nested = packed;
        // Reads the low two bytes of the count, which is enough for five chunks. The head takes 9
        // bytes and the table 4 per chunk, so the first chunk's own mark sits at 9 + 4 * 5 = 29.
        const size_t count = nested[5] | nested[6] << 8;
        nested[9 + 4 * count] = 3;
        EXPECT_NE(codec.LosslessDecompress(nested.data(), nested.size(), raw.size(), mode, back.data()), 0);
    }
}

TEST(KivDataCompression, PiecesCoverTheBlockOnceAndMatchTheWholeDecode)
{
    // Sizes: stored whole, packed whole, and chunked with a short last chunk,
    // in a mix of packed and stored (incompressible) chunks.
    Bytes mixed(size_t(6) << 20);
    const Bytes noise = randomBytes(mixed.size(), 5);
    // Chunks with an odd index are noise and those with an even index are patterned. After the cut
    // below the sixth chunk, which is noise, keeps 1048576 - 12345 = 1036231 bytes.
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = ((i >> 20) & 1) ? noise[i] : static_cast<unsigned char>(i >> 9);
    mixed.resize(mixed.size() - 12345);
    KIVNS::KivDataCompression codec;
    for (int mode = 0; mode <= 2; ++mode) {
        for (const Bytes& raw : {randomBytes(777, 3), repetitiveBytes(100000), mixed}) {
            long st = -1;
            const Bytes packed = compress(raw, mode, &st);
            ASSERT_EQ(st, 0);
            const size_t piece = KIVNS::KivDataCompression::LosslessPieceLength(packed.data(), packed.size());
            // The piece length can be read from the packed bytes before decoding. It is 1 MiB for
            // chunked blocks and 0 for blocks held whole, so a caller must not divide by it
            // unchecked.
            EXPECT_EQ(piece, raw.size() >= (size_t(4) << 20) ? size_t(1) << 20 : 0u);
            Bytes back(raw.size(), 0xAB);
            // One counter for each started stretch of 4096 bytes. The extra one covers the
            // remainder, and none of the three lengths is a multiple of 4096, so no counter is
            // left without bytes.
            std::vector<int> hits(raw.size() / 4096 + 1, 0);
            std::mutex mutex;
            ASSERT_EQ(codec.LosslessDecompressPieces(packed.data(), packed.size(), raw.size(), mode,
                                                     [&](size_t offset, const unsigned char* bytes, size_t n) {
                                                         ASSERT_LE(offset + n, raw.size());
                                                         if (piece != 0) {
                                                             ASSERT_EQ(offset % piece, 0u);
                                                             ASSERT_EQ(n, std::min(piece, raw.size() - offset));
                                                         }
                                                         // Pieces may arrive on several threads at once. The
                                                         // copies need no lock because the pieces cover
                                                         // separate ranges, but the counters are shared and
                                                         // are changed only under the mutex.
                                                         std::memcpy(back.data() + offset, bytes, n);
                                                         std::lock_guard<std::mutex> lock(mutex);
                                                         // Chunk offsets are multiples of 1 MiB and so of
                                                         // 4096, which means that two chunks never touch the
                                                         // same counter. A count other than 1 shows a piece
                                                         // that came twice or not at all.
                                                         for (size_t at = offset; at < offset + n; at += 4096)
                                                             ++hits[at / 4096];
                                                     }),
                      0);
            EXPECT_EQ(back, raw) << "mode " << mode << " size " << raw.size();
            EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), static_cast<long>(hits.size()));
        }
    }
}

TEST(KivDataCompression, PiecesRefuseWhatTheWholeDecodeRefuses)
{
    Bytes raw(size_t(5) << 20);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>((i >> 10) ^ (i & 7));
    KIVNS::KivDataCompression codec;
    const auto ignore = [](size_t, const unsigned char*, size_t) {};
    for (int mode = 0; mode <= 2; ++mode) {
        // The first input is long enough to be chunked and the second is held whole, so both
        // decoding paths have to give the same refusals.
        for (const Bytes& data : {raw, repetitiveBytes(5000)}) {
            long st = -1;
            const Bytes packed = compress(data, mode, &st);
            ASSERT_EQ(st, 0);
            EXPECT_NE(codec.LosslessDecompressPieces(packed.data(), packed.size(), data.size() + 1, mode, ignore), 0);
            EXPECT_NE(codec.LosslessDecompressPieces(packed.data(), packed.size() - 1, data.size(), mode, ignore), 0);
            EXPECT_NE(codec.LosslessDecompressPieces(packed.data(), packed.size(), data.size(), mode == 0 ? 1 : 0,
                                                     ignore),
                      0);
            Bytes bad = packed;
            bad[packed.size() - 3] ^= 0x5A;
            bad[packed.size() / 2] ^= 0x5A;
            Bytes whole(data.size());
            // Damage inside a payload may go unnoticed and give wrong bytes of the right length,
            // so failure can't be demanded. Instead both ways of decoding must agree on whether
            // the block is accepted.
            EXPECT_EQ(codec.LosslessDecompressPieces(bad.data(), bad.size(), data.size(), mode, ignore) == 0,
                      codec.LosslessDecompress(bad.data(), bad.size(), data.size(), mode, whole.data()) == 0);
        }
        EXPECT_NE(codec.LosslessDecompressPieces(raw.data(), raw.size(), raw.size(), mode, nullptr), 0);
        EXPECT_NE(codec.LosslessDecompressPieces(raw.data(), raw.size(), raw.size(), 3, ignore), 0);
    }
}

namespace {

// Bytes that are partly repeats at every distance the format reaches, partly
// noise, so both token kinds and long and overlapping references occur.
Bytes mixedBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned pick = rng() % 8;
        // The first 8200 bytes are noise so that the look back of 8192, the farthest an LZF
        // reference reaches, never falls before the start: at index 8200 it reads index 8. Inputs
        // shorter than that are noise throughout.
        if (pick < 3 || i < 8200)
            b[i] = static_cast<unsigned char>(rng());
        else if (pick < 5)
            b[i] = b[i - 1];
        else if (pick < 7)
            b[i] = b[i - 1 - rng() % 16];
        else
            b[i] = b[i - 8192];
    }
    return b;
}

Bytes lzfPacked(const Bytes& raw)
{
    // LZF spends at most one control byte on each 32 literal bytes, so a sixteenth extra plus 64
    // leaves enough room even for pure noise. Should packing fail all the same, the length 0 makes
    // the result empty.
    Bytes packed(raw.size() + raw.size() / 16 + 64);
    packed.resize(lzf_compress(raw.data(), unsigned(raw.size()), packed.data(), unsigned(packed.size())));
    return packed;
}

// Streams packed through the decoder, read in pieces of at most readCap
// bytes; the stretches are checked to come in order and to cover the output
// once, and are joined.
bool streamDecode(const Bytes& packed, size_t outLen, size_t granule, Bytes& out, size_t readCap = SIZE_MAX)
{
    // Has to be emptied first, since the length collected so far is what each stretch's offset is
    // compared with.
    out.clear();
    bool inOrder = true;
    const bool ok = LZF::decompressStream(
        [&](size_t offset, void* to, size_t length) {
            if (offset + length > packed.size())
                return false;
            for (size_t done = 0; done < length;) {
                const size_t n = std::min(readCap, length - done);
                std::memcpy(static_cast<unsigned char*>(to) + done, packed.data() + offset + done, n);
                done += n;
            }
            return true;
        },
        packed.size(), outLen, granule,
        [&](size_t offset, const unsigned char* bytes, size_t length) {
            // Comparing the offset with the length collected so far catches gaps, repeats and
            // wrong order in a single test. Empty stretches are not accepted either.
            inOrder = inOrder && offset == out.size() && length > 0;
            // Every stretch but the last must hold whole granules, so a caller who asks for
            // 12-byte points never gets one split over two calls. Only the stretch that ends the
            // output may have a remainder.
            if (offset + length < outLen) {
                inOrder = inOrder && length % granule == 0;
            }
            out.insert(out.end(), bytes, bytes + length);
        });
    // Checked whatever the result was, so a stream that is refused halfway must still have
    // delivered its earlier stretches in order.
    EXPECT_TRUE(inOrder);
    return ok;
}

// Stretches that repeat a random pattern of every period from 1 to 40
// bytes, so that long back references of every short distance occur.
Bytes periodicBytes(unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    for (size_t period = 1; period <= 40; ++period) {
        Bytes pattern(period);
        for (auto& c : pattern)
            c = static_cast<unsigned char>(rng());
        // 700 bytes are far longer than any of the periods, so a reference runs into bytes that it
        // is itself producing. Copying such a reference as one block instead of in order would
        // give wrong output. The total is 40 * 701 = 28040 bytes.
        for (size_t i = 0; i < 700; ++i)
            b.push_back(pattern[i % period]);
        b.push_back(static_cast<unsigned char>(rng()));
    }
    return b;
}

// MiB chunks of which every third, from the given one on, is noise that
// packs to nothing, the others patterned; the last one short by the given
// bytes.
Bytes mixedChunks(size_t chunks, size_t noisyFrom, size_t shortBy)
{
    Bytes raw(chunks << 20);
    const Bytes noise = randomBytes(raw.size(), 11);
    // With noisyFrom 1 and five chunks, chunks 1 and 4 are noise. The argument has to be 0, 1 or
    // 2, as a larger one matches no remainder, and shortBy has to stay below 1 MiB to keep the
    // number of chunks.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = ((i >> 20) % 3 == noisyFrom) ? noise[i] : static_cast<unsigned char>((i >> 9) ^ (i & 3));
    raw.resize(raw.size() - shortBy);
    return raw;
}

// Reads a block from memory; reads past its end fail, as reads past a
// file's end do.
KIVNS::KivDataCompression::BlockSource sourceOf(const Bytes& block)
{
    // The block is held by reference, so it must outlive the returned callback; passing a
    // temporary that dies before the decode would leave it dangling.
    return [&block](size_t offset, void* out, size_t n) {
        // The remaining length is compared by subtraction after the offset has been checked.
        // Adding offset and n could wrap around for huge values and let a bad read through.
        if (offset > block.size() || n > block.size() - offset)
            return false;
        std::memcpy(out, block.data() + offset, n);
        return true;
    };
}

} // namespace

TEST(LZF, StreamDecodeMatchesTheWholeDecode)
{
    struct Case {
        const char* what;
        Bytes raw;
        size_t granule;
    };
    // Several lengths are no multiple of their granule, so the last stretch is a partial one: (5
    // << 20) + 13 leaves 1 byte over 4, and 3000009 leaves 9 over 12. The granule of 64 KiB is the
    // largest one accepted.
    const Case cases[] = {
        {"noise, byte stretches", randomBytes(3 << 20, 7), 1},
        {"mixed over several windows, float granule", mixedBytes((5 << 20) + 13, 3), 4},
        {"mixed, granule of a 12-byte point", mixedBytes(3 * 1000003, 5), 12},
        {"runs, widest granule", repetitiveBytes((2 << 20) + 64), 64 << 10},
        {"patterns of every short period", periodicBytes(13), 1},
        {"a single byte", Bytes(1, 42), 8},
        {"shorter than the history", mixedBytes(5000, 9), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes packed = lzfPacked(c.raw);
        ASSERT_FALSE(packed.empty());
        Bytes out;
        ASSERT_TRUE(streamDecode(packed, c.raw.size(), c.granule, out));
        EXPECT_TRUE(out == c.raw);
    }
}

TEST(LZF, StreamDecodeRefusesWhatTheWholeDecodeRefuses)
{
    const Bytes raw = mixedBytes(60000, 11);
    const Bytes packed = lzfPacked(raw);
    Bytes out;
    // Output lengths other than the stream's.
    EXPECT_FALSE(streamDecode(packed, raw.size() - 1, 8, out));
    EXPECT_FALSE(streamDecode(packed, raw.size() + 1, 8, out));
    // A stream cut short, inside a token or at its end.
    for (const size_t cut : {size_t(1), size_t(2), size_t(40)}) {
        const Bytes shortStream(packed.begin(), packed.end() - static_cast<long>(cut));
        EXPECT_FALSE(streamDecode(shortStream, raw.size(), 8, out));
    }
    // A reference behind the start of the output.
    EXPECT_FALSE(streamDecode(Bytes{0x00, 'a', 0x20, 0x05}, 4, 1, out));
    // Every damaged stream ends false or with the whole decode's bytes.
    std::mt19937 rng(1);
    for (int trial = 0; trial < 60; ++trial) {
        Bytes damaged = packed;
        damaged[rng() % damaged.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
        Bytes whole(raw.size());
        const unsigned n =
            lzf_decompress(damaged.data(), unsigned(damaged.size()), whole.data(), unsigned(whole.size()));
        const bool streamed = streamDecode(damaged, raw.size(), 8, out);
        // The library returns 0 for a broken stream and a smaller count when the stream ends
        // early. The stream decoder must report success in just the one case where the count
        // equals the full length.
        EXPECT_EQ(streamed, n == raw.size());
        if (streamed && n == raw.size()) {
            EXPECT_TRUE(out == whole);
        }
    }
    // Bad arguments and a failing read.
    const auto anySink = [](size_t, const unsigned char*, size_t) {};
    const auto source = [&](size_t offset, void* to, size_t length) {
        std::memcpy(to, packed.data() + offset, length);
        return true;
    };
    // The granule must lie between 1 and 64 KiB: 0 and one byte above the top are both refused,
    // although the stream itself is good.
    EXPECT_FALSE(LZF::decompressStream(source, packed.size(), raw.size(), 0, anySink));
    EXPECT_FALSE(LZF::decompressStream(source, packed.size(), raw.size(), (64 << 10) + 1, anySink));
    EXPECT_FALSE(LZF::decompressStream(source, 0, raw.size(), 8, anySink));
    // A read callback that returns false ends the decode with false, so callers learn of a failed
    // read through the same result as of a damaged stream.
    EXPECT_FALSE(LZF::decompressStream([](size_t, void*, size_t) { return false; }, packed.size(), raw.size(), 8,
                                       anySink));
}

TEST(KivDataCompression, BlocksReadThroughASourceDecodeAsFromMemory)
{
    Bytes chunked(size_t(5) << 20);
    const Bytes noise = randomBytes(chunked.size(), 8);
    // Chunks 1 and 3 are noise and the others patterned, so reads for stored and for packed chunks
    // alternate within one block.
    for (size_t i = 0; i < chunked.size(); ++i)
        chunked[i] = ((i >> 20) & 1) ? noise[i] : static_cast<unsigned char>((i >> 10) ^ (i & 7));
    chunked.resize(chunked.size() - 999);
    KIVNS::KivDataCompression codec;
    for (int mode = 0; mode <= 2; ++mode) {
        for (const Bytes& raw : {randomBytes(777, 3), repetitiveBytes(100000), chunked}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " size " + std::to_string(raw.size()));
            long st = -1;
            const Bytes packed = compress(raw, mode, &st);
            ASSERT_EQ(st, 0);
            Bytes back(raw.size(), 0xAB);
            ASSERT_EQ(codec.LosslessDecompressFrom(sourceOf(packed), packed.size(), raw.size(), mode, back.data()), 0);
            EXPECT_TRUE(back == raw);
            // Every byte reaches the sink once, whatever order planes ask
            // for (the last set with an empty plane at the block's end).
            const size_t third = raw.size() / 3;
            // Each list gives the offsets where planes begin. The middle one places a boundary
            // five bytes off an even split, the last has a plane of a single byte and ends with
            // planes that start at the block's end and hold nothing.
            for (const std::vector<size_t>& planes :
                 {std::vector<size_t>{}, {0, third + 5, 2 * third}, {0, 1, third, raw.size(), raw.size()}}) {
                Bytes joined(raw.size(), 0xAB);
                std::vector<unsigned char> seen(raw.size(), 0);
                std::mutex mutex;
                ASSERT_EQ(codec.LosslessDecompressPiecesFrom(
                              sourceOf(packed), packed.size(), raw.size(), mode,
                              [&](size_t offset, const unsigned char* bytes, size_t n) {
                                  // The sink can be called from several workers at once. Here the
                                  // lock covers the copy as well as the counters, and the guard
                                  // releases it even when the assertion below leaves the callback
                                  // early.
                                  std::lock_guard<std::mutex> lock(mutex);
                                  ASSERT_LE(offset + n, joined.size());
                                  std::memcpy(joined.data() + offset, bytes, n);
                                  for (size_t i = offset; i < offset + n; ++i)
                                      ++seen[i];
                              },
                              planes),
                          0);
                EXPECT_TRUE(joined == raw);
                // Equal content alone would not show a byte delivered twice with the same value;
                // the counts do.
                EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](unsigned char c) { return c == 1; }));
            }
            Bytes joined(raw.size());

            // Damage, wrong lengths and failed reads end as in memory.
            Bytes bad = packed;
            bad[packed.size() - 3] ^= 0x5A;
            bad[packed.size() / 2] ^= 0x5A;
            const auto ignore = [](size_t, const unsigned char*, size_t) {};
            // The decode from memory decides what is acceptable. The two ways of reading through a
            // source may neither reject more nor accept more than it does.
            EXPECT_EQ(codec.LosslessDecompressFrom(sourceOf(bad), bad.size(), raw.size(), mode, back.data()) == 0,
                      codec.LosslessDecompress(bad.data(), bad.size(), raw.size(), mode, joined.data()) == 0);
            EXPECT_EQ(codec.LosslessDecompressPiecesFrom(sourceOf(bad), bad.size(), raw.size(), mode, ignore) == 0,
                      codec.LosslessDecompress(bad.data(), bad.size(), raw.size(), mode, joined.data()) == 0);
            EXPECT_NE(codec.LosslessDecompressFrom(sourceOf(packed), packed.size(), raw.size() + 1, mode, back.data()),
                      0);
            // The block is said to be one byte longer than what the source can deliver, so the
            // call must end with an error, not with a decode of what was there.
            EXPECT_NE(codec.LosslessDecompressPiecesFrom(sourceOf(packed), packed.size() + 1, raw.size(), mode, ignore),
                      0);
            const auto failing = [](size_t, void*, size_t) { return false; };
            EXPECT_NE(codec.LosslessDecompressFrom(failing, packed.size(), raw.size(), mode, back.data()), 0);
            EXPECT_NE(codec.LosslessDecompressPiecesFrom(failing, packed.size(), raw.size(), mode, ignore), 0);
        }
    }
}

// A chunk one byte longer than what it decodes to is read straight to its
// place only when its mark says stored: an LZF chunk of that length (no
// writer of ours makes one) still decodes, and a stored chunk of another
// length fails, through both ways of reading a block.
TEST(KivDataCompression, ChunksOneByteLongerThanTheirBytesDecodeByTheirMark)
{
    constexpr size_t kChunk = 32;
    // Noise, then three of its bytes again: LZF packs the chunk into
    // exactly its own length.
    Bytes lzfRaw, lzfPacked(kChunk + 8);
    // 29 literals take 30 bytes with their control byte, and a reference to three bytes takes 2
    // more, which makes 32. Whether the compressor finds that match depends on the bytes, so seeds
    // are tried until the packed length is exactly 32.
    for (unsigned seed = 1; lzfRaw.empty() && seed < 1000; ++seed) {
        Bytes raw = randomBytes(kChunk - 3, seed);
        raw.insert(raw.end(), raw.begin() + 5, raw.begin() + 8);
        if (lzf_compress(raw.data(), kChunk, lzfPacked.data(), static_cast<unsigned>(lzfPacked.size())) == kChunk)
            lzfRaw = raw;
    }
    // Stops here if no seed gave the wanted length, since the cases below would otherwise be built
    // from empty input.
    ASSERT_EQ(lzfRaw.size(), kChunk);
    lzfPacked.resize(kChunk);
    const Bytes noise = randomBytes(kChunk, 77);
    // A chunk is its mark followed by its payload. An LZF chunk and a stored one built from 32
    // bytes are both 33 bytes long, so only the mark tells them apart.
    const auto chunk = [](unsigned char mark, const Bytes& bytes) {
        Bytes c{mark};
        c.insert(c.end(), bytes.begin(), bytes.end());
        return c;
    };
    const auto join = [](const Bytes& a, const Bytes& b) {
        Bytes c = a;
        c.insert(c.end(), b.begin(), b.end());
        return c;
    };
    struct Case {
        const char* name;
        Bytes first, second;
        Bytes raw; // empty when the block must fail
    };
    const Bytes storedShort(noise.begin(), noise.end() - 1);
    // The stored chunk that is short has 1 + 31 bytes and the long one 1 + 33, while the table
    // promises chunks that decode to 32. Both failing cases pair the wrong chunk with a correct
    // one, so the good chunk must not hide the error.
    const Case cases[] = {
        {"lzf then stored", chunk(1, lzfPacked), chunk(0, noise), join(lzfRaw, noise)},
        {"stored then lzf", chunk(0, noise), chunk(1, lzfPacked), join(noise, lzfRaw)},
        {"stored one byte short", chunk(1, lzfPacked), chunk(0, storedShort), {}},
        {"stored one byte long", chunk(0, join(noise, {7})), chunk(0, noise), {}},
    };
    KIVNS::KivDataCompression codec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mark 3, chunk size, chunk count, the chunks' lengths, the chunks.
        Bytes block(9 + 8);
        // The table's lengths include the mark. In the first case both are 33, so the chunks start
        // at 17 and 50 and the block is 83 bytes long.
        const uint32_t head[] = {uint32_t(kChunk), 2, uint32_t(c.first.size()), uint32_t(c.second.size())};
        block[0] = 3;
        std::memcpy(block.data() + 1, head, sizeof head);
        block = join(join(block, c.first), c.second);
        const size_t rawLen = 2 * kChunk;
        Bytes back(rawLen, 0xAB), joined(rawLen, 0xAB);
        const long direct = codec.LosslessDecompressFrom(sourceOf(block), block.size(), rawLen, 0, back.data());
        const long pieces = codec.LosslessDecompressPiecesFrom(
            sourceOf(block), block.size(), rawLen, 0, [&](size_t offset, const unsigned char* bytes, size_t n) {
                ASSERT_LE(offset + n, joined.size());
                std::memcpy(joined.data() + offset, bytes, n);
            });
        // Both ways of reading must refuse the block. What they left in the buffers is
        // unspecified, so the content is not compared.
        if (c.raw.empty()) {
            EXPECT_NE(direct, 0);
            EXPECT_NE(pieces, 0);
            continue;
        }
        ASSERT_EQ(direct, 0);
        ASSERT_EQ(pieces, 0);
        EXPECT_TRUE(back == c.raw);
        EXPECT_TRUE(joined == c.raw);
    }
}

// Workers share one scratch mapping by their slot in the arena: whatever
// number of them takes part, and with several blocks decoded at once, each
// chunk must come out whole.
// The cases of the chunked modes, 0 and 1, one case each.
class KivDataCompressionChunked : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Modes, KivDataCompressionChunked, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return "Mode" + std::to_string(info.param); });

TEST_P(KivDataCompressionChunked, ChunksDecodeAlikeOnAnyNumberOfWorkers)
{
    // Nine chunks, stored (noise) and packed ones mixed.
    const Bytes raw = mixedChunks(9, 0, 12345);
    KIVNS::KivDataCompression codec;
    const int mode = GetParam();
    long st = -1;
    const Bytes packed = compress(raw, mode, &st);
    ASSERT_EQ(st, 0);
    const auto source = sourceOf(packed);
    // Every way in decodes the block to the same bytes.
    const auto decodeAll = [&](std::vector<Bytes>& outs) {
        // Filled afresh for each decode, so bytes left from an earlier round can't pass for a
        // result.
        outs.assign(3, Bytes(raw.size(), 0xAB));
        // Makes a sink that writes into the given buffer by reference. The vector must not change
        // its size while such a sink is in use, or the reference would dangle.
        const auto into = [](Bytes& out) {
            return [&out](size_t offset, const unsigned char* bytes, size_t n) {
                std::memcpy(out.data() + offset, bytes, n);
            };
        };
        return codec.LosslessDecompressFrom(source, packed.size(), raw.size(), mode, outs[0].data()) == 0
               && codec.LosslessDecompressPiecesFrom(source, packed.size(), raw.size(), mode, into(outs[1]),
                                                     {0, raw.size() / 2})
                      == 0
               && codec.LosslessDecompressPieces(packed.data(), packed.size(), raw.size(), mode, into(outs[2]))
                      == 0;
    };
    for (const size_t workers : {size_t(1), size_t(2), size_t(3), size_t(64)}) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " workers " + std::to_string(workers));
        // The limit counts the calling thread too, so 1 means that the caller decodes alone, while
        // 64 offers far more workers than there are chunks. It ends with the loop body, so the
        // part after the loop runs without it.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, workers);
        std::vector<Bytes> outs;
        ASSERT_TRUE(decodeAll(outs));
        for (const Bytes& out : outs)
            EXPECT_TRUE(out == raw);
    }
    SCOPED_TRACE("mode " + std::to_string(mode) + " blocks at once");
    std::atomic<int> whole{0};
    // Each of the four tasks starts parallel decodes of its own, so chunks of different blocks can
    // be in progress on the same pool at once. Successes are counted in an atomic and checked
    // after the loop.
    tbb::parallel_for(0, 4, [&](int) {
        std::vector<Bytes> outs;
        if (decodeAll(outs) && std::all_of(outs.begin(), outs.end(), [&](const Bytes& o) { return o == raw; }))
            ++whole;
    });
    EXPECT_EQ(whole.load(), 4);
}

TEST(KivDataCompression, BlocksPackedFromASourceAreTheBytesOfAPackFromMemory)
{
    // Mixed chunks: some shrink, some are stored, the last one is short.
    const Bytes chunked = mixedChunks(5, 1, 4321);
    KIVNS::KivDataCompression codec;
    for (int mode = 0; mode <= 2; ++mode) {
        // The lengths cover both forms: 5, 777 and 100000 bytes make blocks held whole, while
        // exactly 4 MiB is the smallest input that is split into chunks.
        for (const Bytes& raw : {randomBytes(5, 1), randomBytes(777, 3), repetitiveBytes(100000),
                                 repetitiveBytes(size_t(4) << 20), chunked}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " size " + std::to_string(raw.size()));
            long st = -1;
            const Bytes whole = compress(raw, mode, &st);
            ASSERT_EQ(st, 0);
            auto source = [&](size_t offset, void* out, size_t n) {
                if (offset > raw.size() || n > raw.size() - offset)
                    return false;
                std::memcpy(out, raw.data() + offset, n);
                return true;
            };
            Bytes head;
            // Chunks come in index order, one call at a time, so a caller
            // can write them out as they come.
            Bytes chunks;
            size_t expected = 0;
            std::atomic<int> inSink{0};
            std::atomic<bool> overlapped{false};
            auto keep = [&](size_t index, const unsigned char* bytes, size_t n) {
                // A value other than 0 before the increment means that another call is still
                // inside. The plain counter and vector below need no lock only as long as that
                // never happens.
                if (inSink.fetch_add(1) != 0)
                    overlapped = true;
                EXPECT_EQ(index, expected++);
                chunks.insert(chunks.end(), bytes, bytes + n);
                inSink.fetch_sub(1);
            };
            ASSERT_EQ(codec.LosslessCompressFrom(source, raw.size(), mode, &head, keep), 0);
            EXPECT_FALSE(overlapped);
            // For a chunked block the head is the mark and the table alone, 9 + 4 * 5 = 29 bytes
            // for five chunks. For a smaller one the head is the complete block, and the sink has
            // nothing to add.
            EXPECT_EQ(head.size(), KIVNS::KivDataCompression::LosslessChunkHeadLength(raw.size()) > 0
                                       ? KIVNS::KivDataCompression::LosslessChunkHeadLength(raw.size())
                                       : whole.size());
            Bytes joined = head;
            joined.insert(joined.end(), chunks.begin(), chunks.end());
            EXPECT_TRUE(joined == whole);
            // A source that fails on any chunk fails the call.
            const size_t failAt = raw.size() / 2;
            // Only the read that covers the middle byte fails. The other reads report success
            // without filling the buffer, which is fine here since just the status is checked.
            EXPECT_NE(codec.LosslessCompressFrom(
                          [&](size_t offset, void*, size_t n) { return !(offset <= failAt && failAt < offset + n); },
                          raw.size(), mode, &head, [](size_t, const unsigned char*, size_t) {}),
                      0);
        }
    }
    Bytes head;
    const auto any = [](size_t, void*, size_t) { return true; };
    const auto none = [](size_t, const unsigned char*, size_t) {};
    EXPECT_NE(codec.LosslessCompressFrom(any, 10, 3, &head, none), 0);
    // With no place to put the head the call is refused, just as an unknown mode is, even though
    // the source would deliver every read.
    EXPECT_NE(codec.LosslessCompressFrom(any, 10, 0, nullptr, none), 0);
}

TEST(LzfStream, PiecesPackedApartComeInOrderAndDecodeAsOneStream)
{
    // Several pieces, one of noise that LZF cannot shrink, the last short.
    Bytes raw(size_t(3) << 20);
    const Bytes noise = randomBytes(raw.size(), 5);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = (i >> 20) == 1 ? noise[i] : static_cast<unsigned char>((i >> 8) ^ (i & 7));
    raw.resize(raw.size() - 777);
    for (const size_t n : {size_t(1), size_t(4096), raw.size()}) {
        SCOPED_TRACE("size " + std::to_string(n));
        // The source ends at n and not at the end of the data, so each round packs a prefix, and a
        // read beyond the asked length would fail the call.
        auto source = [&](size_t offset, void* out, size_t len) {
            if (offset > n || len > n - offset)
                return false;
            std::memcpy(out, raw.data() + offset, len);
            return true;
        };
        Bytes stream;
        std::atomic<int> inSink{0};
        std::atomic<bool> overlapped{false};
        // This sink gets no index, unlike the chunk sink of the codec. That the pieces came in
        // order is proved by the decode below, which would fail or give other bytes if two of them
        // had changed places.
        ASSERT_TRUE(LZF::compressStream(source, n, [&](const unsigned char* bytes, size_t len) {
            if (inSink.fetch_add(1) != 0)
                overlapped = true;
            stream.insert(stream.end(), bytes, bytes + len);
            inSink.fetch_sub(1);
        }));
        EXPECT_FALSE(overlapped);
        Bytes back(n);
        // A single call expands everything that was joined. LZF streams have no header, so pieces
        // packed on their own can be put end to end and read as one.
        ASSERT_EQ(lzf_decompress(stream.data(), static_cast<unsigned>(stream.size()), back.data(),
                                 static_cast<unsigned>(n)),
                  n);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), raw.begin()));
    }
    // A source that fails on any piece fails the call.
    const size_t failAt = (size_t(2) << 20) + 5;
    EXPECT_FALSE(LZF::compressStream(
        [&](size_t offset, void*, size_t len) { return !(offset <= failAt && failAt < offset + len); }, raw.size(),
        [](const unsigned char*, size_t) {}));
}

// Runs of chunks reach the sink together: every byte once and right,
// stored chunks inside a run kept whole although later reads of the run
// share the worker's room, and with planes, runs of chunks of different
// planes over the same elements.
TEST_P(KivDataCompressionChunked, RunsOfChunksCoverTheBlockOnceAndHoldMatchingPlaces)
{
    // Twelve chunks, every third one noise and so stored; the last is
    // short. One worker takes runs of up to three of them.
    tbb::global_control oneWorker(tbb::global_control::max_allowed_parallelism, 1);
    const Bytes raw = mixedChunks(12, 1, 999);
    // The block holds 12 * 1048576 - 999 = 12581913 bytes, so a third is 4193971, which is 333
    // bytes less than four chunks. Plane starts therefore don't fall on chunk borders.
    const size_t third = raw.size() / 3;
    KIVNS::KivDataCompression codec;
    using Piece = KIVNS::KivDataCompression::Piece;
    const int mode = GetParam();
    long st = -1;
    const Bytes packed = compress(raw, mode, &st);
    ASSERT_EQ(st, 0);
    const auto source = sourceOf(packed);
    struct Case {
        std::vector<size_t> planes;
        size_t runLength;
    };
    // Run lengths from 1 to 4 are the accepted range; 0 and 5 are tried further down. The planes
    // are given once as equal thirds and once with the second start moved by five bytes.
    const Case cases[] = {{{}, 1}, {{}, 4}, {{0, third, 2 * third}, 3}, {{0, third + 5, 2 * third}, 2},
                          {{0, third, 2 * third}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " planes " + std::to_string(c.planes.size()) + " run "
                     + std::to_string(c.runLength));
        Bytes joined(raw.size(), 0xAB);
        std::vector<unsigned char> seen(raw.size(), 0);
        std::vector<std::vector<size_t>> runs;
        std::mutex mutex;
        ASSERT_EQ(codec.LosslessDecompressGroupsFrom(
                      source, packed.size(), raw.size(), mode,
                      [&](const Piece* pieces, size_t n) {
                          std::lock_guard<std::mutex> lock(mutex);
                          // One entry per call, so that the size of each run and the chunks it
                          // brought together can be looked at after the decode.
                          runs.emplace_back();
                          for (size_t k = 0; k < n; ++k) {
                              ASSERT_LE(pieces[k].offset + pieces[k].length, joined.size());
                              // All pieces of a run are read only here, after the last of them has
                              // been decoded. A buffer reused too early inside the run would show
                              // up as wrong bytes in an earlier piece.
                              std::memcpy(joined.data() + pieces[k].offset, pieces[k].bytes, pieces[k].length);
                              for (size_t i = pieces[k].offset; i < pieces[k].offset + pieces[k].length; ++i)
                                  ++seen[i];
                              runs.back().push_back(pieces[k].offset);
                          }
                      },
                      c.planes, c.runLength),
                  0);
        EXPECT_TRUE(joined == raw);
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](unsigned char s) { return s == 1; }));
        for (const std::vector<size_t>& run : runs) {
            EXPECT_LE(run.size(), c.runLength);
            // Three planes of three chunks each: a run of three holds
            // the chunk of each plane that mostly covers its elements.
            if (c.planes.size() == 3 && c.planes[1] == third && c.runLength >= 3 && run.size() == 3) {
                std::vector<size_t> places;
                for (size_t offset : run)
                    places.push_back(offset + (size_t(1) << 19) - c.planes[(offset + (size_t(1) << 19)) / third]);
                const auto [low, high] = std::minmax_element(places.begin(), places.end());
                EXPECT_LT(*high - *low, size_t(1) << 20);
            }
        }
    }
    const auto none = [](const Piece*, size_t) {};
    EXPECT_NE(codec.LosslessDecompressGroupsFrom(source, packed.size(), raw.size(), mode, none, {}, 0), 0);
    EXPECT_NE(codec.LosslessDecompressGroupsFrom(source, packed.size(), raw.size(), mode, none, {}, 5), 0);
    Bytes bad = packed;
    bad[packed.size() / 2] ^= 0x5A;
    bad[packed.size() - 3] ^= 0x5A;
    Bytes back(raw.size());
    // Damage has to be judged as by the plain decode even when runs and planes are in use, here
    // with two planes and runs of up to three.
    EXPECT_EQ(codec.LosslessDecompressGroupsFrom(sourceOf(bad), bad.size(), raw.size(), mode, none, {0, third}, 3)
                  == 0,
              codec.LosslessDecompress(bad.data(), bad.size(), raw.size(), mode, back.data()) == 0);
}

TEST(KivDataCompression, PackingFromASourceEndsWhateverTheWorkersDo)
{
    const Bytes raw = mixedChunks(7, 1, 999);
    KIVNS::KivDataCompression codec;
    long st = -1;
    const Bytes whole = compress(raw, 1, &st);
    ASSERT_EQ(st, 0);
    const auto source = [&](size_t offset, void* out, size_t n) {
        if (offset > raw.size() || n > raw.size() - offset)
            return false;
        std::memcpy(out, raw.data() + offset, n);
        return true;
    };
    // The packed block, its chunks joined as they come.
    const auto packHere = [&](Bytes& joined) {
        Bytes chunks;
        const long status = codec.LosslessCompressFrom(source, raw.size(), 1, &joined,
                                                       [&](size_t, const unsigned char* bytes, size_t n) {
                                                           chunks.insert(chunks.end(), bytes, bytes + n);
                                                       });
        joined.insert(joined.end(), chunks.begin(), chunks.end());
        return status == 0;
    };
    for (const size_t workers : {size_t(1), size_t(2), size_t(3), size_t(64)}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, workers);
        Bytes joined;
        ASSERT_TRUE(packHere(joined));
        EXPECT_TRUE(joined == whole);
    }
    {
        // Every other thread of the arena is held until the call returns:
        // the caller packs the chunks itself.
        SCOPED_TRACE("workers held");
        // Three slots: the caller and the two threads that the spinning tasks can occupy. A pack
        // that waited for another thread's help would never return, because the flag that frees
        // them is set only afterwards.
        tbb::task_arena arena(3);
        std::atomic<bool> done{false};
        tbb::task_group holders;
        Bytes joined;
        bool packed = false;
        arena.execute([&] {
            for (int i = 0; i < 2; ++i)
                holders.run([&] {
                    while (!done)
                        std::this_thread::yield();
                });
            packed = packHere(joined);
            // Must come before the wait, which would otherwise never end, since the held tasks run
            // until they see the flag.
            done = true;
            holders.wait();
        });
        EXPECT_TRUE(packed);
        EXPECT_TRUE(joined == whole);
    }
    // A source that throws fails the call.
    Bytes head;
    EXPECT_NE(codec.LosslessCompressFrom(
                  [&](size_t offset, void* out, size_t n) -> bool {
                      // Reads from the first half succeed and those from the middle on throw, so
                      // the exception comes while packing is under way. It must turn into a status
                      // other than zero and not leave the call.
                      if (offset >= raw.size() / 2)
                          throw std::runtime_error("source gone");
                      return source(offset, out, n);
                  },
                  raw.size(), 1, &head, [](size_t, const unsigned char*, size_t) {}),
              0);
}

// Packer states alive at once, and the most there were.
struct CountedState {
    static std::atomic<int> alive;
    static std::atomic<int> most;
    CountedState()
    {
        const int now = ++alive;
        // Raises the maximum without a lock. A failed exchange reloads the current value, so the
        // loop ends once that is at least as large: if one thread stores 3 first, another that
        // counted 2 sees it and leaves it alone.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
    }
    ~CountedState() { --alive; }
};
std::atomic<int> CountedState::alive{0};
std::atomic<int> CountedState::most{0};

TEST(OrderedPacker, PiecesReachTheSinkInOrderOneAtATimeWithNoMoreStatesThanPackers)
{
    constexpr size_t kPiece = 1000;
    // 36700 bytes make 37 pieces, the last one of 700. That length occurs only once, which lets a
    // test fail exactly this piece by its size.
    const Bytes raw = randomBytes(37 * kPiece - 300, 11);
    const auto read = [&](size_t offset, unsigned char* out, size_t n) {
        std::memcpy(out, raw.data() + offset, n);
        return true;
    };
    // Each piece takes long enough for the packers to overlap.
    const auto packFailingAt = [](size_t failAt) {
        // A return value of 0 marks a piece as failed. No piece is empty, so a failAt of 0 never
        // matches and the packer always succeeds. The state is passed in only to have its lifetime
        // counted.
        return [failAt](const unsigned char* in, size_t n, unsigned char* out, CountedState&) -> size_t {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (n == failAt)
                return 0;
            for (size_t i = 0; i < n; ++i)
                out[i] = in[i] ^ 0x5A;
            return n;
        };
    };
    for (const size_t workers : {size_t(1), size_t(2), size_t(3), size_t(8)}) {
        for (const size_t packers : {size_t(1), size_t(2), size_t(4), size_t(64)}) {
            SCOPED_TRACE("workers " + std::to_string(workers) + " packers " + std::to_string(packers));
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, workers);
            // The maximum is reset for each pair of counts, or a round with 64 packers would spoil
            // the check for a later round with one.
            CountedState::most = 0;
            Bytes joined;
            size_t expected = 0;
            // The packers take turns at the sink.
            std::atomic<int> inSink{0};
            std::atomic<bool> overlapped{false};
            ASSERT_TRUE(KIVNS::packInOrder<CountedState>(
                raw.size(), kPiece, kPiece, packers, read, packFailingAt(0),
                [&](size_t index, const unsigned char* bytes, size_t n) {
                    if (inSink.fetch_add(1) != 0)
                        overlapped = true;
                    EXPECT_EQ(index, expected++);
                    joined.insert(joined.end(), bytes, bytes + n);
                    inSink.fetch_sub(1);
                }));
            EXPECT_FALSE(overlapped);
            // States are expensive in real codecs only if each piece makes its own, so the bound
            // is the number of packers asked for and not the 37 pieces.
            EXPECT_LE(CountedState::most.load(), static_cast<int>(packers));
            // Every state must be gone when the call returns. The same is asked after a failed
            // piece and after an exception, so no way out may leave a packer running.
            EXPECT_EQ(CountedState::alive.load(), 0);
            ASSERT_EQ(joined.size(), raw.size());
            for (size_t i = 0; i < raw.size(); ++i)
                ASSERT_EQ(joined[i], raw[i] ^ 0x5A) << i;
            // The short last piece fails: every piece before it has come.
            expected = 0;
            EXPECT_FALSE(KIVNS::packInOrder<CountedState>(
                raw.size(), kPiece, kPiece, packers, read, packFailingAt(raw.size() % kPiece),
                [&](size_t index, const unsigned char*, size_t) { EXPECT_EQ(index, expected++); }));
            // 36700 / 1000 is 36, so the failed piece, which has index 36, can't have reached the
            // sink. Its callback would have raised the count to 37.
            EXPECT_LE(expected, raw.size() / kPiece);
            EXPECT_EQ(CountedState::alive.load(), 0);
            // What the sink throws, on whichever packer's turn, reaches the
            // caller once the packers have stopped.
            EXPECT_THROW(KIVNS::packInOrder<CountedState>(
                             raw.size(), kPiece, kPiece, packers, read, packFailingAt(0),
                             [](size_t index, const unsigned char*, size_t) {
                                 // Unlike a failing source in the codec, which becomes a status,
                                 // an exception from the sink has to come out of this call with
                                 // its type kept.
                                 if (index == 3)
                                     throw std::runtime_error("disk gone");
                             }),
                         std::runtime_error);
            EXPECT_EQ(CountedState::alive.load(), 0);
        }
    }
}

// Threads packing blocks at once, each of a size of its own and a larger
// one on its second call, each get the bytes of their own block.
TEST(KivDataCompression, BlocksPackedOnSeveralThreadsAtOnceKeepTheirOwnBytes)
{
    constexpr size_t kThreads = 3;
    std::vector<Bytes> raws, wholes;
    for (size_t t = 0; t < 2 * kThreads; ++t) {
        // The chunk counts are 4, 5, 6 and then 6, 7, 8, so thread 0 packs 4 and then 6, thread 1
        // packs 5 and then 7, thread 2 packs 6 and then 8. Any room kept between calls has to grow
        // on the second one.
        raws.push_back(mixedChunks(4 + t % kThreads + 2 * (t / kThreads), t % 3, 100 * t + 1));
        long st = -1;
        wholes.push_back(compress(raws.back(), 1, &st));
        ASSERT_EQ(st, 0);
    }
    // Sized before the threads start. Each of them then writes only its own elements, and the
    // vector never moves while they run.
    std::vector<Bytes> joined(raws.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs; everything else outlives the threads and is shared by reference.
        threads.emplace_back([&, t] {
            for (const size_t k : {t, t + kThreads}) {
                Bytes chunks;
                KIVNS::KivDataCompression codec;
                if (codec.LosslessCompressFrom(sourceOf(raws[k]), raws[k].size(), 1, &joined[k],
                                               [&](size_t, const unsigned char* bytes, size_t n) {
                                                   chunks.insert(chunks.end(), bytes, bytes + n);
                                               })
                    != 0)
                    joined[k].clear();
                // After a failure the head has been cleared, so the chunks alone can't equal the
                // expected block and the comparison below reports it. The thread itself makes no
                // assertion.
                joined[k].insert(joined[k].end(), chunks.begin(), chunks.end());
            }
        });
    }
    // All threads are joined before the results are compared, since reading an element that is
    // still being written would be a data race.
    for (std::thread& t : threads)
        t.join();
    for (size_t k = 0; k < raws.size(); ++k)
        EXPECT_TRUE(joined[k] == wholes[k]) << k;
}
