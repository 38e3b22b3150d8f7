#pragma once

#include "KivGrowAllocator.h"
#include "MappedFile.h"
#include "TextBands.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv3dio {

// A colour component of 0 to 1 as a byte; rounding, so that components
// written with six decimals read back as the bytes they came from.
inline unsigned char componentByte(double c)
{
    if (!(c > 0.0))
        return 0;
    return static_cast<unsigned char>(static_cast<long long>(std::min(c, 1e9) * 255.0 + 0.5) & 0xFF);
}

// The materials of MTL files by name, with their diffuse colours. A file's
// materials come in the order and with the values tinyobjloader's own MTL
// parse gives them: a material starts at a "newmtl" line, "Kd" sets its
// diffuse colour, "map_Kd" sets 0.6 grey while no "Kd" line has come before
// it in the file, and every other line is passed over. The text is parsed
// on all cores in line-aligned bands. Names sit in one block of text (of up
// to 4 GiB) and a colour is kept as the three bytes a mesh takes from it,
// so files with millions of materials stay compact.
class MaterialLibrary {
public:
    // Appends the materials of a file, copied band by band by read calls.
    void read(const MappedFile& file);
    // Appends the materials of a text in memory.
    void parse(const char* begin, const char* end);

    size_t size() const { return m_nameEnds.size(); }
    std::string_view name(size_t i) const
    {
        const size_t begin = i == 0 ? 0 : m_nameEnds[i - 1];
        return std::string_view(m_names.data() + begin, m_nameEnds[i] - begin);
    }
    // The diffuse colour as componentByte makes of its three components.
    const unsigned char* colour(size_t i) const { return m_colours.data() + 3 * i; }

    // The first material of that name, as the loader's own lookup finds it,
    // or -1.
    long find(std::string_view name) const;

private:
    // text(band) gives the band's text wherever it is read to.
    template <typename Text>
    void append(const std::vector<TextBand>& bands, Text&& text);
    void index(size_t from);
    uint32_t indexMask() const { return m_indexBits == 32 ? ~uint32_t(0) : (uint32_t(1) << m_indexBits) - 1; }
    // The slot a probe starts at comes from the hash's upper bits, the bits
    // of a slot above its index from its lower half.
    size_t firstSlot(uint64_t hash) const
    {
        return static_cast<size_t>((static_cast<unsigned __int128>(hash) * m_slotCount) >> 64);
    }
    uint32_t tagOf(uint64_t hash) const { return static_cast<uint32_t>(hash) & ~indexMask(); }

    // Sized once per file and filled by the bands.
    template <typename T>
    using Array = std::vector<T, KIVNS::KivGrowAllocator<T>>;
    Array<char> m_names;
    Array<uint32_t> m_nameEnds;
    Array<unsigned char> m_colours;
    // Open addressing with linear probes: the low m_indexBits of a slot are
    // a material index + 1 (0 is free), the bits above them bits of the
    // name's hash, so most probes that meet another name never read it.
    std::unique_ptr<std::atomic<uint32_t>[]> m_slots;
    size_t m_slotCount = 0;
    unsigned m_indexBits = 0;
};

} // namespace kiv3dio
