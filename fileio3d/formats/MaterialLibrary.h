#pragma once

#include "KivGrowAllocator.h"
#include "MappedFile.h"
#include "TextBands.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv3dio {

// The materials of MTL files by name, with their diffuse colours. A file's
// materials come in the order and with the values tinyobjloader's own MTL
// parse gives them: a material starts at a "newmtl" line, "Kd" sets its
// diffuse colour, "map_Kd" sets 0.6 grey while no "Kd" line has come before
// it in the file, and every other line is passed over. The text is parsed
// on all cores in line-aligned bands. Names sit in one block of text (of up
// to 4 GiB), so files with millions of materials stay compact.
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
    const float* diffuse(size_t i) const { return m_diffuse.data() + 3 * i; }

    // The first material of that name, as the loader's own lookup finds it,
    // or -1.
    long find(std::string_view name) const;

private:
    // text(band) gives the band's text wherever it is read to.
    template <typename Text>
    void append(const std::vector<TextBand>& bands, Text&& text);
    void index(size_t from);

    // Sized once per file and filled by the bands.
    template <typename T>
    using Array = std::vector<T, KIVNS::KivGrowAllocator<T>>;
    Array<char> m_names;
    Array<uint32_t> m_nameEnds;
    Array<float> m_diffuse;
    // Open addressing: the upper half of a slot is the name's hash, the
    // lower half its material index + 1; 0 is free.
    std::unique_ptr<std::atomic<uint64_t>[]> m_slots;
    size_t m_slotCount = 0;
};

} // namespace kiv3dio
