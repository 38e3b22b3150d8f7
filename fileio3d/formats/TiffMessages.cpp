/*
 * Passes libtiff's messages about one file to the library's log. The options carry the object's
 * address to two static handlers, which both end in say; there the text is formatted, checked
 * against the lines already written and logged.
 */
#include "TiffMessages.h"

#include "KivFastLoggerPrivate.h"

#include <algorithm>
#include <cstdio>

namespace kiv3dio {

namespace {

// Lines of one file beyond these are not written: a damaged file can make
// libtiff complain of every strip.
constexpr size_t kMaxLines = 16;

} // namespace

TIFFOpenOptions* TiffMessages::openOptions()
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options != nullptr) {
        // Handles opened with these options keep this pointer, so the object must outlive them.
        TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffMessages::error, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffMessages::warning, this);
    }
    return options;
}

int TiffMessages::warning(TIFF*, void* self, const char* module, const char* format, va_list args)
{
    static_cast<TiffMessages*>(self)->say(false, module, format, args);
    // A nonzero result tells libtiff the message is dealt with, so its global handler is not
    // called as well.
    return 1;
}

int TiffMessages::error(TIFF*, void* self, const char* module, const char* format, va_list args)
{
    static_cast<TiffMessages*>(self)->say(true, module, format, args);
    return 1;
}

void TiffMessages::say(bool isError, const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = "TIFF " + m_file + ": ";
    if (module != nullptr && *module != '\0' && m_file != module)
        line += std::string(module) + ": ";
    line += text;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Checking and adding under one lock keeps two threads from both writing the same line.
        if (m_said.size() >= kMaxLines || std::find(m_said.begin(), m_said.end(), line) != m_said.end())
            return;
        m_said.push_back(line);
    }
    using Log = KIVNS::KivFastLoggerPrivate;
    Log::LogText(isError ? Log::TextError : Log::TextWarning, "Kiv3DFileOperation", line);
}

} // namespace kiv3dio
