/*
 * Parses a PLY header into a handle and reads the records of the body after it. The header gives
 * each property its file type, the requests add where and how to store it, and ply_get_element
 * then takes one record from the handle's position and moves that position on. Ascii bodies can
 * also be read in bands by ply_read_ascii_lines, which follows the same word rules but keeps its
 * buffers to itself. In both ways a word or binary value becomes int, unsigned and double forms
 * first, and store_item writes the one the caller's type needs.
 */
#include "PlyHandle.h"
#include "PlyItems.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace kivply {

namespace {

// Where the next line starts when p is at the end of one: behind a line
// feed, a carriage return, or a carriage return and line feed.
const char* behindLineEnd(const char* p, const char* end)
{
    if (p < end && *p == '\r')
        return p + 1 < end && p[1] == '\n' ? p + 2 : p + 1;
    return p < end ? p + 1 : p;
}

// Where the line that starts at p ends: at a line feed, a carriage return,
// or the end of the bytes.
const char* lineStop(const char* p, const char* end)
{
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// The words of one line, separated by blanks and tabs, taken one at a time,
// so that a line costs no more than the words a record asks of it.
class LineWords {
public:
    LineWords(const char* begin, const char* end) : m_pos(begin), m_end(end) {}

    bool next(std::string_view& word)
    {
        while (m_pos < m_end && (*m_pos == ' ' || *m_pos == '\t'))
            ++m_pos;
        if (m_pos >= m_end)
            return false;
        const char* start = m_pos;
        while (m_pos < m_end && *m_pos != ' ' && *m_pos != '\t')
            ++m_pos;
        word = std::string_view(start, static_cast<size_t>(m_pos - start));
        return true;
    }
    // The most words the rest of the line can hold, one blank between each.
    long long room() const { return (m_end - m_pos + 1) / 2; }

private:
    const char* m_pos;
    const char* m_end;
};

// No header line has a use for more words than these; the words of a
// longer line are not looked at.
constexpr size_t kHeaderWords = 6;

// Reads one header line into the handle: the line and its first words.
// False at the end of the bytes.
bool split_line_words(PlyHandle& h)
{
    h.lineWords.clear();
    if (h.pos >= h.end)
        return false;
    const char* stop = lineStop(h.pos, h.end);
    h.line = std::string_view(h.pos, static_cast<size_t>(stop - h.pos));
    h.pos = behindLineEnd(stop, h.end);
    LineWords words(h.line.data(), stop);
    std::string_view word;
    // Six is above every word count the header parser tests for, so a surplus word on a "format"
    // line is still noticed.
    while (h.lineWords.size() < kHeaderWords && words.next(word))
        h.lineWords.push_back(word);
    return true;
}

// std::from_chars takes no leading plus, so "+5" is passed on as "5". A sign after the plus keeps
// the word whole, so "+-5" fails to parse instead of reading as -5.
const char* afterPlus(const char* b, const char* e)
{
    return (b < e && *b == '+' && b + 1 < e && b[1] != '-' && b[1] != '+') ? b + 1 : b;
}

// Reads the integer a word starts with and ignores what follows: "12.7" gives 12, and "abc" gives
// 0.
long long leadingInteger(std::string_view w)
{
    long long v = 0;
    const char* b = afterPlus(w.data(), w.data() + w.size());
    const auto r = std::from_chars(b, w.data() + w.size(), v);
    // On overflow from_chars leaves v untouched, so the end of the range is chosen by the sign of
    // the word.
    if (r.ec == std::errc::result_out_of_range)
        return (b < w.data() + w.size() && *b == '-') ? LLONG_MIN : LLONG_MAX;
    return r.ec == std::errc() ? v : 0;
}

// The same limits as in get_stored_item, so a float gives the same integers from ascii and binary
// bodies.
void fromDouble(double d, int32_t* i, uint32_t* u)
{
    *i = !(d == d) ? 0 : d <= -2147483648.0 ? INT32_MIN : d >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(d);
    *u = !(d > -1.0) ? 0u : d >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(d);
}

// The three forms of an ascii word; false for an unknown type.
bool get_ascii_item(std::string_view w, int type, int32_t* i, uint32_t* u, double* d)
{
    if (type >= PlyChar && type <= PlyUshort) {
        const long long v = leadingInteger(w);
        *i = static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
        *u = static_cast<uint32_t>(*i);
        *d = *i;
    } else if (type == PlyUint) {
        const long long v = leadingInteger(w);
        // Negative words wrap to huge values, which saturate like any other.
        *u = v < 0 ? 2147483647u : static_cast<uint32_t>(std::min<long long>(v, 2147483647));
        *i = static_cast<int32_t>(*u);
        *d = *u;
    } else if (type == PlyFloat || type == PlyDouble) {
        double v = 0.0;
        const char* b = afterPlus(w.data(), w.data() + w.size());
        // A word that does not start with a number, or whose number does not fit a double, counts
        // as 0 and does not fail the record.
        if (std::from_chars(b, w.data() + w.size(), v).ec != std::errc())
            v = 0.0;
        *d = v;
        fromDouble(v, i, u);
    } else {
        std::fprintf(stderr, "get_ascii_item: bad type = %d\n", type);
        return false;
    }
    return true;
}

// The three forms of a binary value; false when its bytes are not there.
bool get_binary_item(PlyHandle& h, int type, const int* native, int32_t* i, uint32_t* u, double* d)
{
    const int n = ply_type_size(type);
    // An unknown type has size 0 and fails here as well. The test comes before the copy, so the
    // position does not move on failure.
    if (n == 0 || h.end - h.pos < n) {
        std::fputs("PLY ERROR: fread() failed -- aborting.\n", stderr);
        return false;
    }
    unsigned char bytes[8];
    std::memcpy(bytes, h.pos, static_cast<size_t>(n));
    h.pos += n;
    if (h.fileType != *native && n > 1)
        std::reverse(bytes, bytes + n);
    get_stored_item(bytes, type, i, u, d);
    return true;
}

// The address goes in as bytes, because its place in the record or block need not be aligned for a
// pointer.
void storeAddress(unsigned char* at, const void* address)
{
    std::memcpy(at, &address, sizeof address);
}

bool parseCount(std::string_view w, int* count)
{
    long long v = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    // Stricter than leadingInteger: the whole word must be the number, so "12x" and "+5" are
    // refused, as is 2147483648, which an int cannot hold.
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || v < 0 || v > INT_MAX)
        return false;
    *count = static_cast<int>(v);
    return true;
}

// Bytes the records of an element take at the least.
unsigned long long leastRecordBytes(const PlyElementDesc& el, int fileType)
{
    // In ascii each property takes at least one character and a separator, so "1 2 3" with its
    // line end is 6 bytes. In binary a list may be empty and adds only its count: three floats and
    // a list with a uchar count take 13.
    unsigned long long n = 0;
    for (const PlyPropertyDesc& p : el.props)
        n += fileType == PlyAscii ? 2 : static_cast<unsigned>(ply_type_size(p.isList ? p.countExternal : p.externalType));
    // An ascii element without properties still takes a line, so it counts as one byte.
    return fileType == PlyAscii ? std::max(n, 1ull) : n;
}

} // namespace

std::unique_ptr<PlyHandle> ply_read_header(const char* bytes, size_t size)
{
    auto h = std::make_unique<PlyHandle>();
    h->pos = bytes;
    h->end = bytes + size;
    // Refers to the handle's own vector, so after each split_line_words call it shows the words of
    // the new line.
    const auto& w = h->lineWords;
    if (!split_line_words(*h) || w.empty() || w[0] != "ply")
        return nullptr;
    bool formatSeen = false;
    while (split_line_words(*h)) {
        if (w.empty())
            continue;
        const std::string_view key = w[0];
        if (key == "end_header") {
            // The position is already behind this line, at the first byte of the body. Bytes that
            // run out before this line still give a handle, with headerEnded left false.
            h->headerEnded = true;
            break;
        }
        if (key == "format") {
            if (w.size() != 3)
                return nullptr;
            if (w[1] == "ascii")
                h->fileType = PlyAscii;
            else if (w[1] == "binary_big_endian")
                h->fileType = PlyBinaryBigEndian;
            else if (w[1] == "binary_little_endian")
                h->fileType = PlyBinaryLittleEndian;
            else
                return nullptr;
            float version = 0.0f;
            // A version that is no number leaves the field as it was and does not refuse the file.
            if (std::from_chars(w[2].data(), w[2].data() + w[2].size(), version).ec == std::errc())
                h->version = version;
            formatSeen = true;
        } else if (key == "element") {
            PlyElementDesc el;
            if (w.size() < 3 || !parseCount(w[2], &el.count))
                return nullptr;
            el.name = std::string(w[1]);
            h->elements.push_back(std::move(el));
        } else if (key == "property") {
            // A property belongs to the element announced last, so one before any element has no
            // owner.
            if (h->elements.empty())
                return nullptr;
            PlyPropertyDesc p;
            if (w.size() >= 2 && w[1] == "list") {
                if (w.size() < 5)
                    return nullptr;
                // An unknown type name becomes code 0 and is not refused here; reading a value of
                // that type fails later.
                p.countExternal = ply_type_code(std::string(w[2]));
                p.externalType = ply_type_code(std::string(w[3]));
                p.name = std::string(w[4]);
                p.isList = 1;
            } else {
                if (w.size() < 3)
                    return nullptr;
                p.externalType = ply_type_code(std::string(w[1]));
                p.name = std::string(w[2]);
            }
            h->elements.back().props.push_back(std::move(p));
        } else if (key == "comment" || key == "obj_info") {
            // Tabs in the text count as blanks.
            std::string rest(key.data() + key.size(), h->line.data() + h->line.size());
            std::replace(rest.begin(), rest.end(), '\t', ' ');
            // A text of blanks alone has no first other character; the minimum then turns npos
            // into the full length, and an empty text is kept.
            rest.erase(0, std::min(rest.size(), rest.find_first_not_of(' ')));
            (key == "comment" ? h->comments : h->objInfo).push_back(std::move(rest));
        }
    }
    if (!formatSeen)
        return nullptr;
    // The body must be able to hold every record the header announces, so
    // no count is trusted beyond the file's bytes.
    unsigned long long least = 0;
    for (PlyElementDesc& el : h->elements) {
        // Runs parallel to props, one flag for each, which the request and read functions rely on
        // when they index both alike.
        el.store.assign(el.props.size(), 0);
        el.otherOffset = -1;
        const unsigned long long per = leastRecordBytes(el, h->fileType);
        // Records that take no bytes would let any count pass the comparison below.
        if (el.count > 0 && per == 0)
            return nullptr;
        least += per * static_cast<unsigned long long>(el.count);
    }
    // The last ascii line may lack its end: "1 2" is 3 bytes while a record of two properties is
    // reckoned at 4.
    const unsigned long long room = static_cast<unsigned long long>(h->end - h->pos) + (h->fileType == PlyAscii ? 1 : 0);
    if (least > room)
        return nullptr;
    return h;
}

int ply_get_element(PlyHandle& h, void* record, const int* native)
{
    if (h.current < 0)
        return -1;
    PlyElementDesc& el = h.elements[static_cast<size_t>(h.current)];
    auto* rec = static_cast<unsigned char*>(record);
    unsigned char* other = nullptr;
    if (el.otherOffset != -1) {
        // Cleared for each record and at least one byte long, so the address stored in the record
        // is never null. It overwrites the block of the record before.
        h.otherBlock.assign(static_cast<size_t>(std::max(el.otherSize, 1)), 0);
        other = h.otherBlock.data();
        storeAddress(rec + el.otherOffset, other);
    }
    // Kept in the handle because the record holds only addresses into these buffers, which have to
    // outlive this call.
    h.listItems.resize(el.props.size());

    const bool ascii = h.fileType == PlyAscii;
    if (ascii && h.pos >= h.end) {
        std::fputs("ply_get_element: unexpected end of file\n", stderr);
        return -1;
    }
    const char* lineEnd = ascii ? lineStop(h.pos, h.end) : h.end;
    LineWords words(h.pos, lineEnd);
    // The position moves to the next line before a word is read, so surplus words are skipped and
    // a record that fails part way still uses up its line.
    if (ascii)
        h.pos = behindLineEnd(lineEnd, h.end);
    // The next value of the record in its three forms.
    auto next = [&](int type, int32_t* i, uint32_t* u, double* d) {
        if (!ascii)
            return get_binary_item(h, type, native, i, u, d);
        std::string_view word;
        return words.next(word) && get_ascii_item(word, type, i, u, d);
    };

    for (size_t k = 0; k < el.props.size(); ++k) {
        const PlyPropertyDesc& p = el.props[k];
        // Null when the property is neither requested nor given a block. Its values are read all
        // the same, to reach the ones behind it.
        unsigned char* base = el.store[k] ? rec : other;
        int32_t i = 0;
        uint32_t u = 0;
        double d = 0.0;
        if (!p.isList) {
            if (!next(p.externalType, &i, &u, &d))
                return -1;
            // The file's type ruled the parsing, the caller's type rules the storing. An internal
            // type outside 1 to 8 leaves as PlyError, not as -1.
            if (base)
                store_item(base + p.offset, p.internalType, i, u, d);
            continue;
        }
        if (!next(p.countExternal, &i, &u, &d))
            return -1;
        // The int form shows a negative count, which is refused; the unsigned form keeps large
        // ones. The byte FF is -1 as a char and 255 as a uchar.
        const bool signedCount = p.countExternal >= PlyChar && p.countExternal <= PlyInt;
        const long long count = signedCount ? static_cast<long long>(i) : static_cast<long long>(u);
        // With 10 bytes left and items of 4 bytes, 10 / 4 allows 2 items and a count of 3 is
        // refused before memory is set aside. Size 0 is tested first, as it would be the divisor.
        const long long itemBytes = ply_type_size(p.externalType);
        // A list may not announce more items than the rest of the body holds.
        if (count < 0
            || (ascii ? count > words.room()
                      : (count > 0 && (itemBytes == 0 || count > (h.end - h.pos) / itemBytes))))
            return -1;
        if (base)
            store_item(base + p.countOffset, p.countInternal, i, u, d);
        std::vector<unsigned char>& items = h.listItems[k];
        // Without a destination the size is 0 and the buffer stays empty, while the loop still
        // passes over the items.
        const int size = base ? ply_type_size(p.internalType) : 0;
        items.resize(static_cast<size_t>(count) * static_cast<size_t>(size));
        for (long long n = 0; n < count; ++n) {
            if (!next(p.externalType, &i, &u, &d))
                return -1;
            if (base)
                store_item(items.data() + n * size, p.internalType, i, u, d);
        }
        // Taken after the resize, which may move the buffer. An empty list stores null.
        if (base)
            storeAddress(base + p.offset, count == 0 ? nullptr : items.data());
    }
    return 0;
}

namespace {

// Properties a record may have for the line-by-line reading; wider records
// go record by record.
constexpr size_t kMaxLineProperties = 64;

bool knownType(int type)
{
    return type >= PlyChar && type <= PlyDouble;
}

} // namespace

bool ply_ascii_lines_fit(const PlyHandle& h)
{
    // ply_read_ascii_lines indexes the elements by current without a test of its own, so this
    // check comes before it.
    if (h.fileType != PlyAscii || h.current < 0)
        return false;
    const PlyElementDesc& el = h.elements[static_cast<size_t>(h.current)];
    if (el.props.empty() || el.props.size() > kMaxLineProperties)
        return false;
    for (const PlyPropertyDesc& p : el.props) {
        if (!knownType(p.externalType) || (p.isList && !knownType(p.countExternal)))
            return false;
    }
    return true;
}

unsigned long long ply_count_ascii_lines(const char* begin, const char* end)
{
    // Also guards the look at end[-1] below.
    if (begin >= end)
        return 0;
    // Counts the ends of lines closed by a line feed, with or without a carriage return before it.
    // The slower pass runs only when a carriage return is present.
    unsigned long long n = static_cast<unsigned long long>(std::count(begin, end, '\n'));
    if (std::memchr(begin, '\r', static_cast<size_t>(end - begin)) != nullptr) {
        // A carriage return ends a line of its own unless a line feed follows.
        for (const char* p = begin; p < end; ++p) {
            if (*p == '\r' && (p + 1 == end || p[1] != '\n'))
                ++n;
        }
    }
    // In "a\r\nb\rc" there is one line feed, one carriage return on its own and an open last line,
    // which makes 3.
    return n + (end[-1] != '\n' && end[-1] != '\r' ? 1 : 0);
}

const char* ply_skip_ascii_lines(const char* begin, const char* end, unsigned long long count)
{
    const char* p = begin;
    // Stops early when the bytes run out, so a count too large gives end.
    for (; count > 0 && p < end; --count) {
        while (p < end && *p != '\n' && *p != '\r')
            ++p;
        p = behindLineEnd(p, end);
    }
    return p;
}

const char* ply_read_ascii_lines(const PlyHandle& h, const char* begin, const char* end, unsigned long long count,
                                 size_t recordSize, const PlyRecordSink& take)
{
    const PlyElementDesc& el = h.elements[static_cast<size_t>(h.current)];
    // Item buffers and record are local and the handle is only read, so several bands can be read
    // at the same time. No block is made here: unrequested properties are parsed and dropped.
    std::vector<std::vector<unsigned char>> lists(el.props.size());
    std::vector<unsigned char> record(recordSize);
    const char* p = begin;
    for (unsigned long long k = 0; k < count; ++k) {
        if (p >= end)
            return nullptr;
        const char* lineEnd = lineStop(p, end);
        LineWords words(p, lineEnd);
        p = behindLineEnd(lineEnd, end);
        // Clears what the previous record left, so fields that no property fills read as 0.
        std::fill(record.begin(), record.end(), 0);
        // The words of the record in the order and by the rules of
        // ply_get_element.
        std::string_view word;
        for (size_t n = 0; n < el.props.size(); ++n) {
            const PlyPropertyDesc& prop = el.props[n];
            const bool store = el.store[n] != 0;
            int32_t i = 0;
            uint32_t u = 0;
            double d = 0.0;
            if (!words.next(word)
                || !get_ascii_item(word, prop.isList ? prop.countExternal : prop.externalType, &i, &u, &d))
                return nullptr;
            if (!prop.isList) {
                if (store)
                    store_item(record.data() + prop.offset, prop.internalType, i, u, d);
                continue;
            }
            const bool signedCount = prop.countExternal >= PlyChar && prop.countExternal <= PlyInt;
            const long long items = signedCount ? static_cast<long long>(i) : static_cast<long long>(u);
            // The rest begins behind the count word: for " 7 8 9" it is 6 characters and room() is
            // (6 + 1) / 2 = 3, so a count of 4 is refused before the buffer grows.
            if (items < 0 || items > words.room())
                return nullptr;
            if (store)
                store_item(record.data() + prop.countOffset, prop.countInternal, i, u, d);
            std::vector<unsigned char>& list = lists[n];
            const int size = store ? ply_type_size(prop.internalType) : 0;
            list.resize(static_cast<size_t>(items) * static_cast<size_t>(size));
            for (long long m = 0; m < items; ++m) {
                if (!words.next(word) || !get_ascii_item(word, prop.externalType, &i, &u, &d))
                    return nullptr;
                if (store)
                    store_item(list.data() + m * size, prop.internalType, i, u, d);
            }
            // The next record reuses this buffer, so the address serves only until take returns.
            if (store)
                storeAddress(record.data() + prop.offset, items == 0 ? nullptr : list.data());
        }
        // k starts at 0 for each call, so a caller with several bands adds the number of records
        // before its band.
        take(k, record.data());
    }
    return p;
}

} // namespace kivply
