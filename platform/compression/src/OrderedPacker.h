#pragma once

#include "HugePageRoom.h"

#include "KivTaskGroup.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace KIVNS {

// Threads that can pack or decode at once in the calling context.
inline size_t packingThreads()
{
    return kiv::parallelThreads();
}

// Packs a raw block in pieces and hands the packed pieces to sink(index,
// bytes, length) in index order, one call at a time. The caller and up to
// packers - 1 oneTBB workers pack the pieces, and whichever of them finds
// the next piece due packed writes it, and those ready behind it, before it
// packs on: no thread waits at the sink for the others, and no thread sits
// out the packing to write. The call ends also when no worker comes, the
// caller then packing all on its own. Sink calls may come from any of
// these threads, never two at once.
// Each packer has a State of its own (a codec context) and a room of one
// raw piece, reused for every piece it packs; four times as many rooms of
// packedRoom bytes hold packed pieces, the ones finished ahead of their
// turn among them: a packer held up by the system, with the next piece due
// in hand, then stalls the others only several pieces later. The rooms lie
// in one mapping on huge pages.
// read(offset, raw, length) fills a raw piece; pack(raw, length, out,
// state) packs it into out and returns the packed length, 0 on failure.
// False when a read or a piece fails; pieces before it have reached the
// sink then. What the sink throws reaches the caller once every packer has
// stopped.
template <typename State, typename Read, typename Pack, typename Sink>
bool packInOrder(size_t rawLen, size_t piece, size_t packedRoom, size_t packers, const Read& read, const Pack& pack,
                 const Sink& sink)
{
    constexpr size_t kPage = 4096;
    const size_t count = (rawLen + piece - 1) / piece;
    if (count == 0)
        return true;
    packers = std::max<size_t>(1, std::min({packers, count, packingThreads()}));
    const size_t slots = std::min(count, 4 * packers);
    const size_t rawStride = (piece + kPage - 1) / kPage * kPage;
    const size_t packedStride = (packedRoom + kPage - 1) / kPage * kPage;
    const size_t rawBytes = packers * rawStride;
    const size_t bytes = rawBytes + slots * packedStride;
    HugePageRoom rooms;
    unsigned char* base = rooms.reserve(bytes);
    if (base == nullptr)
        return false;
    unsigned char* packedBase = base + rawBytes;
    // One call faults fresh pages in for all: pages faulted by many threads
    // at once wait on one another. The raw rooms come before the helpers
    // start, the rooms for packed pieces while they fill their first ones.
    ::madvise(base, rawBytes, MADV_POPULATE_WRITE);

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
    std::condition_variable changed;
    size_t next = 0;
    size_t written = 0;
    bool writing = false;
    bool failed = false;
    std::exception_ptr thrown;

    // Writes the pieces due from written on for as long as they are packed,
    // unless another thread already does; called with lock held.
    auto writeDue = [&](std::unique_lock<std::mutex>& hold) {
        if (writing)
            return;
        writing = true;
        while (!failed && written < count && ready[written].bytes != nullptr) {
            const Packed p = ready[written];
            hold.unlock();
            try {
                sink(written, p.bytes, p.length);
            } catch (...) {
                hold.lock();
                failed = true;
                thrown = std::current_exception();
                break;
            }
            hold.lock();
            idle.push_back(p.bytes);
            ++written;
            changed.notify_all();
        }
        writing = false;
        changed.notify_all();
    };
    // Packs pieces with raw as its room until none is left or one fails.
    auto packPieces = [&](unsigned char* raw) {
        std::unique_ptr<State> state;
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return failed || next == count || !idle.empty(); });
            if (failed || next == count)
                return;
            const size_t index = next++;
            unsigned char* out = idle.back();
            idle.pop_back();
            hold.unlock();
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
            hold.lock();
            ready[index] = {out, n};
            if (n == 0) {
                failed = true;
                changed.notify_all();
                return;
            }
            writeDue(hold);
        }
    };

    kiv::TaskGroup helpers;
    // However the caller leaves, the helpers stop and are waited for.
    struct StopHelpers {
        std::mutex& lock;
        bool& failed;
        std::condition_variable& changed;
        kiv::TaskGroup& helpers;
        ~StopHelpers()
        {
            {
                std::lock_guard<std::mutex> hold(lock);
                failed = true;
            }
            changed.notify_all();
            helpers.wait();
        }
    };
    {
        StopHelpers stop{lock, failed, changed, helpers};
        for (size_t k = 1; k < packers; ++k)
            helpers.run([&, k] { packPieces(base + k * rawStride); });
        ::madvise(packedBase, slots * packedStride, MADV_POPULATE_WRITE);
        packPieces(base);
        // The last pieces may still be packing or being written elsewhere.
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return failed || written == count; });
    }
    if (thrown)
        std::rethrow_exception(thrown);
    return written == count;
}

} // namespace KIVNS
