#include "KivDataCompression.h"
#include "LZF.h"

#include <gtest/gtest.h>
#include <lzf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<unsigned char>(rng());
    return b;
}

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
    size_t n = 0;
    *status = codec.LosslessCompress(raw.data(), raw.size(), mode, out.data(), &n);
    out.resize(n);
    return out;
}

} // namespace

TEST(KivDataCompression, RoundTripsEveryModeAndSizeWithinCapacity)
{
    for (int mode = 0; mode <= 2; ++mode) {
        for (size_t n : {size_t(2), size_t(4), size_t(5), size_t(12), size_t(31), size_t(100), size_t(4096),
                         size_t(100000), size_t(4 << 20), size_t((9 << 20) + 3)}) {
            for (const Bytes& raw : {randomBytes(n, unsigned(n)), repetitiveBytes(n)}) {
                long st = -1;
                const Bytes packed = compress(raw, mode, &st);
                ASSERT_EQ(st, 0) << "mode " << mode << " size " << n;
                ASSERT_LE(packed.size(), KIVNS::KivDataCompression::CompressCapacity(n));
                Bytes back(n, 0xAB);
                KIVNS::KivDataCompression codec;
                ASSERT_EQ(codec.LosslessDecompress(packed.data(), packed.size(), n, mode, back.data()), 0);
                EXPECT_EQ(back, raw) << "mode " << mode << " size " << n;
            }
        }
    }
}

TEST(KivDataCompression, CompressibleDataShrinks)
{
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
    Bytes raw = repetitiveBytes(64), out(96);
    size_t n = 0;
    EXPECT_NE(codec.LosslessCompress(raw.data(), raw.size(), 3, out.data(), &n), 0);
    EXPECT_NE(codec.LosslessCompress(raw.data(), raw.size(), -1, out.data(), &n), 0);
    EXPECT_NE(codec.LosslessCompress(nullptr, raw.size(), 0, out.data(), &n), 0);
    EXPECT_NE(codec.LosslessCompress(raw.data(), raw.size(), 0, nullptr, &n), 0);
    EXPECT_NE(codec.LosslessCompress(raw.data(), raw.size(), 0, out.data(), nullptr), 0);
    // One byte cannot carry its mark within one and a half bytes.
    EXPECT_NE(codec.LosslessCompress(raw.data(), 1, 0, out.data(), &n), 0);
    EXPECT_EQ(codec.LosslessCompress(raw.data(), 0, 1, out.data(), &n), 0);
    EXPECT_EQ(n, 0u);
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
        Bytes back(raw.size() + 16);
        // Wrong expected length, either way.
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size(), raw.size() + 1, mode, back.data()), 0);
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size(), raw.size() - 1, mode, back.data()), 0);
        // Truncated block.
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size() / 2, raw.size(), mode, back.data()), 0);
        // Unknown mark.
        Bytes bad = packed;
        bad[0] = 9;
        EXPECT_NE(codec.LosslessDecompress(bad.data(), bad.size(), raw.size(), mode, back.data()), 0);
        // A block of the other codec family.
        const int other = mode == 0 ? 1 : 0;
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size(), raw.size(), other, back.data()), 0);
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
        for (int trial = 0; trial < 200; ++trial) {
            Bytes bad = packed;
            bad[1 + rng() % (bad.size() - 1)] ^= static_cast<unsigned char>(1 + rng() % 255);
            Bytes back(raw.size());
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
        ASSERT_EQ(packed[0], 3);
        Bytes back(raw.size());
        ASSERT_EQ(codec.LosslessDecompress(packed.data(), packed.size(), raw.size(), mode, back.data()), 0);
        EXPECT_EQ(back, raw);
        // Chunk count that does not match the expected length.
        EXPECT_NE(codec.LosslessDecompress(packed.data(), packed.size(), raw.size() + (1 << 20), mode, back.data()), 0);
        for (size_t at : {size_t(1), size_t(5), size_t(9), size_t(13), packed.size() - 1}) {
            Bytes bad = packed;
            bad[at] ^= 0x40;
            codec.LosslessDecompress(bad.data(), bad.size(), raw.size(), mode, back.data());
        }
        // A chunk that claims to be chunked itself is refused.
        Bytes nested = packed;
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
            EXPECT_EQ(piece, raw.size() >= (size_t(4) << 20) ? size_t(1) << 20 : 0u);
            Bytes back(raw.size(), 0xAB);
            std::vector<int> hits(raw.size() / 4096 + 1, 0);
            std::mutex mutex;
            ASSERT_EQ(codec.LosslessDecompressPieces(packed.data(), packed.size(), raw.size(), mode,
                                                     [&](size_t offset, const unsigned char* bytes, size_t n) {
                                                         ASSERT_LE(offset + n, raw.size());
                                                         if (piece != 0) {
                                                             ASSERT_EQ(offset % piece, 0u);
                                                             ASSERT_EQ(n, std::min(piece, raw.size() - offset));
                                                         }
                                                         std::memcpy(back.data() + offset, bytes, n);
                                                         std::lock_guard<std::mutex> lock(mutex);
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
            EXPECT_EQ(codec.LosslessDecompressPieces(bad.data(), bad.size(), data.size(), mode, ignore) == 0,
                      codec.LosslessDecompress(bad.data(), bad.size(), data.size(), mode, whole.data()) == 0);
        }
        EXPECT_NE(codec.LosslessDecompressPieces(raw.data(), raw.size(), raw.size(), mode, nullptr), 0);
        EXPECT_NE(codec.LosslessDecompressPieces(raw.data(), raw.size(), raw.size(), 3, ignore), 0);
    }
}
