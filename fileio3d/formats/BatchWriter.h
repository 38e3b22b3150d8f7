#pragma once

#include "KivSafeFileWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kiv3dio {

// Writes the bytes of count items in their order: pieces of consecutive
// items are formatted on all cores into two large reused buffers, and
// while one batch of pieces is written the next one is formatted.
//   room(begin, end): bytes enough for items [begin, end);
//   format(out, begin, end): writes those items at out and returns the
//   position behind them.
// False once a write has failed.
bool writeBatches(KIVNS::KivSafeFileWriter& file, int64_t count, int64_t itemsPerPiece,
    const std::function<size_t(int64_t begin, int64_t end)>& room,
    const std::function<char*(char* out, int64_t begin, int64_t end)>& format);

// The same for items of at most maxItemBytes each, as text lines or
// fixed-size records are.
bool writeItems(KIVNS::KivSafeFileWriter& file, int64_t count, size_t maxItemBytes,
    const std::function<char*(char* out, int64_t begin, int64_t end)>& format);

// The same for items whose size is not known before they are formatted:
// append(text, begin, end) adds the text of items [begin, end) to an empty
// string that keeps its room from batch to batch.
bool writeTextPieces(KIVNS::KivSafeFileWriter& file, int64_t count, int64_t itemsPerPiece,
    const std::function<void(std::string& text, int64_t begin, int64_t end)>& append);

} // namespace kiv3dio
