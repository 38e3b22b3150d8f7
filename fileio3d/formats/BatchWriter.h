#pragma once

#include "KivGrowAllocator.h"
#include "KivSafeFileWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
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

// Memory for the text of a piece: buffers of 256 KiB and more come in huge
// pages, so a piece that grows to megabytes costs a few page faults
// rather than thousands.
template <typename T>
struct PieceTextAllocator {
    using value_type = T;
    static constexpr size_t kLarge = size_t(256) << 10;

    PieceTextAllocator() noexcept = default;
    template <typename U>
    PieceTextAllocator(const PieceTextAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return n * sizeof(T) < kLarge ? std::allocator<T>().allocate(n)
                                      : static_cast<T*>(KIVNS::allocateLargeBlock(n * sizeof(T)));
    }

    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) < kLarge)
            std::allocator<T>().deallocate(p, n);
        else
            KIVNS::freeLargeBlock(p, n * sizeof(T));
    }

    template <typename U>
    bool operator==(const PieceTextAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const PieceTextAllocator<U>&) const noexcept
    {
        return false;
    }
};

using PieceText = std::basic_string<char, std::char_traits<char>, PieceTextAllocator<char>>;

// The same for items whose size is not known before they are formatted:
// append(text, begin, end) adds the text of items [begin, end) to an empty
// text that keeps its room from batch to batch.
bool writeTextPieces(KIVNS::KivSafeFileWriter& file, int64_t count, int64_t itemsPerPiece,
    const std::function<void(PieceText& text, int64_t begin, int64_t end)>& append);

} // namespace kiv3dio
