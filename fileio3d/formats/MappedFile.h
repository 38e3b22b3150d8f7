#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kiv3dio {

// A whole file mapped read-only for the time of one read. An empty file
// opens with size 0 and no data.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False when the path does not name a readable regular file. Unless
    // populate is false, every page is read in at once.
    bool open(const std::wstring& path, bool populate = true);
    bool open(const std::string& utf8Path, bool populate = true);
    // Reads in every page not yet read, for a caller that opened without.
    void populate();

    const char* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    const char* m_data = nullptr;
    size_t m_size = 0;
    void* m_map = nullptr;
};

// A read position inside a mapped file; never moves past its end.
struct ByteReader {
    const char* pos = nullptr;
    const char* end = nullptr;

    ByteReader() = default;
    ByteReader(const char* begin, size_t size) : pos(begin), end(begin + size) {}

    size_t remaining() const { return static_cast<size_t>(end - pos); }
    bool atEnd() const { return pos >= end; }
    // Copies n bytes out when they are there.
    bool take(void* out, size_t n);
    // Hands out n bytes in place when they are there.
    const char* skip(size_t n);
    bool takeU32(unsigned int* value);
};

// Lines of a mapped file; a line feed, or carriage return and line feed, ends
// a line, and the last line may end without one.
class TextLineReader {
public:
    TextLineReader(const char* data, size_t size) : m_pos(data), m_end(data + size) {}

    bool next(std::string_view& line)
    {
        if (m_pos >= m_end)
            return false;
        const char* nl = static_cast<const char*>(std::memchr(m_pos, '\n', static_cast<size_t>(m_end - m_pos)));
        const char* stop = nl != nullptr ? nl : m_end;
        line = std::string_view(m_pos, static_cast<size_t>(stop - m_pos));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_pos = nl != nullptr ? nl + 1 : m_end;
        return true;
    }

private:
    const char* m_pos;
    const char* m_end;
};

} // namespace kiv3dio
