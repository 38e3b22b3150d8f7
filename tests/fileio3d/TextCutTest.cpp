// Text files that another program cut short before a load, as `head -c`
// leaves them: point text, OBJ clouds and meshes and shape records saved by
// the library (and a few as other programs write them), cut at many places
// of lines a quarter, half, three quarters and nearly all the way in. A cut
// is refused with the format's damaged-file status wherever the last line
// shows it; a cut that cannot show (exactly at a line's end, inside a
// line's last value, at a record's end) loads what lies before the cut with
// status 0, as docs/file-formats.md ("Cut text files") says. The whole file
// and the whole file without its last line end load every element.
#include "MeshTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace fiotest;

namespace {

struct Loaded {
    long status = -1;
    int elements = -1;
};

std::ostream& operator<<(std::ostream& os, const Loaded& l)
{
    return os << "status " << l.status << ", " << l.elements << " elements";
}

bool operator==(const Loaded& a, const Loaded& b)
{
    return a.status == b.status && a.elements == b.elements;
}

// One file of a format and how to read and count it.
struct CutFormat {
    std::string name;
    std::string file;  // name in the test folder, with its suffix
    std::string bytes;
    // Loads the file at the path: status and elements (points, triangles
    // or shapes).
    std::function<Loaded(const std::string&)> load;
    // Status of a cut that shows.
    long refused = 0;
    // Elements in whole lines of the text.
    std::function<int(std::string_view)> elementsIn;
    // Whether a line is one the cuts are made in.
    std::function<bool(std::string_view)> cutLine;
    // Whether a cut line's element is complete once the line is whole
    // (false for the data lines of a shape record before its last one).
    std::function<bool(std::string_view text, size_t lineEnd)> completes;
    // Status when no element is whole (a mesh cut before its first face).
    long noElement = 0;
};

int countLinesStartingWith(std::string_view text, std::string_view start)
{
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        if (text.substr(at, end - at).substr(0, start.size()) == start)
            ++n;
        at = end + 1;
    }
    return n;
}

// The shortest prefix of a line's last word that is still a value of its
// kind: a digit after a sign, a vertex after "//", an index after each "/".
size_t shortestValue(std::string_view word)
{
    const size_t doubleSlash = word.find("//");
    if (doubleSlash != std::string_view::npos)
        return doubleSlash + 3;
    const size_t slash = word.rfind('/');
    if (slash != std::string_view::npos)
        return slash + 2;
    return word[0] == '-' || word[0] == '+' ? 2 : 1;
}

Loaded loadCloudFile(const std::string& path)
{
    KivPointCloud cloud;
    KivVar p(path.c_str());
    Loaded l;
    l.status = Kiv3DFileOperation().Load(&cloud, p, true, true);
    l.elements = cloud.Length();
    return l;
}

Loaded loadMeshFile(const std::string& path)
{
    KivTriangleMesh mesh;
    KivVar p(path.c_str());
    Loaded l;
    l.status = Kiv3DFileOperation().Load(&mesh, p, true, true);
    l.elements = mesh.NumTriangles();
    return l;
}

Loaded loadShapeFile(const std::string& path)
{
    Kiv3DShapeArray shapes;
    KivVar p(path.c_str());
    Loaded l;
    l.status = Kiv3DFileOperation().Load(&shapes, p);
    l.elements = shapes.Length();
    return l;
}

std::string savedCloud(const std::string& file, int n, bool normals, bool colours)
{
    KivPointCloud cloud = makeCloud(n, true, true);
    KivVar path(file.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Save(cloud, path, normals, colours, 0), 0) << file;
    return kivtest::readFileBytes(file);
}

std::string savedMesh(const std::string& file, bool normals, bool colours)
{
    KivTriangleMesh mesh = makeMesh(500, 900, true, true);
    KivVar path(file.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Save(mesh, path, normals, colours, 0), 0) << file;
    return kivtest::readFileBytes(file);
}

std::string savedShapes(const std::string& file, int n)
{
    const KivVector3dArray p = makePoints(n + 8, 9);
    Kiv3DShapeArray shapes;
    for (int i = 0; i < n; ++i) {
        Kiv3DShape s;
        const KivVector3d &a = p[i], &b = p[i + 1], &c = p[i + 2];
        switch (i % 16) {
        case 0: s.Gen3DPoint(a); break;
        case 1: s.Gen3DLine(a, b, KIV_3D_LINE_RAY); break;
        case 2: s.Gen3DCircle(a, b, 0.1f * float(i)); break;
        case 3: s.Gen3DPlane(a, b); break;
        case 4: s.Gen3DBox(a, b, c); break;
        case 5: s.Gen3DSphere(a, 1.5f + float(i)); break;
        case 6: s.Gen3DCylinder(a, b, 3.25f, -7e7f); break;
        case 7: s.Gen3DTriangle(a, b, c); break;
        case 8: {
            KivVector3dArray poly;
            for (int k = 0; k < 4; ++k)
                poly.Append(p[i + k]);
            s.Gen3DPolygon(poly);
            break;
        }
        case 9: s.Gen3DEllipse(a, b, 1.1f, 2.2f); break;
        case 10: s.Gen3DEllipsoid(a, b, c); break;
        case 11: s.Gen3DRect(a, b, 3.3f, 4.4f); break;
        case 12: s.Gen3DTorus(a, b, 1, 0.25f, 10, 350, KIV_3D_TORUS_SECTOR); break;
        case 13: s.Gen3DTube(a, b, 1, 2, 3, -45, 90); break;
        case 14: s.Gen3DArc(a, b, 5, 30, 120.5f); break;
        default: {
            KivVector3dArray v;
            for (int k = 0; k < 4; ++k)
                v.Append(p[i + k]);
            Kiv3DIntArray idx;
            for (int k : {0, 1, 1, 2, 3, 0})
                idx.Append(k);
            Kiv3DLineSet set;
            EXPECT_TRUE(set.SetData(v, idx));
            s.Gen3DAnyShape(set);
            break;
        }
        }
        shapes.Insert(shapes.Length(), s);
    }
    KivVar path(file.c_str());
    EXPECT_EQ(Kiv3DFileOperation().Save(shapes, path), 0);
    return kivtest::readFileBytes(file);
}

// The same text with CR LF line ends.
std::string withCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::vector<CutFormat> formats(const kivtest::TempDir& dir)
{
    std::vector<CutFormat> out;
    auto everyLine = [](std::string_view) { return true; };
    auto wholeLine = [](std::string_view, size_t) { return true; };
    auto pointText = [&](const std::string& name, const std::string& file, std::string bytes) {
        out.push_back({name, file, std::move(bytes), loadCloudFile, 30603103,
                       [](std::string_view t) { return countLinesStartingWith(t, ""); }, everyLine, wholeLine, 0});
    };
    const int n = 2000;
    pointText("point text of 10 values", "c.xyz", savedCloud(dir.file("c.xyz"), n, true, true));
    pointText("point text of 3 values", "c.asc", savedCloud(dir.file("c.asc"), n, false, false));
    pointText("point text of 7 values", "c.txt", savedCloud(dir.file("c.txt"), n, false, true));
    pointText("point text of 6 values", "c.xyzn", savedCloud(dir.file("c.xyzn"), n, true, false));
    pointText("point text of 7 values", "c.xyzrgb", savedCloud(dir.file("c.xyzrgb"), n, false, true));
    {
        // As other programs write them: x y z and an intensity, tabs, CR LF.
        std::string text;
        const KivVector3dArray p = makePoints(n, 3);
        for (int i = 0; i < n; ++i) {
            char line[160];
            text.append(line, size_t(std::snprintf(line, sizeof line, "%.6f\t%.6f\t%.6f\t%d\r\n", double(p[i].x),
                                                    double(p[i].y), double(p[i].z), (i * 37) % 4096)));
        }
        pointText("point text of 4 values, tabs and CR LF", "i.txt", text);
    }
    pointText("point text of 10 values, CR LF", "crlf.xyz", withCrLf(savedCloud(dir.file("c.xyz"), n, true, true)));

    // With normals, a point is whole with the normal on the line behind it:
    // a cloud cut between the two is refused when normals are asked for.
    auto pointWithNormal = [](std::string_view text, size_t lineEnd) {
        const size_t start = lineEnd == 0 ? 0 : text.rfind('\n', lineEnd - 1) + 1;
        return text.substr(start, 2) != "v ";
    };
    auto objCloud = [&](const std::string& name, const std::string& file, bool normals, bool colours) {
        out.push_back({name, file, savedCloud(dir.file(file), n, normals, colours), loadCloudFile, 30603103,
                       [](std::string_view t) { return countLinesStartingWith(t, "v "); },
                       [](std::string_view line) { return !line.empty() && line[0] == 'v'; },
                       normals ? std::function<bool(std::string_view, size_t)>(pointWithNormal) : wholeLine, 0});
    };
    objCloud("OBJ cloud", "p.obj", false, false);
    objCloud("OBJ cloud with normals", "n.obj", true, false);
    objCloud("OBJ cloud with colours", "c.obj", false, true);
    objCloud("OBJ cloud with normals and colours", "nc.obj", true, true);

    auto objMesh = [&](const std::string& name, const std::string& file, bool normals, bool colours) {
        out.push_back({name, file, savedMesh(dir.file(file), normals, colours), loadMeshFile, 30603103,
                       [](std::string_view t) { return countLinesStartingWith(t, "f "); },
                       [](std::string_view line) { return !line.empty() && (line[0] == 'f' || line[0] == 'v'); },
                       wholeLine,
                       30603219});
    };
    objMesh("OBJ mesh", "m.obj", false, false);
    objMesh("OBJ mesh with normals", "mn.obj", true, false);
    objMesh("OBJ mesh with colours and a material file", "mc.obj", false, true);
    objMesh("OBJ mesh with normals, colours and a material file", "mnc.obj", true, true);

    out.push_back({"shape records", "s.ksp", savedShapes(dir.file("s.ksp"), n), loadShapeFile, 30603103,
                   [](std::string_view t) { return countLinesStartingWith(t, "KIV_3D_"); }, everyLine,
                   // A line ends its record when a keyword line or the end follows.
                   [](std::string_view text, size_t lineEnd) {
                       return lineEnd + 1 >= text.size() || text.substr(lineEnd + 1, 7) == "KIV_3D_";
                   },
                   0});
    return out;
}

} // namespace

TEST(TextCut, WholeFilesAndFilesWithoutTheirLastLineEndLoadWhole)
{
    kivtest::TempDir dir;
    for (const CutFormat& f : formats(dir)) {
        const std::string path = dir.file("cut-" + f.file);
        const int all = f.elementsIn(f.bytes);
        ASSERT_GT(all, 0) << f.name;
        kivtest::writeFileBytes(path, f.bytes);
        EXPECT_EQ(f.load(path), (Loaded{0, all})) << f.name << ", whole";
        std::string open = f.bytes;
        while (!open.empty() && (open.back() == '\n' || open.back() == '\r'))
            open.pop_back();
        kivtest::writeFileBytes(path, open);
        EXPECT_EQ(f.load(path), (Loaded{0, all})) << f.name << ", without its last line end";
    }
}

// At a quarter, half, three quarters and 97 % of the file, the line there
// (of the kinds the format's elements are on) is cut at every byte from its
// first to where its last value starts (refused), just inside its last value
// and behind it (loaded with the line's element), behind its line end and
// at its start (loaded as far as the lines before). A shape record's line
// before its last, and a point's line before its normal's, is refused
// wherever it is cut.
class EveryTextFormat : public testing::TestWithParam<int> {};

TEST_P(EveryTextFormat, CutsInsideALineAreRefusedAndCutsThatCannotShowLoadWhatCameBefore)
{
    kivtest::TempDir dir;
    const CutFormat f = formats(dir)[size_t(GetParam())];
    {
        const std::string path = dir.file("cut-" + f.file);
        const std::string_view text(f.bytes);
        for (const double share : {0.23, 0.51, 0.77, 0.97}) {
            size_t start = text.rfind('\n', size_t(double(text.size()) * share)) + 1;
            while (!f.cutLine(text.substr(start, text.find('\n', start) - start)))
                start = text.find('\n', start) + 1;
            const size_t lineEnd = text.find('\n', start);
            size_t contentEnd = lineEnd;
            if (text[contentEnd - 1] == '\r')
                --contentEnd;
            size_t valueEnd = contentEnd;
            while (text[valueEnd - 1] == ' ')
                --valueEnd;
            size_t lastValue = valueEnd;
            while (lastValue > start && text[lastValue - 1] != ' ' && text[lastValue - 1] != '\t')
                --lastValue;
            const std::string_view line = text.substr(start, contentEnd - start);
            const int before = f.elementsIn(text.substr(0, start));
            const bool completes = f.completes(text, lineEnd);
            const int with = f.elementsIn(text.substr(0, lineEnd + 1));
            auto expectCut = [&](size_t length, Loaded expected, const char* what) {
                // A mesh cut before the end of its first face has none.
                if (f.noElement != 0 && before == 0 && expected.elements == 0)
                    expected = Loaded{f.noElement, 0};
                kivtest::writeFileBytes(path, f.bytes.substr(0, length));
                EXPECT_EQ(f.load(path), expected)
                    << f.name << ", " << share * 100 << " %: line \"" << line << "\" cut " << what << " after \""
                    << text.substr(start, length - start) << "\"";
            };
            const Loaded refused{f.refused, 0};
            const Loaded loadedBefore{0, before};
            const Loaded loadedWith = completes ? Loaded{0, with} : refused;
            const size_t shortest = lastValue + shortestValue(text.substr(lastValue, valueEnd - lastValue));
            for (size_t length = start + 1; length < shortest; ++length)
                expectCut(length, refused, "inside");
            if (!completes) {
                for (size_t length = shortest; length <= lineEnd + 1; ++length)
                    expectCut(length, refused, "before its element is whole");
            }
            expectCut(shortest, loadedWith, "inside its last value");
            expectCut(contentEnd, loadedWith, "behind its last value");
            if (contentEnd != lineEnd)
                expectCut(contentEnd + 1, loadedWith, "between CR and LF");
            expectCut(lineEnd + 1, loadedWith, "behind its line end");
            // At the line's start: what the lines before hold, unless the
            // line before leaves a record unfinished.
            expectCut(start, f.completes(text, start - 1) ? loadedBefore : refused, "at its start");
        }
    }
}

// One per format of formats() above, each with its own time limit.
INSTANTIATE_TEST_SUITE_P(TextCut, EveryTextFormat, testing::Range(0, 16));

TEST(TextCut, EveryFormatIsCut)
{
    kivtest::TempDir dir;
    EXPECT_EQ(formats(dir).size(), 16u);
}

// A cloud with normals cut between a point's line and its normal's: the
// last point has no normal, and the load is refused when normals are asked
// for; without them the points load. A file cut at a record's end loads the
// records before it.
TEST(TextCut, CutsAtLineEndsThatShowOrNot)
{
    kivtest::TempDir dir;
    const std::string text = savedCloud(dir.file("n.obj"), 100, true, false);
    const size_t vLine = text.find("\nv ", text.size() / 2) + 1;
    const size_t cut = text.find('\n', vLine) + 1;
    ASSERT_EQ(text.compare(cut, 3, "vn "), 0);
    kivtest::writeFileBytes(dir.file("cut.obj"), text.substr(0, cut));
    KivPointCloud cloud;
    KivVar path(dir.file("cut.obj").c_str());
    EXPECT_EQ(Kiv3DFileOperation().Load(&cloud, path, true, true), 30603103);
    EXPECT_EQ(cloud.Length(), 0);
    ASSERT_EQ(Kiv3DFileOperation().Load(&cloud, path, false, false), 0);
    EXPECT_EQ(cloud.Length(), countLinesStartingWith(text.substr(0, cut), "v "));
    // Normals written before their points, as some programs write them,
    // cut between a normal and its point.
    std::string swapped;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        if (text.compare(at, 2, "v ") == 0 && text.compare(end, 3, "vn ") == 0) {
            const size_t next = text.find('\n', end) + 1;
            swapped += text.substr(end, next - end) + text.substr(at, end - at);
            at = next;
        } else {
            swapped += text.substr(at, end - at);
            at = end;
        }
    }
    const size_t normal = swapped.find("\nvn ", swapped.size() / 2) + 1;
    kivtest::writeFileBytes(dir.file("cut.obj"), swapped.substr(0, swapped.find('\n', normal) + 1));
    EXPECT_EQ(Kiv3DFileOperation().Load(&cloud, path, true, true), 30603103);
    kivtest::writeFileBytes(dir.file("cut.obj"), swapped);
    ASSERT_EQ(Kiv3DFileOperation().Load(&cloud, path, true, true), 0);
    EXPECT_EQ(cloud.Normals().Length(), 100);

    // Shape records: a cut at the end of the 1000th of 2000 records.
    const std::string shapes = savedShapes(dir.file("s.ksp"), 2000);
    size_t at = 0;
    for (int k = 0; k <= 1000; ++k)
        at = shapes.find("KIV_3D_", at) + 1;
    kivtest::writeFileBytes(dir.file("cut.ksp"), shapes.substr(0, at - 1));
    EXPECT_EQ(loadShapeFile(dir.file("cut.ksp")), (Loaded{0, 1000}));
}

// What other programs write and the cut checks must not refuse: a last line
// without its line end that is whole, in every form a reader takes.
TEST(TextCut, WholeLastLinesWithoutLineEndsLoad)
{
    kivtest::TempDir dir;
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const struct {
        const char* text;
        Loaded mesh;
    } meshes[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4", {0, 2}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 ", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n# the end", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng part", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nvt 0.5", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nvn 0 0 1", {0, 1}},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nv 1 1 1 0.5", {0, 1}},
        {"v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\nv 1 1 1 1 1 1", {0, 1}},
        {"f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0", {0, 1}},
        {"f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\rv 1 1 1", {0, 1}},
    };
    for (const auto& m : meshes) {
        KivTriangleMesh mesh;
        EXPECT_EQ(load(dir.file("w.obj"), m.text, &mesh), m.mesh.status) << m.text;
        EXPECT_EQ(mesh.NumTriangles(), m.mesh.elements) << m.text;
    }
    // And what a last line without its line end shows as a cut.
    for (const char* cut : {"f 1 2", "f 1 2 ", "f 1//1 2//1 3", "f 1//1 2//1 3/", "f 1//1 2//1 3//", "f 1/1 2/1 3/",
                            "f 1 2 -", "f 1 2 3/1", "f", "f 1 2 0"}) {
        const std::string text = square + "vn 0 0 1\nvt 0 0\nf 1 2 3\n" + cut;
        EXPECT_EQ(load(dir.file("w.obj"), text), 30603103) << cut;
    }
    for (const char* cut : {"v 1 1", "v", "vn 0 0", "vn", "vt", "v 1 1 -", "v 1 1 1e", "v 1 1 1 0.5 0.2"}) {
        const std::string text = "v 0 0 0 0.1 0.2 0.3\nv 1 0 0 0.1 0.2 0.3\nv 0 1 0 0.1 0.2 0.3\nf 1 2 3\nvt 0 0\n"
                                 + std::string(cut);
        EXPECT_EQ(load(dir.file("w.obj"), text), 30603103) << cut;
    }

    // Clouds: each last line here is whole.
    const struct {
        const char* text;
        int points;
    } clouds[] = {
        {"v 1 2 3\nv 4 5 6", 2},
        {"v 1 2 3 1 2 3\nv 4 5 6 7 8 9", 2},
        {"v 1 2 3\nvn  0 0 1\nv 4 5 6\nvn  0 1 0", 2},
        {"v 1 2 3\nv 4 5 6\n# the end", 2},
        {"v 1 2 3\nv 4 5 6 1", 2},
        {"v 1 2 3\nv 4 5 6\r", 2},
    };
    for (const auto& c : clouds) {
        kivtest::writeFileBytes(dir.file("w.obj"), c.text);
        EXPECT_EQ(loadCloudFile(dir.file("w.obj")), (Loaded{0, c.points})) << c.text;
    }
    for (const char* cut : {"v 4 5", "v 4 5 6 7 8", "vn  0 0", "v 4 5 6 7"}) {
        kivtest::writeFileBytes(dir.file("w.obj"), std::string("v 1 2 3 1 2 3\nvn 0 0 1\n") + cut);
        EXPECT_EQ(loadCloudFile(dir.file("w.obj")).status, 30603103) << cut;
    }
}
