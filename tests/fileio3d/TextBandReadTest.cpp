// Text readers read large files in bands of about 1 MiB cut behind line
// feeds. A file whose 1 MiB mark falls inside a number, between a carriage
// return and its line feed, or right behind a line end reads whole and
// exact, and a damaged line gives the same status in a later band as in
// the first.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

using namespace fiotest;

namespace {

// The tests steer this offset onto chosen bytes. It has to agree with the readers' band size, or
// they would no longer exercise a cut.
constexpr size_t kMark = size_t(1) << 20;
// Lines of 28 to 32 characters: the text ends about 0.1 MiB behind the mark.
constexpr int kLines = 40000;

// Selects the container and the Load call in load(), and with them how the values are compared.
enum class Kind { Cloud, Mesh, Range, Shapes };

// Exact in float and in two decimals.
KivVector3d valueOf(int i)
{
    // Floats between 2^19 and 2^21 are at most 1/8 apart, so steps of 0.25 and 0.5 are held
    // exactly, also for the 150000 vertices of the last test. Neighbouring lines differ in all
    // three numbers, so a lost or doubled line shows.
    return KivVector3d(1000000.0f + i * 0.25f, -1000000.0f - i * 0.5f, static_cast<float>(i % 7) + 1.0f);
}

// The three numbers of line i with the separator between them.
int numbers(char* out, int i, const char* separator)
{
    const KivVector3d v = valueOf(i);
    return std::snprintf(out, 96, "%.2f%s%.2f%s%.2f", v.x, separator, v.y, separator, v.z);
}

// One text format as three writers that together make a file: head, kLines body lines and tail.
// The lambdas in the table capture nothing, which is what lets them convert to these plain
// function pointers.
struct Format {
    const char* file;
    Kind kind;
    // Text before the body; pad characters move the body against the mark.
    std::string (*head)(int pad, const std::string& eol);
    // Writes body line i, its line end included, at out (room for 128).
    int (*line)(char* out, int i, const char* eol);
    // Lines behind the body.
    void (*tail)(std::string& text, const char* eol);
};

// For formats whose file ends with the last body line.
void noTail(std::string&, const char*) {}

// The plain body line, x y z and a line end. The OBJ and shape writers build their own lines
// around it.
int points(char* out, int i, const char* eol)
{
    const int n = numbers(out, i, " ");
    return n + std::snprintf(out + n, 8, "%s", eol);
}

// Each head puts the pad where the format lets it pass unread, in a comment or in blanks before a
// number. One more pad character therefore moves the body by exactly one byte and changes no
// value.
const Format kFormats[] = {
    {"cloud.xyz", Kind::Cloud, [](int pad, const std::string&) { return std::string(size_t(pad), ' '); }, points,
     noTail},
    {"cloud.pcd", Kind::Cloud,
     [](int pad, const std::string& eol) {
         // WIDTH and POINTS both carry this number, which with HEIGHT 1 has to match the body
         // lines that follow.
         const std::string n = std::to_string(kLines);
         return "# " + std::string(size_t(pad), 'x') + eol + "VERSION 0.7" + eol + "FIELDS x y z" + eol
                + "SIZE 4 4 4" + eol + "TYPE F F F" + eol + "COUNT 1 1 1" + eol + "WIDTH " + n + eol + "HEIGHT 1"
                + eol + "VIEWPOINT 0 0 0 1 0 0 0" + eol + "POINTS " + n + eol + "DATA ascii" + eol;
     },
     points, noTail},
    {"cloud.ply", Kind::Cloud,
     [](int pad, const std::string& eol) {
         return "ply" + eol + "format ascii 1.0" + eol + "comment " + std::string(size_t(pad), 'x') + eol
                + "element vertex " + std::to_string(kLines) + eol + "property float x" + eol + "property float y"
                + eol + "property float z" + eol + "end_header" + eol;
     },
     points, noTail},
    {"cloud.obj", Kind::Cloud, [](int pad, const std::string& eol) { return "# " + std::string(size_t(pad), 'x') + eol; },
     [](char* out, int i, const char* eol) {
         // The two characters of the vertex keyword go in first, so the numbers start at out + 2
         // and the returned length counts both parts.
         out[0] = 'v';
         out[1] = ' ';
         return 2 + points(out + 2, i, eol);
     },
     noTail},
    {"mesh.off", Kind::Mesh,
     [](int pad, const std::string& eol) {
         // The header announces two faces fewer than vertices, as many as the tail writes.
         return "OFF" + eol + "# " + std::string(size_t(pad), 'x') + eol + std::to_string(kLines) + " "
                + std::to_string(kLines - 2) + " 0" + eol;
     },
     points,
     [](std::string& text, const char* eol) {
         // A strip in which face i joins vertices i, i + 1 and i + 2; load() checks the same
         // pattern. These lines follow all the vertices, so the mark still falls among the vertex
         // lines.
         char face[64];
         for (int i = 0; i + 2 < kLines; ++i)
             text.append(face, size_t(std::snprintf(face, sizeof face, "3 %d %d %d%s", i, i + 1, i + 2, eol)));
     }},
    {"range.csv", Kind::Range,
     [](int pad, const std::string& eol) { return "1, 0, 1, 1, 1, 0, 0," + std::string(size_t(pad), ' ') + "0" + eol; },
     [](char* out, int i, const char* eol) {
         // The fourth number, i % 3, becomes the fourth column of the image, which load() compares
         // apart from the point.
         const int n = numbers(out, i, ",");
         return n + std::snprintf(out + n, 16, ",%d%s", i % 3, eol);
     },
     noTail},
    {"shapes.ksp", Kind::Shapes,
     [](int pad, const std::string& eol) { return "KIV_3D_POINT" + eol + std::string(size_t(pad), ' '); },
     [](char* out, int i, const char* eol) {
         // The head writes the first keyword, and each line then adds the keyword of the record
         // after it. The last line adds none, so there are kLines keywords for kLines points.
         const int n = points(out, i, eol);
         return n + (i + 1 < kLines ? std::snprintf(out + n, 24, "KIV_3D_POINT%s", eol) : 0);
     },
     noTail},
};

// Builds everything behind the head. A damaged index of -1 matches no line and leaves the body
// whole.
std::string bodyOf(const Format& f, const std::string& eol, int damaged)
{
    std::string body;
    body.reserve(size_t(kLines) * 48);
    char line[128];
    for (int i = 0; i < kLines; ++i) {
        const int n = f.line(line, i, eol.c_str());
        // The first number of the line becomes a word no reader takes.
        if (i == damaged) {
            std::string text(line, size_t(n));
            const size_t at = text.find_first_of("-0123456789");
            text.replace(at, text.find_first_of(" ,", at) - at, "q");
            body += text;
        } else {
            body.append(line, size_t(n));
        }
    }
    f.tail(body, eol.c_str());
    return body;
}

// What the cut at kMark is to split: the digits of a number, the two characters of a line end, or
// nothing, when a new line starts right there.
enum class Mark { InNumber, InCrLf, BehindLineFeed };

// The first character is the last byte ahead of the mark and the second is the first byte behind
// it. The casts are needed because isdigit is undefined for negative char values.
bool markFits(Mark mark, char before, char at)
{
    switch (mark) {
    case Mark::InNumber:
        return std::isdigit(static_cast<unsigned char>(before)) && std::isdigit(static_cast<unsigned char>(at));
    case Mark::InCrLf:
        return before == '\r' && at == '\n';
    case Mark::BehindLineFeed:
        return before == '\n';
    }
    return false;
}

// The file's text with the mark where asked, or empty when no pad puts it
// there.
std::string textWithMark(const Format& f, Mark mark, const std::string& body)
{
    // The body must have been built with this same line end, so the caller picks between its two
    // bodies by the mark.
    const std::string eol = mark == Mark::InCrLf ? "\r\n" : "\n";
    // The longest body line is a shape record with its keyword, 43 characters with CRLF. 64 pads
    // therefore slide the mark over more than a whole line, wherever it first falls.
    for (int pad = 0; pad < 64; ++pad) {
        const std::string head = f.head(pad, eol);
        if (head.size() >= kMark || head.size() + body.size() <= kMark)
            continue;
        // The mark's place within the body: behind a head of 100 bytes it is index 1048476. The
        // size test above keeps that index inside the body.
        const size_t at = kMark - head.size();
        if (markFits(mark, at == 0 ? head.back() : body[at - 1], body[at]))
            return head + body;
    }
    return {};
}

// Returns the reader's status and reports apart, through exact, whether the values came back
// unchanged. A caller that expects damage can use the status alone.
long load(const Format& f, const std::string& path, ::testing::AssertionResult* exact)
{
    KivVar var(path.c_str());
    Kiv3DFileOperation op;
    *exact = ::testing::AssertionSuccess();
    auto expectPoint = [&](int i, const KivVector3d& p) {
        const KivVector3d v = valueOf(i);
        // Compares without a tolerance, since valueOf is exact, and keeps the first difference
        // because later calls see that exact has already failed.
        if (*exact && (p.x != v.x || p.y != v.y || p.z != v.z))
            *exact = ::testing::AssertionFailure() << "value " << i << " differs";
    };
    switch (f.kind) {
    case Kind::Cloud: {
        KivPointCloud cloud;
        const long st = op.Load(&cloud, var, false, false);
        // A wrong count fails first and stops the loop below, so the message names the count and
        // not some shifted value.
        if (cloud.Points().Length() != kLines)
            *exact = ::testing::AssertionFailure() << cloud.Points().Length() << " points";
        for (int i = 0; *exact && i < cloud.Points().Length(); ++i)
            expectPoint(i, cloud.Points()[i]);
        return st;
    }
    case Kind::Mesh: {
        KivTriangleMesh mesh;
        const long st = op.Load(&mesh, var, false, false);
        if (mesh.NumVertices() != kLines || mesh.NumTriangles() != kLines - 2)
            *exact = ::testing::AssertionFailure() << mesh.NumVertices() << " vertices";
        for (int i = 0; *exact && i < mesh.NumVertices(); ++i)
            expectPoint(i, mesh.Vertices()[i]);
        for (int t = 0; *exact && t < mesh.NumTriangles(); ++t) {
            for (int k = 0; k < 3; ++k) {
                if (mesh.Triangles()[3 * t + k] != t + k)
                    *exact = ::testing::AssertionFailure() << "triangle " << t << " differs";
            }
        }
        return st;
    }
    case Kind::Range: {
        KivRangeImage image;
        const long st = op.Load(&image, var, false);
        // The size has to be checked before the rows are read: row[3] exists only when the width
        // is 4.
        if (image.Height() != kLines || image.Width() != 4)
            *exact = ::testing::AssertionFailure() << image.Width() << " x " << image.Height();
        for (int r = 0; *exact && r < image.Height(); ++r) {
            const float* row = image.Mat().ptr<float>(r);
            expectPoint(r, KivVector3d(row[0], row[1], row[2]));
            if (row[3] != static_cast<float>(r % 3))
                *exact = ::testing::AssertionFailure() << "row " << r << " differs";
        }
        return st;
    }
    case Kind::Shapes: {
        Kiv3DShapeArray shapes;
        const long st = op.Load(&shapes, var);
        if (shapes.Length() != kLines)
            *exact = ::testing::AssertionFailure() << shapes.Length() << " shapes";
        for (int i = 0; *exact && i < shapes.Length(); ++i) {
            KivVector3d p;
            shapes[i].Get3DPoint(p);
            expectPoint(i, p);
        }
        return st;
    }
    }
    return -1;
}

} // namespace

TEST(TextBandRead, MarkInsideALineReadsWholeAndExact)
{
    kivtest::TempDir dir;
    for (const Format& f : kFormats) {
        // The pad changes only the head, so one body per line end serves all three marks.
        const std::string lf = bodyOf(f, "\n", -1), crlf = bodyOf(f, "\r\n", -1);
        for (const Mark mark : {Mark::InNumber, Mark::InCrLf, Mark::BehindLineFeed}) {
            SCOPED_TRACE(std::string(f.file) + " mark " + std::to_string(static_cast<int>(mark)));
            const std::string text = textWithMark(f, mark, mark == Mark::InCrLf ? crlf : lf);
            // If no pad fits, the test fails here; otherwise it would load an empty file and prove
            // nothing about the mark.
            ASSERT_FALSE(text.empty());
            kivtest::writeFileBytes(dir.file(f.file), text);
            ::testing::AssertionResult exact = ::testing::AssertionSuccess();
            EXPECT_EQ(load(f, dir.file(f.file), &exact), 0);
            EXPECT_TRUE(exact);
        }
    }
}

TEST(TextBandRead, DamagedLineInALaterBandGivesTheSameStatus)
{
    kivtest::TempDir dir;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.file);
        long status[2] = {};
        const int damaged[2] = {1, kLines - 10};
        for (int k = 0; k < 2; ++k) {
            const std::string text = textWithMark(f, Mark::BehindLineFeed, bodyOf(f, "\n", damaged[k]));
            ASSERT_FALSE(text.empty());
            // No head, keyword or number contains a q, so the first one found is the damage.
            // Together the two checks place it before the mark for the early line and behind it
            // for the late one.
            ASSERT_LT(text.find('q'), k == 0 ? kMark : text.size());
            ASSERT_GT(text.find('q'), k == 0 ? 0 : kMark);
            kivtest::writeFileBytes(dir.file(f.file), text);
            ::testing::AssertionResult exact = ::testing::AssertionSuccess();
            status[k] = load(f, dir.file(f.file), &exact);
        }
        // The statuses are compared with each other, so no format's own code is fixed here.
        EXPECT_EQ(status[1], status[0]);
    }
}

// A shape whose data lines fill whole bands: its record runs on through
// bands that hold no keyword line, and the records behind it still read.
TEST(TextBandRead, ShapeRecordLongerThanBandsReadsWhole)
{
    kivtest::TempDir dir;
    constexpr int kVertices = 150000; // about 3 MiB of vertex lines
    // The short point record puts the polygon's start near the top of the first band, and the
    // count line tells the reader how many vertex lines belong to it.
    std::string text = "KIV_3D_POINT\n1 2 3\nKIV_3D_POLYGON\n" + std::to_string(kVertices) + "\n";
    char line[96];
    for (int i = 0; i < kVertices; ++i) {
        const KivVector3d v = valueOf(i);
        text.append(line, size_t(std::snprintf(line, sizeof line, "%.2f %.2f %.2f\n", v.x, v.y, v.z)));
    }
    text += "KIV_3D_SPHERE\n4 5 6\n2.5\n";
    // More than two and a half bands of text, nearly all of it vertex lines, so at least one whole
    // band lies inside the polygon.
    ASSERT_GT(text.size(), 2 * kMark + kMark / 2);
    kivtest::writeFileBytes(dir.file("long.ksp"), text);
    Kiv3DFileOperation op;
    KivVar var(dir.file("long.ksp").c_str());
    Kiv3DShapeArray shapes;
    ASSERT_EQ(op.Load(&shapes, var), 0);
    // The point before the polygon and the sphere behind it must both be there, so the long record
    // neither swallowed its neighbour nor was split.
    ASSERT_EQ(shapes.Length(), 3);
    KivVector3dArray vertices;
    ASSERT_TRUE(shapes[1].Get3DPolygon(vertices));
    ASSERT_EQ(vertices.Length(), kVertices);
    // The first, middle and last vertices are enough to show a shift, since a line lost or doubled
    // at a band's edge would move all that follow.
    for (int i : {0, kVertices / 2, kVertices - 1}) {
        const KivVector3d v = valueOf(i);
        EXPECT_EQ(vertices[i].x, v.x);
        EXPECT_EQ(vertices[i].z, v.z);
    }
    KivVector3d centre;
    float radius = 0.0f;
    ASSERT_TRUE(shapes[2].Get3DSphere(centre, radius));
    EXPECT_EQ(centre.z, 6.0f);
    EXPECT_EQ(radius, 2.5f);
}
