#pragma once

#include "FileLoad.h"
#include "KivInputFile.h"
#include "KivParallel.h"
#include "KivThreadLocal.h"

#include <tbb/blocked_range.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kiv3dio {

// A whole file for the time of one read, as it was when opened: a file cut
// short or rewritten by another program meanwhile never kills the process,
// it throws FileChanged. An empty file opens with size 0 and no data.
//
// Opened with populate, the bytes are copied into private memory at once.
// Without it the file is mapped and its pages come in as they are read; a
// page that the file no longer holds reads as zeros instead of raising a
// bus error, and marks the file as changed, which readIn, dropPages and
// checkWhole report. They report too a file that no longer looks as at its
// opening (size, times, inode): cut, or rewritten in place at its size.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False when the path does not name a readable regular file.
    bool open(const std::wstring& path, bool populate = true);
    bool open(const std::string& utf8Path, bool populate = true);
    // Reads in the pages of the map that hold [begin, end), at once; throws
    // FileChanged when the file no longer holds them.
    void readIn(const char* begin, const char* end) const;
    // Lets go of the whole pages of the map inside [begin, end): a file read
    // in bands need not stay resident whole. They are read in again if
    // touched. Called once a band is read, it throws FileChanged when a
    // page was found missing meanwhile.
    void dropPages(const char* begin, const char* end) const;
    // Throws FileChanged when a page of the map was found missing or the
    // file changed since its opening; for text parsed straight from the
    // map, once it has been read.
    void checkWhole() const;

    const char* data() const { return m_data; }
    size_t size() const { return m_size; }

    // Copies length bytes at offset by read calls: false when they are not
    // all there any more, the file changed since its opening, or a read
    // fails. Large bodies are read this way rather than through the map,
    // whose page-table work costs several times the copy.
    bool readAt(uint64_t offset, void* out, size_t length) const;

    // readAt of length bytes straight into out, in parallel pieces.
    bool readInPieces(uint64_t offset, char* out, size_t length, size_t pieceBytes) const;

    // Runs body(first, last, bytes) over the records [0, count) of stride
    // bytes that start at offset, in parallel pieces of about pieceBytes,
    // each read into a buffer its thread keeps; false when a read fails.
    template <typename Body>
    bool forRecordPieces(uint64_t offset, size_t stride, size_t count, size_t pieceBytes, Body&& body) const;

private:
    void copyIn();
    bool mapLazily();

    KIVNS::KivInputFile m_file;
    // The load the file was opened in; told at the close when it changed.
    FileLoad* m_load = nullptr;
    const char* m_data = nullptr;
    size_t m_size = 0;
    // The block behind m_data, a copy or a map; m_mapped when a map.
    void* m_block = nullptr;
    size_t m_blockBytes = 0;
    bool m_mapped = false;
    // Where the map is watched for missing pages; -1 when not watched.
    int m_watch = -1;
    mutable std::atomic<bool> m_changed{false};
};

template <typename Body>
bool MappedFile::forRecordPieces(uint64_t offset, size_t stride, size_t count, size_t pieceBytes, Body&& body) const
{
    const size_t perPiece = pieceBytes / stride + 1;
    kiv::ThreadLocal<std::vector<char>> buffers;
    std::atomic<bool> failed{false};
    kiv::parallelFor(tbb::blocked_range<size_t>(0, count, perPiece), [&](const tbb::blocked_range<size_t>& r) {
        std::vector<char>& buffer = buffers.local();
        const size_t bytes = stride * (r.end() - r.begin());
        if (buffer.size() < bytes)
            buffer.resize(bytes);
        if (failed || !readAt(offset + stride * r.begin(), buffer.data(), bytes)) {
            failed = true;
            return;
        }
        body(r.begin(), r.end(), static_cast<const char*>(buffer.data()));
    });
    return !failed;
}

// Asks for huge pages behind a large block of fresh memory about to be
// filled, so that its first writes cost a fault per 2 MiB instead of one
// per 4 KiB page (each a trip to the host on a virtual machine). Only whole
// 2 MiB units inside the block are advised.
void adviseHugePages(void* block, size_t bytes);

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
