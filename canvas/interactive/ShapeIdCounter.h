#pragma once

#include <QtGlobal>

// Ids of interactive shapes, draw records, overlay and chart records and
// region items all come from one process-wide counter, so they never
// collide across layers, painters and windows. Safe from any thread.
qint64 takeShapeId();

// An id for an interactive shape or region item, which keep 32 bits: the
// counter skips every value whose low 32 bits would read as a negative int,
// so such an id is never -1 ("no shape") and never dropped as negative.
int takeInteractiveShapeId();

// The first counter value at or after value whose low 32 bits read as a
// non-negative int.
qint64 firstInteractiveIdFrom(qint64 value);
