// OFF meshes: writer bytes, header words, colours, polygons and damaged files.
#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <limits>

using namespace fiotest;

namespace {

// Flattens the triangle array, three entries per triangle, into a std::vector that gtest can
// compare and print whole.
std::vector<int> indicesOf(const KivTriangleMesh& mesh)
{
    std::vector<int> out;
    for (int i = 0; i < mesh.Triangles().Length(); ++i)
        out.push_back(mesh.Triangles()[i]);
    return out;
}

// Base text that the later tests edit. "OFF", "4 2 0" and "3 0 2 3" each occur once in it, so a
// single replacement hits the intended line. The comment and blank lines must be skipped on load,
// and the lone 0.5 shows that the fourth vertex was read from its own line.
const char kSquare[] = "OFF\n"
                       "# a unit square in two triangles\n"
                       "4 2 0\n"
                       "0 0 0\n"
                       "1 0 0\n"
                       "\n"
                       "1 1 0\n"
                       "0 1 0.5\n"
                       "3 0 1 2\n"
                       "3 0 2 3\n";

} // namespace

TEST(OffFormat, WriterBytesAreExact)
{
    kivtest::TempDir dir;
    KivTriangleMesh mesh = meshOf({{0, 0, 0}, {1.5f, 0, 0}, {0, -2.25f, 1e-7f}, {0.1f, 3, 4}}, {0, 1, 2, 3, 2, 1});
    // The colours must leave no trace: the expected text below starts with plain OFF and carries
    // no colour words.
    mesh.SetVertexColors(makeColors(4, 3));
    ASSERT_EQ(save(mesh, dir.file("m.off")), 0);
    // Numbers come out short, 0.1f as 0.1 and 1e-7f as 1e-07, and each vertex and face row ends in
    // a space before its line end.
    EXPECT_EQ(kivtest::readFileBytes(dir.file("m.off")), "OFF\n4 2 0\n"
                                                         "0 0 0 \n1.5 0 0 \n0 -2.25 1e-07 \n0.1 3 4 \n"
                                                         "3 0 1 2 \n3 3 2 1 \n");
}

TEST(OffFormat, RoundTripKeepsEveryBit)
{
    kivtest::TempDir dir;
    for (int n : {2, 57}) {
        KivTriangleMesh mesh = grid(n);
        ASSERT_EQ(save(mesh, dir.file("g.off")), 0);
        KivTriangleMesh back;
        ASSERT_EQ(load(dir.file("g.off"), kivtest::readFileBytes(dir.file("g.off")), &back), 0);
        EXPECT_TRUE(sameBits(back.Vertices(), mesh.Vertices())) << n;
        EXPECT_EQ(indicesOf(back), indicesOf(mesh)) << n;
        // Lengths are not negative, so a zero sum means that neither colour array was filled.
        EXPECT_EQ(back.VertexColors().Length() + back.TriangleColors().Length(), 0);
    }
}

TEST(OffFormat, RefusedTrianglesLeaveNoFileAndKeepAnOldOne)
{
    kivtest::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<KivVector3d> three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // In order: a corner used twice, an index one past the last vertex, a negative index, a corner
    // too far out at 1e17, and a NaN corner.
    const std::pair<std::vector<KivVector3d>, std::vector<int>> refused[] = {
        {three, {0, 0, 1}},
        {three, {0, 1, 3}},
        {three, {-1, 1, 2}},
        {{{0, 0, 0}, {1e17f, 0, 0}, {0, 1, 0}}, {0, 1, 2}},
        {{{0, 0, 0}, {1, nan, 0}, {0, 1, 0}}, {0, 1, 2}},
    };
    // Known content makes an overwritten or truncated target visible after the refused saves.
    kivtest::writeFileBytes(dir.file("old.off"), "keep");
    for (const auto& c : refused) {
        KivTriangleMesh mesh = meshOf(c.first, c.second);
        EXPECT_EQ(save(mesh, dir.file("new.off")), 30603104);
        EXPECT_EQ(save(mesh, dir.file("old.off")), 30603104);
    }
    EXPECT_EQ(kivtest::readFileBytes(dir.file("old.off")), "keep");
    // The listing must hold old.off alone, so a refused save may leave neither new.off nor a
    // temporary file behind.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"old.off"});
    // The same 1e17 vertex is accepted here because no triangle uses it. The refusal above
    // therefore depends on the corners of triangles, not on every stored vertex.
    KivTriangleMesh spare = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e17f, 0, 0}}, {0, 1, 2});
    ASSERT_EQ(save(spare, dir.file("spare.off")), 0);
    EXPECT_EQ(kivtest::readFileBytes(dir.file("spare.off")), "OFF\n4 1 0\n0 0 0 \n1 0 0 \n0 1 0 \n1e+17 0 0 \n3 0 1 2 \n");
}

TEST(OffFormat, HeaderWordsCountsAndLineEnds)
{
    kivtest::TempDir dir;
    const std::string square = kSquare;
    // The first replacement puts the counts behind the header word, and the second removes the old
    // count line, which is the one followed directly by "0 0 0". The result begins "OFF 4 2 0",
    // then the comment, then the vertices.
    const std::string sameLine = replaceOnce(replaceOnce(square, "OFF\n", "OFF 4 2 0\n"), "4 2 0\n0 0 0", "0 0 0");
    const std::string accepted[] = {square, crlf(square), sameLine, replaceOnce(square, "OFF", "NOFF"),
                                    replaceOnce(square, "OFF", "NOFFX"), "\n  " + square,
                                    // A comment between face lines is passed over.
                                    replaceOnce(square, "3 0 2 3", "# second\n3 0 2 3")};
    for (const std::string& text : accepted) {
        KivTriangleMesh mesh;
        ASSERT_EQ(load(dir.file("s.off"), text, &mesh), 0) << text;
        ASSERT_EQ(mesh.NumVertices(), 4) << text;
        EXPECT_EQ(mesh.Vertices()[3].z, 0.5f);
        EXPECT_EQ(indicesOf(mesh), (std::vector<int>{0, 1, 2, 0, 2, 3})) << text;
    }
    // The header word is matched by case and as a whole: lower case fails, and so do extra letters
    // as in OFFICE.
    for (const char* word : {"off", "COFFX", "OFFICE", "PLY"}) {
        KivTriangleMesh mesh;
        EXPECT_EQ(load(dir.file("s.off"), replaceOnce(square, "OFF", word), &mesh), 30603103) << word;
    }
}

TEST(OffFormat, PolygonsBecomeFansAndEveryFaceCounts)
{
    kivtest::TempDir dir;
    // The quad 0 1 2 3 fans out from its first corner into 0 1 2 and 0 2 3. The two-corner face
    // adds no triangle but still uses up one of the three declared faces, so 4 3 2 is the last one
    // read.
    const std::string text = "OFF\n5 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 2 2\n"
                             "4 0 1 2 3\n"
                             "2 3 4\n"
                             "3 4 3 2\n";
    KivTriangleMesh mesh;
    ASSERT_EQ(load(dir.file("p.off"), text, &mesh), 0);
    EXPECT_EQ(indicesOf(mesh), (std::vector<int>{0, 1, 2, 0, 2, 3, 4, 3, 2}));
}

TEST(OffFormat, ColourFilesKeepColoursOfEarlierLines)
{
    kivtest::TempDir dir;
    // A line without colour repeats the previous one, so vertex 1 is 10 20 30 again. 256 is stored
    // as 0, and a lone 7 replaces red only, giving 7 1 2. The fourth value, 255, is dropped. Both
    // triangles of the quad take 9 8 7.
    const std::string text = "COFF\n4 3 0\n"
                             "0 0 0 10 20 30 255\n"
                             "1 0 0\n"
                             "1 1 0 256 1 2\n"
                             "0 1 0 7\n"
                             "3 0 1 2 40 50 60\n"
                             "3 0 2 3\n"
                             "4 0 1 2 3 9 8 7\n";
    KivTriangleMesh mesh;
    ASSERT_EQ(load(dir.file("c.off"), text, &mesh), 0);
    EXPECT_EQ(pixels(mesh.VertexColors()),
              (std::vector<unsigned char>{10, 20, 30, 10, 20, 30, 0, 1, 2, 7, 1, 2}));
    EXPECT_EQ(pixels(mesh.TriangleColors()),
              (std::vector<unsigned char>{40, 50, 60, 40, 50, 60, 9, 8, 7, 9, 8, 7}));
    EXPECT_EQ(mesh.NumTriangles(), 4);
    // Without the colour flag the mesh keeps none.
    KivTriangleMesh plain;
    KivVar path(dir.file("c.off").c_str());
    ASSERT_EQ(Kiv3DFileOperation().Load(&plain, path, false, false), 0);
    EXPECT_EQ(plain.VertexColors().Length() + plain.TriangleColors().Length(), 0);
}

TEST(OffFormat, AShortVertexSectionWithoutFacesStillReads)
{
    kivtest::TempDir dir;
    KivTriangleMesh mesh;
    // Five vertices are declared and two are present. With no faces to refer to them this loads
    // with the two found, while the last damaged case below, short of vertices but with a face, is
    // refused.
    ASSERT_EQ(load(dir.file("v.off"), "OFF\n5 0 0\n0 0 0\n# note\n1 2 3\n", &mesh), 0);
    EXPECT_EQ(mesh.NumVertices(), 2);
}

TEST(OffFormat, DamagedFilesGiveTheirCode)
{
    kivtest::TempDir dir;
    const std::string square = kSquare;
    // Covers empty and header-only text, counts that are missing, negative, not numeric or far
    // beyond the body, and face lines that are short, absent or point outside the four vertices.
    const std::string cases[] = {
        "",
        "   \n",
        "OFF\n",
        "OFF\n# only a comment\n",
        replaceOnce(square, "4 2 0", "four two 0"),
        replaceOnce(square, "4 2 0", "4"),
        replaceOnce(square, "4 2 0", "-4 2 0"),
        replaceOnce(square, "4 2 0", "4 -2 0"),
        replaceOnce(square, "4 2 0", "4 2000000000 0"),
        replaceOnce(square, "4 2 0", "2147483647 2 0"),
        replaceOnce(square, "4 2 0", "4 3 0"),
        replaceOnce(square, "3 0 2 3", "3 0 2 4"),
        replaceOnce(square, "3 0 2 3", "3 0 -1 3"),
        replaceOnce(square, "3 0 2 3", "3 0 2"),
        replaceOnce(square, "3 0 2 3", "4 0 1 2"),
        replaceOnce(square, "3 0 2 3", "x"),
        replaceOnce(square, "3 0 2 3", "-3 0 1 2"),
        "OFF\n3 1 0\n0 0 0\n1 0 0\n",
    };
    for (const std::string& text : cases) {
        // The mesh starts filled, so the zero vertex count below proves that a failed load empties
        // it.
        KivTriangleMesh mesh = grid(2);
        EXPECT_EQ(load(dir.file("bad.off"), text, &mesh), 30603103) << text;
        EXPECT_EQ(mesh.NumVertices(), 0) << text;
    }
    KivTriangleMesh mesh;
    // A file that cannot be found has its own code, distinct from the one for damaged content.
    KivVar missing(dir.file("missing.off").c_str());
    EXPECT_EQ(Kiv3DFileOperation().Load(&mesh, missing, false, false), 30603102);
}

TEST(OffFormat, MutatedFilesNeverCrash)
{
    kivtest::TempDir dir;
    const std::string colour = "COFF\n4 3 0\n0 0 0 10 20 30 255\n1 0 0\n1 1 0 256 1 2\n0 1 0 7\n"
                               "3 0 1 2 40 50 60\n3 0 2 3\n4 0 1 2 3 9 8 7\n";
    for (const std::string& g : {std::string(kSquare), colour}) {
        for (unsigned seed = 0; seed < 400; ++seed) {
            KivTriangleMesh out;
            const long st = load(dir.file("m.off"), mutated(g, seed), &out);
            // A mutation may still leave a readable file, so success is allowed too; a failure
            // prints the seed needed to repeat it.
            ASSERT_TRUE(st == 0 || st == 30603103) << seed << " " << st;
            // Checked after refused loads as well, so no outcome may hand back an index outside
            // the vertices.
            ASSERT_TRUE(indicesInside(out)) << seed;
        }
    }
}
