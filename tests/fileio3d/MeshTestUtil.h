#pragma once

// Small meshes and file helpers shared by the mesh format tests.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fiotest {

inline long load(const std::string& file, const std::string& bytes, KivTriangleMesh* out = nullptr)
{
    kivtest::writeFileBytes(file, bytes);
    KivTriangleMesh mesh;
    KivVar path(file.c_str());
    const long st = Kiv3DFileOperation().Load(&mesh, path, true, true);
    if (out != nullptr)
        *out = mesh;
    return st;
}

inline long save(KivTriangleMesh& mesh, const std::string& file)
{
    KivVar path(file.c_str());
    return Kiv3DFileOperation().Save(mesh, path, true, true, 0);
}

inline KivTriangleMesh meshOf(std::vector<KivVector3d> vertices, std::vector<int> indices)
{
    KivVector3dArray v;
    for (const KivVector3d& p : vertices)
        v.Append(p);
    Kiv3DIntArray t;
    for (int i : indices)
        t.Append(i);
    return KivTriangleMesh(v, t, KivColorArray(), KivColorArray(), KivVector3dArray(), KivVector3dArray());
}

// A square grid of n x n vertices, two triangles per cell.
inline KivTriangleMesh grid(int n)
{
    std::vector<KivVector3d> v;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            v.emplace_back(c * 0.37f - 3.1f, r * 1.7e-3f, std::sin(float(r * n + c)) * 1e4f);
    std::vector<int> t;
    for (int r = 0; r + 1 < n; ++r) {
        for (int c = 0; c + 1 < n; ++c) {
            const int a = r * n + c;
            t.insert(t.end(), {a, a + 1, a + n, a + 1, a + n + 1, a + n});
        }
    }
    return meshOf(v, t);
}

// Each triangle of the loaded mesh has the corners of the saved one.
inline void expectSameTriangles(const KivTriangleMesh& saved, const KivTriangleMesh& loaded)
{
    ASSERT_EQ(loaded.Triangles().Length(), saved.Triangles().Length());
    for (int i = 0; i < saved.Triangles().Length(); ++i) {
        const KivVector3d& a = saved.Vertices()[saved.Triangles()[i]];
        const KivVector3d& b = loaded.Vertices()[loaded.Triangles()[i]];
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "corner " << i;
    }
}

inline std::string replaceOnce(std::string s, const std::string& from, const std::string& to)
{
    s.replace(s.find(from), from.size(), to);
    return s;
}

inline std::string crlf(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}


// Damages a file in a repeatable way: a few bytes replaced, sometimes cut short.
inline std::string mutated(const std::string& good, unsigned seed)
{
    std::string s = good;
    unsigned state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const unsigned edits = 1 + next() % 4;
    for (unsigned e = 0; e < edits && !s.empty(); ++e) {
        const char pool[] = {'0', '9', '-', '.', 'e', ' ', '\n', '#', '\0', '\xff', 'f', 'v'};
        s[next() % s.size()] = pool[next() % sizeof pool];
    }
    if (next() % 4 == 0 && !s.empty())
        s.resize(next() % s.size());
    return s;
}

// Every index of a loaded mesh names one of its vertices.
inline bool indicesInside(const KivTriangleMesh& mesh)
{
    for (int i = 0; i < mesh.Triangles().Length(); ++i) {
        if (mesh.Triangles()[i] < 0 || mesh.Triangles()[i] >= mesh.NumVertices())
            return false;
    }
    return true;
}

} // namespace fiotest
