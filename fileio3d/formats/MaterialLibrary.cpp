#include "MaterialLibrary.h"

#include "KivParallel.h"
#include "KivThreadLocal.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace kiv3dio {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return static_cast<unsigned>(c - '0') < 10u;
}

// A number the way the loader reads one, digit by digit in double, so that
// every value comes out bit for bit as its own parse gives it: an optional
// sign, digits with an optional fraction (either part may be missing), an
// optional exponent. False when [s, end) does not start with one.
bool loaderDouble(const char* s, const char* end, double& result)
{
    if (s >= end)
        return false;
    double mantissa = 0.0;
    int exponent = 0;
    bool negative = false;
    const char* p = s;
    bool leadingDot = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        leadingDot = p != end && *p == '.';
    } else if (*p == '.') {
        leadingDot = true;
    } else if (!isDigit(*p)) {
        return false;
    }
    if (!leadingDot) {
        int digits = 0;
        for (; p != end && isDigit(*p); ++p, ++digits)
            mantissa = mantissa * 10 + static_cast<int>(*p - '0');
        if (digits == 0)
            return false;
    }
    if (p != end && *p == '.') {
        static const double kPlaces[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001};
        ++p;
        for (int place = 1; p != end && isDigit(*p); ++p, ++place)
            mantissa += static_cast<int>(*p - '0') * (place < 8 ? kPlaces[place] : std::pow(10.0, -place));
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        } else if (p == end || !isDigit(*p)) {
            return false;
        }
        int digits = 0;
        for (; p != end && isDigit(*p); ++p, ++digits) {
            if (exponent > std::numeric_limits<int>::max() / 10)
                return false;
            exponent = exponent * 10 + static_cast<int>(*p - '0');
        }
        if (digits == 0)
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    result = (negative ? -1 : 1) * (exponent != 0 ? std::ldexp(mantissa * std::pow(5.0, exponent), exponent) : mantissa);
    return true;
}

// The next word of a line as a number; 0 where it does not start with one.
float loaderReal(const char*& p, const char* end)
{
    while (p < end && isBlank(*p))
        ++p;
    const char* word = p;
    while (p < end && !isBlank(*p))
        ++p;
    double value = 0.0;
    loaderDouble(word, p, value);
    return static_cast<float>(value);
}

// One line of a material file, without its line break, trailing blanks or
// anything from a NUL byte on; "what" says what it does to the materials.
struct MaterialLine {
    enum What { Other, NewMaterial, Diffuse, DiffuseMap } what = Other;
    const char* begin = nullptr; // the name of a new material, or behind the keyword
    const char* end = nullptr;
};

// The line at p, up to a CR or LF; next is where the one behind starts. In
// a plain text, one without CR or NUL bytes, lines end at line feeds only.
MaterialLine materialLine(const char* p, const char* end, const char*& next, bool plain)
{
    const char* e = p;
    const char* nul = nullptr;
    if (plain) {
        e = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (e == nullptr)
            e = end;
    } else {
        for (; e < end && *e != '\n' && *e != '\r'; ++e) {
            if (*e == '\0' && nul == nullptr)
                nul = e;
        }
    }
    next = e < end ? e + 1 : end;
    while (e > p && isBlank(e[-1]))
        --e;
    if (nul != nullptr && nul < e)
        e = nul;
    while (p < e && isBlank(*p))
        ++p;
    MaterialLine line;
    const size_t n = static_cast<size_t>(e - p);
    if (n >= 7 && std::memcmp(p, "newmtl", 6) == 0 && isBlank(p[6])) {
        line = {MaterialLine::NewMaterial, p + 7, e};
    } else if (n >= 3 && p[0] == 'K' && p[1] == 'd' && isBlank(p[2])) {
        line = {MaterialLine::Diffuse, p + 2, e};
    } else if (n >= 7 && std::memcmp(p, "map_Kd", 6) == 0 && isBlank(p[6])) {
        line = {MaterialLine::DiffuseMap, p + 6, e};
    }
    return line;
}

// What the lines of a band do to the diffuse colour of one material.
struct DiffuseChange {
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    bool set = false;
    // A texture came before any "Kd" line of the band: 0.6 grey unless a
    // band before had one.
    bool grey = false;

    // The colour of a material whose lines all lie in the band.
    void put(unsigned char* to, bool diffuseBefore) const
    {
        std::fill(to, to + 3, componentByte(0.0f));
        apply(to, diffuseBefore);
    }

    void apply(unsigned char* to, bool diffuseBefore) const
    {
        if (set) {
            std::transform(rgb, rgb + 3, to, [](float c) { return componentByte(c); });
        } else if (grey && !diffuseBefore) {
            std::fill(to, to + 3, componentByte(0.6f));
        }
    }
};

// What a band holds: its materials, their name bytes, empty names among
// them, and whether it has a "Kd" line.
struct Tally {
    uint64_t materials = 0;
    uint64_t nameBytes = 0;
    uint64_t emptyNames = 0;
    uint64_t diffuseLines = 0;

    Tally& operator+=(const Tally& o)
    {
        materials += o.materials;
        nameBytes += o.nameBytes;
        emptyNames += o.emptyNames;
        diffuseLines += o.diffuseLines;
        return *this;
    }

    bool operator==(const Tally& o) const
    {
        return materials == o.materials && nameBytes == o.nameBytes && emptyNames == o.emptyNames
               && diffuseLines == o.diffuseLines;
    }
};

bool plainText(const TextBand& band)
{
    const size_t n = static_cast<size_t>(band.end - band.begin);
    return std::memchr(band.begin, '\r', n) == nullptr && std::memchr(band.begin, '\0', n) == nullptr;
}

Tally tallyBand(const TextBand& band)
{
    Tally t;
    const bool plain = plainText(band);
    for (const char* p = band.begin; p < band.end;) {
        const MaterialLine line = materialLine(p, band.end, p, plain);
        if (line.what == MaterialLine::NewMaterial) {
            ++t.materials;
            t.nameBytes += static_cast<uint64_t>(line.end - line.begin);
            t.emptyNames += line.end == line.begin;
        } else if (line.what == MaterialLine::Diffuse) {
            ++t.diffuseLines;
        }
    }
    return t;
}

} // namespace

template <typename Text>
void MaterialLibrary::append(const std::vector<TextBand>& bands, Text&& text)
{
    const size_t base = size();
    const uint64_t baseBytes = m_names.size();
    std::vector<Tally> starts = bandStarts(bands, [&](const TextBand& band) { return tallyBand(text(band)); });
    const Tally& total = starts.back();
    if (total.nameBytes > std::numeric_limits<uint32_t>::max() - baseBytes
        || total.materials >= std::numeric_limits<uint32_t>::max() - base)
        throw std::length_error("material names");
    // Every array is sized once; each band fills its own stretch of them.
    m_names.resize(baseBytes + total.nameBytes);
    m_nameEnds.resize(base + total.materials);
    m_colours.resize(3 * (base + total.materials));
    std::vector<DiffuseChange> heads(bands.size());
    forEachBand(bands, [&](size_t b, const TextBand& whole) {
        const TextBand band = text(whole);
        const bool diffuseBefore = starts[b].diffuseLines > 0;
        size_t at = base + starts[b].materials;
        uint64_t byte = baseBytes + starts[b].nameBytes;
        // Read again, a band of other lines than were tallied was rewritten
        // by another program since: nothing is stored past its tally.
        Tally seen = starts[b];
        const Tally& last = starts[b + 1];
        DiffuseChange change;
        DiffuseChange* open = &heads[b];
        bool diffuseHere = false;
        auto close = [&] {
            if (open != &heads[b])
                change.put(&m_colours[3 * (at - 1)], diffuseBefore);
        };
        const bool plain = plainText(band);
        for (const char* p = band.begin; p < band.end;) {
            const MaterialLine line = materialLine(p, band.end, p, plain);
            switch (line.what) {
            case MaterialLine::NewMaterial: {
                const size_t n = static_cast<size_t>(line.end - line.begin);
                if (seen.materials == last.materials || n > last.nameBytes - seen.nameBytes)
                    throw FileChanged();
                ++seen.materials;
                seen.nameBytes += n;
                seen.emptyNames += n == 0;
                close();
                std::memcpy(m_names.data() + byte, line.begin, n);
                byte += n;
                m_nameEnds[at++] = static_cast<uint32_t>(byte);
                change = DiffuseChange();
                open = &change;
                break;
            }
            case MaterialLine::Diffuse: {
                ++seen.diffuseLines;
                const char* q = line.begin;
                for (float& c : open->rgb)
                    c = loaderReal(q, line.end);
                open->set = true;
                open->grey = false;
                diffuseHere = true;
                break;
            }
            case MaterialLine::DiffuseMap:
                if (!diffuseHere)
                    open->grey = true;
                break;
            case MaterialLine::Other:
                break;
            }
        }
        if (!(seen == last))
            throw FileChanged();
        close();
    });
    // The lines at the top of a band belong to the material still open
    // from the bands before it; those before any material to the file's
    // unnamed one, which the loader keeps only when nothing is named.
    unsigned char unnamed[3] = {componentByte(0.0f), componentByte(0.0f), componentByte(0.0f)};
    for (size_t b = 0; b < bands.size(); ++b) {
        const uint64_t before = starts[b].materials;
        heads[b].apply(before > 0 ? &m_colours[3 * (base + before - 1)] : unnamed, starts[b].diffuseLines > 0);
    }
    if (total.materials == 0) {
        m_nameEnds.push_back(static_cast<uint32_t>(m_names.size()));
        m_colours.insert(m_colours.end(), unnamed, unnamed + 3);
    } else if (total.emptyNames > (name(size() - 1).empty() ? 1u : 0u)) {
        // A material of no name is dropped unless it is the last one.
        size_t kept = base;
        uint64_t byte = baseBytes;
        for (size_t i = base; i < size(); ++i) {
            const std::string_view n = name(i);
            if (n.empty() && i + 1 < size())
                continue;
            std::memmove(m_names.data() + byte, n.data(), n.size());
            byte += n.size();
            m_nameEnds[kept] = static_cast<uint32_t>(byte);
            std::copy(colour(i), colour(i) + 3, &m_colours[3 * kept]);
            ++kept;
        }
        m_names.resize(byte);
        m_nameEnds.resize(kept);
        m_colours.resize(3 * kept);
    }
    index(base);
}

void MaterialLibrary::read(const MappedFile& file)
{
    // Each thread copies its bands into a block from the system, handed
    // back whole at the end: a heap block would stay with the process,
    // one per thread, while the mesh arrays grow.
    kiv::ThreadLocal<Array<char>> buffers;
    append(splitTextBands(file, file.data(), file.data() + file.size()), [&](const TextBand& band) {
        Array<char>& buffer = buffers.local();
        const auto size = static_cast<size_t>(band.end - band.begin);
        if (buffer.capacity() < size)
            buffer.reserve(std::max(size, KIVNS::kLargeBlockBytes));
        buffer.resize(size);
        if (!file.readAt(static_cast<uint64_t>(band.begin - file.data()), buffer.data(), size))
            throw std::runtime_error("material file changed while read");
        return TextBand{buffer.data(), buffer.data() + size};
    });
}

void MaterialLibrary::parse(const char* begin, const char* end)
{
    append(splitTextBands(begin, end), [](const TextBand& band) { return band; });
}

void MaterialLibrary::index(size_t from)
{
    // Slots are grown to a load of two thirds once three quarters are
    // taken: probes past the first mostly stay in its cache line, and the
    // tags spare them reading other names.
    if (4 * size() > 3 * m_slotCount) {
        const size_t slots = std::max<size_t>(64, size() + size() / 2 + 1);
        m_slots.reset(new std::atomic<uint32_t>[slots]);
        m_slotCount = slots;
        // No index + 1 is above the slot count.
        unsigned bits = 1;
        while (bits < 32 && (uint64_t(1) << bits) <= slots)
            ++bits;
        m_indexBits = bits;
        kiv::parallelFor(size_t(0), slots, [&](size_t s) { m_slots[s].store(0, std::memory_order_relaxed); });
        from = 0;
    }
    // Names go in on all cores. Names never leave a slot but for the same
    // name of a lower index, so the lowest index of a name ends in the
    // first slot its probe finds taken by that name or free.
    const uint32_t indexMask = this->indexMask();
    kiv::parallelFor(from, size(), [&](size_t i) {
        const std::string_view own = name(i);
        const uint64_t h = std::hash<std::string_view>()(own);
        const uint32_t tag = tagOf(h);
        const uint32_t entry = tag | static_cast<uint32_t>(i + 1);
        for (size_t s = firstSlot(h);; s = s + 1 == m_slotCount ? 0 : s + 1) {
            uint32_t seen = m_slots[s].load(std::memory_order_acquire);
            while (seen == 0) {
                if (m_slots[s].compare_exchange_weak(seen, entry, std::memory_order_acq_rel))
                    return;
            }
            if ((seen & ~indexMask) != tag || name((seen & indexMask) - 1) != own)
                continue;
            while ((seen & indexMask) > i + 1) {
                if (m_slots[s].compare_exchange_weak(seen, entry, std::memory_order_acq_rel))
                    return;
            }
            return;
        }
    });
}

long MaterialLibrary::find(std::string_view name) const
{
    if (m_slotCount == 0)
        return -1;
    const uint64_t h = std::hash<std::string_view>()(name);
    const uint32_t tag = tagOf(h);
    const uint32_t indexMask = this->indexMask();
    for (size_t s = firstSlot(h);; s = s + 1 == m_slotCount ? 0 : s + 1) {
        const uint32_t seen = m_slots[s].load(std::memory_order_relaxed);
        if (seen == 0)
            return -1;
        const size_t i = (seen & indexMask) - 1;
        if ((seen & ~indexMask) == tag && this->name(i) == name)
            return static_cast<long>(i);
    }
}

} // namespace kiv3dio
