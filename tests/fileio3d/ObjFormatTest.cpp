// OBJ clouds and meshes with their material files: writer bytes, round
// trips, and files the readers must refuse or read safely.
#include "MeshTestUtil.h"

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdio>

using namespace fiotest;

namespace {

// Returns the loader's status as it is, 0 for success, so a test can check refusals as well as
// results. Normals come before colours in the flag order, here and in the calls to Save.
long loadCloud(const std::string& file, bool normals, bool colors, KivPointCloud* out)
{
    KivVar path(file.c_str());
    return Kiv3DFileOperation().Load(out, path, normals, colors);
}

// Replaces whatever the file held and then asks for both normals and colours, because colours are
// not taken unless normals are asked for too.
long loadCloudText(const std::string& file, const std::string& text, KivPointCloud* out)
{
    kivtest::writeFileBytes(file, text);
    return loadCloud(file, true, true, out);
}

// Copies the indices into a standard vector, which gtest can compare whole and print when two
// lists differ.
std::vector<int> indicesOf(const KivTriangleMesh& mesh)
{
    std::vector<int> out;
    for (int i = 0; i < mesh.Triangles().Length(); ++i)
        out.push_back(mesh.Triangles()[i]);
    return out;
}

// Lays the bytes out as one row of size / channels entries, so 8 bytes with 4 channels make 2
// colours. The copy runs over all the bytes and not over the row's width, so their count must be a
// multiple of the channels.
KivColorArray rgb(std::vector<unsigned char> bytes, int channels = 3)
{
    KivColorArray c;
    c.SetSize(1, static_cast<int>(bytes.size()) / channels, channels);
    std::copy(bytes.begin(), bytes.end(), c.Mat().ptr<unsigned char>());
    return c;
}

KivVector3dArray vectors(std::vector<KivVector3d> items)
{
    KivVector3dArray a;
    for (const KivVector3d& v : items)
        a.Append(v);
    return a;
}

} // namespace

// Pins the cloud text byte for byte: a vertex line with its colour as whole numbers, directly
// followed by the normal of the same point. The values are picked for their printing: -0.0f keeps
// its sign as "-0" and 1e-7f comes out as "1e-07".
TEST(ObjCloud, WriterBytesAreExact)
{
    kivtest::TempDir dir;
    // Four channels: the fourth byte of each entry is not written.
    KivPointCloud cloud(vectors({{1, 2, 3}, {0.5f, -0.0f, 1e-7f}}), rgb({1, 2, 3, 9, 250, 251, 252, 9}, 4),
                        vectors({{0, 0, 1}, {0.25f, 0, -1}}));
    KivVar path(dir.file("c.obj").c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(cloud, path, true, true, 0), 0);
    EXPECT_EQ(kivtest::readFileBytes(dir.file("c.obj")),
              "# 3d obj file\n # written by Kiv3DRodudu - the 3D Metrology library\n # vertices(2)\n"
              "v 1 2 3 1 2 3\nvn  0 0 1\nv 0.5 -0 1e-07 250 251 252\nvn  0.25 0 -1\n");
    // Saves over the same file with both flags off. The cloud still holds normals and colours, so
    // their absence from the text comes from the flags, and the shorter text must fully replace
    // the longer one.
    ASSERT_EQ(Kiv3DFileOperation().Save(cloud, path, false, false, 0), 0);
    EXPECT_EQ(kivtest::readFileBytes(dir.file("c.obj")),
              "# 3d obj file\n # written by Kiv3DRodudu - the 3D Metrology library\n # vertices(2)\n"
              "v 1 2 3\nv 0.5 -0 1e-07\n");
}

TEST(ObjCloud, RoundTripInEveryFlagCombination)
{
    kivtest::TempDir dir;
    for (int n : {1, 1000}) {
        for (int flags = 0; flags < 4; ++flags) {
            // Bit 0 of the counter stands for normals and bit 1 for colours, so 0 to 3 run through
            // the four combinations; 2, for example, saves colours without normals.
            const bool normals = flags & 1, colors = flags & 2;
            // The cloud has both normals and colours in every round, so what the file lacks was
            // left out by the save flags.
            KivPointCloud cloud = makeCloud(n, true, true);
            KivVar path(dir.file("r.obj").c_str());
            ASSERT_EQ(Kiv3DFileOperation().Save(cloud, path, normals, colors, 0), 0);
            KivPointCloud back;
            // Loading asks for everything, so the lengths checked below depend on what the file
            // holds and not on what was requested.
            ASSERT_EQ(loadCloud(dir.file("r.obj"), true, true, &back), 0);
            EXPECT_TRUE(sameBits(back.Points(), cloud.Points())) << n << " " << flags;
            EXPECT_EQ(back.Normals().Length(), normals ? n : 0) << flags;
            if (normals) {
                EXPECT_TRUE(sameBits(back.Normals(), cloud.Normals())) << flags;
            }
            ASSERT_EQ(back.Colors().Length(), colors ? n : 0) << flags;
            if (colors) {
                EXPECT_EQ(pixels(back.Colors()), pixels(cloud.Colors()));
            }
            // Both flags are needed to take colours.
            KivPointCloud onlyColours;
            ASSERT_EQ(loadCloud(dir.file("r.obj"), false, true, &onlyColours), 0);
            EXPECT_EQ(onlyColours.Colors().Length(), 0);
        }
    }
}

// The keyword counts as a part: "v 1 2 3" has four. Four or five parts give a point, seven give a
// point with a colour, and the lines here with three or six are skipped without failing the load.
TEST(ObjCloud, LinesCountByTheirParts)
{
    kivtest::TempDir dir;
    KivPointCloud cloud;
    const std::string text = "# comment\r\n"
                             "v 1 2 3 4\r\n"            // a point: the fourth value is a weight
                             "v 9 9 9 9 9\r\n"          // six parts: ignored
                             "v 4 x 6\r\n"              // a part that is no number gives 0
                             "f 1 2 3\r\n"
                             "v\t7\t8\t9\r\n"
                             "v 1 2\n";
    ASSERT_EQ(loadCloudText(dir.file("l.obj"), text, &cloud), 0);
    // Of the five "v" lines three become points: (1, 2, 3), (4, 0, 6) and (7, 8, 9). The z values
    // checked below stand right before a CR LF, so they also show that the CR does not spoil the
    // last number.
    ASSERT_EQ(cloud.Length(), 3);
    EXPECT_EQ(cloud.Points()[0].x, 1.0f);
    EXPECT_EQ(cloud.Points()[1].y, 0.0f);
    EXPECT_EQ(cloud.Points()[1].z, 6.0f);
    EXPECT_EQ(cloud.Points()[2].z, 9.0f);
    // Colours on some lines only give none.
    ASSERT_EQ(loadCloudText(dir.file("m.obj"), "v 0 0 0 1 2 3\nv 1 1 1\nvn 0 0 1\nvn 0 1 0\n", &cloud), 0);
    // One colour for two points cannot be matched up, so the colours are dropped as a whole, while
    // the two normals fit the two points and stay.
    EXPECT_EQ(cloud.Colors().Length(), 0);
    EXPECT_EQ(cloud.Normals().Length(), 2);
    // The text ends at a zero byte.
    ASSERT_EQ(loadCloudText(dir.file("z.obj"), std::string("v 1 1 1\n\0v 2 2 2\n", 17), &cloud), 0);
    // The length 17 given to the string is 8 bytes, the zero and 8 more; without it the string
    // would already end at the zero. The second point lies behind the zero and must not be
    // counted.
    EXPECT_EQ(cloud.Length(), 1);
    // Three ways to hold no point: no bytes at all, lines without a vertex, and a zero byte ahead
    // of the first vertex. They share one status, which differs from that of a file that does not
    // exist.
    for (const std::string& empty : {std::string(), std::string("# nothing\nvn 0 0 1\n"), std::string("\0v 1 1 1\n", 9)})
        EXPECT_EQ(loadCloudText(dir.file("e.obj"), empty, &cloud), 30603103);
    EXPECT_EQ(loadCloud(dir.file("missing.obj"), true, true, &cloud), 30603102);
}

TEST(ObjMesh, WriterBytesAreExactWithMaterialFile)
{
    kivtest::TempDir dir;
    // Vertex normals, triangle normals and both kinds of colour are all set, so the expected text
    // shows which of them reach the file: three "vn" lines for the three vertices and none for the
    // triangle.
    KivTriangleMesh mesh(vectors({{0, 0, 0}, {1.5f, 0, 0}, {0, 1, 0.25f}}), [] {
        Kiv3DIntArray t;
        for (int i : {0, 1, 2})
            t.Append(i);
        return t;
    }(), rgb({255, 0, 128, 1, 2, 3, 0, 0, 0}), rgb({51, 102, 204}), vectors({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}),
                         vectors({{0, 0, 1}}));
    // The material file takes its name from this path: "part.obj" leads to "part.mtl" in the same
    // folder, and the "mtllib" line gives the bare name without the folder.
    KivVar path(dir.file("part.obj").c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(mesh, path, true, true, 0), 0);
    // Vertex colours are written as byte / 255 with six decimals, so 128 becomes 0.501961. Faces
    // count from 1 and repeat the vertex number as the normal number, "1//1", which relies on the
    // normals standing in vertex order.
    EXPECT_EQ(kivtest::readFileBytes(dir.file("part.obj")),
              "# Kiv3DFileOperation, KIV Vision\nmtllib part.mtl\n\n"
              "v 0 0 0 1.000000 0.000000 0.501961\n"
              "v 1.5 0 0 0.003922 0.007843 0.011765\n"
              "v 0 1 0.25 0.000000 0.000000 0.000000\n\n"
              "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\n\n"
              "usemtl material_0\nf 1//1 2//2 3//3\n");
    // The triangle colour 51, 102, 204 appears as the diffuse colour 0.2, 0.4, 0.8.
    EXPECT_EQ(kivtest::readFileBytes(dir.file("part.mtl")),
              "newmtl material_0\nKa 0.200000 0.200000 0.200000\nKd 0.200000 0.400000 0.800000\n"
              "Ks 1.000000 1.000000 1.000000\nTr 1.000000\nillum 2\nNs 0.000000\n\n");

    // Without colours: no material file, but every face still names its material.
    ASSERT_EQ(Kiv3DFileOperation().Save(mesh, path, false, false, 0), 0);
    // With normals off the faces drop the "//" part, and with colours off the "mtllib" line goes
    // too. The space after the third coordinate and the two blank lines belong to the format
    // checked here.
    EXPECT_EQ(kivtest::readFileBytes(dir.file("part.obj")),
              "# Kiv3DFileOperation, KIV Vision\n"
              "v 0 0 0 \nv 1.5 0 0 \nv 0 1 0.25 \n\n\n"
              "usemtl material_0\nf 1 2 3\n");
}

TEST(ObjMesh, RoundTripKeepsVerticesIndicesAndColours)
{
    kivtest::TempDir dir;
    // The sizes give a mesh of 2 triangles and one of 1682, that is 29 x 29 cells with two
    // triangles in each.
    for (int n : {2, 30}) {
        KivTriangleMesh plain = grid(n);
        KivTriangleMesh mesh(plain.Vertices(), plain.Triangles(), makeColors(n * n, 3, 5),
                             makeColors(plain.NumTriangles(), 3, 7), KivVector3dArray(), KivVector3dArray());
        KivVar path(dir.file("g.obj").c_str());
        ASSERT_EQ(Kiv3DFileOperation().Save(mesh, path, true, true, 0), 0);
        KivTriangleMesh back;
        ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, true, true), 0);
        EXPECT_TRUE(sameBits(back.Vertices(), mesh.Vertices())) << n;
        EXPECT_EQ(indicesOf(back), indicesOf(mesh)) << n;
        EXPECT_EQ(pixels(back.VertexColors()), pixels(mesh.VertexColors())) << n;
        // Triangle colours travel through the material file as six decimals and still come back
        // exactly: 128 is written as 0.501961, which times 255 is 128.000055 and rounds to 128.
        // The rounding error stays far below the half step that would change a byte.
        EXPECT_EQ(pixels(back.TriangleColors()), pixels(mesh.TriangleColors())) << n;

        // A file without colours and without a material file gives none,
        // though its faces name materials.
        ASSERT_EQ(Kiv3DFileOperation().Save(plain, path, false, false, 0), 0);
        ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, true, true), 0);
        EXPECT_EQ(indicesOf(back), indicesOf(plain));
        // Lengths are not negative, so a sum of 0 means that both colour arrays are empty.
        EXPECT_EQ(back.VertexColors().Length() + back.TriangleColors().Length(), 0);
    }
}

TEST(ObjMesh, FacesWithoutMaterialsAndPolygons)
{
    kivtest::TempDir dir;
    // The material file has to be in place before the mesh is loaded, since the reader looks it up
    // from the "mtllib" line during that load.
    kivtest::writeFileBytes(dir.file("m.mtl"), "newmtl red\r\nKd 1 0 0\r\n");
    const std::string text = "mtllib m.mtl\r\n"
                             "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\n"
                             "f 1 2 3\r\n"
                             "usemtl red\r\n"
                             "f 1 2 3 4\r\n"
                             "usemtl missing\r\n"
                             "f -4 -2 -1\r\n";
    KivTriangleMesh mesh;
    // The last face counts back from the four vertices read so far: -4, -2 and -1 mean indices 0,
    // 2 and 3.
    ASSERT_EQ(load(dir.file("m.obj"), text, &mesh), 0);
    EXPECT_EQ(mesh.NumVertices(), 4);
    // The loader triangulates the square its own way.
    EXPECT_EQ(indicesOf(mesh), (std::vector<int>{0, 1, 2, 0, 1, 3, 1, 2, 3, 0, 2, 3}));
    // One colour for each of the four triangles: black for the face ahead of any "usemtl", red for
    // both halves of the square, and black again for the name the material file does not have. A
    // single known material is enough for all triangles to get an entry.
    EXPECT_EQ(pixels(mesh.TriangleColors()),
              (std::vector<unsigned char>{0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mesh.VertexColors().Length(), 0);
}

TEST(ObjMesh, RefusedAndDamagedFiles)
{
    kivtest::TempDir dir;
    KivTriangleMesh mesh = grid(3);
    // The grid has nine vertices, 0 to 8, so index 9 is the first one outside.
    KivTriangleMesh bad(mesh.Vertices(), [] {
        Kiv3DIntArray t;
        for (int i : {0, 1, 9})
            t.Append(i);
        return t;
    }(), KivColorArray(), makeColors(1, 3), KivVector3dArray(), KivVector3dArray());
    KivVar path(dir.file("bad.obj").c_str());
    EXPECT_EQ(Kiv3DFileOperation().Save(bad, path, true, true, 0), 30603104);
    // The refusal must come before anything is put on disk: neither the mesh file nor a material
    // file may be left, although colours were asked for.
    EXPECT_TRUE(folderEntries(dir.path()).empty());
    KivVar folderless((dir.path() + "/none/x.obj").c_str());
    EXPECT_EQ(Kiv3DFileOperation().Save(mesh, folderless, false, false, 0), 30603102);

    // No vertices, or a face index outside them, gives one status; vertices without a face give
    // another. With three vertices, 4 points one past the end, and -5 resolves to 3 - 5 = -2,
    // before the start.
    const std::pair<const char*, long> cases[] = {
        {"", 30603103},
        {"# nothing\n", 30603103},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\n", 30603219},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", 30603103},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -5\n", 30603103},
    };
    for (const auto& c : cases) {
        // load() reads into a mesh of its own and copies it here even on failure, so the four
        // vertices put in now must be gone afterwards: a refused file yields an empty mesh.
        KivTriangleMesh out = grid(2);
        EXPECT_EQ(load(dir.file("d.obj"), c.first, &out), c.second) << c.first;
        EXPECT_EQ(out.NumVertices(), 0) << c.first;
    }
}

TEST(ObjMesh, MutatedFilesNeverCrash)
{
    kivtest::TempDir dir;
    KivTriangleMesh plain = grid(3);
    KivTriangleMesh mesh(plain.Vertices(), plain.Triangles(), makeColors(9, 3), makeColors(plain.NumTriangles(), 3),
                         plain.Vertices(), KivVector3dArray());
    KivVar path(dir.file("g.obj").c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(mesh, path, true, true, 0), 0);
    const std::string good = kivtest::readFileBytes(dir.file("g.obj"));
    const std::string material = kivtest::readFileBytes(dir.file("g.mtl"));
    // The damaged meshes refer to this copy, which is rewritten in each round, while the undamaged
    // text stays in memory as the source of every mutation.
    kivtest::writeFileBytes(dir.file("m.mtl"), material);
    for (unsigned seed = 0; seed < 300; ++seed) {
        KivTriangleMesh out;
        // The name is swapped before the damage is done. Afterwards "g.mtl" might no longer be
        // found, and replacing at a position that was not found throws.
        const std::string bytes = mutated(replaceOnce(good, "g.mtl", "m.mtl"), seed);
        const long st = load(dir.file("m.obj"), bytes, &out);
        // Damage may leave a readable file, one without usable vertices or with bad indices, or
        // one without faces; no other status is accepted. The seed in the message is enough to
        // rebuild the failing bytes.
        ASSERT_TRUE(st == 0 || st == 30603103 || st == 30603219) << seed << " " << st;
        // Holds trivially for a refused file, whose mesh is empty. For an accepted one it shows
        // that no damaged index got through to the caller.
        ASSERT_TRUE(indicesInside(out)) << seed;
        KivPointCloud cloud;
        // The same damaged bytes also go through the cloud reader, which has no use for faces, so
        // the status for missing faces is not accepted here.
        const long cs = loadCloud(dir.file("m.obj"), true, true, &cloud);
        ASSERT_TRUE(cs == 0 || cs == 30603103) << seed << " " << cs;
        // Written at the end of the round, so seed 0 meets the intact materials and each later
        // seed meets those damaged with the seed before it.
        kivtest::writeFileBytes(dir.file("m.mtl"), mutated(material, seed));
    }
}

// Eight triangles in four runs of three colours: a "usemtl" line stands where the colour changes,
// and a colour that returns takes its first name again. Red is therefore material_0 in both of its
// runs, and the file has four "usemtl" lines for three materials.
TEST(ObjMesh, OneMaterialPerDistinctColourNamedWhereItChanges)
{
    kivtest::TempDir dir;
    KivTriangleMesh plain = grid(3);
    // Eight triangles in runs of one colour: red, red, green, red, red, red, blue, blue.
    const std::vector<unsigned char> colours = {255, 0, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0,
                                                255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    KivTriangleMesh mesh(plain.Vertices(), plain.Triangles(), KivColorArray(), rgb(colours), KivVector3dArray(),
                         KivVector3dArray());
    KivVar path(dir.file("runs.obj").c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(mesh, path, false, true, 0), 0);
    const std::string text = kivtest::readFileBytes(dir.file("runs.obj"));
    const std::string faces = text.substr(text.find("usemtl"));
    EXPECT_EQ(faces, "usemtl material_0\nf 1 2 4\nf 2 5 4\n"
                     "usemtl material_1\nf 2 3 5\n"
                     "usemtl material_0\nf 3 6 5\nf 4 5 7\nf 5 8 7\n"
                     "usemtl material_2\nf 5 6 8\nf 6 9 8\n");
    const std::string materials = kivtest::readFileBytes(dir.file("runs.mtl"));
    EXPECT_EQ(materials.substr(0, materials.find("newmtl material_1")),
              "newmtl material_0\nKa 0.200000 0.200000 0.200000\nKd 1.000000 0.000000 0.000000\n"
              "Ks 1.000000 1.000000 1.000000\nTr 1.000000\nillum 2\nNs 0.000000\n\n");
    // Materials are numbered by first appearance, so blue, the third new colour, is number 2
    // although it starts the fourth run.
    EXPECT_NE(materials.find("newmtl material_2\nKa 0.200000 0.200000 0.200000\nKd 0.000000 0.000000 1.000000\n"),
              std::string::npos);
    EXPECT_EQ(materials.find("newmtl material_3"), std::string::npos);

    KivTriangleMesh back;
    ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, true, true), 0);
    EXPECT_EQ(indicesOf(back), indicesOf(mesh));
    // Reusing names must not reorder or merge triangles: the colours come back one by one in the
    // order they were saved.
    EXPECT_EQ(pixels(back.TriangleColors()), colours);

    // Without colours the faces share the first material, named once.
    ASSERT_EQ(Kiv3DFileOperation().Save(plain, path, false, false, 0), 0);
    const std::string uncoloured = kivtest::readFileBytes(dir.file("runs.obj"));
    EXPECT_EQ(uncoloured.substr(uncoloured.find("usemtl")),
              "usemtl material_0\nf 1 2 4\nf 2 5 4\nf 2 3 5\nf 3 6 5\nf 4 5 7\nf 5 8 7\nf 5 6 8\nf 6 9 8\n");
}

namespace {

// What the mesh reader made of a file when tinyobjloader loaded it whole
// (triangulating, no default vertex colours, materials from beside it):
// the reference for the reader that takes the file from the loader piece
// by piece.
struct LoadedMesh {
    // 0 means the load succeeded. With any other status the vectors are expected to be empty,
    // which both loads below are compared on.
    long status = 0;
    std::vector<float> vertices;
    std::vector<int> triangles;
    std::vector<unsigned char> vertexColours;
    std::vector<unsigned char> triangleColours;
};

// Turns a colour component into a byte by scaling and rounding, then keeps the low eight bits, so
// values above 1 wrap instead of stopping at 255: 0.5 gives 128, 1.0 gives 255, and 2.0 gives 510,
// which wraps to 254.
unsigned char byteOf(double c)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as 0 together with zero and the negatives.
    if (!(c > 0.0))
        return 0;
    // The cap at 1e9 keeps the product within the range of long long; converting a larger double,
    // or infinity, would be undefined.
    return static_cast<unsigned char>(static_cast<long long>(std::min(c, 1e9) * 255.0 + 0.5) & 0xFF);
}

LoadedMesh wholeLoad(const std::string& file, const std::string& folder)
{
    LoadedMesh m;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, file.c_str(), (folder + "/").c_str(), true,
                          false)
        || attrib.vertices.empty()) {
        m.status = 30603103;
        return m;
    }
    // Tested after the vertices, so an empty file reports missing vertices and this status is left
    // for files that have vertices but no faces.
    if (shapes.empty()) {
        m.status = 30603219;
        return m;
    }
    const size_t n = attrib.vertices.size() / 3;
    m.vertices.assign(attrib.vertices.begin(), attrib.vertices.end());
    // Colours count only when there are three components for each vertex; otherwise the list stays
    // empty, as for a file with colours on some vertices.
    if (attrib.colors.size() >= 3 * n) {
        for (size_t i = 0; i < 3 * n; ++i)
            m.vertexColours.push_back(byteOf(attrib.colors[i]));
    }
    for (const tinyobj::shape_t& shape : shapes) {
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
            // The loader was asked to triangulate, so each face has three corners and face f
            // starts at 3 * f.
            for (size_t c = 0; c < 3; ++c) {
                const int index = shape.mesh.indices[3 * f + c].vertex_index;
                if (index < 0 || size_t(index) >= n) {
                    // Vertices, colours and earlier triangles may already be filled in, so the
                    // whole result is reset before the status is set.
                    m = LoadedMesh();
                    m.status = 30603103;
                    return m;
                }
                m.triangles.push_back(index);
            }
            const int material = shape.mesh.material_ids[f];
            // Without any material the loop does not run and the list stays empty. With at least
            // one, a triangle that has no material (a negative id) still adds three zeros, which
            // keeps three bytes per triangle.
            for (int k = 0; k < 3 && !materials.empty(); ++k)
                m.triangleColours.push_back(material < 0 ? 0 : byteOf(materials[size_t(material)].diffuse[k]));
        }
    }
    return m;
}

// Flattens the mesh into the same form as wholeLoad(). The mesh is read out after a failure too,
// so anything a refused load leaves behind shows up as a difference.
LoadedMesh ourLoad(const std::string& file)
{
    LoadedMesh m;
    KivTriangleMesh mesh;
    KivVar path(file.c_str());
    m.status = Kiv3DFileOperation().Load(&mesh, path, true, true);
    for (int i = 0; i < mesh.NumVertices(); ++i) {
        const KivVector3d& p = mesh.Vertices()[i];
        m.vertices.insert(m.vertices.end(), {p.x, p.y, p.z});
    }
    m.triangles = indicesOf(mesh);
    m.vertexColours = pixels(mesh.VertexColors());
    m.triangleColours = pixels(mesh.TriangleColors());
    return m;
}

// Passes all six values to every format; printf ignores arguments beyond those the format uses.
// They are doubles, so a format needs floating conversions even for whole numbers, as in "%.0f".
std::string numbered(const char* format, double a, double b = 0, double c = 0, double d = 0, double e = 0,
                     double f = 0)
{
    char line[256];
    // snprintf returns the length the full text would have, not what fitted, so a line must stay
    // below 256 characters for this length to lie inside the buffer.
    return std::string(line, static_cast<size_t>(std::snprintf(line, sizeof line, format, a, b, c, d, e, f)));
}

// A coloured grid with a material file of more materials than one piece of
// it holds and faces that switch between them, larger than one window of
// the stream the loader reads.
std::pair<std::string, std::string> largeColouredGrid()
{
    // This makes 57600 vertices and 57121 cells.
    constexpr int kSide = 240, kMaterials = 12000;
    std::string mtl, obj = "mtllib m.mtl\n";
    for (int i = 0; i < kMaterials; ++i) {
        mtl += "newmtl m" + std::to_string(i) + "\nKa 0.2 0.2 0.2\n";
        mtl += numbered("Kd %.6f %.6f %.6f\nKs 1 1 1\nillum 2\n\n", (i % 97) / 96.0, (i % 13) / 12.0, (i % 251) / 250.0);
    }
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c)
            obj += numbered("v %.7g %.7g %.7g %.6f %.6f %.6f\n", c * 0.1, r * 0.1, std::sin(r * 0.3 + c * 0.7),
                            (r % 7) / 6.0, (c % 5) / 4.0, ((r + c) % 3) / 2.0);
    }
    int face = 0;
    for (int r = 0; r + 1 < kSide; ++r) {
        for (int c = 0; c + 1 < kSide; ++c, ++face) {
            // Both are numbers from 1, with d one row below a. Cells whose number divides by 3
            // become one quad; the others become two triangles, the first with indices relative to
            // the end. Subtracting 57600 + 1 turns vertex 1 into -57600, which is again the first
            // one, because all vertices stand before the faces.
            const int a = r * kSide + c + 1, d = a + kSide;
            // The factor scatters the names across the material file: cell 0 takes m0 and cell 5
            // takes m3595, since 5 * 7919 = 39595 and 39595 % 12000 = 3595.
            if (face % 5 == 0)
                obj += "usemtl m" + std::to_string((face * 7919) % kMaterials) + "\n";
            // Quads, every third one with indices counted back from the end.
            if (face % 3 == 0)
                obj += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(d + 1) + " "
                       + std::to_string(d) + "\n";
            else
                obj += numbered("f %.0f %.0f %.0f\nf %.0f %.0f %.0f\n", a - kSide * kSide - 1,
                                a + 1 - kSide * kSide - 1, d - kSide * kSide - 1, a + 1, d + 1, d);
        }
    }
    return {obj, mtl};
}

} // namespace

// Reads each file twice, once whole through tinyobjloader and once through the library, and
// expects the same status, vertices, triangles and colours. No expected values are written down,
// so a new case needs just its text.
TEST(ObjMesh, ReadsWhatTheLoaderReadsWhole)
{
    kivtest::TempDir dir;
    const std::string mtl = "newmtl red\nKd 1 0 0\nnewmtl green\nKd 0 1 0\n"
                            "newmtl red\nKd 0 0 1\n"  // a second "red": the first one holds
                            "  newmtl  grey  \nKd 0.5 0.5 0.5\n";
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const std::pair<std::string, std::string> large = largeColouredGrid();
    const struct {
        const char* name;
        std::string obj;
        // Empty when the case has no material file; none is written then.
        std::string mtl;
    } cases[] = {
        {"quads split along either diagonal", "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 0\nv 1 0 0\nv 1 3 0\nv 0 1 0\n"
                                              "f 1 2 3 4\nf 5 6 7 8\nf 4 3 2 1\n", ""},
        {"convex and concave polygons in every plane",
         "v 0 0 0\nv 2 0 0\nv 3 1 0\nv 1 2 0\nv -1 1 0\n"        // pentagon, xy
         "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n"  // L-shaped hexagon, xy
         "v 0 0 0\nv 0 0 2\nv 1 0 3\nv 2 0 1\nv 1 0 -1\n"        // pentagon, xz
         "v 0 0 0\nv 0 2 0\nv 0 2 1\nv 0 1 1\nv 0 1 2\nv 0 0 2\n"  // L-shaped hexagon, yz
         "v 0 0 0\nv 1 1 1\nv 2 2 2\nv 3 3 3\nv 4 4 4\n"         // all on a line
         "f 1 2 3 4 5\nf 6 7 8 9 10 11\nf -16 -15 -14 -13 -12\nf 17 18 19 20 21 22\nf 23 24 25 26 27\n"
         "f 11 10 9 8 7 6\n",
         ""},
        {"material switches, unknown names, duplicates",
         "usemtl red\nmtllib m.mtl\n" + square
             + "f 1 2 3\nusemtl red\nf 1 3 4\nusemtl green\nf 1 2 4\nusemtl nothing\nf 2 3 4\n"
               "usemtl grey\nf 1 2 3 4\ng part\nf 4 3 2\no thing\nusemtl green\nf 4 3 1\n",
         mtl},
        {"colours on every vertex", "v 0 0 0 1 0 0\nv 1 0 0 0 0.5 0\nv 1 1 0 0 0 1\r\nv 0 1 0 0.2 0.4 0.6\nf 1 2 3 4\n", ""},
        {"colours on some vertices", "v 0 0 0 1 0 0\nv 1 0 0\nv 1 1 0 0 0 1\nf 1 2 3\n", ""},
        {"faces naming vertices further on", "v 0 0 0\nf 1 2 3 4\nf 1 3 4\nf 2 3 4 5 6\n"
                                             "v 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 0\nv -1 3 0\n", ""},
        {"short faces and line ends of every kind", "v 0 0 0\r\nv 1 0 0\rv 0 1 0\n\tf 1 2\nf 1\r\nf -7 1\nf 1 2 3\r", ""},
        {"a large coloured grid", large.first, large.second},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file("case.obj");
        kivtest::writeFileBytes(file, c.obj);
        if (!c.mtl.empty())
            kivtest::writeFileBytes(dir.file("m.mtl"), c.mtl);
        const LoadedMesh expected = wholeLoad(file, dir.path());
        const LoadedMesh got = ourLoad(file);
        EXPECT_EQ(got.status, expected.status) << c.name;
        // Floats are compared for equality without a tolerance, so both readers must turn the same
        // digits into the same value.
        EXPECT_EQ(got.vertices, expected.vertices) << c.name;
        EXPECT_EQ(got.triangles, expected.triangles) << c.name;
        EXPECT_EQ(got.vertexColours, expected.vertexColours) << c.name;
        EXPECT_EQ(got.triangleColours, expected.triangleColours) << c.name;
        // Removed after each case so that its materials cannot reach a later one; for cases that
        // wrote none the call fails, and its result is ignored.
        std::remove(dir.file("m.mtl").c_str());
    }
}
