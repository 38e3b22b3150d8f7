#pragma once

#include "HugePageRoom.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace KIVNS {

// Threads that can pack at once in the calling context.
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
// a serial stage. When the next piece is not packed yet the caller packs
// one itself, so the call ends also when no worker comes.
// At most packers pieces are packed at once, each packer with a State of
// its own (a codec context) and a room of one raw piece, reused for every
// piece it packs; twice as many packed pieces, of packedRoom bytes each,
// wait for their turn at the sink. The rooms lie in one mapping on huge
// pages: fresh small pages cost a fault each, and a worker mapping a room
// of its own waits on the others faulting theirs.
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
    packers = std::max<size_t>(1, std::min({packers, count, packingThreads()}));
    const size_t slots = std::min(count, 2 * packers);
    const size_t rawStride = (piece + kPage - 1) / kPage * kPage;
    const size_t packedStride = (packedRoom + kPage - 1) / kPage * kPage;
    HugePageRoom rooms;
    unsigned char* base = rooms.reserve(packers * rawStride + slots * packedStride);
    if (base == nullptr)
        return false;
    unsigned char* packedBase = base + packers * rawStride;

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
    bool failed = false;

    // Takes the next piece and a room for its packed bytes; false when none
    // is left, no room is free or the call failed. Called with lock held.
    auto take = [&](size_t& index, unsigned char*& out) {
        if (failed || next == count || idle.empty())
            return false;
        index = next++;
        out = idle.back();
        idle.pop_back();
        return true;
    };
    auto packOne = [&](size_t index, unsigned char* raw, unsigned char* out, State& state) {
        const size_t begin = index * piece;
        const size_t len = std::min(piece, rawLen - begin);
        size_t n = 0;
        try {
            n = read(begin, raw, len) ? pack(raw, len, out, state) : 0;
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
    for (size_t k = 1; k < packers; ++k) {
        helpers.run([&, k] {
            State state;
            unsigned char* raw = base + k * rawStride;
            for (;;) {
                size_t index = 0;
                unsigned char* out = nullptr;
                {
                    std::unique_lock<std::mutex> hold(lock);
                    idleChanged.wait(hold, [&] { return failed || next == count || !idle.empty(); });
                    if (!take(index, out))
                        return;
                }
                packOne(index, raw, out, state);
            }
        });
    }

    State own;
    for (size_t w = 0; w < count; ++w) {
        std::unique_lock<std::mutex> hold(lock);
        while (ready[w].bytes == nullptr && !failed) {
            size_t index = 0;
            unsigned char* out = nullptr;
            if (take(index, out)) {
                hold.unlock();
                packOne(index, base, out, own);
                hold.lock();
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
        hold.unlock();
        idleChanged.notify_one();
    }
    return true;
}

} // namespace KIVNS
