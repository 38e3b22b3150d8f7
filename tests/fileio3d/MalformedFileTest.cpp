// Damaged and hostile files: each gives its status code, never a crash.
#include "FileIoTestUtil.h"
#include "KivDataCompression.h"

#include <gtest/gtest.h>
#include <lzf.h>
#include <sys/stat.h>

using namespace fiotest;

namespace {

// Searching resumes behind the inserted text, so `to` may contain `from`, as when "\n" becomes
// "\r\n"; starting over at the same place would never end. `from` must not be empty, since an
// empty text is found at every position.
std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Writes the bytes to `file`, whose suffix picks the reader, and loads them into a fresh cloud.
// `out` is filled on failure too, so a caller can check that a refused file left nothing.
long loadCloud(const std::string& file, const std::string& bytes, bool normals = true, bool colors = true,
               KivPointCloud* out = nullptr)
{
    kivtest::writeFileBytes(file, bytes);
    KivPointCloud cloud;
    KivVar path(file.c_str());
    const long st = Kiv3DFileOperation().Load(&cloud, path, normals, colors);
    if (out != nullptr)
        *out = cloud;
    return st;
}

// The same for meshes, with normals and colours both asked for, so that all groups of the file are
// read. `out` takes the place of whatever the caller's mesh held before.
long loadMesh(const std::string& file, const std::string& bytes, KivTriangleMesh* out = nullptr)
{
    kivtest::writeFileBytes(file, bytes);
    KivTriangleMesh mesh;
    KivVar path(file.c_str());
    const long st = Kiv3DFileOperation().Load(&mesh, path, true, true);
    if (out != nullptr)
        *out = mesh;
    return st;
}

// The same for shape files, whose load has no flags to choose groups.
long loadShapes(const std::string& file, const std::string& bytes, Kiv3DShapeArray* out = nullptr)
{
    kivtest::writeFileBytes(file, bytes);
    Kiv3DShapeArray shapes;
    KivVar path(file.c_str());
    const long st = Kiv3DFileOperation().Load(&shapes, path);
    if (out != nullptr)
        *out = shapes;
    return st;
}

// Saves five points with normals and colours and returns the bytes of the file. A second call with
// the same suffix writes over the first file, which does no harm because the bytes were already
// copied out.
std::string savedCloud(const std::string& dir, const char* suffix, int compression)
{
    const std::string file = dir + "/valid." + suffix;
    KivPointCloud cloud = makeCloud(5, true, true);
    KivVar path(file.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Save(cloud, path, true, true, compression), 0);
    return kivtest::readFileBytes(file);
}

// The bytes of a mesh with four vertices, two triangles and every optional group, small enough for
// the tests to damage each byte in turn.
std::string savedMesh(const std::string& dir)
{
    const std::string file = dir + "/valid.ktmt";
    KivTriangleMesh mesh = makeMesh(4, 2, true, true);
    KivVar path(file.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Save(mesh, path, true, true, 1), 0);
    return kivtest::readFileBytes(file);
}

// Copying the bytes is the defined way to read a float's bit pattern; a cast pointer would break
// the aliasing rules.
uint32_t floatBitsOf(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A header for one point of three floats. It ends before the DATA line so that each case can add
// its own, or leave it out.
const char kPcdHead[] = "VERSION .7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 1\nHEIGHT 1\n"
                        "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 1\n";

} // namespace

// Cuts valid files at every length from 0 up to one byte short. Whatever part the cut falls in,
// the header, a size word or the packed data, the status must be the same.
TEST(MalformedFiles, EveryTruncationOfABinaryFileIsRefused)
{
    kivtest::TempDir dir;
    struct Case {
        const char* suffix;
        std::string bytes;
    };
    // KPT appears with both compressions because their bodies differ, so a cut ends them in
    // different places.
    const Case cases[] = {{"pcd", savedCloud(dir.path(), "pcd", 1)},
                          {"kpt", savedCloud(dir.path(), "kpt", 1)},
                          {"kpt", savedCloud(dir.path(), "kpt", 2)},
                          {"ktmt", savedMesh(dir.path())}};
    for (const Case& c : cases) {
        const std::string file = dir.file(std::string("cut.") + c.suffix);
        for (size_t len = 0; len < c.bytes.size(); ++len) {
            const std::string cut = c.bytes.substr(0, len);
            const long st = std::string(c.suffix) == "ktmt" ? loadMesh(file, cut) : loadCloud(file, cut);
            // ASSERT rather than EXPECT: one wrong length ends the test instead of printing a
            // failure for each of the lengths behind it.
            ASSERT_EQ(st, 30603103) << c.suffix << " cut at " << len;
        }
        // A byte too many after the body is harmless.
        const long whole = std::string(c.suffix) == "ktmt" ? loadMesh(file, c.bytes + "x") : loadCloud(file, c.bytes + "x");
        EXPECT_EQ(whole, 0) << c.suffix;
    }
}

// Changes one byte at a time, first its lowest bit and then all its bits. The status is not
// compared, because a flip inside a coordinate still gives a valid file; the test asks only that
// each load returns.
TEST(MalformedFiles, FlippedBytesNeverCrash)
{
    kivtest::TempDir dir;
    const std::string pcd = savedCloud(dir.path(), "pcd", 1);
    const std::string kpt = savedCloud(dir.path(), "kpt", 2);
    const std::string ktmt = savedMesh(dir.path());
    for (unsigned char mask : {0x01, 0xFF}) {
        for (size_t i = 0; i < pcd.size(); ++i) {
            // A fresh copy for every position, so damage never adds up and a failure points to one
            // byte.
            std::string b = pcd;
            b[i] = static_cast<char>(b[i] ^ mask);
            loadCloud(dir.file("f.pcd"), b);
        }
        for (size_t i = 0; i < kpt.size(); ++i) {
            std::string b = kpt;
            b[i] = static_cast<char>(b[i] ^ mask);
            loadCloud(dir.file("f.kpt"), b);
        }
        for (size_t i = 0; i < ktmt.size(); ++i) {
            std::string b = ktmt;
            b[i] = static_cast<char>(b[i] ^ mask);
            KivTriangleMesh mesh;
            // Only a successful load is inspected. An index that a flip pushed out of range must
            // have been refused, or later code would read outside the vertex array.
            if (loadMesh(dir.file("f.ktmt"), b, &mesh) == 0) {
                // Whatever loads holds only indices of its own vertices.
                for (int k = 0; k < mesh.Triangles().Length(); ++k) {
                    ASSERT_GE(mesh.Triangles()[k], 0);
                    ASSERT_LT(mesh.Triangles()[k], mesh.NumVertices());
                }
            }
        }
    }
}

TEST(MalformedFiles, PcdHeadersThatCannotBeTrusted)
{
    kivtest::TempDir dir;
    // The bit patterns of the floats 1, 2 and 3, lowest byte first, as the check of the loaded
    // point below confirms.
    const std::string point = le32(0x3F800000) + le32(0x40000000) + le32(0x40400000);
    struct Case {
        const char* what;
        std::string bytes;
        long status;
    };
    const std::string head = kPcdHead;
    // Most cases change one thing in the valid header. Limits are tested from both sides: 32
    // characters in a token pass and 33 fail, 30 tokens in a line pass and 31 fail ("A" followed
    // by 29 or 30 times " B"). Sizes are set against the data: one point needs 12 raw bytes, so a
    // stated 16 is wrong, and 100000000 points need 1200000000, which 4 packed bytes cannot yield.
    // In the stream that is too short, the byte 2 announces three literal bytes but two follow.
    const Case cases[] = {
        {"valid binary", head + "DATA binary\n" + point, 0},
        {"fifteen fields", replaceAll(head, "FIELDS x y z", "FIELDS x y z a b c d e f g h i j k l") + "DATA binary\n" + point, 30603103},
        {"x alone", replaceAll(head, "FIELDS x y z", "FIELDS x") + "DATA binary\n" + point, 30603103},
        {"z before y", replaceAll(head, "FIELDS x y z", "FIELDS x z y") + "DATA binary\n" + point, 30603103},
        {"two-byte x", replaceAll(head, "SIZE 4 4 4", "SIZE 2 4 4") + "DATA binary\n" + point, 30603103},
        {"integer x", replaceAll(head, "TYPE F F F", "TYPE U F F") + "DATA binary\n" + point, 30603103},
        {"short SIZE line", replaceAll(head, "SIZE 4 4 4", "SIZE 4 4") + "DATA binary\n" + point, 30603103},
        {"two blanks shift the sizes", replaceAll(head, "SIZE 4 4 4", "SIZE 4  4 4") + "DATA binary\n" + point, 30603103},
        {"negative points", replaceAll(head, "POINTS 1", "POINTS -5") + "DATA binary\n" + point, 30603103},
        {"points beyond int", replaceAll(head, "POINTS 1", "POINTS 99999999999") + "DATA binary\n" + point, 30603103},
        {"more points than bytes", replaceAll(head, "POINTS 1", "POINTS 2000000000") + "DATA binary\n" + point, 30603103},
        {"no points", replaceAll(head, "POINTS 1", "POINTS 0") + "DATA binary\n", 30603103},
        {"no POINTS line", replaceAll(head, "POINTS 1\n", "") + "DATA binary\n" + point, 30603103},
        {"no DATA line", head, 30603103},
        {"unknown DATA kind", head + "DATA zipped\n" + point, 30603103},
        {"33-character token", head + std::string(33, 'A') + "\nDATA binary\n" + point, 30603103},
        {"32-character token", head + std::string(32, 'A') + "\nDATA binary\n" + point, 0},
        {"30 tokens", head + "A" + replaceAll(std::string(29, ' '), " ", " B") + "\nDATA binary\n" + point, 0},
        {"31 tokens", head + "A" + replaceAll(std::string(30, ' '), " ", " B") + "\nDATA binary\n" + point, 30603103},
        {"comment lines and CR LF", "# made by hand\r\n" + replaceAll(head, "\n", "\r\n") + "# more\nDATA binary\r\n" + point, 0},
        {"ascii", head + "DATA ascii\n1 2 3\n", 0},
        {"ascii short line", head + "DATA ascii\n1 2\n", 30603103},
        {"ascii word", head + "DATA ascii\n1 two 3\n", 30603103},
        {"ascii missing line", head + "DATA ascii\n", 30603103},
        {"compressed size beyond file", head + "DATA binary_compressed\n" + le32(1000) + le32(12) + "abc", 30603103},
        {"raw size disagrees", head + "DATA binary_compressed\n" + le32(13) + le32(16) + std::string(13, 'a'), 30603103},
        {"stream too short for its points", head + "DATA binary_compressed\n" + le32(3) + le32(12) + std::string("\x02xyz", 3), 30603103},
        {"raw size beyond what the stream can hold", replaceAll(head, "POINTS 1", "POINTS 100000000") + "DATA binary_compressed\n" + le32(4) + le32(1200000000) + "abcd", 30603103},
    };
    for (const Case& c : cases) {
        KivPointCloud cloud;
        EXPECT_EQ(loadCloud(dir.file("h.pcd"), c.bytes, true, true, &cloud), c.status) << c.what;
        // Files that load must also give the right point, which shows that odd tokens, comments
        // and CR LF did not shift the start of the data.
        if (c.status == 0) {
            ASSERT_EQ(cloud.Length(), 1) << c.what;
            EXPECT_EQ(cloud.Points()[0], KivVector3d(1, 2, 3)) << c.what;
        }
    }
    KivPointCloud cloud;
    KivVar missing(dir.file("none.pcd").c_str());
    EXPECT_EQ(Kiv3DFileOperation().Load(&cloud, missing, false, false), 30603102);
    // The name is nothing but the suffix, so the path gets past the suffix check. It is a folder,
    // and must be answered like a file that is missing.
    KivVar folder((dir.path() + "/.pcd").c_str());
    ASSERT_EQ(::mkdir((dir.path() + "/.pcd").c_str(), 0700), 0);
    EXPECT_EQ(Kiv3DFileOperation().Load(&cloud, folder, false, false), 30603102);
}

// Damage particular to the two compressed formats: header lines they insist on, the channel words
// at the start of the body, and triangle indices. Whether a file is unusable or a later step
// failed shows in the status.
TEST(MalformedFiles, KptAndKtmtSpecifics)
{
    kivtest::TempDir dir;
    const std::string kpt = savedCloud(dir.path(), "kpt", 1);
    struct Case {
        const char* what;
        std::string bytes;
        long status;
    };
    // Line ends are changed only in front of "DATA", since the packed bytes may contain 0x0A by
    // chance and would be damaged. Doubling HEIGHT makes width times height twice the number of
    // points.
    const Case cloudCases[] = {
        {"no VIEWPOINT", replaceAll(kpt, "VIEWPOINT 0 0 0 1 0 0 0\n", ""), 30603103},
        {"width times height differs", replaceAll(kpt, "HEIGHT 1\n", "HEIGHT 2\n"), 30603103},
        {"ascii body", replaceAll(kpt, "DATA binary_compressed_1", "DATA ascii"), 30603103},
        {"carriage returns", replaceAll(kpt.substr(0, kpt.find("DATA")), "\n", "\r\n") + kpt.substr(kpt.find("DATA")), 0},
    };
    for (const Case& c : cloudCases)
        EXPECT_EQ(loadCloud(dir.file("k.kpt"), c.bytes), c.status) << c.what;

    // A colour channel count the matrix cannot take is the reader's own
    // failure, and only when colours are asked for.
    const size_t body = kpt.find('\n', kpt.find("DATA")) + 1;
    for (uint32_t channels : {0u, 5u, 9u}) {
        std::string badChannels = kpt;
        badChannels.replace(body, 4, le32(channels));
        EXPECT_EQ(loadCloud(dir.file("k.kpt"), badChannels, false, true), 30603209) << channels;
        // The same file loads when colours are not wanted, so the channel count must not be judged
        // before the flag is.
        EXPECT_EQ(loadCloud(dir.file("k.kpt"), badChannels, false, false), 0) << channels;
    }
    const std::string ktmt = savedMesh(dir.path());
    const size_t meshBody = ktmt.find('\n', ktmt.find("DATA")) + 1;
    // A mesh body starts with two channel words, at bytes 0 and 4. A zero in either one is enough
    // for the failure.
    for (size_t word : {size_t(0), size_t(4)}) {
        std::string badChannels = ktmt;
        badChannels.replace(meshBody + word, 4, le32(0));
        EXPECT_EQ(loadMesh(dir.file("m.ktmt"), badChannels), 30603227) << word;
    }

    // Meshes: indices outside the vertices, faces without index planes, damaged payloads.
    const std::string head = "VERSION 2209.0.0\nFIELDS x y z fa fb fc\nSIZE 4 4 4 4 4 4\nTYPE F F F U U U\n"
                             "COUNT 1 1 1 1 1 1\nPOINTS 3\nFACES 1\nDATA binary_compressed_1\n";
    // Builds a mesh file with one triangle whose third index is chosen by the caller. The raw body
    // is nine floats and three indices, 36 + 12 = 48 bytes. It is packed behind two channel words,
    // the packed size and the raw size, so everything except the index is right.
    auto meshFile = [&](int badIndex) {
        std::string raw;
        for (int i = 0; i < 9; ++i)
            raw += le32(0x3F800000);
        // The cast turns -1 into 0xFFFFFFFF, so the file holds the pattern that a reader taking it
        // as signed sees as -1.
        raw += le32(0) + le32(1) + le32(static_cast<uint32_t>(badIndex));
        std::string packed(raw.size() * 2, '\0');
        size_t n = 0;
        KIVNS::KivDataCompression().LosslessCompress(raw.data(), raw.size(), 1, &packed[0], &n);
        return head + le32(3) + le32(3) + le32(static_cast<uint32_t>(n)) + le32(static_cast<uint32_t>(raw.size()))
             + packed.substr(0, n);
    };
    KivTriangleMesh mesh;
    // Index 2 is the last valid one for three vertices. This load proves the built file good, so
    // the refusals below come from their one change.
    EXPECT_EQ(loadMesh(dir.file("m.ktmt"), meshFile(2), &mesh), 0);
    EXPECT_EQ(mesh.NumTriangles(), 1);
    EXPECT_EQ(loadMesh(dir.file("m.ktmt"), meshFile(3), &mesh), 30603103);
    // The vertices themselves were sound, yet none may be kept once an index is found to be wrong.
    EXPECT_EQ(mesh.NumVertices(), 0);
    EXPECT_EQ(loadMesh(dir.file("m.ktmt"), meshFile(-1)), 30603103);
    // The index planes are there but in another order, which is refused rather than sorted out.
    EXPECT_EQ(loadMesh(dir.file("m.ktmt"), replaceAll(meshFile(2), "FIELDS x y z fa fb fc", "FIELDS x y z fa fc fb")), 30603103);
    EXPECT_EQ(loadMesh(dir.file("m.ktmt"), replaceAll(meshFile(2), "DATA binary_compressed_1", "DATA ascii")), 30603103);
    EXPECT_EQ(loadMesh(dir.file("m.ktmt"), replaceAll(meshFile(2), "DATA binary_compressed_1", "DATA binary")), 30603103);
    std::string damaged = meshFile(2);
    damaged.back() = static_cast<char>(damaged.back() ^ 0x55);
    damaged[damaged.size() - 3] = static_cast<char>(damaged[damaged.size() - 3] ^ 0x55);
    const long st = loadMesh(dir.file("m.ktmt"), damaged, &mesh);
    // Flipped bits in a packed stream may or may not be noticed by the codec. Either its failure
    // is reported, or the mesh loads with the one triangle the header promises; no other result is
    // accepted.
    EXPECT_TRUE(st == 30603243 || (st == 0 && mesh.NumTriangles() == 1)) << st;
    // The body still holds the index plane data: 48 raw bytes where three vertices alone need 36.
    // The next test loads a 36-byte body that has no FACES line.
    EXPECT_EQ(loadMesh(dir.file("m.ktmt"), replaceAll(meshFile(2), "FACES 1\n", "")), 30603103);
    // 2000000000 faces would need 24000000000 bytes of indices, far more than this file could hold
    // and more than a 32-bit size can count.
    EXPECT_EQ(loadMesh(dir.file("m.ktmt"), replaceAll(meshFile(2), "FACES 1\n", "FACES 2000000000\n")), 30603103);
}

TEST(MalformedFiles, KptAndKtmtBodiesWithoutTheLibraryVersionAndDamagedChunks)
{
    kivtest::TempDir dir;
    // Without "VERSION 2209.0.0" a body is one plain LZF stream.
    std::string vertices;
    // The nine values run from -2.5 to 5.5 in steps of 1, all different, so that a mix-up of
    // planes or vertices would show.
    for (int i = 0; i < 9; ++i)
        vertices += le32(floatBitsOf(static_cast<float>(i) - 2.5f));
    // Returns packed size, raw size and stream. `cut` drops bytes from the stream's end and lowers
    // the stated packed size with it, so the file agrees with its header and only the unpacking
    // can notice what is missing.
    auto lzfBody = [](const std::string& raw, size_t cut) {
        // Incompressible input grows a little under LZF, and lzf_compress returns 0 when the
        // result does not fit; doubling and 64 bytes more leave ample room for these short inputs.
        std::string out(raw.size() * 2 + 64, '\0');
        const unsigned n = lzf_compress(raw.data(), unsigned(raw.size()), &out[0], unsigned(out.size()));
        return le32(n - unsigned(cut)) + le32(unsigned(raw.size())) + out.substr(0, n - cut);
    };
    const std::string meshHead = "FIELDS x y z fa fb fc\nSIZE 4 4 4 4 4 4\nTYPE F F F U U U\nCOUNT 1 1 1 1 1 1\n"
                                 "POINTS 3\n";
    // One index for each of the three planes: the single triangle has the corners 2, 0 and 1.
    const std::string faces = le32(2) + le32(0) + le32(1);
    KivTriangleMesh mesh;
    ASSERT_EQ(loadMesh(dir.file("l.ktmt"), meshHead + "FACES 1\nDATA binary_compressed\n" + le32(3) + le32(3)
                                               + lzfBody(vertices + faces, 0),
                       &mesh),
              0);
    ASSERT_EQ(mesh.NumVertices(), 3);
    // Planes: x of every vertex, then y, then z.
    EXPECT_EQ(mesh.Vertices()[2], KivVector3d(-0.5f, 2.5f, 5.5f));
    ASSERT_EQ(mesh.Triangles().Length(), 3);
    EXPECT_EQ(mesh.Triangles()[0], 2);
    // Without a FACES line there are no face planes and no triangles.
    ASSERT_EQ(loadMesh(dir.file("l.ktmt"), meshHead + "DATA binary_compressed_2\n" + le32(3) + le32(3)
                                               + lzfBody(vertices, 0),
                       &mesh),
              0);
    EXPECT_EQ(mesh.NumVertices(), 3);
    EXPECT_EQ(mesh.NumTriangles(), 0);
    // A stream that stops short is unusable content, not a codec failure.
    EXPECT_EQ(loadMesh(dir.file("l.ktmt"), meshHead + "FACES 1\nDATA binary_compressed\n" + le32(3) + le32(3)
                                               + lzfBody(vertices + faces, 1)),
              30603103);
    const std::string cloudHead = "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 3\nHEIGHT 1\n"
                                  "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 3\nDATA binary_compressed_1\n";
    KivPointCloud cloud;
    // A cloud body has a single channel word in front of the two sizes, where the mesh body above
    // has two. The word is needed although no colour field is declared.
    ASSERT_EQ(loadCloud(dir.file("l.kpt"), cloudHead + le32(1) + lzfBody(vertices, 0), true, true, &cloud), 0);
    ASSERT_EQ(cloud.Length(), 3);
    // The middle value of each plane, by the same reckoning as for the mesh.
    EXPECT_EQ(cloud.Points()[1], KivVector3d(-1.5f, 1.5f, 4.5f));
    EXPECT_EQ(loadCloud(dir.file("l.kpt"), cloudHead + le32(1) + lzfBody(vertices, 2)), 30603103);

    // A chunked body whose table no longer adds up: the mesh reader's codec
    // failure, the cloud reader's unusable content; nothing is kept.
    for (const bool isMesh : {true, false}) {
        const std::string file = dir.file(isMesh ? "big.ktmt" : "big.kpt");
        KivVar path(file.c_str());
        if (isMesh) {
            KivTriangleMesh big = makeMesh(100000, 150001, true, true);
            ASSERT_EQ(Kiv3DFileOperation().Save(big, path, true, true, 1), 0);
        } else {
            KivPointCloud big = makeCloud(200000, true, true);
            ASSERT_EQ(Kiv3DFileOperation().Save(big, path, true, true, 2), 0);
        }
        std::string bytes = kivtest::readFileBytes(file);
        // The packed data follows the size words: 16 bytes for a mesh, with two channel words and
        // two sizes, and 12 for a cloud, with one channel word and two sizes.
        const size_t packedAt = bytes.find('\n', bytes.find("DATA")) + 1 + (isMesh ? 16 : 12);
        // Makes sure that the body really is chunked. If a smaller or differently packed body came
        // out, the flip below would hit something other than the table.
        ASSERT_EQ(bytes[packedAt], 3);  // chunked
        // Flips a single bit inside the table and leaves the file's length and the header as they
        // were.
        bytes[packedAt + 9] = static_cast<char>(bytes[packedAt + 9] ^ 0x10);
        if (isMesh) {
            EXPECT_EQ(loadMesh(file, bytes, &mesh), 30603243);
            EXPECT_EQ(mesh.NumVertices(), 0);
        } else {
            EXPECT_EQ(loadCloud(file, bytes, true, true, &cloud), 30603103);
            EXPECT_EQ(cloud.Length(), 0);
        }
    }
}

// Text files have no header, so the number of columns and the flags settle what the values mean.
// The cases cover how rows are split, what may follow the last whole point and which words or
// fractions are refused.
TEST(MalformedFiles, PointTextFiles)
{
    kivtest::TempDir dir;
    struct Case {
        const char* what;
        const char* text;
        bool normals, colors;
        long status;
        int points;
    };
    // Values may run over line ends as long as the total comes out even: "1 2 3", "4 5 6 7" and "8
    // 9" are nine values and make three points, while "1 2", "3 4" and "5" stop inside the second.
    // A single row is not held to this, so five values in it still give one point.
    const Case cases[] = {
        {"plain", "1 2 3\n4 5 6\n", false, false, 0, 2},
        {"no line end at the end", "1 2 3\n4 5 6", false, false, 0, 2},
        {"carriage returns", "1 2 3\r\n4 5 6\r\n", false, false, 0, 2},
        {"tabs and blanks, values over lines", "1\t 2\n3 4\t5\n 6\n", false, false, 0, 2},
        {"a last row cut short is refused", "1 2 3\n4 5\n", false, false, 30603103, 0},
        {"a last row cut short without its line end", "1 2 3\n4 5", false, false, 30603103, 0},
        {"values over lines ending inside a point", "1 2\n3 4\n5\n", false, false, 30603103, 0},
        {"values over lines ending on a whole point", "1 2 3\n4 5 6 7\n8 9\n", false, false, 0, 3},
        {"a single row: its layout keeps what it holds", "1 2 3 4 5", false, false, 0, 1},
        {"words in the first line", "x y z\n1 2 3\n", false, false, 30603103, 0},
        {"a word in the data", "1 2 3\n4 five 6\n7 8 9\n", false, false, 30603103, 0},
        {"empty", "", false, false, 30603103, 0},
        {"blank lines only", "\n \n\t\n", true, true, 30603103, 0},
        {"five values: the flags decide", "1 2 3 4 5\n6 7 8 9 10\n", true, false, 0, 1},
        {"integer column with a fraction", "1 2 3 4.5 5 6 7\n", false, false, 30603103, 0},
    };
    for (const Case& c : cases) {
        KivPointCloud cloud;
        EXPECT_EQ(loadCloud(dir.file("p.xyz"), c.text, c.normals, c.colors, &cloud), c.status) << c.what;
        // The count is checked for refused files too: the points read before the bad place must
        // not remain.
        EXPECT_EQ(cloud.Length(), c.points) << c.what;
    }
    KivPointCloud cloud;
    ASSERT_EQ(loadCloud(dir.file("p.txt"), "1 2 3 256 -1 7 9\n", false, true, &cloud), 0);
    // Four colour columns are stored as bytes that wrap around: 256 becomes 0 and -1 becomes 255,
    // while 7 and 9 stay.
    EXPECT_EQ(pixels(cloud.Colors()), (std::vector<unsigned char>{0, 255, 7, 9}));
    // Intensity is held within a byte rather than wrapped.
    ASSERT_EQ(loadCloud(dir.file("p.txt"), "1 2 3 300\n1 2 3 -5\n1 2 3 77.9\n", true, true, &cloud), 0);
    // A single intensity column goes into the third of four bytes per point: 300 is held at 255,
    // -5 at 0, and 77.9 loses its fraction.
    EXPECT_EQ(pixels(cloud.Colors()), (std::vector<unsigned char>{0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 77, 0}));
    // Normals were asked for, but the file has no columns for them, so none may be made up.
    EXPECT_EQ(cloud.Normals().Length(), 0);
    ASSERT_EQ(loadCloud(dir.file("p.txt"), "1 2 3 4 5 6\n", true, false, &cloud), 0);
    EXPECT_EQ(cloud.Normals()[0], KivVector3d(4, 5, 6));
}

// Shape files are read as records, a keyword line followed by its data lines. One bad record
// refuses the whole file, including the good ones in front of it.
TEST(MalformedFiles, ShapeRecordFiles)
{
    kivtest::TempDir dir;
    const std::string point = "KIV_3D_POINT\n1 2 3\n";
    struct Case {
        const char* what;
        std::string text;
        long status;
        int shapes;
    };
    // Some cases hinge on a single detail. In the free shape, vertices count from 0, so with two
    // of them the line "0 2" points past the end while "0 1" is good. A radius of "-7e+" is
    // visibly unfinished and refused, but one cut down to "-7" is a number in its own right and
    // has to load. The polygon claims 2000000000 vertices and supplies one, so its count must not
    // be believed before the lines are there.
    const Case cases[] = {
        {"two points", point + point, 0, 2},
        {"carriage returns", "KIV_3D_POINT\r\n1 2 3\r\n", 0, 1},
        {"more values and tabs", "KIV_3D_POINT\n\t1\t 2   3 4 five\n", 0, 1},
        {"empty", "", 30603103, 0},
        {"blank line at the end", point + "\n", 30603103, 0},
        {"unknown keyword after two records", point + point + "KIV_3D_CONE\n", 30603103, 0},
        {"keyword with a trailing blank", "KIV_3D_POINT \n1 2 3\n", 30603103, 0},
        {"lower case keyword", "kiv_3d_point\n1 2 3\n", 30603103, 0},
        {"short vector line", "KIV_3D_POINT\n1 2\n", 30603103, 0},
        {"keyword without its data", point + "KIV_3D_POINT", 30603103, 0},
        {"polygon of no vertices", "KIV_3D_POLYGON\n0\n", 0, 1},
        {"polygon promising more than it has", "KIV_3D_POLYGON\n2000000000\n1 2 3\n", 30603103, 0},
        {"free shape line to a missing vertex", "KIV_3D_ANYSHAPE\n2\n1 2 3\n4 5 6\n1\n0 2\n", 30603103, 0},
        {"free shape", "KIV_3D_ANYSHAPE\n2\n1 2 3\n4 5 6\n1\n0 1\n", 0, 1},
        {"line type missing", "KIV_3D_LINE\n1 2 3\n4 5 6\n", 30603103, 0},
        {"segment", "KIV_3D_LINESEGMENT\n1 2 3\n4 5 6\n", 0, 1},
        {"a radius with its exponent", "KIV_3D_SPHERE\n1 2 3\n-7e+07", 0, 1},
        {"a radius cut inside its exponent", "KIV_3D_SPHERE\n1 2 3\n-7e+", 30603103, 0},
        {"a radius cut behind its exponent mark", "KIV_3D_SPHERE\n1 2 3\n-7e", 30603103, 0},
        {"a coordinate cut inside its exponent", "KIV_3D_POINT\n1 2 3e\n", 30603103, 0},
        {"a radius cut inside its digits", "KIV_3D_SPHERE\n1 2 3\n-7", 0, 1},
    };
    for (const Case& c : cases) {
        Kiv3DShapeArray shapes;
        EXPECT_EQ(loadShapes(dir.file("s.ksp"), c.text, &shapes), c.status) << c.what;
        // Where two good points precede an unknown keyword the expected count is 0, so shapes
        // already read have to be dropped.
        EXPECT_EQ(shapes.Length(), c.shapes) << c.what;
    }
}

// Writes the same 300000 points in two layouts and compares both results bit for bit with the
// originals, so that the two ways of reading cannot drift apart.
TEST(MalformedFiles, LargePointTextWithPointsAcrossLines)
{
    // Two values per line: stretches of the file begin in the middle of
    // points, and one blank line at the end leaves the line-per-point
    // reading for the general one.
    kivtest::TempDir dir;
    const int n = 300000;
    const KivVector3dArray pts = makePoints(n, 4);
    std::string text;
    int column = 0;
    for (int i = 0; i < n; ++i) {
        for (float v : {pts[i].x, pts[i].y, pts[i].z}) {
            char buf[40];
            // Nine significant digits bring any float back exactly, which the comparison of bits
            // relies on. snprintf returns the length without the final zero, so none gets into the
            // text.
            text.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%.9g", double(v))));
            // The column is counted across points, so lines hold x y, then z x, then y z, and
            // every second point starts in the middle of a line.
            text += (++column % 2 == 0) ? "\n" : " ";
        }
    }
    text += "\n\n";
    KivPointCloud cloud;
    ASSERT_EQ(loadCloud(dir.file("big.xyz"), text, false, false, &cloud), 0);
    EXPECT_TRUE(sameBits(cloud.Points(), pts));
    // The same points one per line take the direct road and agree.
    std::string lines;
    for (int i = 0; i < n; ++i) {
        char buf[120];
        // Ends the lines with CR LF, so the reading by lines is tested with that line end at full
        // size as well.
        lines.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g\r\n", double(pts[i].x),
                                                            double(pts[i].y), double(pts[i].z))));
    }
    ASSERT_EQ(loadCloud(dir.file("lines.xyz"), lines, false, false, &cloud), 0);
    EXPECT_TRUE(sameBits(cloud.Points(), pts));
}
