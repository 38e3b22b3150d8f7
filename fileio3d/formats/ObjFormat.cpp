#include "ObjFormat.h"

#include "CloudFileCommon.h"
#include "MappedFile.h"
#include "MaterialLibrary.h"
#include "PathText.h"
#include "KivSafeFileWriter.h"
#include "StatusCodes.h"
#include "BatchWriter.h"
#include "TextBands.h"
#include "TextNumbers.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv3dio {

namespace {

// A whole part as a number; a part that is not one gives 0.
float partFloat(std::string_view part)
{
    const char* pos = part.data();
    const char* end = pos + part.size();
    float v = 0.0f;
    return scanFloat(pos, end, v) && pos == end ? v : 0.0f;
}

int partInt(std::string_view part)
{
    const char* pos = part.data();
    const char* end = pos + part.size();
    int v = 0;
    return scanInt(pos, end, v) && pos == end ? v : 0;
}

// Splits a line at blanks and tabs, empty parts skipped; counts every part
// but keeps only the first eight.
int splitParts(std::string_view line, std::string_view* parts)
{
    int count = 0;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const size_t begin = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > begin) {
            if (count < 8)
                parts[count] = line.substr(begin, at - begin);
            ++count;
        }
    }
    return count;
}

// The lines a cloud takes: a point (with its colour when seven or eight
// parts), a normal, or anything else, which is passed over.
enum class CloudLine { Other, Point, ColouredPoint, Normal };

CloudLine classify(std::string_view line, std::string_view* parts)
{
    const int n = splitParts(line, parts);
    if ((n == 7 || n == 8) && parts[0] == "v")
        return CloudLine::ColouredPoint;
    if (n == 4 || n == 5) {
        if (parts[0] == "v")
            return CloudLine::Point;
        if (parts[0] == "vn")
            return CloudLine::Normal;
    }
    return CloudLine::Other;
}

struct CloudCounts {
    uint64_t points = 0;
    uint64_t normals = 0;
    uint64_t coloured = 0;

    CloudCounts& operator+=(const CloudCounts& o)
    {
        points += o.points;
        normals += o.normals;
        coloured += o.coloured;
        return *this;
    }

    bool operator==(const CloudCounts& o) const
    {
        return points == o.points && normals == o.normals && coloured == o.coloured;
    }
};

// Calls f(kind, parts) for every line of the band.
template <typename F>
void forCloudLines(const TextBand& band, F&& f)
{
    std::string_view parts[8];
    for (const char* p = band.begin; p < band.end;) {
        const char* stop = nullptr;
        const char* next = lineAt(p, band.end, stop);
        f(classify(std::string_view(p, static_cast<size_t>(stop - p)), parts), parts);
        p = next;
    }
}

// Lines are read in bands on all cores: a first pass counts the points and
// normals before each band, a second one stores them in place.
long readCloud(CloudBuffers& out, const std::wstring& path, bool withNormals, bool withColors)
{
    out.points.Clear();
    out.normals.Clear();
    out.colors.Clear();
    MappedFile file;
    if (!file.open(utf8Path(path), false))
        return OpenFailed;
    const char* data = file.data();
    std::vector<TextBand> bands = splitTextBands(file, data, data + file.size());
    // The text ends at its first zero byte: each band counts up to its own,
    // and the bands behind the first one go.
    std::atomic<const char*> firstZero{nullptr};
    std::vector<CloudCounts> starts = bandStarts(file, bands, [&](const TextBand& band) {
        const auto* zero = static_cast<const char*>(std::memchr(band.begin, '\0', static_cast<size_t>(band.end - band.begin)));
        if (zero != nullptr) {
            const char* seen = firstZero.load();
            while ((seen == nullptr || zero < seen) && !firstZero.compare_exchange_weak(seen, zero)) {
            }
        }
        CloudCounts c;
        forCloudLines({band.begin, zero != nullptr ? zero : band.end}, [&](CloudLine kind, const std::string_view*) {
            c.points += kind == CloudLine::Point || kind == CloudLine::ColouredPoint;
            c.coloured += kind == CloudLine::ColouredPoint;
            c.normals += kind == CloudLine::Normal;
        });
        return c;
    });
    if (const char* zero = firstZero.load(); zero != nullptr) {
        size_t b = 0;
        while (bands[b].end <= zero)
            ++b;
        bands.resize(b + 1);
        bands[b].end = zero;
        starts.resize(b + 2);
    }
    const CloudCounts& total = starts.back();
    if (total.points == 0)
        return BadContent;
    if (total.points > uint64_t(std::numeric_limits<int>::max()))
        return BadContent;
    const int points = static_cast<int>(total.points);
    const bool normals = withNormals && total.normals == total.points;
    // Colours only when every point has one.
    const bool colours = withNormals && withColors && total.coloured == total.points;
    const FilledArrays a = sizeFilledArrays(out, points, normals, colours ? 3 : 0);
    float* xyz = a.points;
    float* nrm = a.normals;
    unsigned char* rgb = a.colors;
    // A band that holds other lines now than when it was counted was
    // rewritten by another program meanwhile: nothing is stored past the
    // places counted for it.
    forEachBand(file, bands, [&](size_t b, const TextBand& band) {
        CloudCounts seen = starts[b];
        const CloudCounts& last = starts[b + 1];
        forCloudLines(band, [&](CloudLine kind, const std::string_view* parts) {
            if (kind == CloudLine::Other)
                return;
            const bool normal = kind == CloudLine::Normal;
            if (normal ? seen.normals == last.normals : seen.points == last.points)
                throw FileChanged();
            if (normal && nrm == nullptr) {
                ++seen.normals;
                return;
            }
            float* to = normal ? nrm + 3 * seen.normals++ : xyz + 3 * seen.points;
            for (int k = 0; k < 3; ++k)
                to[k] = partFloat(parts[1 + k]);
            if (normal)
                return;
            if (kind == CloudLine::ColouredPoint) {
                ++seen.coloured;
                if (rgb != nullptr) {
                    for (int k = 0; k < 3; ++k)
                        rgb[3 * seen.points + static_cast<uint64_t>(k)] =
                            static_cast<unsigned char>(partInt(parts[4 + k]) & 0xFF);
                }
            }
            ++seen.points;
        });
        if (!(seen == last))
            throw FileChanged();
    });
    return Ok;
}

// "%f" of a colour byte as a fraction of 255: six decimals. The 256 texts
// are made once.
struct Fractions {
    char text[256][16];
    unsigned char length[256];
    Fractions()
    {
        for (int i = 0; i < 256; ++i) {
            const auto r = std::to_chars(text[i], text[i] + sizeof text[i], i / 255.0, std::chars_format::fixed, 6);
            length[i] = static_cast<unsigned char>(r.ptr - text[i]);
        }
    }
};

// Made when the library loads: a static local's guard, held by another
// thread when a host forks, would stop the child for ever.
const Fractions g_fractions;

char* putFraction(char* out, unsigned char c)
{
    std::memcpy(out, g_fractions.text[c], sizeof g_fractions.text[c]);
    return out + g_fractions.length[c];
}

char* putText(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The first three bytes of each entry of an 8-bit colour matrix of at least
// three channels, or null when it has not n such entries.
const unsigned char* colourBytes(const KIVNS::KivColorArray& colors, int n, cv::Mat& continuous, size_t* step)
{
    if (!colorsUsable(colors, n, 3))
        return nullptr;
    continuous = colors.Mat().isContinuous() ? colors.Mat() : colors.Mat().clone();
    *step = static_cast<size_t>(continuous.channels());
    return continuous.ptr<unsigned char>();
}

long writeCloud(const CloudSource& in, const std::wstring& path, bool withNormals, bool withColors)
{
    const int n = in.points.Length();
    if (n <= 0 || (withNormals && in.normals.Length() < n))
        return NothingToWrite;
    cv::Mat continuous;
    size_t step = 0;
    const unsigned char* px = withColors ? colourBytes(in.colors, n, continuous, &step) : nullptr;
    if (withColors && px == nullptr)
        return NothingToWrite;
    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    out.write("# 3d obj file\n # written by Kiv3DRodudu - the 3D Metrology library\n # vertices(" + std::to_string(n)
              + ")\n");
    const float* p = in.points.Data();
    const float* nrm = withNormals ? in.normals.Data() : nullptr;
    const bool written = writeItems(out, n, 128, [&](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            *o++ = 'v';
            for (int k = 0; k < 3; ++k) {
                *o++ = ' ';
                o = formatFloat(o, p[3 * i + k]);
            }
            if (px != nullptr) {
                for (int k = 0; k < 3; ++k) {
                    *o++ = ' ';
                    o = formatInt(o, px[step * size_t(i) + size_t(k)]);
                }
            }
            *o++ = '\n';
            if (nrm != nullptr) {
                o = putText(o, "vn ");
                for (int k = 0; k < 3; ++k) {
                    *o++ = ' ';
                    o = formatFloat(o, nrm[3 * i + k]);
                }
                *o++ = '\n';
            }
        }
        return o;
    });
    if (!written)
        return ObjCloudWriteFailed;
    return out.commit() ? Ok : ObjCloudWriteFailed;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A stream over a mapped mesh file for the loader, which copies each line
// it reads whole: it is handed only the lines that give the mesh something
// (vertices, faces, materials), each checked first. A line the loader would
// pass over (a comment, normals, names) is skipped at the speed of a byte
// search; a line that cannot be OBJ (a statement that does not begin as
// text, a statement word or a number longer than any, a face corner that
// names no vertex) ends the text at once, refused. So no line costs more
// than the mesh it adds. The text is read in windows and the pages behind
// are let go, so a file read once from start to end never stays resident
// whole.
class ObjLineStream : private std::streambuf, public std::istream {
public:
    explicit ObjLineStream(const MappedFile& file)
        : std::istream(this), m_file(file), m_next(file.data()), m_end(file.data() + file.size()),
          m_lastEnd(file.data()), m_dropped(file.data()), m_readTo(file.data())
    {
        setg(const_cast<char*>(m_next), const_cast<char*>(m_next), const_cast<char*>(m_next));
    }

    // Where the next byte would be read: behind the line the loader took
    // last, also when it has looked ahead into the next stretch.
    const char* position() const { return gptr() == eback() ? m_lastEnd : gptr(); }

    // Whether a line that cannot be OBJ was met.
    bool refused() const { return m_refused; }

    // Makes the loader see the end of the text at once.
    void stop()
    {
        m_end = egptr();
        m_next = m_end;
        setg(egptr(), egptr(), egptr());
    }

private:
    static constexpr size_t kWindowBytes = size_t(4) << 20;
    static constexpr size_t kPageBytes = 4096;
    // Longer than any statement word, or any number or face corner.
    static constexpr size_t kMaxWord = 4096;
    // Longer than any vertex or material line.
    static constexpr size_t kMaxLine = size_t(64) << 10;

    enum class Verdict { Pass, Skip, Refuse };

    static bool blank(char c) { return c == ' ' || c == '\t'; }
    static bool lineBreak(char c) { return c == '\n' || c == '\r'; }

    // The first CR or LF from p on, or the end of the text, searched a
    // window at a time; the pages of a long line are let go behind.
    const char* lineEnd(const char* p)
    {
        while (p < m_end) {
            const size_t n = std::min(kWindowBytes, static_cast<size_t>(m_end - p));
            readAhead(p);
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', n));
            const char* stop = lf != nullptr ? lf : p + n;
            const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
            if (cr != nullptr)
                return cr;
            if (lf != nullptr)
                return lf;
            m_file.dropPages(p, p + n);
            p += n;
        }
        return m_end;
    }

    // Reads in the pages of a window from p on at once, unless p lies in
    // the window read in last.
    void readAhead(const char* p)
    {
        if (p < m_readTo)
            return;
        m_readTo = p + std::min(kWindowBytes, static_cast<size_t>(m_end - p));
        m_file.readIn(p, m_readTo);
    }

    // Behind the line break at e, CR LF taken as one as the loader does.
    const char* behindBreak(const char* e) const
    {
        if (e >= m_end)
            return m_end;
        return e[0] == '\r' && e + 1 < m_end && e[1] == '\n' ? e + 2 : e + 1;
    }

    // The vertex number of a face corner as the loader reads it: a sign,
    // digits, then anything up to the blank; 0 when it is none or does not
    // fit an int.
    static long long cornerNumber(const char* p, const char* e)
    {
        bool negative = false;
        if (p < e && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        long long v = 0;
        for (; p < e && *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + (*p - '0');
            if (v > std::numeric_limits<int>::max())
                return 0;
        }
        return negative ? -v : v;
    }

    // A face line from p (behind its word) on; its end is set in e. Every
    // corner must name a vertex, as the mesh takes a face: none is 0, and
    // in a face of three corners or more none counts back past the first
    // vertex read so far.
    Verdict faceLine(const char* p, const char*& e)
    {
        const char* window = p;
        size_t corners = 0;
        bool pastFirst = false;
        for (;;) {
            while (p < m_end && blank(*p))
                ++p;
            if (p >= m_end || lineBreak(*p)) {
                e = p;
                return corners >= 3 && pastFirst ? Verdict::Refuse : Verdict::Pass;
            }
            const char* start = p;
            while (p < m_end && !blank(*p) && !lineBreak(*p) && static_cast<size_t>(p - start) <= kMaxWord)
                ++p;
            const long long number = cornerNumber(start, p);
            if (static_cast<size_t>(p - start) > kMaxWord || number == 0)
                return Verdict::Refuse;
            pastFirst = pastFirst || -number > m_vertices;
            ++corners;
            if (static_cast<size_t>(p - window) >= kWindowBytes) {
                m_file.dropPages(window, p);
                window = p;
                readAhead(p);
            }
        }
    }

    // What becomes of the line that starts at p; its end (its line break,
    // or the end of the text) is set in e, except for a refused line.
    Verdict screen(const char* p, const char*& e)
    {
        while (p < m_end && blank(*p))
            ++p;
        if (p >= m_end || lineBreak(*p)) {
            e = p;
            return Verdict::Skip;
        }
        if (*p == '#') {
            e = lineEnd(p);
            return Verdict::Skip;
        }
        const auto first = static_cast<unsigned char>(*p);
        if (first < 0x20 || first == 0x7f)
            return Verdict::Refuse;
        const char* word = p;
        while (p < m_end && !blank(*p) && !lineBreak(*p) && static_cast<size_t>(p - word) <= kMaxWord)
            ++p;
        if (static_cast<size_t>(p - word) > kMaxWord)
            return Verdict::Refuse;
        const std::string_view w(word, static_cast<size_t>(p - word));
        // The loader takes a statement only with a blank behind its word.
        const bool statement = p < m_end && blank(*p);
        if (statement && w == "f")
            return faceLine(p, e);
        if (!statement || (w != "v" && w != "usemtl" && w != "mtllib")) {
            e = lineEnd(p);
            return Verdict::Skip;
        }
        const char* limit = word + std::min(kMaxLine, static_cast<size_t>(m_end - word));
        e = std::find_if(p, limit, lineBreak);
        if (e == limit && limit < m_end)
            return Verdict::Refuse;
        m_vertices += w == "v";
        return Verdict::Pass;
    }

    // Hands the loader the next stretch of lines it takes, up to a window.
    std::streambuf::int_type underflow() override
    {
        if (gptr() < egptr())
            return std::streambuf::traits_type::to_int_type(*gptr());
        const char* run = nullptr;
        const char* p = m_next;
        while (p < m_end) {
            readAhead(p);
            const char* e = nullptr;
            const Verdict v = screen(p, e);
            if (v == Verdict::Refuse) {
                m_refused = true;
                break;
            }
            if (v == Verdict::Skip) {
                if (run != nullptr)
                    break;
                p = behindBreak(e);
                continue;
            }
            if (run == nullptr)
                run = p;
            p = behindBreak(e);
            if (static_cast<size_t>(p - run) >= kWindowBytes)
                break;
        }
        // What lies before the next stretch has been read: its pages go, a
        // window at a time.
        const char* read = run != nullptr ? run : p;
        if (static_cast<size_t>(read - m_dropped) >= kWindowBytes || read == m_end) {
            m_file.dropPages(m_dropped, read);
            m_dropped = m_file.data() + static_cast<size_t>(read - m_file.data()) / kPageBytes * kPageBytes;
        }
        m_lastEnd = egptr();
        if (run == nullptr || m_refused) {
            m_next = m_end;
            setg(const_cast<char*>(m_lastEnd), const_cast<char*>(m_lastEnd), const_cast<char*>(m_lastEnd));
            return std::streambuf::traits_type::eof();
        }
        m_next = p;
        setg(const_cast<char*>(run), const_cast<char*>(run), const_cast<char*>(p));
        return std::streambuf::traits_type::to_int_type(*gptr());
    }

    const MappedFile& m_file;
    const char* m_next;
    const char* m_end;
    const char* m_lastEnd;
    // Pages before this have been let go; those up to m_readTo read in.
    const char* m_dropped;
    const char* m_readTo;
    long long m_vertices = 0;
    bool m_refused = false;
};

// Material files are taken from beside the mesh file, and only when they
// are regular files: a name that reaches a device or a pipe would otherwise
// be read without end. Only their names and diffuse colours are kept: the
// loader's own record of a material takes a kilobyte and more.
class BesideMaterialReader : public tinyobj::MaterialReader {
public:
    BesideMaterialReader(std::string folder, MaterialLibrary& colours)
        : m_folder(std::move(folder)), m_colours(colours)
    {
    }

    bool loaded() const { return m_loaded; }

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>*, std::string*, std::string*) override
    {
        MappedFile mapped;
        if (!mapped.open(m_folder + name, false))
            return false;
        m_colours.read(mapped);
        m_loaded = true;
        // The loader wants at least one material back for a file it took;
        // faces find theirs by name in the colours kept here.
        if (materials->empty())
            materials->emplace_back();
        return true;
    }

private:
    std::string m_folder;
    MaterialLibrary& m_colours;
    bool m_loaded = false;
};

// Whether (tx, ty) lies inside the triangle (vx, vy), by the crossing rule.
bool insideTriangle(const float* vx, const float* vy, float tx, float ty)
{
    bool inside = false;
    for (int i = 0, j = 2; i < 3; j = i++) {
        if (((vy[i] > ty) != (vy[j] > ty)) && (tx < (vx[j] - vx[i]) * (ty - vy[i]) / (vy[j] - vy[i]) + vx[i]))
            inside = !inside;
    }
    return inside;
}

// Triangles of a face of four or more corners, all inside xyz, the way the
// loader cuts them when it triangulates: a quad along its shorter
// diagonal, a larger polygon by clipping ears in the plane of the two axes
// in which its first corner turns least flat. emit(a, b, c) takes each.
template <typename Emit>
void cutPolygon(const float* xyz, const int* corners, size_t n, Emit&& emit)
{
    auto at = [xyz](int vertex, int axis) { return xyz[3 * size_t(vertex) + size_t(axis)]; };
    if (n == 4) {
        float diagonal[2] = {0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
            const float e02 = at(corners[2], k) - at(corners[0], k);
            const float e13 = at(corners[3], k) - at(corners[1], k);
            diagonal[0] += e02 * e02;
            diagonal[1] += e13 * e13;
        }
        if (diagonal[0] < diagonal[1]) {
            emit(corners[0], corners[1], corners[2]);
            emit(corners[0], corners[2], corners[3]);
        } else {
            emit(corners[0], corners[1], corners[3]);
            emit(corners[1], corners[2], corners[3]);
        }
        return;
    }
    int axes[2] = {1, 2};
    for (size_t k = 0; k < n; ++k) {
        const int a = corners[k % n], b = corners[(k + 1) % n], c = corners[(k + 2) % n];
        float e0[3], e1[3];
        for (int d = 0; d < 3; ++d) {
            e0[d] = at(b, d) - at(a, d);
            e1[d] = at(c, d) - at(b, d);
        }
        const float cx = std::fabs(e0[1] * e1[2] - e0[2] * e1[1]);
        const float cy = std::fabs(e0[2] * e1[0] - e0[0] * e1[2]);
        const float cz = std::fabs(e0[0] * e1[1] - e0[1] * e1[0]);
        const float epsilon = std::numeric_limits<float>::epsilon();
        if (cx > epsilon || cy > epsilon || cz > epsilon) {
            if (!(cx > cy && cx > cz)) {
                axes[0] = 0;
                if (cz > cx && cz > cy)
                    axes[1] = 1;
            }
            break;
        }
    }
    std::vector<int> remaining(corners, corners + n);
    size_t guess = 0;
    size_t iterations = n;
    size_t previous = n;
    while (remaining.size() > 3 && iterations > 0) {
        const size_t m = remaining.size();
        if (guess >= m)
            guess -= m;
        if (previous != m) {
            previous = m;
            iterations = m;
        } else {
            --iterations;
        }
        int ind[3];
        float vx[3], vy[3];
        for (size_t k = 0; k < 3; ++k) {
            ind[k] = remaining[(guess + k) % m];
            vx[k] = at(ind[k], axes[0]);
            vy[k] = at(ind[k], axes[1]);
        }
        const float cross = (vx[1] - vx[0]) * (vy[2] - vy[1]) - (vy[1] - vy[0]) * (vx[2] - vx[1]);
        const float area = (vx[0] * vy[1] - vy[0] * vx[1]) * 0.5f;
        if (cross * area < 0.0f) {
            ++guess;
            continue;
        }
        bool overlap = false;
        for (size_t other = 3; other < m && !overlap; ++other) {
            const int o = remaining[(guess + other) % m];
            overlap = insideTriangle(vx, vy, at(o, axes[0]), at(o, axes[1]));
        }
        if (overlap) {
            ++guess;
            continue;
        }
        emit(ind[0], ind[1], ind[2]);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>((guess + 1) % m));
    }
    if (remaining.size() == 3)
        emit(remaining[0], remaining[1], remaining[2]);
}

// A 1-based or negative (counted back from the last vertex read) index of
// a face corner as a 0-based one; negative when it names no vertex.
long long cornerIndex(int raw, long long vertices)
{
    return raw > 0 ? raw - 1LL : vertices + raw;
}

// What the loader hands over while it parses a mesh file, stored straight
// into the output arrays: vertices, triangles of every face (cut as the
// loader cuts them when it triangulates), and the colours of vertices and
// triangles.
class MeshFiller {
public:
    MeshFiller(MeshBuffers& out, const MappedFile& file, ObjLineStream& stream, const MaterialLibrary& materials,
               const BesideMaterialReader& materialFiles)
        : m_out(out), m_file(file), m_stream(stream), m_materials(materials), m_materialFiles(materialFiles)
    {
    }

    tinyobj::callback_t callbacks() const
    {
        tinyobj::callback_t c;
        c.vertex_cb = [](void* self, tinyobj::real_t x, tinyobj::real_t y, tinyobj::real_t z, tinyobj::real_t) {
            static_cast<MeshFiller*>(self)->vertex(x, y, z);
        };
        c.index_cb = [](void* self, tinyobj::index_t* corners, int n) {
            static_cast<MeshFiller*>(self)->face(corners, n);
        };
        c.usemtl_cb = [](void* self, const char* name, int) { static_cast<MeshFiller*>(self)->useMaterial(name); };
        return c;
    }

    // The status once the loader is through.
    long finish()
    {
        if (m_status != Ok)
            return m_status;
        if (m_vertices == 0)
            return BadContent;
        if (!m_faceSeen)
            return ObjMeshReadFailed;
        if (m_highest >= m_vertices)
            return BadContent;
        cutPending();
        m_out.vertices.SetSizeForOverwrite(static_cast<int>(m_vertices));
        m_out.triangles.SetSizeForOverwrite(static_cast<int>(3 * m_triangles));
        if (m_vertexColoursValid && !m_vertexColours.empty())
            copyColours(m_vertexColours, m_out.vertexColors, m_vertices);
        if (m_materialFiles.loaded() && m_triangles > 0) {
            m_triangleColours.resize(3 * m_triangles, 0);
            copyColours(m_triangleColours, m_out.triangleColors, m_triangles);
        }
        return Ok;
    }

private:
    using Bytes = std::vector<unsigned char, KIVNS::KivGrowAllocator<unsigned char>>;

    // A face of more corners than three that names a vertex not read yet:
    // cut when the file is through, into the slots kept for it.
    struct Pending {
        size_t triangle;
        size_t corner;
        size_t corners;
    };

    void fail()
    {
        m_status = BadContent;
        m_stream.stop();
    }

    void vertex(float x, float y, float z)
    {
        if (m_status != Ok)
            return;
        if (m_vertices == size_t(std::numeric_limits<int>::max())) {
            fail();
            return;
        }
        if (m_vertices == size_t(m_out.vertices.Length()))
            m_out.vertices.SetSizeForOverwrite(static_cast<int>(std::min<size_t>(
                std::max<size_t>(2 * m_vertices, 4096), size_t(std::numeric_limits<int>::max()))));
        float* to = m_out.vertices.Data() + 3 * m_vertices;
        to[0] = x;
        to[1] = y;
        to[2] = z;
        ++m_vertices;
        if (m_vertexColoursValid)
            vertexColour();
    }

    // Colours ride on "v" lines as three more numbers; the loader's stream
    // interface passes them over, so they are read from the line just
    // parsed. One line without them and no vertex has a colour.
    void vertexColour()
    {
        const char* begin = m_file.data();
        const char* e = m_stream.position();
        if (e > begin && e[-1] == '\n')
            --e;
        if (e > begin && e[-1] == '\r')
            --e;
        const char* p = e;
        while (p > begin && p[-1] != '\n' && p[-1] != '\r')
            --p;
        auto token = [&p, e]() {
            while (p < e && (*p == ' ' || *p == '\t'))
                ++p;
            const char* start = p;
            while (p < e && *p != ' ' && *p != '\t')
                ++p;
            return std::string_view(start, static_cast<size_t>(p - start));
        };
        for (int k = 0; k < 4; ++k)
            token();
        unsigned char rgb[3];
        for (unsigned char& c : rgb) {
            const std::string_view t = token();
            const char* at = t.data();
            float value = 0.0f;
            if (t.empty() || !scanFloat(at, t.data() + t.size(), value) || at != t.data() + t.size()) {
                m_vertexColoursValid = false;
                m_vertexColours = Bytes();
                return;
            }
            c = componentByte(value);
        }
        m_vertexColours.insert(m_vertexColours.end(), rgb, rgb + 3);
    }

    void useMaterial(const char* text)
    {
        // The name is the first word behind the keyword.
        std::string_view name(text);
        const size_t from = std::min(name.size(), name.find_first_not_of(" \t"));
        name.remove_prefix(from);
        name = name.substr(0, name.find_first_of(" \t\r"));
        const long index = m_materials.find(name);
        if (index < 0)
            std::memset(m_colour, 0, 3);
        else
            std::memcpy(m_colour, m_materials.colour(static_cast<size_t>(index)), 3);
    }

    void face(const tinyobj::index_t* raw, int n)
    {
        if (m_status != Ok)
            return;
        m_faceSeen = true;
        // The loader refuses a file with a zero index, and passes over
        // faces of fewer than three corners.
        for (int k = 0; k < n; ++k) {
            if (raw[k].vertex_index == 0) {
                fail();
                return;
            }
        }
        if (n < 3)
            return;
        m_corners.resize(static_cast<size_t>(n));
        bool ahead = false;
        for (int k = 0; k < n; ++k) {
            const long long index = cornerIndex(raw[k].vertex_index, static_cast<long long>(m_vertices));
            if (index < 0) {
                fail();
                return;
            }
            m_corners[size_t(k)] = static_cast<int>(index);
            m_highest = std::max(m_highest, static_cast<size_t>(index));
            ahead = ahead || static_cast<size_t>(index) >= m_vertices;
        }
        if (n == 3) {
            triangle(m_corners[0], m_corners[1], m_corners[2]);
        } else if (!ahead) {
            cutPolygon(m_out.vertices.Data(), m_corners.data(), m_corners.size(),
                       [this](int a, int b, int c) { triangle(a, b, c); });
        } else {
            m_pending.push_back({m_triangles, m_pendingCorners.size(), m_corners.size()});
            m_pendingCorners.insert(m_pendingCorners.end(), m_corners.begin(), m_corners.end());
            for (size_t k = 2; k < m_corners.size(); ++k)
                triangle(-1, -1, -1);
        }
    }

    void triangle(int a, int b, int c)
    {
        if (m_status != Ok)
            return;
        if (3 * (m_triangles + 1) > size_t(std::numeric_limits<int>::max())) {
            fail();
            return;
        }
        const size_t length = static_cast<size_t>(m_out.triangles.Length());
        if (3 * m_triangles == length)
            m_out.triangles.SetSizeForOverwrite(static_cast<int>(
                std::min<size_t>(std::max<size_t>(2 * length, 3 * 4096), size_t(std::numeric_limits<int>::max()))));
        int* to = m_out.triangles.Data() + 3 * m_triangles;
        to[0] = a;
        to[1] = b;
        to[2] = c;
        if (m_materialFiles.loaded()) {
            m_triangleColours.resize(3 * m_triangles, 0);
            m_triangleColours.insert(m_triangleColours.end(), m_colour, m_colour + 3);
        }
        ++m_triangles;
    }

    // Cuts the faces that waited for vertices further on; slots they do not
    // fill go, with their colours.
    void cutPending()
    {
        if (m_pending.empty())
            return;
        int* tri = m_out.triangles.Data();
        for (const Pending& p : m_pending) {
            size_t slot = p.triangle;
            cutPolygon(m_out.vertices.Data(), m_pendingCorners.data() + p.corner, p.corners, [&](int a, int b, int c) {
                tri[3 * slot] = a;
                tri[3 * slot + 1] = b;
                tri[3 * slot + 2] = c;
                ++slot;
            });
        }
        const bool colours = m_triangleColours.size() >= 3 * m_triangles;
        size_t kept = 0;
        for (size_t t = 0; t < m_triangles; ++t) {
            if (tri[3 * t] < 0)
                continue;
            std::memmove(tri + 3 * kept, tri + 3 * t, 3 * sizeof(int));
            if (colours)
                std::memmove(m_triangleColours.data() + 3 * kept, m_triangleColours.data() + 3 * t, 3);
            ++kept;
        }
        m_triangles = kept;
        if (colours)
            m_triangleColours.resize(3 * kept);
    }

    static void copyColours(const Bytes& bytes, KIVNS::KivColorArray& to, size_t n)
    {
        to.SetSize(1, static_cast<int>(n), 3);
        std::memcpy(to.Mat().ptr<unsigned char>(), bytes.data(), 3 * n);
    }

    MeshBuffers& m_out;
    const MappedFile& m_file;
    ObjLineStream& m_stream;
    const MaterialLibrary& m_materials;
    const BesideMaterialReader& m_materialFiles;
    long m_status = Ok;
    size_t m_vertices = 0;
    size_t m_triangles = 0;
    size_t m_highest = 0;
    bool m_faceSeen = false;
    bool m_vertexColoursValid = true;
    Bytes m_vertexColours;
    Bytes m_triangleColours;
    unsigned char m_colour[3] = {0, 0, 0};
    std::vector<int> m_corners;
    std::vector<Pending> m_pending;
    std::vector<int> m_pendingCorners;
};

// The loader parses the file in one pass and hands every vertex, face and
// material change to a filler that stores them in place: nothing of the
// mesh is held twice.
long readMesh(MeshBuffers& out, const std::wstring& path)
{
    out.clear();
    bool complete = false;
    const std::string file = utf8FromWide(path, &complete);
    if (!complete)
        return OpenFailed;
    // A save of this mesh and its materials cut short between their two
    // renames is completed first, so the pair read is the pair saved.
    KIVNS::KivSafeFileWriter::finishInterruptedPairs(file);
    MappedFile mapped;
    if (!mapped.open(path, false))
        return OpenFailed;
    MaterialLibrary materials;
    BesideMaterialReader materialReader(folderOf(file), materials);
    ObjLineStream in(mapped);
    MeshFiller filler(out, mapped, in, materials, materialReader);
    const tinyobj::callback_t callbacks = filler.callbacks();
    std::string warn, err;
    const bool loaded = tinyobj::LoadObjWithCallback(in, callbacks, &filler, &materialReader, &warn, &err);
    // The loader's stream swallows what its reads throw: a file cut short
    // meanwhile shows only here.
    mapped.checkWhole();
    if (!loaded || in.refused())
        return BadContent;
    // The materials go before the triangle colours are copied out.
    materials = MaterialLibrary();
    return filler.finish();
}

// The distinct triangle colours in the order they first appear, and for
// every colour (as its 24-bit value) its place in that list.
class ColourPalette {
public:
    ColourPalette(const unsigned char* px, size_t step, int triangles)
        // calloc hands out a large table as untouched zero pages: only the
        // entries the mesh uses ever become resident.
        : m_places(static_cast<uint32_t*>(std::calloc(size_t(1) << 24, sizeof(uint32_t))), &std::free)
    {
        if (!m_places)
            throw std::bad_alloc();
        for (int i = 0; i < triangles; ++i) {
            const unsigned char* c = px + step * size_t(i);
            uint32_t& place = m_places[key(c)];
            if (place == 0) {
                m_colours.insert(m_colours.end(), c, c + 3);
                place = static_cast<uint32_t>(m_colours.size() / 3);
            }
        }
    }

    // The material index of a colour of the mesh.
    uint32_t indexOf(const unsigned char* c) const { return m_places[key(c)] - 1; }
    int size() const { return static_cast<int>(m_colours.size() / 3); }
    const unsigned char* colours() const { return m_colours.data(); }

private:
    static uint32_t key(const unsigned char* c) { return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16; }

    std::unique_ptr<uint32_t[], void (*)(void*)> m_places;
    std::vector<unsigned char> m_colours;
};

// One material per distinct colour, its diffuse colour from the bytes.
bool writeMaterials(KIVNS::KivSafeFileWriter& out, const ColourPalette& palette)
{
    const unsigned char* px = palette.colours();
    return writeItems(out, palette.size(), 192, [px](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            o = putText(o, "newmtl material_");
            o = formatInt(o, i);
            o = putText(o, "\nKa 0.200000 0.200000 0.200000\nKd");
            for (int k = 0; k < 3; ++k) {
                *o++ = ' ';
                o = putFraction(o, px[3 * size_t(i) + size_t(k)]);
            }
            o = putText(o, "\nKs 1.000000 1.000000 1.000000\nTr 1.000000\nillum 2\nNs 0.000000\n\n");
        }
        return o;
    });
}

long writeMesh(const MeshSource& in, const std::wstring& path, const MeshGroups& g)
{
    const int v = in.vertices.Length();
    const int f = in.triangles.Length() / 3;
    const int* idx = in.triangles.Data();
    if (v <= 0 || (g.vertexNormals && in.vertexNormals.Length() < v))
        return NothingToWrite;
    // Every index is checked before a file is opened, so a refusal leaves
    // no file behind.
    for (int i = 0; i < 3 * f; ++i) {
        if (idx[i] < 0 || idx[i] >= v)
            return NothingToWrite;
    }
    cv::Mat vertexMat, triangleMat;
    size_t vertexStep = 0, triangleStep = 0;
    const unsigned char* vc = g.vertexColors ? colourBytes(in.vertexColors, v, vertexMat, &vertexStep) : nullptr;
    const unsigned char* tc = g.triangleColors ? colourBytes(in.triangleColors, f, triangleMat, &triangleStep)
                                               : nullptr;
    if ((g.vertexColors && vc == nullptr) || (g.triangleColors && tc == nullptr))
        return NothingToWrite;

    const std::wstring materialPath = pathWithoutSuffix(path) + L".mtl";
    const size_t cut = materialPath.find_last_of(L"/\\");
    const std::wstring materialName = cut == std::wstring::npos ? materialPath : materialPath.substr(cut + 1);
    bool complete = false;
    const std::string materialText = utf8FromWide(materialName, &complete);
    if (!complete)
        return OpenFailed;

    KIVNS::KivSafeFileWriter out;
    if (!out.open(utf8Path(path)))
        return OpenFailed;
    std::string head = "# Kiv3DFileOperation, KIV Vision\n";
    if (tc != nullptr)
        head += "mtllib " + materialText + "\n\n";
    out.write(head);
    const float* xyz = in.vertices.Data();
    bool written = writeItems(out, v, 96, [&](char* o, int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) {
            *o++ = 'v';
            for (int k = 0; k < 3; ++k) {
                *o++ = ' ';
                o = formatFloat(o, xyz[3 * i + k]);
            }
            *o++ = ' ';
            if (vc != nullptr) {
                for (int k = 0; k < 3; ++k) {
                    if (k > 0)
                        *o++ = ' ';
                    o = putFraction(o, vc[vertexStep * size_t(i) + size_t(k)]);
                }
            }
            *o++ = '\n';
        }
        return o;
    });
    written = written && out.write("\n");
    if (g.vertexNormals) {
        const float* nrm = in.vertexNormals.Data();
        written = written && writeItems(out, v, 64, [nrm](char* o, int64_t b, int64_t e) {
            for (int64_t i = b; i < e; ++i) {
                *o++ = 'v';
                *o++ = 'n';
                for (int k = 0; k < 3; ++k) {
                    *o++ = ' ';
                    o = formatFloat(o, nrm[3 * i + k]);
                }
                *o++ = '\n';
            }
            return o;
        });
    }
    written = written && out.write("\n");
    const bool normals = g.triangleNormals;
    // A face names its material only where the colour changes from the face
    // before; without colours every face keeps the first material.
    std::optional<ColourPalette> palette;
    if (tc != nullptr)
        palette.emplace(tc, triangleStep, f);
    const ColourPalette* colours = palette ? &*palette : nullptr;
    written = written && writeItems(out, f, 128, [&](char* o, int64_t b, int64_t e) {
        for (int64_t t = b; t < e; ++t) {
            const unsigned char* c = colours != nullptr ? tc + triangleStep * size_t(t) : nullptr;
            if (t == 0 || (c != nullptr && std::memcmp(c, c - triangleStep, 3) != 0)) {
                o = putText(o, "usemtl material_");
                o = formatInt(o, c != nullptr ? colours->indexOf(c) : 0);
                *o++ = '\n';
            }
            *o++ = 'f';
            for (int k = 0; k < 3; ++k) {
                const int corner = idx[3 * t + k] + 1;
                *o++ = ' ';
                o = formatInt(o, corner);
                if (normals) {
                    *o++ = '/';
                    *o++ = '/';
                    o = formatInt(o, corner);
                }
            }
            *o++ = '\n';
        }
        return o;
    });
    if (!written)
        return ObjMeshWriteFailed;
    if (tc == nullptr)
        return out.commit() ? Ok : ObjMeshWriteFailed;
    // The mesh names its material file: the old pair or the new pair stays.
    KIVNS::KivSafeFileWriter materials;
    if (!materials.open(utf8Path(materialPath)))
        return OpenFailed;
    if (!writeMaterials(materials, *palette))
        return ObjMeshWriteFailed;
    return KIVNS::KivSafeFileWriter::commitPair(out, materials) ? Ok : ObjMeshWriteFailed;
}

} // namespace

long readObjCloud(FileOperationImpl&, CloudBuffers& out, const std::wstring& path, bool withNormals, bool withColors)
{
    return guarded(ObjCloudReadFailed, [&] { return readCloud(out, path, withNormals, withColors); });
}

long writeObjCloud(FileOperationImpl&, const CloudSource& in, const std::wstring& path, bool withNormals,
                   bool withColors, int)
{
    return guarded(ObjCloudWriteFailed, [&] { return writeCloud(in, path, withNormals, withColors); });
}

long readObjMesh(FileOperationImpl&, MeshBuffers& out, const std::wstring& path, bool, bool)
{
    return guarded(ObjMeshReadFailed, [&] {
        const long status = readMesh(out, path);
        if (status != Ok)
            out.clear();
        return status;
    });
}

long writeObjMesh(FileOperationImpl&, const MeshSource& in, const std::wstring& path, const MeshGroups& groups, int)
{
    return guarded(ObjMeshWriteFailed, [&] { return writeMesh(in, path, groups); });
}

} // namespace kiv3dio
