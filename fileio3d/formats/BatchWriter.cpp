#include "BatchWriter.h"

#include "FileOperationImpl.h"

#include "KivTaskGroup.h"
#include "KivParallel.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kiv3dio {

namespace {

constexpr int64_t kPiecesPerBatch = 32;
// Pieces of fixed-size items hold about this many bytes.
constexpr size_t kPieceBytes = size_t(256) << 10;

// One batch: its pieces lie end to end in one buffer, each at the offset
// its room gives, and only the bytes formatted are written.
struct Batch {
    FileOperationImpl::Scratch buffer;
    char* base = nullptr;
    std::vector<size_t> offset;
    std::vector<size_t> size;
};

// Formats batch after batch of up to perBatch items on all cores while the
// one before is written: formatBatch(first, last, slot) fills slot 0 or 1,
// writeBatch(slot) writes it and returns false on a failed write.
template <typename Format, typename Write>
bool runBatches(int64_t count, int64_t perBatch, Format formatBatch, Write writeBatch)
{
    if (count <= 0)
        return true;
    formatBatch(int64_t(0), std::min(count, perBatch), 0);
    bool ok = true;
    for (int64_t first = 0, cur = 0; first < count && ok; first += perBatch, cur ^= 1) {
        kiv::TaskGroup next;
        const int64_t following = first + perBatch;
        if (following < count)
            next.run([&, following, cur] { formatBatch(following, std::min(count, following + perBatch), cur ^ 1); });
        ok = writeBatch(cur);
        next.wait();
    }
    return ok;
}

} // namespace

bool writeBatches(KIVNS::KivSafeFileWriter& file, int64_t count, int64_t itemsPerPiece,
    const std::function<size_t(int64_t, int64_t)>& room, const std::function<char*(char*, int64_t, int64_t)>& format)
{
    const int64_t perPiece = std::max<int64_t>(1, itemsPerPiece);
    Batch batches[2];
    auto formatBatch = [&](int64_t first, int64_t last, int slot) {
        Batch& batch = batches[slot];
        const auto pieces = static_cast<size_t>((last - first + perPiece - 1) / perPiece);
        batch.offset.assign(pieces + 1, 0);
        batch.size.assign(pieces, 0);
        for (size_t k = 0; k < pieces; ++k) {
            const int64_t b = first + static_cast<int64_t>(k) * perPiece;
            batch.offset[k + 1] = batch.offset[k] + room(b, std::min(last, b + perPiece));
        }
        batch.base = reinterpret_cast<char*>(batch.buffer.sized(batch.offset[pieces]));
        kiv::parallelFor(size_t(0), pieces, [&](size_t k) {
            const int64_t b = first + static_cast<int64_t>(k) * perPiece;
            char* out = batch.base + batch.offset[k];
            batch.size[k] = static_cast<size_t>(format(out, b, std::min(last, b + perPiece)) - out);
        });
    };
    auto writeBatch = [&](int slot) {
        // Pieces that filled their room lie end to end and go in one write.
        const Batch& batch = batches[slot];
        bool ok = true;
        for (size_t k = 0; k < batch.size.size() && ok;) {
            size_t end = k + 1;
            while (end < batch.size.size() && batch.offset[end - 1] + batch.size[end - 1] == batch.offset[end])
                ++end;
            ok = file.write(
                batch.base + batch.offset[k], batch.offset[end - 1] + batch.size[end - 1] - batch.offset[k]);
            k = end;
        }
        return ok;
    };
    return runBatches(count, perPiece * kPiecesPerBatch, formatBatch, writeBatch);
}

bool writeTextPieces(KIVNS::KivSafeFileWriter& file, int64_t count, int64_t itemsPerPiece,
    const std::function<void(PieceText& text, int64_t begin, int64_t end)>& append)
{
    const int64_t perPiece = std::max<int64_t>(1, itemsPerPiece);
    // Texts keep their room from batch to batch.
    std::vector<PieceText> texts[2];
    auto formatBatch = [&](int64_t first, int64_t last, int slot) {
        std::vector<PieceText>& pieces = texts[slot];
        pieces.resize(static_cast<size_t>((last - first + perPiece - 1) / perPiece));
        kiv::parallelFor(size_t(0), pieces.size(), [&](size_t k) {
            const int64_t b = first + static_cast<int64_t>(k) * perPiece;
            pieces[k].clear();
            append(pieces[k], b, std::min(last, b + perPiece));
        });
    };
    auto writeBatch = [&](int slot) {
        bool ok = true;
        for (size_t k = 0; k < texts[slot].size() && ok; ++k)
            ok = file.write(texts[slot][k].data(), texts[slot][k].size());
        return ok;
    };
    return runBatches(count, perPiece * kPiecesPerBatch, formatBatch, writeBatch);
}

bool writeItems(KIVNS::KivSafeFileWriter& file, int64_t count, size_t maxItemBytes,
    const std::function<char*(char*, int64_t, int64_t)>& format)
{
    const auto perPiece = static_cast<int64_t>(std::max<size_t>(1, kPieceBytes / std::max<size_t>(1, maxItemBytes)));
    return writeBatches(
        file, count, perPiece,
        [maxItemBytes](int64_t b, int64_t e) { return static_cast<size_t>(e - b) * maxItemBytes; }, format);
}

} // namespace kiv3dio
