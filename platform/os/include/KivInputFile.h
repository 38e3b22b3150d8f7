#pragma once

#include "KivExport.h"

#include <cstdint>
#include <string>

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
    uint64_t size() const { return m_size; }

    // Hands the descriptor over to the caller, who closes it.
    int release();

    // The whole file when it holds at most maxBytes; false otherwise, on a
    // read error, or when the file was cut short while it was read.
    bool readAll(std::string& bytes, uint64_t maxBytes);

private:
    void close();

    int m_fd = -1;
    uint64_t m_size = 0;
};

} // namespace KIVNS
