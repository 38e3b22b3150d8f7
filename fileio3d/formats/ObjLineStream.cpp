/*
 * Hands a parser stretches of a mapped text in place, by pointing the stream buffer's get area
 * straight at the mapped bytes. Each refill in underflow() starts at m_next and judges line after
 * line with screen(), joining neighbouring lines that pass into one stretch. Face lines go on to
 * faceLine(), which relies on the vertices counted so far, so lines have to be judged in file
 * order. After a refusal or stop(), m_next equals m_end and further refills report the end.
 */
#include "ObjLineStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace kiv3dio {

ObjLineStream::ObjLineStream(const MappedFile& file)
    : std::istream(this), m_file(file), m_next(file.data()), m_end(file.data() + file.size()),
      m_lastEnd(file.data()), m_dropped(file.data()), m_readTo(file.data())
{
    // An empty get area makes the first read call underflow(). The casts only satisfy setg();
    // nothing here writes to the text.
    setg(const_cast<char*>(m_next), const_cast<char*>(m_next), const_cast<char*>(m_next));
}

void ObjLineStream::stop()
{
    m_end = egptr();
    m_next = m_end;
    setg(egptr(), egptr(), egptr());
}

const char* ObjLineStream::lineEnd(const char* p)
{
    while (p < m_end) {
        const size_t n = std::min(kWindowBytes, static_cast<size_t>(m_end - p));
        readAhead(p);
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        const char* stop = lf != nullptr ? lf : p + n;
        // Looking for a CR only up to the LF keeps the search within this line: in "ab\rcd\n" the
        // CR at 2 wins over the LF at 5.
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
        if (cr != nullptr)
            return cr;
        if (lf != nullptr)
            return lf;
        m_file.dropPages(p, p + n);
        p += n;
    }
    return m_end;
}

void ObjLineStream::readAhead(const char* p)
{
    if (p < m_readTo)
        return;
    m_readTo = p + std::min(kWindowBytes, static_cast<size_t>(m_end - p));
    m_file.readIn(p, m_readTo);
}

const char* ObjLineStream::behindBreak(const char* e) const
{
    if (e >= m_end)
        return m_end;
    return e[0] == '\r' && e + 1 < m_end && e[1] == '\n' ? e + 2 : e + 1;
}

long long ObjLineStream::cornerNumber(const char* p, const char* e)
{
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    long long v = 0;
    // The limit is tested after each digit, so v cannot overflow. "12/5/7" gives 12, "-3//1" gives
    // -3 and "/5" gives 0.
    for (; p < e && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > std::numeric_limits<int>::max())
            return 0;
    }
    return negative ? -v : v;
}

ObjLineStream::Verdict ObjLineStream::faceLine(const char* p, const char*& e)
{
    const char* window = p;
    size_t corners = 0;
    bool pastFirst = false;
    for (;;) {
        while (p < m_end && blank(*p))
            ++p;
        if (p >= m_end || lineBreak(*p)) {
            e = p;
            // A face of fewer than three corners passes even when it counts back too far, as
            // ObjMeshFiller::face() drops it before resolving its indices.
            return corners >= 3 && pastFirst ? Verdict::Refuse : Verdict::Pass;
        }
        const char* start = p;
        while (p < m_end && !blank(*p) && !lineBreak(*p) && static_cast<size_t>(p - start) <= kMaxWord)
            ++p;
        const long long number = cornerNumber(start, p);
        if (static_cast<size_t>(p - start) > kMaxWord || number == 0)
            return Verdict::Refuse;
        // With 5 vertices read, -5 is the first one and -6 lies past it. Positive numbers never
        // trip this; ObjMeshFiller::finish() checks them against the final count.
        pastFirst = pastFirst || -number > m_vertices;
        ++corners;
        if (static_cast<size_t>(p - window) >= kWindowBytes) {
            m_file.dropPages(window, p);
            window = p;
            readAhead(p);
        }
    }
}

ObjLineStream::Verdict ObjLineStream::screen(const char* p, const char*& e)
{
    while (p < m_end && blank(*p))
        ++p;
    if (p >= m_end || lineBreak(*p)) {
        e = p;
        return Verdict::Skip;
    }
    if (*p == '#') {
        e = lineEnd(p);
        return Verdict::Skip;
    }
    // Unsigned, so that a byte from 0x80 up is not taken for a control character where char is
    // signed.
    const auto first = static_cast<unsigned char>(*p);
    if (first < 0x20 || first == 0x7f)
        return Verdict::Refuse;
    const char* word = p;
    while (p < m_end && !blank(*p) && !lineBreak(*p) && static_cast<size_t>(p - word) <= kMaxWord)
        ++p;
    if (static_cast<size_t>(p - word) > kMaxWord)
        return Verdict::Refuse;
    const std::string_view w(word, static_cast<size_t>(p - word));
    // The loader takes a statement only with a blank behind its word.
    const bool statement = p < m_end && blank(*p);
    if (statement && w == "f")
        return faceLine(p, e);
    if (!statement || (w != "v" && w != "usemtl" && w != "mtllib")) {
        e = lineEnd(p);
        return Verdict::Skip;
    }
    const char* limit = word + std::min(kMaxLine, static_cast<size_t>(m_end - word));
    e = std::find_if(p, limit, lineBreak);
    if (e == limit && limit < m_end)
        return Verdict::Refuse;
    m_vertices += w == "v";
    return Verdict::Pass;
}

std::streambuf::int_type ObjLineStream::underflow()
{
    if (gptr() < egptr())
        return std::streambuf::traits_type::to_int_type(*gptr());
    const char* run = nullptr;
    const char* p = m_next;
    while (p < m_end) {
        readAhead(p);
        const char* e = nullptr;
        const Verdict v = screen(p, e);
        if (v == Verdict::Refuse) {
            m_refused = true;
            break;
        }
        if (v == Verdict::Skip) {
            // A get area is one contiguous range, so the skipped line ends the stretch. p stays at
            // its start and the next call screens it again, which is harmless because a skip
            // counts no vertex.
            if (run != nullptr)
                break;
            p = behindBreak(e);
            continue;
        }
        if (run == nullptr)
            run = p;
        p = behindBreak(e);
        if (static_cast<size_t>(p - run) >= kWindowBytes)
            break;
    }
    // What lies before the next stretch has been read: its pages go, a
    // window at a time.
    const char* read = run != nullptr ? run : p;
    if (static_cast<size_t>(read - m_dropped) >= kWindowBytes || read == m_end) {
        m_file.dropPages(m_dropped, read);
        // Rounded down to a whole page, so the page cut by read is covered again by the next drop:
        // offset 5000000 gives 4997120, or 1220 pages.
        m_dropped = m_file.data() + static_cast<size_t>(read - m_file.data()) / kPageBytes * kPageBytes;
    }
    m_lastEnd = egptr();
    // A refusal also gives up the lines gathered in this call. The empty get area is set at
    // m_lastEnd, so position() still points behind the last line taken.
    if (run == nullptr || m_refused) {
        m_next = m_end;
        setg(const_cast<char*>(m_lastEnd), const_cast<char*>(m_lastEnd), const_cast<char*>(m_lastEnd));
        return std::streambuf::traits_type::eof();
    }
    m_next = p;
    setg(const_cast<char*>(run), const_cast<char*>(run), const_cast<char*>(p));
    return std::streambuf::traits_type::to_int_type(*gptr());
}

} // namespace kiv3dio
