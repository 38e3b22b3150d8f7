#pragma once

#include "TiffMessages.h"

#include "KivInputFile.h"

#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

namespace kiv3dio {

// A libtiff handle that reads a file opened before and owned by the caller, by reads at offsets from a position of its own:
// several handles of one read share the open file, never its name, and none
// moves another's position. The file's size is the one the caller knew at
// its opening.
class TiffReadHandle {
public:
    TiffReadHandle() = default;
    // Null (get()) when libtiff does not open the file as a TIFF.
    TiffReadHandle(const KIVNS::KivInputFile& file, const std::string& name, TiffMessages& messages);

    TIFF* get() const { return m_tif.get(); }
    explicit operator bool() const { return m_tif != nullptr; }

    // The open file and the handle's position in it.
    struct Source {
        const KIVNS::KivInputFile* file = nullptr;
        uint64_t size = 0;
        uint64_t pos = 0;
    };

private:
    struct Closer {
        void operator()(TIFF* t) const { TIFFClose(t); }
    };

    // The handle goes before the source it reads from.
    std::unique_ptr<Source> m_source;
    std::unique_ptr<TIFF, Closer> m_tif;
};

} // namespace kiv3dio
