#include "ObjLastLine.h"

#include "TextNumbers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kiv3dio {

namespace {

constexpr size_t kWindowBytes = size_t(64) << 10;
// Longer than any number or face corner.
constexpr size_t kMaxWord = 4096;

bool lineBreak(char c)
{
    return c == '\n' || c == '\r';
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

void readBytes(const MappedFile& file, uint64_t offset, char* out, size_t length)
{
    if (length > 0 && !file.readAt(offset, out, length))
        throw FileChanged();
}

// Where the line that holds the byte before `end` starts: behind the last
// line break before `end`, or at the start of the file.
uint64_t lineStartBefore(const MappedFile& file, uint64_t end, std::vector<char>& window)
{
    uint64_t pos = end;
    while (pos > 0) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(kWindowBytes, pos));
        readBytes(file, pos - n, window.data(), n);
        for (size_t i = n; i-- > 0;) {
            if (lineBreak(window[i]))
                return pos - n + i + 1;
        }
        pos -= n;
    }
    return 0;
}

// The words of the bytes [from, end) of the file, a window at a time; the
// stretch holds no line break. A word longer than any number comes back
// cut to kMaxWord + 1 characters, which no number or corner is.
class Words {
public:
    Words(const MappedFile& file, uint64_t from, uint64_t end) : m_file(file), m_pos(from), m_end(end) {}

    bool next(std::string& word)
    {
        word.clear();
        char c = 0;
        while (peek(c) && blank(c))
            ++m_pos;
        while (peek(c) && !blank(c)) {
            if (word.size() <= kMaxWord)
                word.push_back(c);
            ++m_pos;
        }
        return !word.empty();
    }

private:
    bool peek(char& c)
    {
        if (m_pos >= m_end)
            return false;
        if (m_pos < m_bufferStart || m_pos >= m_bufferStart + m_buffer.size()) {
            m_buffer.resize(static_cast<size_t>(std::min<uint64_t>(kWindowBytes, m_end - m_pos)));
            m_bufferStart = m_pos;
            readBytes(m_file, m_pos, m_buffer.data(), m_buffer.size());
        }
        c = m_buffer[static_cast<size_t>(m_pos - m_bufferStart)];
        return true;
    }

    const MappedFile& m_file;
    uint64_t m_pos;
    uint64_t m_end;
    std::vector<char> m_buffer;
    uint64_t m_bufferStart = 0;
};

bool wholeNumber(std::string_view word)
{
    const char* p = word.data();
    const char* e = p + word.size();
    float v = 0.0f;
    return scanFloat(p, e, v) && p == e;
}

// An index as a face corner holds it: a sign, then digits, not all zeros.
bool cornerIndex(std::string_view s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i == s.size())
        return false;
    bool nonZero = false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        nonZero = nonZero || s[i] != '0';
    }
    return nonZero;
}

// How a corner is written: 1 v, 2 v/vt, 3 v//vn, 4 v/vt/vn; 0 none of them.
int cornerForm(std::string_view corner)
{
    std::string_view parts[4];
    size_t count = 0;
    for (size_t from = 0;;) {
        const size_t slash = corner.find('/', from);
        if (count == 4)
            return 0;
        parts[count++] = corner.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
        if (slash == std::string_view::npos)
            break;
        from = slash + 1;
    }
    if (!cornerIndex(parts[0]))
        return 0;
    switch (count) {
    case 1:
        return 1;
    case 2:
        return cornerIndex(parts[1]) ? 2 : 0;
    case 3:
        if (parts[1].empty())
            return cornerIndex(parts[2]) ? 3 : 0;
        return cornerIndex(parts[1]) && cornerIndex(parts[2]) ? 4 : 0;
    default:
        return 0;
    }
}

// The values of a line's words behind its statement, up to a comment;
// -1 when one is not a whole number.
int valuesOf(Words& words)
{
    int n = 0;
    std::string word;
    while (words.next(word)) {
        if (word[0] == '#')
            break;
        if (!wholeNumber(word))
            return -1;
        ++n;
    }
    return n;
}

// The values of the nearest line before `lineStart`, within a window, whose
// statement is `statement`; -1 when there is none there.
int valuesOfLineBefore(const MappedFile& file, uint64_t lineStart, std::string_view statement,
                       std::vector<char>& window)
{
    const auto n = static_cast<size_t>(std::min<uint64_t>(kWindowBytes, lineStart));
    const uint64_t from = lineStart - n;
    readBytes(file, from, window.data(), n);
    size_t stop = n;
    while (stop > 0) {
        size_t begin = stop;
        while (begin > 0 && !lineBreak(window[begin - 1]))
            --begin;
        // A line cut off by the window's start is no whole line.
        if (begin == 0 && from > 0)
            break;
        const std::string_view line(window.data() + begin, stop - begin);
        size_t at = 0;
        while (at < line.size() && blank(line[at]))
            ++at;
        size_t wordEnd = at;
        while (wordEnd < line.size() && !blank(line[wordEnd]))
            ++wordEnd;
        if (line.substr(at, wordEnd - at) == statement) {
            int values = 0;
            for (size_t i = wordEnd; i < line.size();) {
                while (i < line.size() && blank(line[i]))
                    ++i;
                if (i >= line.size() || line[i] == '#')
                    break;
                ++values;
                while (i < line.size() && !blank(line[i]))
                    ++i;
            }
            return values;
        }
        stop = begin > 0 ? begin - 1 : 0;
    }
    return -1;
}

} // namespace

bool objCutInLastLine(const MappedFile& file, uint64_t end)
{
    if (end == 0)
        return false;
    char last = 0;
    readBytes(file, end - 1, &last, 1);
    if (lineBreak(last))
        return false;
    std::vector<char> window(kWindowBytes);
    const uint64_t lineStart = lineStartBefore(file, end, window);
    Words words(file, lineStart, end);
    std::string statement;
    if (!words.next(statement))
        return false;
    if (statement == "v" || statement == "vt") {
        const int values = valuesOf(words);
        if (values < (statement == "v" ? 3 : 1))
            return true;
        return values < valuesOfLineBefore(file, lineStart, statement, window);
    }
    if (statement == "vn")
        return valuesOf(words) < 3;
    if (statement != "f")
        return false;
    int firstForm = 0;
    int corners = 0;
    std::string corner;
    while (words.next(corner)) {
        if (corner[0] == '#')
            break;
        const int form = cornerForm(corner);
        if (form == 0 || (corners > 0 && form != firstForm))
            return true;
        firstForm = form;
        ++corners;
    }
    return corners < 3;
}

} // namespace kiv3dio
