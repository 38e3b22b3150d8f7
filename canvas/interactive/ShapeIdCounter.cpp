/*
 * Draws ids from one atomic counter, raw or fitted to 32 bits.
 */
#include "ShapeIdCounter.h"

#include <atomic>

namespace {
std::atomic<qint64> g_nextShapeId{0};
}

qint64 takeShapeId()
{
    return g_nextShapeId.fetch_add(1);
}

qint64 firstInteractiveIdFrom(qint64 value)
{
    // 0x80000000 would read as negative, so it moves up to 0x100000000, whose low half is 0.
    if (qint32(quint32(quint64(value))) < 0)
        return (value | qint64(0xFFFFFFFF)) + 1;
    return value;
}

int takeInteractiveShapeId()
{
    qint64 id = g_nextShapeId.load();
    for (;;) {
        const qint64 candidate = firstInteractiveIdFrom(id);
        if (g_nextShapeId.compare_exchange_weak(id, candidate + 1))
            return int(quint32(quint64(candidate)));
    }
}
