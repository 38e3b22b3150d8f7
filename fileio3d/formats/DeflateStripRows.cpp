#include "DeflateStripRows.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kiv3dio {

namespace {

// What a Deflate stream may refer back to.
constexpr size_t kWindow = size_t(32) << 10;
// Stored bytes read at a time.
constexpr size_t kInput = size_t(256) << 10;
// Restart points lie at least this many decoded bytes apart, and are at
// most about kMaxRestarts: a strip smaller than that is decoded again from
// its start, at little cost, and many such strips keep nothing.
constexpr uint64_t kMinSpan = uint64_t(4) << 20;
constexpr uint64_t kMaxRestarts = 64;

} // namespace

struct DeflateStripRows::Stream {
    z_stream z {};
    bool open = false;
    std::vector<unsigned char> input = std::vector<unsigned char>(kInput);
    // Stored bytes read into input so far.
    uint64_t read = 0;
    // The last kWindow decoded bytes, written round and round.
    std::vector<unsigned char> window = std::vector<unsigned char>(kWindow);
    size_t windowAt = 0;
    // Decoded bytes made so far, and since the stream was begun.
    uint64_t out = 0;
    uint64_t made = 0;
    bool fromStart = false;
    std::vector<unsigned char> row;

    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

DeflateStripRows::DeflateStripRows(int fd, uint64_t offset, uint64_t storedBytes, size_t rowBytes, uint32_t rows)
    : m_fd(fd), m_offset(offset), m_stored(storedBytes), m_rowBytes(rowBytes), m_rows(rows),
      m_span(std::max(kMinSpan, uint64_t(rowBytes) * rows / kMaxRestarts))
{
}

DeflateStripRows::~DeflateStripRows() = default;

void DeflateStripRows::rest()
{
    m_stream.reset();
}

bool DeflateStripRows::begin(const Restart* from)
{
    m_stream.reset();
    auto s = std::make_unique<Stream>();
    s->row.resize(m_rowBytes);
    if (from == nullptr) {
        if (inflateInit2(&s->z, 15) != Z_OK)
            return false;
        s->open = true;
        s->fromStart = true;
    } else {
        if (inflateInit2(&s->z, -15) != Z_OK)
            return false;
        s->open = true;
        if (from->bits != 0) {
            unsigned char last = 0;
            if (from->in == 0 || ::pread(m_fd, &last, 1, static_cast<off_t>(m_offset + from->in - 1)) != 1
                || inflatePrime(&s->z, from->bits, last >> (8 - from->bits)) != Z_OK)
                return false;
        }
        if (inflateSetDictionary(&s->z, from->window.data(), static_cast<uInt>(from->window.size())) != Z_OK)
            return false;
        s->read = from->in;
        s->out = from->out;
    }
    m_stream = std::move(s);
    return true;
}

bool DeflateStripRows::fill()
{
    Stream& s = *m_stream;
    const uint64_t left = m_stored - s.read;
    if (left == 0)
        return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, s.input.size()));
    ssize_t got = 0;
    do {
        got = ::pread(m_fd, s.input.data(), want, static_cast<off_t>(m_offset + s.read));
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    s.z.next_in = s.input.data();
    s.z.avail_in = static_cast<uInt>(got);
    s.read += static_cast<uint64_t>(got);
    return true;
}

void DeflateStripRows::keepRestart()
{
    const Stream& s = *m_stream;
    Restart r;
    r.in = s.read - s.z.avail_in;
    r.bits = s.z.data_type & 7;
    r.out = s.out;
    r.window.resize(kWindow);
    std::copy(s.window.begin() + static_cast<std::ptrdiff_t>(s.windowAt), s.window.end(), r.window.begin());
    std::copy(s.window.begin(), s.window.begin() + static_cast<std::ptrdiff_t>(s.windowAt),
              r.window.begin() + static_cast<std::ptrdiff_t>(kWindow - s.windowAt));
    m_restarts.push_back(std::move(r));
}

bool DeflateStripRows::read(uint32_t first, uint32_t end, const Row& each)
{
    if (first >= end)
        return true;
    if (end > m_rows)
        return false;
    const uint64_t from = uint64_t(first) * m_rowBytes;
    const uint64_t to = uint64_t(end) * m_rowBytes;
    // The last restart point at or before the first row; the stream as it
    // is when it has not passed that row and lies no farther from it.
    const auto after = std::upper_bound(m_restarts.begin(), m_restarts.end(), from,
                                        [](uint64_t at, const Restart& r) { return at < r.out; });
    const Restart* restart = after == m_restarts.begin() ? nullptr : &*(after - 1);
    const uint64_t restartOut = restart != nullptr ? restart->out : 0;
    if ((!m_stream || m_stream->out > from || m_stream->out < restartOut) && !begin(restart))
        return false;
    Stream& s = *m_stream;
    while (s.out < to) {
        if (s.windowAt == kWindow)
            s.windowAt = 0;
        // Past the stored bytes the decoder may still hold output.
        if (s.z.avail_in == 0 && s.read < m_stored && !fill())
            return false;
        // No further than the last row asked for, so that the next rows
        // asked for go on from there.
        unsigned char* const at = s.window.data() + s.windowAt;
        const size_t room = static_cast<size_t>(std::min<uint64_t>(kWindow - s.windowAt, to - s.out));
        s.z.next_out = at;
        s.z.avail_out = static_cast<uInt>(room);
        const int state = inflate(&s.z, Z_BLOCK);
        if (state != Z_OK && state != Z_STREAM_END)
            return false;
        size_t made = room - s.z.avail_out;
        s.windowAt += made;
        s.made += made;
        // Into rows; a row is handed on once whole.
        for (const unsigned char* p = at; made > 0;) {
            const uint64_t row = s.out / m_rowBytes;
            const size_t inRow = static_cast<size_t>(s.out % m_rowBytes);
            const size_t take = std::min(made, m_rowBytes - inRow);
            const bool wanted = s.out + take > from && row < end;
            if (wanted)
                std::memcpy(s.row.data() + inRow, p, take);
            s.out += take;
            p += take;
            made -= take;
            if (wanted && inRow + take == m_rowBytes)
                each(static_cast<uint32_t>(row), s.row.data());
        }
        if (state == Z_STREAM_END)
            return s.out >= to;
        // At the end of a block that is not the last, with a whole window
        // behind it: a place to begin again from.
        const bool blockEnd = (s.z.data_type & 128) != 0 && (s.z.data_type & 64) == 0;
        const uint64_t last = m_restarts.empty() ? 0 : m_restarts.back().out;
        if (blockEnd && s.out >= last + m_span && (s.fromStart || s.made >= kWindow))
            keepRestart();
    }
    return true;
}

} // namespace kiv3dio
