#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kiv3dio {

// The rows of one large Deflate-compressed strip, decoded as they are
// asked for from the stored bytes read a piece at a time through a
// descriptor: neither the strip's stored bytes nor its decoded rows are
// ever held whole. While the strip is decoded the first time, the state of
// the decoder is kept at a few places (a restart point: where a block of
// the stream begins, and the last 32 KB it made), so that rows asked for
// again are decoded from the nearest such place before them rather than
// from the strip's start.
class DeflateStripRows {
public:
    // The strip's stored bytes [offset, offset + storedBytes) of the file
    // open at fd, holding rows of rowBytes each.
    DeflateStripRows(int fd, uint64_t offset, uint64_t storedBytes, size_t rowBytes, uint32_t rows);
    ~DeflateStripRows();
    DeflateStripRows(const DeflateStripRows&) = delete;
    DeflateStripRows& operator=(const DeflateStripRows&) = delete;

    // Hands rows [first, end) of the strip to each(row, bytes), in order,
    // the bytes valid during the call only; false when the stored bytes do
    // not decode to them.
    using Row = std::function<void(uint32_t row, const unsigned char* bytes)>;
    bool read(uint32_t first, uint32_t end, const Row& each);

    // Lets go of the decoder's buffers until the next read; the restart
    // points stay.
    void rest();

private:
    struct Restart {
        // Stored bytes consumed, and bits of the last of them still unread.
        uint64_t in = 0;
        int bits = 0;
        // Decoded bytes made before it.
        uint64_t out = 0;
        std::vector<unsigned char> window;
    };
    struct Stream;

    bool begin(const Restart* from);
    bool fill();
    void keepRestart();

    int m_fd;
    uint64_t m_offset;
    uint64_t m_stored;
    size_t m_rowBytes;
    uint32_t m_rows;
    // Decoded bytes between restart points, about.
    uint64_t m_span;
    std::vector<Restart> m_restarts;
    // Where the first decode has got to: restart points lie before it.
    uint64_t m_seen = 0;
    std::unique_ptr<Stream> m_stream;
};

} // namespace kiv3dio
