#pragma once

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include <tiffio.h>

namespace kiv3dio {

// Where libtiff's warnings and errors about one file go: the library's log,
// at their level, never the host program's stderr. Each distinct line is
// written once per read, however many handles of the read meet it, and only
// the first few of a file are written at all.
class TiffMessages {
public:
    explicit TiffMessages(std::string file) : m_file(std::move(file)) {}
    TiffMessages(const TiffMessages&) = delete;
    TiffMessages& operator=(const TiffMessages&) = delete;

    // Options that send a handle's messages here; freed by the caller.
    TIFFOpenOptions* openOptions();

private:
    static int warning(TIFF*, void* self, const char* module, const char* format, va_list args);
    static int error(TIFF*, void* self, const char* module, const char* format, va_list args);
    void say(bool isError, const char* module, const char* format, va_list args);

    std::string m_file;
    std::mutex m_mutex;
    std::vector<std::string> m_said;
};

} // namespace kiv3dio
