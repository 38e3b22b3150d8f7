// Save then load through the front, for every format and flag combination.
#include "FileIoTestUtil.h"
#include "KivDataCompression.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <tuple>

using namespace fiotest;

namespace {

// One row of the parameter table. The suffix goes into the file name just as spelled, so the
// upper-case rows check that Save and Load pick the format whatever the case.
struct CloudCase {
    const char* suffix;
    // Handed to Save unchanged. Any value but 0 also adds the largest cloud size to the test.
    int compression;
    // Colours come back with four channels from these formats.
    bool fourChannelsBack;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CloudCase.
// Without it a failing case would be shown as the raw bytes of the struct, a pointer among them.
void PrintTo(const CloudCase& c, std::ostream* out)
{
    *out << c.suffix << " c" << c.compression;
}

// Label for failure messages: suffix kpt, compression 2, 257 points and normals alone give "kpt c2
// n257 normals".
std::string describe(const CloudCase& c, int n, bool normals, bool colors)
{
    return std::string(c.suffix) + " c" + std::to_string(c.compression) + " n" + std::to_string(n)
         + (normals ? " normals" : "") + (colors ? " colours" : "");
}

// Compares the first three channels only, since a fourth one may have been added on the way; its
// value is not looked at. A failed ASSERT leaves this helper but not the calling test, which goes
// on with its next step.
void expectSameColours(const KivColorArray& saved, const KivColorArray& loaded, int n, bool fourBack,
                       const std::string& what)
{
    // The length and channel checks come before the loop because the indices below are built from
    // n, sc and lc.
    ASSERT_EQ(loaded.Length(), n) << what;
    const std::vector<unsigned char> a = pixels(saved), b = pixels(loaded);
    const int sc = saved.Channels(), lc = loaded.Channels();
    ASSERT_EQ(lc, fourBack ? 4 : sc) << what;
    // Each side is stepped by its own channel count. With 3 channels saved and 4 loaded, channel 1
    // of point 10 is a[31] and b[41].
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(a[size_t(i * sc + k)], b[size_t(i * lc + k)]) << what << " point " << i;
    }
}

} // namespace

// One case for each format and compression.
class CloudRoundTrip : public ::testing::TestWithParam<CloudCase> {};

INSTANTIATE_TEST_SUITE_P(EveryFormat, CloudRoundTrip,
                         ::testing::Values(CloudCase{"xyz", 0, true}, CloudCase{"asc", 0, true},
                                           CloudCase{"txt", 0, true}, CloudCase{"xyzn", 0, true},
                                           CloudCase{"xyzrgb", 0, true}, CloudCase{"pcd", 0, true},
                                           CloudCase{"PCD", 0, true}, CloudCase{"kpt", 1, false},
                                           CloudCase{"kpt", 2, false}, CloudCase{"KPT", 1, false}),
                         [](const ::testing::TestParamInfo<CloudCase>& info) {
                             // gtest needs unique names of letters, digits and underscores. The
                             // compression tells the two kpt rows apart (kptMode1, kptMode2), and
                             // letter case separates KPTMode1 from them.
                             return std::string(info.param.suffix) + "Mode" + std::to_string(info.param.compression);
                         });

// The same two flags go to Save and to Load, so what was asked for must come back and what was
// left out must be empty. The file name stays the same through the loops, so every save after the
// first goes over an earlier file.
TEST_P(CloudRoundTrip, EverySizeAndLayoutLoadsBackTheSame)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const CloudCase& f = GetParam();
    std::vector<int> sizes{1, 257, 70001};
    // Large enough for the lossless modes to cut the payload into chunks.
    if (f.compression != 0)
        sizes.push_back(160001);
    for (int n : sizes) {
        for (int flags = 0; flags < 4; ++flags) {
            // Bit 0 is normals and bit 1 colours: flags 2 means colours without normals.
            const bool normals = flags & 1, colors = flags & 2;
            const std::string what = describe(f, n, normals, colors);
            KivPointCloud cloud = makeCloud(n, normals, colors);
            KivVar path(dir.file(std::string("c.") + f.suffix).c_str());
            ASSERT_EQ(op.Save(cloud, path, normals, colors, f.compression), 0) << what;
            // A new cloud for each load, so nothing left from an earlier round can satisfy the
            // checks.
            KivPointCloud back;
            ASSERT_EQ(op.Load(&back, path, normals, colors), 0) << what;
            ASSERT_TRUE(sameBits(back.Points(), cloud.Points())) << what;
            if (normals)
                ASSERT_TRUE(sameBits(back.Normals(), cloud.Normals())) << what;
            else
                ASSERT_EQ(back.Normals().Length(), 0) << what;
            if (colors)
                expectSameColours(cloud.Colors(), back.Colors(), n, f.fourChannelsBack, what);
            else
                ASSERT_EQ(back.Colors().Length(), 0) << what;
        }
    }
}

// On few threads a body of many chunks is decoded in runs of a chunk of
// each of several planes, the points' three planes put together at once.
TEST(RoundTrip, KptBodiesDecodedInRunsOnFewThreads)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    // Over sixteen chunks with normals and colours.
    KivPointCloud cloud = makeCloud(600001, true, true);
    KivVar path(dir.file("runs.kpt").c_str());
    // The file is saved once per mode, outside the thread loop and before any limit is set, so
    // both thread counts decode the same bytes.
    for (int mode : {1, 2}) {
        ASSERT_EQ(op.Save(cloud, path, true, true, mode), 0) << mode;
        for (size_t threads : {size_t(1), size_t(2)}) {
            // The limit holds only while this object lives. It has to be declared before the load,
            // and it ends with the loop body, so the next save runs without it.
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            KivPointCloud back;
            ASSERT_EQ(op.Load(&back, path, true, true), 0) << mode << " " << threads;
            EXPECT_TRUE(sameBits(back.Points(), cloud.Points())) << mode << " " << threads;
            EXPECT_TRUE(sameBits(back.Normals(), cloud.Normals())) << mode << " " << threads;
            expectSameColours(cloud.Colors(), back.Colors(), 600001, false, "runs");
        }
    }
}

// The whole byte vectors are compared here, which covers the fourth channel that expectSameColours
// leaves out.
TEST(RoundTrip, KptKeepsFourChannelColours)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivPointCloud cloud = makeCloud(300000, false, true, 4);
    KivVar path(dir.file("c.kpt").c_str());
    ASSERT_EQ(op.Save(cloud, path, false, true, 2), 0);
    KivPointCloud back;
    ASSERT_EQ(op.Load(&back, path, false, true), 0);
    // The bytes alone do not settle the layout: 300000 colours of 4 channels and 400000 of 3 both
    // take 1200000 bytes.
    EXPECT_EQ(back.Colors().Channels(), 4);
    EXPECT_EQ(pixels(back.Colors()), pixels(cloud.Colors()));
}

// One case for each suffix and compression.
class MeshRoundTrip : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

// Combine pairs each suffix with each mode, giving four cases: ktmtMode1, ktmtMode2, KTMTMode1 and
// KTMTMode2.
INSTANTIATE_TEST_SUITE_P(EveryVariant, MeshRoundTrip,
                         ::testing::Combine(::testing::Values("ktmt", "KTMT"), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                             return std::string(std::get<0>(info.param)) + "Mode"
                                    + std::to_string(std::get<1>(info.param));
                         });

TEST_P(MeshRoundTrip, EveryLayoutLoadsBackTheSame)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const auto [suffix, mode] = GetParam();
    for (int flags = 0; flags < 4; ++flags) {
        const bool normals = flags & 1, colors = flags & 2;
        const std::string what = std::string(suffix) + " mode " + std::to_string(mode)
                               + " flags " + std::to_string(flags);
        // Built with both options on whatever the flags say, so a round with a flag off shows that
        // Save and Load really leave that part out.
        KivTriangleMesh mesh = makeMesh(100000, 150001, true, true);
        KivVar path(dir.file(std::string("m.") + suffix).c_str());
        ASSERT_EQ(op.Save(mesh, path, normals, colors, mode), 0) << what;
        KivTriangleMesh back;
        ASSERT_EQ(op.Load(&back, path, normals, colors), 0) << what;
        ASSERT_TRUE(sameBits(back.Vertices(), mesh.Vertices())) << what;
        // Must come before the memcmp, which reads the saved mesh's length from both arrays and
        // would run past a shorter loaded one.
        ASSERT_EQ(back.Triangles().Length(), mesh.Triangles().Length()) << what;
        ASSERT_EQ(0, std::memcmp(back.Triangles().Data(), mesh.Triangles().Data(),
                                 sizeof(int) * size_t(mesh.Triangles().Length())))
            << what;
        // Checks both directions: with the flag on the normals must match, and with it off they
        // must not, so normals that come back unasked fail too.
        ASSERT_EQ(sameBits(back.VertexNormals(), mesh.VertexNormals()), normals) << what;
        ASSERT_EQ(sameBits(back.TriangleNormals(), mesh.TriangleNormals()), normals) << what;
        ASSERT_EQ(back.IsValidVertexColor(), colors) << what;
        if (colors) {
            EXPECT_EQ(pixels(back.VertexColors()), pixels(mesh.VertexColors())) << what;
            EXPECT_EQ(pixels(back.TriangleColors()), pixels(mesh.TriangleColors())) << what;
        }
    }
}

// The file is put together by hand, as header text, three 32-bit words and the packed body, so the
// reader meets layouts chosen here and not ones picked by Save.
TEST(RoundTrip, KptBodiesOfOtherLayoutsReadInChunksOrWhole)
{
    // Double coordinates (their planes meet the chunk ends), and a one-byte
    // field in front that leaves every later plane off the chunk grid.
    kivtest::TempDir dir;
    const int n = 400001;
    const KivVector3dArray pts = makePoints(n, 8);
    // The three strings are parallel lists for the header, one entry per field, and must agree
    // with lead and realSize, which shape the body.
    struct Case {
        const char* fields;
        const char* sizes;
        const char* types;
        int lead;     // bytes per point of a leading field "w"
        int realSize;
    };
    for (const Case c : {Case{"x y z", "8 8 8", "F F F", 0, 8}, Case{"w x y z", "1 4 4 4", "U F F F", 1, 4}}) {
        // Empty when lead is 0. Otherwise it fills 400001 bytes, so the x plane starts at an odd
        // offset. The filler value is never checked.
        std::string raw(size_t(c.lead) * size_t(n), '\x7F');
        // Coordinates on the outside and points on the inside give planes: all x, then all y, then
        // all z. In the second case x of point i lies at byte 400001 + 4 * i.
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < n; ++i) {
                // Reads y and z as the floats that follow x, so it relies on the three lying side
                // by side in that order.
                const float v = (&pts[i].x)[k];
                if (c.realSize == 8) {
                    // Every float fits a double exactly, so narrowing on load can give back the
                    // same bits and the strict comparison below is fair.
                    const double d = v;
                    raw.append(reinterpret_cast<const char*>(&d), 8);
                } else {
                    raw.append(reinterpret_cast<const char*>(&v), 4);
                }
            }
        }
        for (int mode : {0, 1, 2}) {
            // The compressor writes through a bare pointer, so the string gets its full capacity
            // first. Only the first size bytes are real output, hence the substr when the file is
            // built.
            std::string packed(KIVNS::KivDataCompression::CompressCapacity(raw.size()), '\0');
            size_t size = 0;
            ASSERT_EQ(KIVNS::KivDataCompression().LosslessCompress(raw.data(), raw.size(), mode, &packed[0], &size), 0);
            // The fourth COUNT entry appears only with the leading field, keeping the list as long
            // as FIELDS. The words before the body end with the packed size and then the raw size,
            // 9600024 bytes for the doubles and 5200013 for the other case.
            const std::string file = std::string("VERSION 2209.0.0\nFIELDS ") + c.fields + "\nSIZE " + c.sizes
                                   + "\nTYPE " + c.types + "\nCOUNT 1 1 1" + (c.lead != 0 ? " 1" : "") + "\nWIDTH "
                                   + std::to_string(n) + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS "
                                   + std::to_string(n) + "\nDATA binary_compressed_" + std::to_string(mode) + "\n"
                                   + le32(1) + le32(uint32_t(size)) + le32(uint32_t(raw.size()))
                                   + packed.substr(0, size);
            kivtest::writeFileBytes(dir.file("h.kpt"), file);
            KivVar path(dir.file("h.kpt").c_str());
            KivPointCloud back;
            // Normals and colours are asked for although the file has neither; the load must still
            // succeed.
            ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, true, true), 0) << c.fields << " mode " << mode;
            EXPECT_TRUE(sameBits(back.Points(), pts)) << c.fields << " mode " << mode;
        }
    }
}

TEST(RoundTrip, ShapeRecordsOfEveryKind)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const KivVector3dArray p = makePoints(4, 9);
    // Order matters: the checks at the end take index 2 as the circle and index 8 as the polygon,
    // so a further shape belongs after the last one.
    Kiv3DShapeArray shapes;
    Kiv3DShape s;
    s.Gen3DPoint(p[0]);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DLine(p[0], p[1], KIV_3D_LINE_RAY);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DCircle(p[1], p[2], 0.1f);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DPlane(p[2], p[3]);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DBox(p[0], p[1], p[2]);
    shapes.Insert(shapes.Length(), s);
    // A tiny radius here and a large negative value in the cylinder: a fixed count of decimals
    // would lose the first, as 1e-30 to six places is 0.
    s.Gen3DSphere(p[3], 1e-30f);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DCylinder(p[0], p[1], 3.25f, -7e7f);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DTriangle(p[0], p[1], p[2]);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DPolygon(p);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DEllipse(p[0], p[1], 1.1f, 2.2f);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DEllipsoid(p[0], p[1], p[2]);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DRect(p[0], p[1], 3.3f, 4.4f);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DTorus(p[0], p[1], 1, 0.25f, 10, 350, KIV_3D_TORUS_SECTOR);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DTube(p[0], p[1], 1, 2, 3, -45, 90);
    shapes.Insert(shapes.Length(), s);
    s.Gen3DArc(p[0], p[1], 5, 30, 120.5f);
    shapes.Insert(shapes.Length(), s);
    Kiv3DIntArray idx;
    // Each index must stay below 4, the number of points in p.
    for (int i : {0, 1, 1, 2, 3, 0})
        idx.Append(i);
    Kiv3DLineSet set;
    ASSERT_TRUE(set.SetData(p, idx));
    s.Gen3DAnyShape(set);
    shapes.Insert(shapes.Length(), s);

    KivVar path(dir.file("all.ksp").c_str());
    ASSERT_EQ(op.Save(shapes, path), 0);
    Kiv3DShapeArray back;
    ASSERT_EQ(op.Load(&back, path), 0);
    ASSERT_EQ(back.Length(), shapes.Length());
    // Written again, the loaded shapes give the same bytes: every value came back equal.
    const std::string first = kivtest::readFileBytes(dir.file("all.ksp"));
    // Goes over the file just loaded, which is why its bytes are taken beforehand.
    ASSERT_EQ(op.Save(back, path), 0);
    EXPECT_EQ(kivtest::readFileBytes(dir.file("all.ksp")), first);
    // Equal bytes would also result if the first save had dropped a value, since the second would
    // drop it again. So the types, the circle's radius and the polygon's points are held against
    // the originals.
    for (int i = 0; i < back.Length(); ++i)
        EXPECT_EQ(back[i].ShapeType3D(), shapes[i].ShapeType3D()) << i;
    KivVector3d c;
    float r = 0;
    // Only the radius is wanted, so one vector takes both of the other results.
    ASSERT_TRUE(back[2].Get3DCircle(c, c, r));
    EXPECT_EQ(r, 0.1f);
    KivVector3dArray poly;
    ASSERT_TRUE(back[8].Get3DPolygon(poly));
    EXPECT_TRUE(sameBits(poly, p));
}

TEST(RoundTrip, LineKindsAsTheRecordFormatKeepsThem)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const KivVector3d a(1, 2, 3), b(4, 5, 6);
    Kiv3DShapeArray shapes;
    Kiv3DShape s;
    s.Gen3DLine(a, b, KIV_3D_LINE_RAY_REVERSED);
    shapes.Insert(0, s);
    s.Gen3DLineSegment(a, b);
    shapes.Insert(1, s);
    KivVar path(dir.file("l.ksp").c_str());
    ASSERT_EQ(op.Save(shapes, path), 0);
    Kiv3DShapeArray back;
    ASSERT_EQ(op.Load(&back, path), 0);
    ASSERT_EQ(back.Length(), 2);
    KivVector3d p, q;
    // Starts as a kind that neither check expects, so a getter that left it alone would fail. The
    // first line's results likewise differ from all that the second check expects.
    Kiv3DLineType type = KIV_3D_LINE_INFINITE;
    // A ray from the second point is stored with that point first.
    ASSERT_TRUE(back[0].Get3DLine(p, q, type));
    EXPECT_EQ(p, b);
    EXPECT_EQ(q, a);
    EXPECT_EQ(type, KIV_3D_LINE_RAY_REVERSED);
    // A segment comes back as a line of the segment type between the same points.
    ASSERT_TRUE(back[1].Get3DLine(p, q, type));
    EXPECT_EQ(p, a);
    EXPECT_EQ(q, b);
    EXPECT_EQ(type, KIV_3D_LINE_SEGMENT);
}

// Range images saved and loaded again. Where the samples come back, the
// heights (v - OffsetZ) x ResolutionZ that the loaded image gives are the
// saved image's, whatever the sample type; an image that its format's
// reader would refuse is not saved at all.
TEST(RoundTrip, RangeImagesComeBackWithTheirHeights)
{
    kivtest::TempDir dir;
    // A saveStatus other than 0 means the save must fail with that code and leave no file. With
    // heightsBack false only the load status and the image size are checked.
    const struct {
        const char* suffix;
        int depth;
        int type;
        int rows;
        long saveStatus;
        bool heightsBack;
    } cases[] = {
        {"csv", CV_8U, 0, 3, 0, true},   {"csv", CV_8S, 0, 3, 0, true},  {"csv", CV_16U, 0, 3, 0, true},
        {"csv", CV_16S, 0, 3, 0, true},  {"csv", CV_32S, 0, 3, 0, true}, {"csv", CV_32F, 0, 3, 0, true},
        {"csv", CV_64F, 0, 3, 0, true},  {"csv", CV_16U, 1, 3, 0, true}, {"csv", CV_32F, 1, 3, 0, true},
        {"pcd", CV_16U, 0, 2, 0, false},
        // A PCD cloud of one row is a profile of the grid; the parameter
        // model's points lie on none, which its reader refuses.
        {"pcd", CV_16U, 0, 1, 0, false}, {"pcd", CV_32F, 1, 1, 30603104, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.suffix) + " depth " + std::to_string(c.depth) + " type "
                               + std::to_string(c.type) + " rows " + std::to_string(c.rows);
        KivRangeImage image;
        cv::Mat samples(c.rows, 4, CV_64F);
        // Samples rise by 31 along the grid: row 2, column 3 gives 20 + 31 * 11 = 361, or 16361
        // for CV_16U.
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < 4; ++k)
                samples.at<double>(r, k) = 20 + 31 * (4 * r + k) + (c.depth == CV_16U ? 16000 : 0);
        // Values outside the depth's range are clamped: in CV_8U all of row 2 becomes 255, as it
        // starts at 268. The checks still hold because they compare with what the image stores,
        // not with the formula.
        samples.convertTo(image.Mat(), c.depth);
        image.SetType(c.type);
        KivVarArray model;
        for (double v : {320.0, 240.0, 0.002, 0.003})
            model.Append(KivVar(v));
        image.SetInfo(model);
        image.SetInfo(0.5, 10.0, 0.25, 1.0, 0.125, 3.0);
        const std::string file = dir.file("r." + std::string(c.suffix));
        // The cases share a folder and reuse r.csv and r.pcd. Without this the refused PCD case
        // would find the file of the case before it and fail its check that none exists.
        std::remove(file.c_str());
        KivVar path(file.c_str());
        ASSERT_EQ(Kiv3DFileOperation().Save(image, path, false, 0), c.saveStatus) << what;
        if (c.saveStatus != 0) {
            EXPECT_FALSE(kivtest::fileExists(file)) << what;
            continue;
        }
        KivRangeImage back;
        ASSERT_EQ(Kiv3DFileOperation().Load(&back, path, false), 0) << what;
        ASSERT_EQ(back.Height(), c.rows) << what;
        ASSERT_EQ(back.Width(), 4) << what;
        if (!c.heightsBack)
            continue;
        for (int r = 0; r < c.rows; ++r) {
            for (int k = 0; k < 4; ++k) {
                // Heights are compared, not samples, because the loaded image may split them
                // differently. For instance, sample 20 with offset 4 and resolution 0.5 is height
                // 8, and so is sample 8 with offset 0 and resolution 1.
                const double saved = (image.GetValue(r, k) - image.OffsetZ()) * image.ResolutionZ();
                const double loaded = (back.GetValue(r, k) - back.OffsetZ()) * back.ResolutionZ();
                // Rounded to float and compared within 4 units in the last place, which leaves
                // room for rounding in the two products.
                EXPECT_FLOAT_EQ(static_cast<float>(loaded), static_cast<float>(saved)) << what << " at " << r << ", " << k;
            }
        }
    }
}
