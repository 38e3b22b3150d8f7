#pragma once

#include "KivExport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct stat;

namespace KIVNS {

// A file opened for reading as input from outside: the open never waits
// (a pipe without a writer, a device) and only a regular file is kept, so
// no byte is read from anything that could block or never end. The
// descriptor blocks again once the file is known to be regular.
class KIV_EXPORT KivInputFile {
public:
    KivInputFile() = default;
    ~KivInputFile();
    KivInputFile(const KivInputFile&) = delete;
    KivInputFile& operator=(const KivInputFile&) = delete;

    // False, with nothing open, when the UTF-8 path does not name a
    // readable regular file (links are followed).
    bool open(const std::string& path);

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The size when the file was opened.
    uint64_t size() const { return m_opened.size; }

    // Tests see each moment of a file read through this class, on the
    // thread that reaches it: its opening, right after it; each read call
    // and each check of the file, right before them. An empty hook removes
    // it.
    enum class Moment { Opened, Reading, Checking };
    using Hook = std::function<void(const std::string& path, Moment moment)>;
    static void setHook(Hook hook);

    // Hands the descriptor over to the caller, who closes it.
    int release();

    // Reads up to length bytes at offset; how many it read, fewer at the
    // file's end or on a read error.
    size_t readAt(uint64_t offset, void* out, size_t length) const;

    // The whole file when it holds at most maxBytes; false otherwise, on a
    // read error, or when the file was cut or rewritten while it was read.
    bool readAll(std::string& bytes, uint64_t maxBytes);

    // Whether the file still looks as it did when opened: the same size,
    // modification and change times, inode and device. A file cut, written
    // to or touched since fails, even when it kept its size. Bytes read
    // before a true answer all came from the file as it was opened.
    bool unchanged() const;

private:
    // What tells one content of a file from another, short of its bytes.
    struct Identity {
        uint64_t size = 0;
        int64_t modified[2] = {};
        int64_t changed[2] = {};
        uint64_t inode = 0;
        uint64_t device = 0;

        bool operator==(const Identity& o) const;
    };

    static Identity identityOf(const struct stat& st);
    void close();

    int m_fd = -1;
    Identity m_opened;
    // Kept only while a test's hook is set.
    std::string m_path;
};

} // namespace KIVNS
