/*
 * Turns the text header of a point cloud or mesh file into a checked description of its body. A
 * caller reads one line at a time with readHeaderLine, hands the tokens to applyHeaderLine, which
 * gathers state in a CloudFileHeader, and finally calls planeLayout to validate the fields and
 * compute where each plane starts. FIELDS has to come before SIZE, TYPE and COUNT, because those
 * lines fill only the fields already declared. Group positions hold -1 while a group is absent.
 */
#include "CloudHeader.h"

#include <charconv>
#include <limits>

namespace kiv3dio {

// Splits at every single space, so doubled or trailing spaces yield empty tokens that still count.
// A last line without a newline or NUL behind it fails, even when its tokens were complete.
bool readHeaderLine(ByteReader& in, HeaderTokens& tokens)
{
    tokens.count = 0;
    tokens.length[0] = 0;
    bool started = false;
    int len = 0;
    while (!in.atEnd()) {
        const char c = *in.pos++;
        // Only a '#' before any other character opens a comment; a leading space already sets
        // started.
        if (!started && c == '#') {
            while (true) {
                if (in.atEnd())
                    return false;
                const char d = *in.pos++;
                if (d == '\n' || d == '\0')
                    break;
            }
            tokens.length[0] = 0;
            tokens.count = 1;
            return true;
        }
        if (c == '\n' || c == '\0') {
            tokens.length[tokens.count] = static_cast<unsigned char>(len);
            ++tokens.count;
            return true;
        }
        if (c == '\r')
            continue;
        started = true;
        if (c == ' ') {
            tokens.length[tokens.count] = static_cast<unsigned char>(len);
            ++tokens.count;
            // Keeps the slot index in range: the 30th space fails here, so the terminator branch
            // writes slot 29 at most.
            if (tokens.count >= HeaderTokens::kSlots)
                return false;
            len = 0;
            continue;
        }
        if (len == HeaderTokens::kTokenChars)
            return false;
        tokens.text[tokens.count][len++] = c;
    }
    return false;
}

namespace {

// atoi of a whole token: optional sign, then digits. Text after the digits is
// ignored as atoi does; a value beyond int is refused.
bool tokenInt(std::string_view t, int* value)
{
    const char* p = t.data();
    const char* end = p + t.size();
    // from_chars accepts a minus sign but not a plus, so the plus is skipped by hand.
    if (p < end && *p == '+')
        ++p;
    long long v = 0;
    const auto r = std::from_chars(p, end, v);
    // A token without digits, including an empty one, reads as 0 and succeeds, while "12abc" gives
    // 12.
    if (r.ec == std::errc::invalid_argument) {
        *value = 0;
        return true;
    }
    // Parsing into long long lets 3000000000 be seen and refused instead of wrapping when cast to
    // int.
    if (r.ec != std::errc() || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *value = static_cast<int>(v);
    return true;
}

bool countValue(const HeaderTokens& t, int* value)
{
    return t.count >= 2 && tokenInt(t.token(1), value) && *value >= 0;
}

// Relies on the caller having bounded the token count to kMaxFields. Only the first name of each
// group is recorded here; groupOk later checks the names that must follow. If a name repeats, the
// last one wins, and a second FIELDS line discards the earlier fields with their sizes and types.
void parseFieldsLine(const HeaderTokens& t, CloudFileHeader& h)
{
    h.fieldCount = t.count - 1;
    h.posX = h.posNx = h.posRgb = h.posFa = h.posFnx = h.posFrgb = -1;
    for (int i = 0; i < h.fieldCount; ++i) {
        CloudField& f = h.fields[i];
        f = CloudField();
        // Without a COUNT line every field holds one value, as in PCD files.
        f.count = 1;
        f.name = std::string(t.token(i + 1));
        if (f.name == "x")
            h.posX = i;
        else if (f.name == "nx")
            h.posNx = i;
        else if (f.name == "rgb")
            h.posRgb = i;
        else if (f.name == "fa")
            h.posFa = i;
        else if (f.name == "fnx")
            h.posFnx = i;
        else if (f.name == "frgb")
            h.posFrgb = i;
    }
    h.valid = h.posX != -1;
}

void parseDataLine(const HeaderTokens& t, CloudFileHeader& h)
{
    const std::string_view kind = t.token(1);
    if (kind == "ascii") {
        h.binary = false;
        h.compressed = false;
        h.ascii = true;
    } else if (kind == "binary") {
        h.binary = true;
        h.compressed = false;
    } else if (kind == "binary_compressed") {
        // The plain name leaves compressionMode as it was, 1 by default.
        h.binary = true;
        h.compressed = true;
    } else if (kind == "binary_compressed_0" || kind == "binary_compressed_1" || kind == "binary_compressed_2") {
        h.binary = true;
        h.compressed = true;
        h.compressionMode = kind.back() - '0';
    } else {
        // An unknown kind leaves seenData false, so the header does not count as finished.
        return;
    }
    h.seenData = true;
}

} // namespace

// Unknown keys, and the empty token of a comment or blank line, fall through to the end and are
// accepted without effect.
bool applyHeaderLine(const HeaderTokens& t, CloudFileHeader& h, bool withVersion)
{
    const std::string_view key = t.token(0);
    if (withVersion && key == "VERSION") {
        if (t.token(1) == "2209.0.0")
            h.version = "2209.0.0";
        return true;
    }
    if (key == "FIELDS") {
        if (t.count - 1 > CloudFileHeader::kMaxFields)
            return false;
        parseFieldsLine(t, h);
        return true;
    }
    if (key == "SIZE" || key == "TYPE" || key == "COUNT") {
        // Surplus values are ignored; only too few are refused.
        if (t.count - 1 < h.fieldCount)
            return false;
        for (int i = 0; i < h.fieldCount; ++i) {
            CloudField& f = h.fields[i];
            const std::string_view v = t.token(i + 1);
            if (key == "TYPE") {
                f.type = v.empty() ? '\0' : v.front();
            } else if (!tokenInt(v, key == "SIZE" ? &f.size : &f.count)) {
                return false;
            }
        }
        (key == "SIZE" ? h.seenSize : key == "TYPE" ? h.seenType : h.seenCount) = true;
        return true;
    }
    // The assignment doubles as the result, so a seen flag is true only if its latest line held a
    // usable count.
    if (key == "WIDTH")
        return h.seenWidth = countValue(t, &h.width);
    if (key == "HEIGHT")
        return h.seenHeight = countValue(t, &h.height);
    if (key == "POINTS")
        return h.seenPoints = countValue(t, &h.points);
    if (key == "FACES")
        return h.seenFaces = countValue(t, &h.faces);
    if (key == "VIEWPOINT") {
        h.seenViewpoint = true;
        return true;
    }
    if (key == "DATA")
        parseDataLine(t, h);
    return true;
}

namespace {

bool isFaceField(const std::string& name)
{
    return name == "fa" || name == "fb" || name == "fc" || name == "fnx" || name == "fny" || name == "fnz"
        || name == "frgb";
}

bool isVertexField(const std::string& name)
{
    return name == "x" || name == "y" || name == "z" || name == "nx" || name == "ny" || name == "nz"
        || name == "rgb";
}

// A group of three single-value fields at pos, pos + 1, pos + 2 with the given names.
bool groupOk(const CloudFileHeader& h, int pos, const char* a, const char* b, const char* c, bool real)
{
    // An absent group passes, since all but the coordinates are optional; planeLayout ensures x
    // through valid.
    if (pos < 0)
        return true;
    if (pos + 2 >= h.fieldCount)
        return false;
    const char* names[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        const CloudField& f = h.fields[pos + k];
        if (f.name != names[k] || f.count != 1 || f.size != h.fields[pos].size)
            return false;
        // Index groups are held to 4 bytes per value, but their type letter is not checked.
        if (real ? (f.type != 'F' || (f.size != 4 && f.size != 8)) : f.size != 4)
            return false;
    }
    return true;
}

bool singleOk(const CloudFileHeader& h, int pos)
{
    return pos < 0 || (h.fields[pos].size == 4 && h.fields[pos].count == 1);
}

} // namespace

// Use layout only after true: a failure midway leaves some offsets written but total and
// pointRecord untouched.
bool planeLayout(const CloudFileHeader& header, PlaneLayout& layout)
{
    const CloudFileHeader& h = header;
    if (!h.valid || h.fieldCount < 1 || h.points < 0 || h.faces < 0)
        return false;
    if (!groupOk(h, h.posX, "x", "y", "z", true) || !groupOk(h, h.posNx, "nx", "ny", "nz", true)
        || !groupOk(h, h.posFa, "fa", "fb", "fc", false) || !groupOk(h, h.posFnx, "fnx", "fny", "fnz", true)
        || !singleOk(h, h.posRgb) || !singleOk(h, h.posFrgb))
        return false;
    // A payload of up to 2^62 bytes is enough to bound every later check.
    constexpr uint64_t kLimit = uint64_t(1) << 62;
    uint64_t offset = 0;
    uint64_t record = 0;
    uint64_t n = static_cast<uint64_t>(h.points);
    for (int i = 0; i < h.fieldCount; ++i) {
        const CloudField& f = h.fields[i];
        if (f.size < 1 || f.count < 1)
            return false;
        // A field with any other name keeps the element count of the field before it, or the point
        // count if it comes first.
        if (isVertexField(f.name))
            n = static_cast<uint64_t>(h.points);
        else if (isFaceField(f.name))
            n = static_cast<uint64_t>(h.faces);
        const uint64_t element = static_cast<uint64_t>(f.size) * static_cast<uint64_t>(f.count);
        layout.offset[i] = offset;
        // Dividing instead of multiplying avoids overflow, and offset never exceeds kLimit, so the
        // subtraction cannot wrap. An empty plane skips the division by zero and takes no bytes.
        if (n != 0 && element > (kLimit - offset) / n)
            return false;
        // With 4-byte x y z fa fb fc, 100 points and 50 faces, the offsets are 0, 400, 800, 1200,
        // 1400 and 1600, the total is 1800 and the record is 24.
        offset += element * n;
        record += element;
    }
    layout.total = offset;
    layout.pointRecord = record;
    return true;
}

} // namespace kiv3dio
