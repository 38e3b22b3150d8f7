/*
 * Turns the loader's callbacks into output arrays while the text is still being parsed. The hooks
 * from callbacks() pass each vertex, material name and face to the filler given as their user
 * pointer. Triangles are stored at once, while larger polygons are cut by cutPolygon() as soon as
 * their vertices are known. finish() has to follow the parsing, since it catches indices past the
 * last vertex, cuts postponed polygons and trims the arrays. These grow ahead of their contents,
 * so m_vertices and m_triangles tell how much is filled until then. The first failure sticks in
 * m_status and stops the stream.
 */
#include "ObjMeshFiller.h"

#include "TextNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace kiv3dio {

namespace {

// Whether (tx, ty) lies inside the triangle (vx, vy), by the crossing rule.
bool insideTriangle(const float* vx, const float* vy, float tx, float ty)
{
    bool inside = false;
    for (int i = 0, j = 2; i < 3; j = i++) {
        // An edge counts when it spans the height ty and crosses it to the right of tx; an odd
        // number of crossings means inside. The first test also rules out vy[i] == vy[j], so the
        // division is never by zero. For (0,0), (4,0), (0,4) and the point (1,1), the crossings
        // lie at x = 0 and x = 3; only the second counts, so the point is inside.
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
        // Squared lengths are enough to compare. On a tie, as in a square, the cut runs from
        // corner 1 to corner 3.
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
            // The axis with the largest cross product component is left out, so the projection
            // stays wide. A polygon flat in z has only cz, giving axes 0 and 1; a dominant cx
            // keeps 1 and 2; otherwise 0 and 2 are used. If no corner turns, the default 1 and 2
            // stays.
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
    // Bounds the tries since the last cut: the budget is refilled when a corner has gone and
    // shrinks otherwise, so a polygon without a usable ear still ends the loop.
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
        // Starts at 3 because offsets 0 to 2 are the ear's own corners. One other corner inside
        // the ear is enough to reject it.
        for (size_t other = 3; other < m && !overlap; ++other) {
            const int o = remaining[(guess + other) % m];
            overlap = insideTriangle(vx, vy, at(o, axes[0]), at(o, axes[1]));
        }
        if (overlap) {
            ++guess;
            continue;
        }
        emit(ind[0], ind[1], ind[2]);
        // Only the ear's middle corner goes, and guess stays. With five corners left and guess 4,
        // the ear uses positions 4, 0 and 1, and position 0 is erased; guess then wraps to 0 in
        // the next round.
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>((guess + 1) % m));
    }
    // If the tries ran out with more than three corners left, the rest stays uncut, so a face of n
    // corners can yield fewer than n - 2 triangles.
    if (remaining.size() == 3)
        emit(remaining[0], remaining[1], remaining[2]);
}

// A 1-based or negative (counted back from the last vertex read) index of
// a face corner as a 0-based one; negative when it names no vertex.
long long cornerIndex(int raw, long long vertices)
{
    // With 5 vertices read, 1 gives 0, -1 gives 4, -5 gives 0 and -6 gives -1. Zero would give 5,
    // so face() refuses it beforehand.
    return raw > 0 ? raw - 1LL : vertices + raw;
}

} // namespace

ObjMeshFiller::ObjMeshFiller(MeshBuffers& out, const MappedFile& file, ObjLineStream& stream,
                             const MaterialLibrary& materials, const BesideMaterialReader& materialFiles)
    : m_out(out), m_file(file), m_stream(stream), m_materials(materials), m_materialFiles(materialFiles)
{
}

tinyobj::callback_t ObjMeshFiller::callbacks() const
{
    tinyobj::callback_t c;
    // Lambdas without captures convert to the plain function pointers the loader takes, so the
    // filler has to come in through self. The fourth coordinate is dropped.
    c.vertex_cb = [](void* self, tinyobj::real_t x, tinyobj::real_t y, tinyobj::real_t z, tinyobj::real_t) {
        static_cast<ObjMeshFiller*>(self)->vertex(x, y, z);
    };
    c.index_cb = [](void* self, tinyobj::index_t* corners, int n) {
        static_cast<ObjMeshFiller*>(self)->face(corners, n);
    };
    c.usemtl_cb = [](void* self, const char* name, int) { static_cast<ObjMeshFiller*>(self)->useMaterial(name); };
    return c;
}

long ObjMeshFiller::finish()
{
    if (m_status != Ok)
        return m_status;
    if (m_vertices == 0)
        return BadContent;
    if (!m_faceSeen)
        return ObjMeshReadFailed;
    // Positive indices may point ahead while reading, so only the final count can settle them.
    // This has to come before cutPending(), which reads the coordinates of such corners.
    if (m_highest >= m_vertices)
        return BadContent;
    cutPending();
    // Cuts the spare room off. The triangle count is final only now, as cutPending() may have
    // lowered it.
    m_out.vertices.SetSizeForOverwrite(static_cast<int>(m_vertices));
    m_out.triangles.SetSizeForOverwrite(static_cast<int>(3 * m_triangles));
    if (m_vertexColoursValid && !m_vertexColours.empty())
        copyColours(m_vertexColours, m_out.vertexColors, m_vertices);
    if (m_materialFiles.loaded() && m_triangles > 0) {
        // Pads with black for triangles that came before the material file was loaded, so that
        // there are three bytes for each one.
        m_triangleColours.resize(3 * m_triangles, 0);
        copyColours(m_triangleColours, m_out.triangleColors, m_triangles);
    }
    return Ok;
}

void ObjMeshFiller::fail()
{
    // Calls may still arrive after this, for instance from a polygon being cut, so vertex(),
    // face() and triangle() return early once the status is set.
    m_status = BadContent;
    m_stream.stop();
}

void ObjMeshFiller::vertex(float x, float y, float z)
{
    if (m_status != Ok)
        return;
    if (m_vertices == size_t(std::numeric_limits<int>::max())) {
        fail();
        return;
    }
    // Doubling keeps regrowth rare: 4096 vertices, then 8192, and so on up to the int limit. The
    // write pointer is fetched afterwards because growing may move the data.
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

void ObjMeshFiller::vertexColour()
{
    const char* begin = m_file.data();
    const char* e = m_stream.position();
    // position() lies behind the line break, so LF and then CR are stepped over, which covers LF,
    // CR LF and a lone CR.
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
    // Passes over the word "v" and x, y, z. In "v 0 0 0 1 0.5 0" the colour is 1, 0.5, 0.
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

void ObjMeshFiller::useMaterial(const char* text)
{
    // The name is the first word behind the keyword.
    std::string_view name(text);
    // For a text of blanks only the search returns npos, which min() turns into the length, so
    // remove_prefix() stays in range and the name is empty.
    const size_t from = std::min(name.size(), name.find_first_not_of(" \t"));
    name.remove_prefix(from);
    name = name.substr(0, name.find_first_of(" \t\r"));
    const long index = m_materials.find(name);
    if (index < 0)
        std::memset(m_colour, 0, 3);
    else
        std::memcpy(m_colour, m_materials.colour(static_cast<size_t>(index)), 3);
}

void ObjMeshFiller::face(const tinyobj::index_t* raw, int n)
{
    if (m_status != Ok)
        return;
    // Set before any corner is looked at, so a file whose only face is "f 1 2" ends with Ok and no
    // triangles.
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
        // Cutting needs coordinates that are not there yet, so the corners are saved and n - 2
        // slots are filled with -1. A pentagon met at triangle 10 reserves slots 10, 11 and 12,
        // which keeps its place in the order and takes the material colour in force now.
        m_pending.push_back({m_triangles, m_pendingCorners.size(), m_corners.size()});
        m_pendingCorners.insert(m_pendingCorners.end(), m_corners.begin(), m_corners.end());
        for (size_t k = 2; k < m_corners.size(); ++k)
            triangle(-1, -1, -1);
    }
}

void ObjMeshFiller::triangle(int a, int b, int c)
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
        // Keeps colour and triangle in step when the material file is loaded late: after two
        // uncoloured triangles, six zero bytes go in first and the third colour starts at byte 6.
        m_triangleColours.resize(3 * m_triangles, 0);
        m_triangleColours.insert(m_triangleColours.end(), m_colour, m_colour + 3);
    }
    ++m_triangles;
}

void ObjMeshFiller::cutPending()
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
        // A slot still at -1 was not filled by the cut. The slots behind it move up in order,
        // together with their colours, so both arrays keep matching.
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

void ObjMeshFiller::copyColours(const Bytes& bytes, KIVNS::KivColorArray& to, size_t n)
{
    to.SetSize(1, static_cast<int>(n), 3);
    // One row of n three-byte pixels is contiguous, so a single copy does; bytes has to hold at
    // least 3 * n.
    std::memcpy(to.Mat().ptr<unsigned char>(), bytes.data(), 3 * n);
}

} // namespace kiv3dio
