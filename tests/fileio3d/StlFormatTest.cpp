// Binary and text STL: writer bytes, corner merging, and damaged files.
#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace fiotest;

namespace {

// Copies the float's bits as they lie in memory, so -0 and NaN reach the file unchanged.
std::string f32(float v)
{
    std::string s(4, '\0');
    std::memcpy(&s[0], &v, 4);
    return s;
}

// One binary facet: the normal, three corners of three floats each and two zero bytes, 12 * 4 + 2
// = 50 bytes. The list's length is not checked, so a caller must give exactly twelve values.
std::string record(std::initializer_list<float> twelve)
{
    std::string r;
    for (float v : twelve)
        r += f32(v);
    return r + std::string(2, '\0');
}

// Cuts or pads the header to 80 bytes, so the count lies at offset 80 and the records start at 84.
// The count is taken from the records; a test that needs a false one has to change the bytes
// afterwards.
std::string binaryStl(const std::string& header80, const std::vector<std::string>& records)
{
    std::string s = header80;
    s.resize(80, ' ');
    s += le32(static_cast<uint32_t>(records.size()));
    for (const std::string& r : records)
        s += r;
    return s;
}

// A unit square cut along its diagonal. The second facet spells two shared values differently,
// 1.0e0 and -0, so its corners can only merge by value and not by their text.
const char kTextTwo[] = "solid part\n"
                        "  facet normal 0 0 1\n"
                        "    outer loop\n"
                        "      vertex 0 0 0\n"
                        "      vertex 1 0 0\n"
                        "      vertex 0 1 0\n"
                        "    endloop\n"
                        "  endfacet\n"
                        "  facet normal 0 0 1\n"
                        "    outer loop\n"
                        "      vertex 1 0 0\n"
                        "      vertex 1.0e0 1 0\n"
                        "      vertex 0 1 -0\n"
                        "    endloop\n"
                        "  endfacet\n"
                        "endsolid part\n";

} // namespace

TEST(StlFormat, WriterBytesAreExact)
{
    kivtest::TempDir dir;
    // These corners run counterclockwise seen from +z, which is why the expected record below
    // starts with the normal 0 0 1.
    KivTriangleMesh mesh = meshOf({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 1, 2});
    ASSERT_EQ(save(mesh, dir.file("t.stl")), 0);
    const std::string header =
        std::string(35, '#') + "\n Exported by Kiv3DFileOperation, KIV Vision\n";
    // The text fills the 80 bytes by itself, 35 hash signs and 45 characters, so the expected file
    // needs no padding.
    ASSERT_EQ(header.size(), 80u);
    const std::string expected =
        header + le32(1) + record({0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0});
    EXPECT_EQ(kivtest::readFileBytes(dir.file("t.stl")), expected);
}

TEST(StlFormat, WriterStoresUnitOrZeroNormals)
{
    kivtest::TempDir dir;
    // A collinear triangle has no direction; a large one still gets unit length.
    KivTriangleMesh mesh =
        meshOf({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3e15f, 0, 0}, {0, 0, 4e15f}}, {0, 1, 2, 0, 4, 3});
    ASSERT_EQ(save(mesh, dir.file("n.stl")), 0);
    const std::string bytes = kivtest::readFileBytes(dir.file("n.stl"));
    ASSERT_EQ(bytes.size(), 84u + 100u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(floatAt(bytes, 84 + 4 * k), 0.0f);
    // The second record starts at 84 + 50 = 134, and its normal must be 0 1 0.
    EXPECT_FLOAT_EQ(floatAt(bytes, 134), 0.0f);
    EXPECT_FLOAT_EQ(floatAt(bytes, 138), 1.0f);
    EXPECT_FLOAT_EQ(floatAt(bytes, 142), 0.0f);
}

TEST(StlFormat, RefusedTrianglesLeaveNoFileAndKeepAnOldOne)
{
    kivtest::TempDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each mesh has one fault that makes a triangle unfit to write. The first case puts a good
    // triangle before the bad one, so a writer that found the fault halfway would leave a partial
    // file. 1e17 is refused here, while the test above saves 4e15.
    struct Case {
        const char* what;
        std::vector<KivVector3d> vertices;
        std::vector<int> indices;
    } cases[] = {
        {"repeated index", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 0, 1}},
        {"negative index", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, -1}},
        {"index past end", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 3}},
        {"huge vertex", {{0, 0, 0}, {1e17f, 0, 0}, {0, 1, 0}}, {0, 1, 2}},
        {"infinite vertex", {{0, 0, 0}, {1, inf, 0}, {0, 1, 0}}, {0, 1, 2}},
        {"NaN vertex", {{0, 0, 0}, {1, 0, 0}, {0, 1, nan}}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        KivTriangleMesh mesh = meshOf(c.vertices, c.indices);
        EXPECT_EQ(save(mesh, dir.file("new.stl")), 30603104) << c.what;
        // Puts the old file back for each case, so that every refusal is tried over existing
        // content.
        kivtest::writeFileBytes(dir.file("old.stl"), "keep");
        EXPECT_EQ(save(mesh, dir.file("old.stl")), 30603104) << c.what;
        EXPECT_EQ(kivtest::readFileBytes(dir.file("old.stl")), "keep") << c.what;
    }
    // Listing the whole folder also catches a temporary file left under another name. It has to
    // come before the saves below, which add files.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"old.stl"});
    // A vertex no triangle uses is written whatever it holds.
    KivTriangleMesh spare = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e17f, nan, 0}}, {0, 1, 2});
    EXPECT_EQ(save(spare, dir.file("spare.stl")), 0);
    KivTriangleMesh none;
    // A mesh without triangles gets the same code as one with bad triangles, while a folder that
    // does not exist gives 30603102.
    EXPECT_EQ(save(none, dir.file("none.stl")), 30603104);
    EXPECT_EQ(save(spare, dir.path() + "/missing/x.stl"), 30603102);
}

TEST(StlFormat, RoundTripMergesSharedCorners)
{
    kivtest::TempDir dir;
    for (int n : {2, 3, 41}) {
        KivTriangleMesh mesh = grid(n);
        ASSERT_EQ(save(mesh, dir.file("g.stl")), 0) << n;
        KivTriangleMesh back;
        ASSERT_EQ(load(dir.file("g.stl"), kivtest::readFileBytes(dir.file("g.stl")), &back), 0) << n;
        // STL repeats the corners for every triangle, so getting n * n vertices back shows that
        // equal corners were joined.
        EXPECT_EQ(back.NumVertices(), n * n) << n;
        expectSameTriangles(mesh, back);
        // Lengths cannot be negative, so a sum of 0 means both arrays are empty: the normals
        // stored in the file are not handed on.
        EXPECT_EQ(back.VertexNormals().Length() + back.TriangleNormals().Length(), 0);
        EXPECT_EQ(back.VertexColors().Length() + back.TriangleColors().Length(), 0);
    }
}

TEST(StlFormat, BinaryCornersMergeInOrderOfFirstAppearance)
{
    kivtest::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The header begins with "solid", but the size says binary.
    const std::string two = binaryStl("solid looks like text\n\n\n\n\n",
                                      {record({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}),
                                       record({0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, -0.0f})});
    KivTriangleMesh mesh;
    ASSERT_EQ(load(dir.file("two.stl"), two, &mesh), 0);
    ASSERT_EQ(mesh.NumVertices(), 4);
    // The second facet's corners are (1, 0, 0), already vertex 1, then the new (1, 1, 0), which
    // becomes 3, then (0, 1, -0), which equals vertex 2 because -0 compares equal to 0.
    const std::vector<int> expected{0, 1, 2, 1, 3, 2};
    ASSERT_EQ(mesh.Triangles().Length(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mesh.Triangles()[i], expected[size_t(i)]) << i;

    // The first and last corners hold the same bits, yet NaN equals nothing, itself included, so
    // all three stay apart.
    const std::string withNaN = binaryStl("", {record({0, 0, 0, nan, 0, 0, 1, 0, 0, nan, 0, 0})});
    ASSERT_EQ(load(dir.file("nan.stl"), withNaN, &mesh), 0);
    EXPECT_EQ(mesh.NumVertices(), 3);
}

TEST(StlFormat, TextFilesReadLikeTheirBinaryTwin)
{
    kivtest::TempDir dir;
    const std::string binary = binaryStl("", {record({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}),
                                              record({0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0})});
    KivTriangleMesh fromBinary;
    ASSERT_EQ(load(dir.file("b.stl"), binary, &fromBinary), 0);
    // A stray word inside a vertex list is passed over.
    std::string stray = kTextTwo;
    // The word lands between the first and second corners of the first facet.
    stray.insert(stray.find("      vertex 1 0 0"), "      colour\n");
    for (const std::string& text : {std::string(kTextTwo), crlf(kTextTwo), stray}) {
        KivTriangleMesh mesh;
        ASSERT_EQ(load(dir.file("t.stl"), text, &mesh), 0);
        // The bits can agree although the text holds a -0: that corner merges into the earlier (0,
        // 1, 0), whose value is the one kept.
        EXPECT_TRUE(sameBits(mesh.Vertices(), fromBinary.Vertices()));
        expectSameTriangles(fromBinary, mesh);
    }
}

TEST(StlFormat, DamagedFilesGiveTheirCode)
{
    kivtest::TempDir dir;
    const std::string one = record({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0});
    std::string hugeCount = binaryStl("", {one});
    // The count sits right behind the 80-byte header. With this value, 50 bytes per record no
    // longer fit in 32 bits, so a size check done in 32 bits would wrap.
    hugeCount.replace(80, 4, le32(0xFFFFFFFFu));
    std::string oneShort = binaryStl("", {one, one});
    oneShort.pop_back();
    const std::string text = kTextTwo;
    // Everything before the second facet: one complete triangle, but no closing endsolid.
    const std::string head = text.substr(0, text.find("  facet normal 0 0 1\n    outer loop\n      vertex 1 0 0"));
    // The binary cases break the rule that a file is 84 + 50 * count bytes long or has a count of
    // at least one. The case with 20 bytes added has a count of 1 and its full record, so the
    // surplus alone must cause the refusal. The text cases each drop or change one element of the
    // grammar.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"header only", std::string(80, ' ')},
        {"no triangles", binaryStl("", {})},
        {"count beyond the records", oneShort},
        {"count near 2^32", hugeCount},
        {"one record missing", binaryStl("", {one}) + one.substr(0, 20)},
        {"solid and nothing else", "solid x\nendsolid x\n"},
        {"no endsolid", head},
        {"ends inside a facet", text.substr(0, text.find("endloop"))},
        {"two corners", replaceOnce(text, "      vertex 0 1 0\n", "")},
        {"four corners", replaceOnce(text, "      vertex 0 1 0\n", "      vertex 0 1 0\n      vertex 5 5 5\n")},
        {"no normal word", replaceOnce(text, "facet normal", "facet")},
        {"bad normal", replaceOnce(text, "normal 0 0 1", "normal 0 x 1")},
        {"no outer loop", replaceOnce(text, "outer loop", "outer")},
        {"no endfacet", replaceOnce(text, "endfacet", "end")},
        {"unknown facet word", replaceOnce(text, "  facet", "  fact")},
        {"not an stl", "ply\nformat ascii 1.0\n"},
    };
    for (const Case& c : cases) {
        // The mesh starts out filled, so 0 vertices afterwards shows that a failed load empties
        // its target.
        KivTriangleMesh mesh = grid(2);
        EXPECT_EQ(load(dir.file("bad.stl"), c.bytes, &mesh), 30603103) << c.what;
        EXPECT_EQ(mesh.NumVertices(), 0) << c.what;
    }
    KivTriangleMesh mesh;
    KivVar missing(dir.file("missing.stl").c_str());
    // Nothing is written at this path, so the load must report 30603102 and not the code for
    // damaged content.
    EXPECT_EQ(Kiv3DFileOperation().Load(&mesh, missing, false, false), 30603102);
}

TEST(StlFormat, MutatedFilesNeverCrash)
{
    kivtest::TempDir dir;
    KivTriangleMesh mesh = grid(4);
    ASSERT_EQ(save(mesh, dir.file("g.stl")), 0);
    const std::string good[] = {kivtest::readFileBytes(dir.file("g.stl")), kTextTwo};
    for (const std::string& g : good) {
        for (unsigned seed = 0; seed < 300; ++seed) {
            KivTriangleMesh out;
            const long st = load(dir.file("m.stl"), mutated(g, seed), &out);
            // A mutated file may still be valid, so both outcomes pass; any other status fails
            // with the seed that caused it.
            ASSERT_TRUE(st == 0 || st == 30603103) << seed << " " << st;
            // Checked after a failed load as well: whatever the mesh holds then must not point
            // outside its vertices.
            ASSERT_TRUE(indicesInside(out)) << seed;
        }
    }
}
