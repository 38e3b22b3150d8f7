#pragma once

#include "HugePageRoom.h"

#include <tbb/global_control.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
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

// Packs a raw block in pieces on oneTBB workers and hands the packed pieces
// to sink(index, bytes, length) in index order, one call at a time, while
// later pieces are still being packed: the caller can write them out as
// they come, so the write runs beside the packing rather than after it.
// At most slots pieces are in flight; each has a room of its raw piece and
// its packed bytes on huge pages (fresh small pages cost a fault each) and
// a State of its own (a codec context) kept for every piece it packs.
// read(offset, raw, length) fills a raw piece; pack(raw, length, out,
// state) packs it into out, which holds packedRoom bytes, and returns the
// packed length, 0 on failure. False when a read or a piece fails; pieces
// before it have reached the sink then.
template <typename State, typename Read, typename Pack, typename Sink>
bool packInOrder(size_t rawLen, size_t piece, size_t packedRoom, size_t slots, const Read& read, const Pack& pack,
                 const Sink& sink)
{
    struct Slot {
        HugePageRoom room;
        State state;
        size_t index = 0;
        size_t packed = 0;
    };
    const size_t count = (rawLen + piece - 1) / piece;
    slots = std::max<size_t>(1, std::min(slots, count));
    std::unique_ptr<Slot[]> all(new Slot[slots]);
    std::vector<Slot*> idle;
    for (size_t i = slots; i-- > 0;)
        idle.push_back(&all[i]);
    std::mutex idleLock;
    size_t next = 0;
    std::atomic<bool> failed{false};
    tbb::parallel_pipeline(
        slots,
        tbb::make_filter<void, Slot*>(tbb::filter_mode::serial_in_order,
                                      [&](tbb::flow_control& flow) -> Slot* {
                                          if (next == count || failed) {
                                              flow.stop();
                                              return nullptr;
                                          }
                                          std::lock_guard<std::mutex> hold(idleLock);
                                          Slot* slot = idle.back();
                                          idle.pop_back();
                                          slot->index = next++;
                                          return slot;
                                      })
            & tbb::make_filter<Slot*, Slot*>(tbb::filter_mode::parallel,
                                             [&](Slot* slot) {
                                                 const size_t begin = slot->index * piece;
                                                 const size_t len = std::min(piece, rawLen - begin);
                                                 unsigned char* raw = slot->room.reserve(piece + packedRoom);
                                                 slot->packed = raw != nullptr && read(begin, raw, len)
                                                                    ? pack(raw, len, raw + piece, slot->state)
                                                                    : 0;
                                                 return slot;
                                             })
            & tbb::make_filter<Slot*, void>(tbb::filter_mode::serial_in_order, [&](Slot* slot) {
                  if (slot->packed == 0)
                      failed = true;
                  else if (!failed)
                      sink(slot->index, slot->room.data() + piece, slot->packed);
                  std::lock_guard<std::mutex> hold(idleLock);
                  idle.push_back(slot);
              }));
    return !failed;
}

} // namespace KIVNS
