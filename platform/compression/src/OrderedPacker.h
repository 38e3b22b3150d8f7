#pragma once

#include "HugePageRoom.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace KIVNS {

// Threads that can pack or decode at once in the calling context.
inline size_t packingThreads()
{
    const size_t arena = static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    return std::max<size_t>(1, std::min(arena, tbb::global_control::active_value(
                                                   tbb::global_control::max_allowed_parallelism)));
}

// Packs a raw block in pieces and hands the packed pieces to sink(index,
// bytes, length) in index order, one call at a time, all on the calling
// thread, while oneTBB workers pack the pieces behind it: the write runs
// beside the packing rather than after it, and never holds a worker up in
// a serial stage. While no worker has come for a few milliseconds the
// caller packs the pieces itself, so the call ends also when no worker
// comes; on one thread the caller does all.
// At most packers pieces are packed at once, each packer with a State of
// its own (a codec context) and a room of one raw piece, reused for every
// piece it packs; twice as many packed pieces, of packedRoom bytes each,
// wait for their turn at the sink. The rooms lie in one mapping on huge
// pages: fresh small pages cost a fault each, and a worker mapping a room
// of its own waits on the others faulting theirs. Its pages are faulted
// in by the caller.
// read(offset, raw, length) fills a raw piece; pack(raw, length, out,
// state) packs it into out and returns the packed length, 0 on failure.
// False when a read or a piece fails; pieces before it have reached the
// sink then.
template <typename State, typename Read, typename Pack, typename Sink>
bool packInOrder(size_t rawLen, size_t piece, size_t packedRoom, size_t packers, const Read& read, const Pack& pack,
                 const Sink& sink)
{
    constexpr size_t kPage = 4096;
    const size_t count = (rawLen + piece - 1) / piece;
    if (count == 0)
        return true;
    const size_t threads = packingThreads();
    packers = std::max<size_t>(1, std::min(packers, count));
    const size_t helperCount = threads > 1 ? std::min(packers, threads - 1) : 0;
    // The caller's raw room comes first, then one per helper.
    const size_t rawRooms = helperCount + 1;
    const size_t slots = std::min(count, 2 * std::max<size_t>(helperCount, 1));
    const size_t rawStride = (piece + kPage - 1) / kPage * kPage;
    const size_t packedStride = (packedRoom + kPage - 1) / kPage * kPage;
    HugePageRoom rooms;
    unsigned char* base = rooms.reserve(rawRooms * rawStride + slots * packedStride);
    if (base == nullptr)
        return false;
    unsigned char* packedBase = base + rawRooms * rawStride;
    // One call faults the pages in for all: fresh pages faulted by many
    // threads at once wait on one another. The raw rooms come before the
    // helpers start, the rooms for packed pieces while they fill their
    // first ones.
    ::madvise(base, rawRooms * rawStride, MADV_POPULATE_WRITE);

    // The packed bytes of every piece taken, once it is packed.
    struct Packed {
        unsigned char* bytes = nullptr;
        size_t length = 0;
    };
    std::vector<Packed> ready(count);
    std::vector<unsigned char*> idle;
    for (size_t i = slots; i-- > 0;)
        idle.push_back(packedBase + i * packedStride);
    std::mutex lock;
    std::condition_variable readyChanged, idleChanged;
    size_t next = 0;
    size_t started = 0;
    // States made: a packer makes its own with its first piece.
    size_t states = 0;
    bool failed = false;

    // Whether a packer can take the next piece and a room for its packed
    // bytes; one without a State needs room for one more. Called with lock
    // held.
    auto canTake = [&](bool hasState) {
        return !failed && next < count && !idle.empty() && (hasState || states < packers);
    };
    auto take = [&](bool hasState, size_t& index, unsigned char*& out) {
        if (!hasState)
            ++states;
        index = next++;
        out = idle.back();
        idle.pop_back();
    };
    // Packs a piece taken, making the packer's State with its first one.
    auto packOne = [&](size_t index, unsigned char* raw, unsigned char* out, std::unique_ptr<State>& state) {
        const size_t begin = index * piece;
        const size_t len = std::min(piece, rawLen - begin);
        size_t n = 0;
        try {
            if (!state)
                state = std::make_unique<State>();
            n = read(begin, raw, len) ? pack(raw, len, out, *state) : 0;
        } catch (...) {
            n = 0;
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            ready[index] = {out, n};
            if (n == 0)
                failed = true;
        }
        readyChanged.notify_one();
    };

    tbb::task_group helpers;
    // However the caller leaves, the helpers stop and are waited for.
    struct StopHelpers {
        std::mutex& lock;
        bool& failed;
        std::condition_variable& idleChanged;
        tbb::task_group& helpers;
        ~StopHelpers()
        {
            {
                std::lock_guard<std::mutex> hold(lock);
                failed = true;
            }
            idleChanged.notify_all();
            helpers.wait();
        }
    } stop{lock, failed, idleChanged, helpers};
    for (size_t k = 1; k <= helperCount; ++k) {
        helpers.run([&, k] {
            std::unique_ptr<State> state;
            unsigned char* raw = base + k * rawStride;
            {
                std::lock_guard<std::mutex> hold(lock);
                ++started;
            }
            for (;;) {
                size_t index = 0;
                unsigned char* out = nullptr;
                {
                    std::unique_lock<std::mutex> hold(lock);
                    idleChanged.wait(hold, [&] { return failed || next == count || canTake(state != nullptr); });
                    if (!canTake(state != nullptr))
                        return;
                    take(state != nullptr, index, out);
                }
                packOne(index, raw, out, state);
            }
        });
    }

    ::madvise(packedBase, slots * packedStride, MADV_POPULATE_WRITE);

    // The caller packs only when no helper has come for a while: a helper
    // that runs packs on to the end, and the caller's turns at the sink
    // are not held up by pieces of its own. Its State is let go once a
    // helper runs, for a helper that waits for room for its own.
    constexpr auto kHelperWait = std::chrono::milliseconds(5);
    bool packHere = helperCount == 0;
    std::unique_ptr<State> own;
    for (size_t w = 0; w < count; ++w) {
        std::unique_lock<std::mutex> hold(lock);
        while (ready[w].bytes == nullptr && !failed) {
            size_t index = 0;
            unsigned char* out = nullptr;
            if (started > 0 && own) {
                own.reset();
                --states;
                idleChanged.notify_all();
            } else if (packHere && started == 0 && canTake(own != nullptr)) {
                take(own != nullptr, index, out);
                hold.unlock();
                packOne(index, base, out, own);
                hold.lock();
            } else if (!packHere && started == 0) {
                packHere = readyChanged.wait_for(hold, kHelperWait) == std::cv_status::timeout && started == 0;
            } else {
                readyChanged.wait(hold);
            }
        }
        if (failed)
            return false;
        const Packed p = ready[w];
        hold.unlock();
        sink(w, p.bytes, p.length);
        hold.lock();
        idle.push_back(p.bytes);
        // With every State made, only a helper holding one can take the
        // room: wake them all rather than one that may not.
        const bool anyHelper = states < packers;
        hold.unlock();
        if (anyHelper)
            idleChanged.notify_one();
        else
            idleChanged.notify_all();
    }
    return true;
}

} // namespace KIVNS
