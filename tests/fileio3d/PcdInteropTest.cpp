// PCD files as other programs write and read them: the published header,
// field-major binary_compressed bodies in plain LZF, point-major binary
// bodies and ascii bodies.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>
#include <lzf.h>

#include <cmath>
#include <map>
#include <sstream>

using namespace fiotest;

namespace {

// A small reader of the published layout, written apart from the library's.
struct PublishedPcd {
    // Header keyword to the words after it; a repeated keyword appends to the same entry.
    std::map<std::string, std::vector<std::string>> lines;
    std::vector<std::string> fields;
    // The body after decompression, one whole plane per field.
    std::string raw;
};

// Reads the header line by line up to DATA, then unpacks the body. Returns false for an unfinished
// header line, another encoding, or sizes that disagree with the file.
bool decodePublished(const std::string& file, PublishedPcd& out)
{
    size_t pos = 0;
    while (pos < file.size()) {
        const size_t nl = file.find('\n', pos);
        if (nl == std::string::npos)
            return false;
        std::istringstream line(file.substr(pos, nl - pos));
        // Moved past the line end before the line is parsed, so that leaving the loop at DATA puts
        // pos on the first body byte.
        pos = nl + 1;
        std::string key, word;
        line >> key;
        if (key.empty() || key[0] == '#')
            continue;
        while (line >> word)
            out.lines[key].push_back(word);
        if (key == "DATA")
            break;
    }
    out.fields = out.lines["FIELDS"];
    // Eight bytes must follow the header: the packed size, then the unpacked size.
    if (out.lines["DATA"] != std::vector<std::string>{"binary_compressed"} || pos + 8 > file.size())
        return false;
    const uint32_t packed = u32At(file, pos), raw = u32At(file, pos + 4);
    // Equality, not a lower bound: bytes after the packed block count as an error too.
    if (pos + 8 + packed != file.size())
        return false;
    out.raw.assign(raw, '\0');
    // lzf_decompress returns the number of bytes produced and 0 on error, so a block that unpacks
    // to fewer bytes than announced fails.
    return lzf_decompress(file.data() + pos + 8, packed, &out.raw[0], raw) == raw;
}

// Copies the bits instead of converting the value, so 1.5f gives 0x3FC00000.
uint32_t floatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

float bitsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

std::string lzfPacked(const std::string& raw)
{
    // Short input may not shrink, and lzf_compress returns 0 when the output does not fit, hence
    // the generous buffer: 60 raw bytes get 184.
    std::string out(raw.size() * 2 + 64, '\0');
    const unsigned n = lzf_compress(raw.data(), unsigned(raw.size()), &out[0], unsigned(out.size()));
    return le32(n) + le32(unsigned(raw.size())) + out.substr(0, n);
}

// Stops before the DATA line so that each case can append its own encoding and body.
const char kHeadXyzIRgb[] = "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z intensity rgb\n"
                            "SIZE 4 4 4 4 4\nTYPE F F F F F\nCOUNT 1 1 1 1 1\nWIDTH 3\nHEIGHT 1\n"
                            "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 3\n";

const float kX[3] = {1.5f, -2.25f, 1e-3f}, kY[3] = {0, 7, -8}, kZ[3] = {100, 200.5f, -0.125f};
const float kI[3] = {0.5f, 0.25f, 1};
// Alpha, red, green and blue from the top byte down: the first is red 255, green 128, blue 64 with
// alpha 0.
const uint32_t kRgb[3] = {0x00FF8040u, 0x00102030u, 0xFF010203u};

// Expects four channels per point, alpha included, which makes 12 bytes for three points.
void expectThreePoints(const KivPointCloud& cloud)
{
    ASSERT_EQ(cloud.Length(), 3);
    const std::vector<unsigned char> px = pixels(cloud.Colors());
    ASSERT_EQ(px.size(), 12u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cloud.Points()[i], KivVector3d(kX[i], kY[i], kZ[i])) << i;
        EXPECT_EQ(px[size_t(4 * i)], (kRgb[i] >> 16) & 0xFF) << i;
        EXPECT_EQ(px[size_t(4 * i + 1)], (kRgb[i] >> 8) & 0xFF) << i;
        EXPECT_EQ(px[size_t(4 * i + 2)], kRgb[i] & 0xFF) << i;
        EXPECT_EQ(px[size_t(4 * i + 3)], kRgb[i] >> 24) << i;
    }
}

// Callers pass the same cloud again and again, so each load must replace its points rather than
// add to them.
long load(const std::string& file, const std::string& bytes, KivPointCloud& cloud)
{
    kivtest::writeFileBytes(file, bytes);
    KivVar path(file.c_str());
    return Kiv3DFileOperation().Load(&cloud, path, true, true);
}

} // namespace

TEST(PcdInterop, WrittenFilesDecodeWithPlainLiblzfAndThePublishedLayout)
{
    kivtest::TempDir dir;
    const int n = 5000;
    KivPointCloud cloud = makeCloud(n, true, true);
    KivVector3dArray pts = cloud.DeepCopyPoints();
    // Only x is NaN here, yet the loop below expects all three coordinates of this point to be
    // written as NaN.
    pts[17] = KivVector3d(NAN, 0, 0);
    // The accessors return deep copies, so the edited points need a new cloud.
    cloud = KivPointCloud(pts, cloud.DeepCopyColors(), cloud.DeepCopyNormals());
    KivVar path(dir.file("w.pcd").c_str());
    ASSERT_EQ(Kiv3DFileOperation().Save(cloud, path, true, true, 1), 0);

    PublishedPcd pcd;
    ASSERT_TRUE(decodePublished(kivtest::readFileBytes(dir.file("w.pcd")), pcd));
    ASSERT_EQ(pcd.fields, (std::vector<std::string>{"x", "y", "z", "nx", "ny", "nz", "rgb"}));
    EXPECT_EQ(pcd.lines["POINTS"], std::vector<std::string>{std::to_string(n)});
    EXPECT_EQ(pcd.lines["WIDTH"], std::vector<std::string>{std::to_string(n)});
    EXPECT_EQ(pcd.lines["HEIGHT"], std::vector<std::string>{"1"});
    // Seven fields of four bytes each: 140000 bytes for 5000 points.
    ASSERT_EQ(pcd.raw.size(), size_t(28 * n));
    const std::vector<unsigned char> px = pixels(cloud.Colors());
    for (int i = 0; i < n; ++i) {
        // Field-major: o is the point's place within a plane and plane the size of one field. The
        // y of point 17 lies at 20000 + 68.
        const size_t o = 4 * size_t(i), plane = 4 * size_t(n);
        const KivVector3d p = cloud.Points()[i], q = cloud.Normals()[i];
        if (i == 17) {
            // Compared as bits, because a NaN is not equal to itself and the exact pattern
            // matters. The normal and colour of this point are still checked below.
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(u32At(pcd.raw, k * plane + o), 0xFFC00000u);
        } else {
            ASSERT_EQ(floatAt(pcd.raw, o), p.x);
            ASSERT_EQ(floatAt(pcd.raw, plane + o), p.y);
            ASSERT_EQ(floatAt(pcd.raw, 2 * plane + o), p.z);
        }
        ASSERT_EQ(floatAt(pcd.raw, 3 * plane + o), q.x);
        ASSERT_EQ(floatAt(pcd.raw, 4 * plane + o), q.y);
        ASSERT_EQ(floatAt(pcd.raw, 5 * plane + o), q.z);
        const uint32_t rgb = u32At(pcd.raw, 6 * plane + o);
        // The source has three channels, and the writer fills the top byte with 0xFF.
        ASSERT_EQ(rgb, 0xFF000000u | uint32_t(px[3 * size_t(i)]) << 16 | uint32_t(px[3 * size_t(i) + 1]) << 8
                           | px[3 * size_t(i) + 2]);
    }
}

TEST(PcdInterop, ReadsPublishedBodiesWithExtraFields)
{
    kivtest::TempDir dir;
    const std::string head = kHeadXyzIRgb;

    // Field-major, packed rgb stored in a float field, an intensity plane between.
    std::string planes;
    // Four planes of 12 bytes put the colours at byte 48; a reader that ignored the intensity
    // plane would take them from byte 36.
    for (const float* plane : {kX, kY, kZ, kI})
        for (int i = 0; i < 3; ++i)
            planes += le32(floatBits(plane[i]));
    for (uint32_t w : kRgb)
        planes += le32(w);
    KivPointCloud cloud;
    ASSERT_EQ(load(dir.file("a.pcd"), head + "DATA binary_compressed\n" + lzfPacked(planes), cloud), 0);
    expectThreePoints(cloud);

    // Point-major.
    std::string records;
    // Each record is 20 bytes, with the intensity at 12 and the colour at 16.
    for (int i = 0; i < 3; ++i)
        records += le32(floatBits(kX[i])) + le32(floatBits(kY[i])) + le32(floatBits(kZ[i])) + le32(floatBits(kI[i]))
                 + le32(kRgb[i]);
    ASSERT_EQ(load(dir.file("b.pcd"), head + "DATA binary\n" + records, cloud), 0);
    expectThreePoints(cloud);

    // Ascii, the colour spelled as the float of its bit pattern.
    std::string ascii = head + "DATA ascii\n";
    for (int i = 0; i < 3; ++i) {
        char line[200];
        // Nine significant digits bring any float back exactly. That matters for the colours:
        // 0x00102030 is a subnormal float, and one lost bit would change a channel.
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g\n", double(kX[i]), double(kY[i]), double(kZ[i]),
                      double(kI[i]), double(bitsFloat(kRgb[i])));
        ascii += line;
    }
    ASSERT_EQ(load(dir.file("c.pcd"), ascii, cloud), 0);
    expectThreePoints(cloud);

    // Doubles for the coordinates, and the colour field first.
    std::string wide = "VERSION 0.7\nFIELDS rgb x y z\nSIZE 4 8 8 8\nTYPE U F F F\nCOUNT 1 1 1 1\nWIDTH 3\nHEIGHT 1\n"
                       "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 3\nDATA binary_compressed\n";
    std::string dplanes;
    for (uint32_t w : kRgb)
        dplanes += le32(w);
    for (const float* plane : {kX, kY, kZ}) {
        for (int i = 0; i < 3; ++i) {
            // Widening a float to double is exact, so the exact comparison of the points still
            // holds.
            const double d = plane[i];
            char b[8];
            std::memcpy(b, &d, 8);
            dplanes.append(b, 8);
        }
    }
    ASSERT_EQ(load(dir.file("d.pcd"), wide + lzfPacked(dplanes), cloud), 0);
    expectThreePoints(cloud);
}
