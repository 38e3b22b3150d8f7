#include "LZF.h"

#include "HugePageRoom.h"
#include "OrderedPacker.h"

#include <lzf.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A back reference reaches at most this far behind the output and copies
// at most kLongestReference bytes; a literal run is at most 32 bytes.
constexpr size_t kHistory = 8192;
constexpr size_t kLongestReference = 7 + 255 + 2;
constexpr size_t kLongestToken = 1 + 32;
// Room behind a copy that the wide copies may scribble on.
constexpr size_t kSlack = 32;
constexpr size_t kMaxGranule = size_t(64) << 10;
// Both buffers fit one huge page.
constexpr size_t kInputPiece = size_t(512) << 10;
constexpr size_t kOutputStretch = size_t(1) << 20;
constexpr size_t kWindowBytes = kHistory + kMaxGranule + kOutputStretch + kLongestReference + kSlack;
constexpr size_t kInputBytes = kInputPiece + kLongestToken + kSlack;

// The output as a window over the whole: the bytes from base on, with at
// least kHistory bytes (or all from the start) behind the write position.
class OutputWindow {
public:
    // bytes holds kWindowBytes.
    OutputWindow(unsigned char* bytes, size_t granule, const LZF::StretchSink& sink)
        : m_bytes(bytes), m_granule(granule), m_sink(sink)
    {
    }

    size_t produced() const { return m_base + m_at; }

    // Room for one more token, handing out what is done when the window is full.
    unsigned char* room()
    {
        if (m_at + kLongestReference + kSlack > kWindowBytes)
            shift();
        return m_bytes + m_at;
    }
    // How many bytes past room() tokens may start at, each with reserve
    // bytes of room behind it, before the window must shift.
    size_t room(size_t reserve) const { return kWindowBytes - reserve - m_at; }
    // How far a back reference may reach.
    size_t behind() const { return m_at; }
    void advance(size_t n) { m_at += n; }

    // Hands out the rest once the stream has ended.
    void finish()
    {
        if (m_flushed < produced())
            m_sink(m_flushed, m_bytes + (m_flushed - m_base), produced() - m_flushed);
        m_flushed = produced();
    }

private:
    void shift()
    {
        const size_t upTo = produced() / m_granule * m_granule;
        if (upTo > m_flushed) {
            m_sink(m_flushed, m_bytes + (m_flushed - m_base), upTo - m_flushed);
            m_flushed = upTo;
        }
        const size_t keepFrom = std::min(m_flushed, produced() - std::min(produced(), kHistory));
        const size_t drop = keepFrom - m_base;
        std::memmove(m_bytes, m_bytes + drop, m_at - drop);
        m_base = keepFrom;
        m_at -= drop;
    }

    unsigned char* m_bytes;
    size_t m_base = 0;
    size_t m_at = 0;
    size_t m_flushed = 0;
    size_t m_granule;
    const LZF::StretchSink& m_sink;
};

// The stream read a piece at a time; a token is always whole in the buffer.
class InputPieces {
public:
    // bytes holds kInputBytes.
    InputPieces(unsigned char* bytes, const LZF::StreamSource& source, size_t inLen)
        : m_bytes(bytes), m_source(source), m_inLen(inLen)
    {
    }

    // False when a read fails.
    bool refill()
    {
        if (m_end - m_at >= kLongestToken || m_read == m_inLen)
            return true;
        const size_t left = m_end - m_at;
        std::memmove(m_bytes, m_bytes + m_at, left);
        const size_t n = std::min(kInputPiece, m_inLen - m_read);
        if (!m_source(m_read, m_bytes + left, n))
            return false;
        m_read += n;
        m_at = 0;
        m_end = left + n;
        return true;
    }
    bool atEnd() const { return m_at == m_end && m_read == m_inLen; }
    size_t available() const { return m_end - m_at; }
    // Bytes that may be read at next(), though fewer may belong to the stream.
    size_t readable() const { return kInputBytes - m_at; }
    const unsigned char* next() const { return m_bytes + m_at; }
    void take(size_t n) { m_at += n; }

private:
    unsigned char* m_bytes;
    const LZF::StreamSource& m_source;
    size_t m_inLen;
    size_t m_read = 0;
    size_t m_at = 0;
    size_t m_end = 0;
};

} // namespace

unsigned int LZF::compress(const void* in, unsigned int inLen, void* out, unsigned int outLen)
{
    if (in == nullptr || out == nullptr || inLen == 0 || outLen == 0)
        return 0;
    return lzf_compress(in, inLen, out, outLen);
}

unsigned int LZF::decompress(const void* in, unsigned int inLen, void* out, unsigned int outLen)
{
    if (in == nullptr || out == nullptr || inLen == 0 || outLen == 0)
        return 0;
    return lzf_decompress(in, inLen, out, outLen);
}

bool LZF::decompressStream(const StreamSource& source, size_t inLen, size_t outLen, size_t granule,
                           const StretchSink& sink)
{
    if (!source || !sink || inLen == 0 || outLen == 0 || granule == 0 || granule > kMaxGranule)
        return false;
    KIVNS::HugePageRoom room;
    if (room.reserve(kWindowBytes + kInputBytes) == nullptr)
        return false;
    OutputWindow out(room.data(), granule, sink);
    InputPieces in(room.data() + kWindowBytes, source, inLen);
    for (;;) {
        if (!in.refill())
            return false;
        if (in.atEnd())
            break;
        // Tokens are decoded in a run for as long as the input holds a
        // whole longest token and the window room for a longest copy, so
        // that within the run neither side is checked per token.
        const unsigned char* const ipStart = in.next();
        const unsigned char* ip = ipStart;
        const unsigned char* const ipEnd = ipStart + in.available();
        const unsigned char* const ipSafe = in.available() > kLongestToken ? ipEnd - kLongestToken : ipStart + 1;
        unsigned char* const opStart = out.room();
        unsigned char* op = opStart;
        const size_t roomLeft = out.room(kLongestReference + kSlack);
        // Bytes the stream may still produce, and how far back references reach.
        const size_t outLeft = outLen - out.produced();
        const size_t behind = out.behind();
        bool damaged = false;
        do {
            const size_t done = static_cast<size_t>(op - opStart);
            if (done > roomLeft)
                break;
            const size_t ctrl = ip[0];
            if (ctrl < 32) {
                const size_t len = ctrl + 1;
                if (static_cast<size_t>(ipEnd - ip) < 1 + len || done + len > outLeft) {
                    damaged = true;
                    break;
                }
                // A whole run's width is copied when the buffer holds it;
                // what lies past the run is overwritten later.
                if (in.readable() - static_cast<size_t>(ip - ipStart) >= 1 + 32)
                    std::memcpy(op, ip + 1, 32);
                else
                    std::memcpy(op, ip + 1, len);
                ip += 1 + len;
                op += len;
                continue;
            }
            size_t len = ctrl >> 5;
            size_t used = 2;
            if (len == 7) {
                if (ipEnd - ip < 3) {
                    damaged = true;
                    break;
                }
                len += ip[1];
                used = 3;
            } else if (ipEnd - ip < 2) {
                damaged = true;
                break;
            }
            len += 2;
            const size_t distance = ((ctrl & 0x1f) << 8) + ip[used - 1] + 1;
            if (distance > behind + done || done + len > outLeft) {
                damaged = true;
                break;
            }
            const unsigned char* ref = op - distance;
            if (distance >= 16) {
                // Each step reads only bytes already final.
                for (size_t i = 0; i < len; i += 16)
                    std::memcpy(op + i, ref + i, 16);
            } else if (distance >= 8) {
                for (size_t i = 0; i < len; i += 8)
                    std::memcpy(op + i, ref + i, 8);
            } else if (distance == 1) {
                std::memset(op, *ref, len);
            } else {
                for (size_t i = 0; i < len; ++i)
                    op[i] = ref[i];
            }
            ip += used;
            op += len;
        } while (ip < ipSafe);
        if (damaged)
            return false;
        in.take(static_cast<size_t>(ip - ipStart));
        out.advance(static_cast<size_t>(op - opStart));
    }
    if (out.produced() != outLen)
        return false;
    out.finish();
    return true;
}

bool LZF::compressStream(const StreamSource& source, size_t inLen, const PackedSink& sink)
{
    constexpr size_t kPiece = size_t(1) << 20;
    constexpr size_t kPieceRoom = kPiece + kPiece / 16 + 64;
    struct NoState {};
    return KIVNS::packInOrder<NoState>(
        inLen, kPiece, kPieceRoom, KIVNS::packingThreads(), source,
        [](const unsigned char* raw, size_t len, unsigned char* out, NoState&) -> size_t {
            return compress(raw, static_cast<unsigned int>(len), out, static_cast<unsigned int>(kPieceRoom));
        },
        [&](size_t, const unsigned char* bytes, size_t n) { sink(bytes, n); });
}
