// IGES export and import: the exact lines of small files, the reading rules
// of each entity, and damaged files.
#include "CadTestUtil.h"
#include "FileIoTestUtil.h"
#include "IgesExport.h"
#include "IgesImport.h"
#include "IgesTestFile.h"
#include "Kiv3DAxisTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace KIVNS;
using namespace igestest;

namespace {

// Lines of a file without their CR LF; every one must have exactly 80 columns.
std::vector<std::string> igesLines(const std::string& bytes)
{
    // An empty input gives an empty list and no failure, so callers assert on the number of lines
    // they expect.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find("\r\n", pos);
        // The break is needed beside the expectation: EXPECT_NE records a failure and goes on, and
        // with end at npos the step to end + 2 would wrap round to 1, so the loop would never
        // finish.
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos)
            break;
        lines.push_back(bytes.substr(pos, end - pos));
        EXPECT_EQ(lines.back().size(), 80u) << lines.back();
        // The two bytes skipped are the CR LF itself, so one line takes 82 bytes of the file. The
        // cut positions in DamagedFilesGiveAStatusAndNoPlaceholders rely on that size.
        pos = end + 2;
    }
    return lines;
}

// Picks the lines of one section by the letter in column 73 (index 72) and keeps their order, so
// element 0 is the line numbered 1 of that section. Lines too short to have that column are left
// out instead of being read past their end.
std::vector<std::string> section(const std::vector<std::string>& lines, char letter)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.size() > 72 && l[72] == letter)
            out.push_back(l);
    return out;
}

// Runs the exporter into a string instead of a file. Path, time stamp and user name are fixed
// because they go into the global section; with the clock or the real user the output would differ
// from run to run.
std::string exportBytes(const Kiv3DShapeArray& shapes)
{
    std::string out;
    // The sink appends each piece it is handed and returns true to report success. It holds a
    // reference to out, so out has to be declared before the exporter and outlive it.
    kiv3dio::IgesExport e(
        [&out](std::string_view bytes) {
            out += bytes;
            return true;
        },
        "/data/part.igs", "261212.221500", "tester");
    // Each shape must be accepted with status 0. Tests that export what they have just loaded rely
    // on this check to prove that the loaded shapes can be written again.
    for (int i = 0; i < shapes.Length(); ++i)
        EXPECT_EQ(e.addShape(shapes[i]), 0);
    // finish() comes after the last shape and before out is read: the tests look at whole files,
    // down to the T line with its section counts.
    EXPECT_TRUE(e.finish());
    return out;
}

// Reads from memory and hands back the reader's status. The array is emptied first, so its length
// afterwards counts the shapes of this read alone, also when the read stops with an error.
long readBytes(const std::string& bytes, Kiv3DShapeArray& shapes)
{
    shapes.Clear();
    return kiv3dio::readIgesShapes(bytes.data(), bytes.size(), shapes);
}

// The tolerance is absolute and holds for each coordinate by itself, not for the distance between
// the points. Callers with large coordinates have to pass a wider one.
void expectNear(const KivVector3d& a, const KivVector3d& b, float tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

// Fixes the smallest complete file byte for byte, so a change of column, padding or numbering in
// any section but the global one shows here.
TEST(IgesExport, PointFileIsExact)
{
    Kiv3DShapeArray shapes;
    shapes.Add3DPoint(KivVector3d(1, 2, 3));
    const std::vector<std::string> lines = igesLines(exportBytes(shapes));
    // One S line, three G lines, two D lines for the single entity, one P line and one T line. It
    // is an ASSERT because lines[0] and lines.back() are used below.
    ASSERT_EQ(lines.size(), 1u + 3u + 2u + 1u + 1u);
    // Text fills 72 columns, then come the section letter and a sequence number right-aligned in
    // seven columns, which makes 80.
    EXPECT_EQ(lines[0], pad("ZUR IGES file using analytic representation for surfaces", 72) + "S      1");
    const std::vector<std::string> d = section(lines, 'D');
    ASSERT_EQ(d.size(), 2u);
    // Directory fields are eight columns wide. The second field of the first line is the parameter
    // line where the record starts, here 1; the fourth field of the second line is the number of
    // parameter lines it takes, also 1.
    EXPECT_EQ(d[0], "     116       1       0       0       0                        00000000D      1");
    EXPECT_EQ(d[1], "     116       0       0       1       0                               0D      2");
    // Parameter data ends at column 64. The next eight columns point back to the entity's first
    // directory line, so the 1 before the P is a directory number and the 1 after it counts
    // parameter lines. Comparing the whole vector also proves that there is no second P line.
    EXPECT_EQ(section(lines, 'P'), std::vector<std::string>{pad("116,1,2,3,0;", 64) + "       1P      1"});
    // The last line repeats how many lines each section has, 1 S, 3 G, 2 D and 1 P, in four fields
    // of eight columns. The 40 blanks fill it up to column 72.
    EXPECT_EQ(lines.back(), "S      1G      3D      2P      1" + std::string(40, ' ') + "T      1");
}

TEST(IgesExport, GlobalSectionCountsBytesAndCutsAt72Columns)
{
    // Hollerith counts are bytes, not letters: the ü takes two bytes in UTF-8, so Kürbis.v2 has
    // nine letters but is written as 10H, and jörg as 5H. Only the last suffix is cut from the
    // product name, so .v2 stays.
    const std::string text = kiv3dio::IgesExport::globalText("/data/Kürbis.v2.igs", "261212.221500", "jörg");
    // rfind with position 0 can match only at the start, so this compares a prefix and leaves the
    // rest of the section open.
    EXPECT_EQ(text.rfind("1H,,1H;,10HKürbis.v2,20H/data/Kürbis.v2.igs,11HKiv Vorta 3,11HKiv Vorta 3,"
                         "32,308,15,308,15,10HKürbis.v2,1.,2,2HMM,50,0.125,13H261212.221500,1E-008,499990.,"
                         "5Hjörg,,11,0,13H261212.221500;",
                         0),
              0u);
    // A name without any dot gives an empty product name, written 0H, while the file name field
    // still holds the full text.
    EXPECT_EQ(kiv3dio::IgesExport::globalText("noext", "x", "u").find("1H,,1H;,0H,5Hnoext,"), 0u);
    // The only dot here belongs to the folder and must not cut the name: the product name is what
    // follows the slash.
    EXPECT_EQ(kiv3dio::IgesExport::globalText("a.b/c", "x", "u").find("1H,,1H;,1Hc,"), 0u);
    // A backslash does not separate folders here. Only the suffix goes, and C:\data\part with its
    // 12 bytes stays whole.
    EXPECT_EQ(kiv3dio::IgesExport::globalText("C:\\data\\part.igs", "x", "u").find("1H,,1H;,12HC:\\data\\part,"),
              0u);
}

TEST(IgesExport, TiltedCircleIsAMatrixThenAnArc)
{
    Kiv3DShapeArray shapes;
    shapes.Add3DCircle(KivVector3d(0, 0, 5), KivVector3d(1, 0, 0), 2);
    const std::vector<std::string> lines = igesLines(exportBytes(shapes));
    const std::vector<std::string> d = section(lines, 'D');
    // Two entities with two directory lines each. The matrix has to come out first, because the
    // arc's directory entry names it by number.
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0], "     124       1       0       0       0                        00000000D      1");
    EXPECT_EQ(d[1], "     124       0       0       1       0                               0D      2");
    // The 1 in the seventh field is the pointer to the matrix, given as the number of its first
    // directory line. The 2 in the second field is the parameter line of the arc's own record.
    EXPECT_EQ(d[2], "     100       2       0       0       0               1        00000000D      3");
    EXPECT_EQ(d[3], "     100       0       0       1       0                               0D      4");
    // The frame turns +Z onto +X: a quarter turn about +Y. The centre lands
    // at (-5, 0, 0) in the frame's own coordinates.
    const std::vector<std::string> p = section(lines, 'P');
    // The matrix record lists three rows of four values, each row ending in its shift, which is 0
    // here. The arc record gives height, centre, start and end: from centre x = -5 the radius 2
    // leads to x = -3, and start equal to end stands for the full circle.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], pad("124,0,0,1,0,0,1,0,0,-1,0,0,0;", 64) + "       1P      1");
    EXPECT_EQ(p[1], pad("100,0,-5,0,-3,0,-3,0;", 64) + "       3P      2");
}

TEST(IgesExport, LongRecordsAreCutBehindADelimiter)
{
    // The normal (1, 2, 3) is chosen because its frame has long decimal values, so that the matrix
    // record cannot fit into 64 columns.
    Kiv3DShapeArray shapes;
    shapes.Add3DCircle(KivVector3d(0.1f, 0.2f, 0.3f), KivVector3d(1, 2, 3), 2);
    const std::vector<std::string> p = section(igesLines(exportBytes(shapes)), 'P');
    // At least two lines for the matrix and one for the arc.
    ASSERT_GE(p.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < p.size() && p[i].substr(64, 8) == "       1"; ++i) {
        // Strips the padding inside the 64 data columns. What remains has to end in a delimiter,
        // since a number split over two lines would not read as one field.
        const std::string record = p[i].substr(0, p[i].find_last_not_of(' ', 63) + 1);
        EXPECT_TRUE(record.back() == ',' || record.back() == ';') << record;
        joined += record;
    }
    // The entity number and the 12 matrix values are 13 fields, so 12 commas stand between them. A
    // value lost or doubled at a line cut would change the count.
    EXPECT_EQ(std::count(joined.begin(), joined.end(), ','), 12);
    // More than 64 characters proves that the record really was cut; otherwise the check in the
    // loop would say nothing.
    EXPECT_GT(joined.size(), 64u);
    EXPECT_EQ(joined.back(), ';');
}

TEST(IgesExport, PolygonIsClosedLinesAndLineKindsChooseTheForm)
{
    Kiv3DShapeArray shapes;
    KivVector3dArray v;
    // The corners are (0, 0, 0.5), (1, 1, 0.5) and (2, 4, 0.5). Three corners have to give three
    // lines, the third one running back to the first corner.
    for (int i = 0; i < 3; ++i)
        v.Append(KivVector3d(static_cast<float>(i), static_cast<float>(i * i), 0.5f));
    shapes.Add3DPolygon(v);
    // A line of form 1 starts at its first point, so the reversed ray is written with its points
    // swapped: 4,5,6 comes before 1,2,3 in the fourth record.
    shapes.Add3DLine(KivVector3d(1, 2, 3), KivVector3d(4, 5, 6), KIV_3D_LINE_RAY_REVERSED);
    shapes.Add3DLine(KivVector3d(1, 2, 3), KivVector3d(4, 5, 6), KIV_3D_LINE_INFINITE);
    const std::vector<std::string> lines = igesLines(exportBytes(shapes));
    const std::vector<std::string> p = section(lines, 'P');
    const std::vector<std::string> expected = {
        pad("110,0,0,0.5,1,1,0.5;", 64) + "       1P      1", pad("110,1,1,0.5,2,4,0.5;", 64) + "       3P      2",
        pad("110,2,4,0.5,0,0,0.5;", 64) + "       5P      3", pad("110,4,5,6,1,2,3;", 64) + "       7P      4",
        pad("110,1,2,3,4,5,6;", 64) + "       9P      5"};
    EXPECT_EQ(p, expected);
    const std::vector<std::string> d = section(lines, 'D');
    // Five lines with two directory entries each. Odd indices are the second lines of the entries,
    // so d[7] belongs to the reversed ray and d[9] to the unbounded line.
    ASSERT_EQ(d.size(), 10u);
    // Columns 33 to 40 of an entry's second line hold the form: 1 for a line with one end, 2 for a
    // line without ends.
    EXPECT_EQ(d[7].substr(32, 8), "       1");
    EXPECT_EQ(d[9].substr(32, 8), "       2");
}

TEST(IgesExport, BoxTurnsAboutYRightHanded)
{
    Kiv3DShapeArray shapes;
    shapes.Add3DBox(KivVector3d(0, 0, 0), KivVector3d(0, 90, 0), KivVector3d(2, 4, 6));
    const std::string bytes = exportBytes(shapes);
    Kiv3DShapeArray back;
    ASSERT_EQ(readBytes(bytes, back), 0);
    // A box is written as its edges, so it comes back as 12 lines and not as one shape.
    ASSERT_EQ(back.Length(), 12);
    // Corner 1 (+1, -2, -3) turned by 90 about Y lies at (-3, -2, -1).
    KivVector3d a, b;
    Kiv3DLineType t;
    back[0].Get3DLine(a, b, t);
    // Turning the other way would give (3, -2, 1), so the signs of x and z tell the two directions
    // apart. The check takes the second end of the first line and therefore also depends on the
    // order in which the edges are written.
    expectNear(b, KivVector3d(-3, -2, -1));
}

TEST(IgesImport, EntityRecordsAsTheyRead)
{
    struct Case {
        const char* name;
        int type;
        int form;
        std::string record;
        // 0 means the file was read. 30603103 is the status that the cases of this file expect for
        // a damaged one.
        long status;
        const char* digits = "00000000";
    };
    // Each record is the only entity of its file. The checks below are fixed per entity type: an
    // accepted line must be the ray to (5, 0, 0) and an accepted point must be (1.5, 2, 3), so a
    // new case with other values or another line form needs checks of its own.
    const Case cases[] = {
        {"point", 116, 0, "116,1.5,2,3,0;", 0},
        // Files written before carry blanked, dependent entities.
        {"blanked dependent point", 116, 0, "116,1.5,2,3,0;", 0, "01010000"},
        {"point of any status digits", 116, 0, "116,1.5,2,3,0;", 0, "        "},
        {"point without its display pointer", 116, 0, "116,1.5,2,3;", 0},
        {"line form 1", 110, 1, "110,0,0,0,5,0,0;", 0},
        {"line form 3", 110, 3, "110,0,0,0,5,0,0;", 30603103},
        {"quarter arc", 100, 0, "100,2,0,0,1,0,0,1;", 0},
        {"record of another type", 100, 0, "110,0,0,0,5,0,0;", 30603103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        // The directory entry takes its type from c.type and the record brings its own number,
        // which is how the last case makes the two disagree.
        const std::string file =
            makeFile({dirA(c.type, 1, "        ", c.digits), dirB(c.type, 1, c.form)}, {param(c.record, 1)});
        const long status = readBytes(file, shapes);
        EXPECT_EQ(status, c.status);
        // A refused entity must not leave a half-built shape behind, so the array has to be empty
        // too.
        if (status != 0) {
            EXPECT_EQ(shapes.Length(), 0);
            continue;
        }
        ASSERT_EQ(shapes.Length(), 1);
        KivVector3d a, b;
        if (c.type == 116) {
            ASSERT_TRUE(shapes[0].Get3DPoint(a));
            EXPECT_EQ(a, KivVector3d(1.5f, 2, 3));
        } else if (c.type == 110) {
            Kiv3DLineType t;
            ASSERT_TRUE(shapes[0].Get3DLine(a, b, t));
            EXPECT_EQ(t, KIV_3D_LINE_RAY);
            EXPECT_EQ(b, KivVector3d(5, 0, 0));
        } else {
            // The record 100,2,0,0,1,0,0,1 has height 2, centre (0, 0), start (1, 0) and end (0,
            // 1). That gives the centre (0, 0, 2), radius 1, start angle 0 and a sweep of 90
            // degrees; b holds the rotation angles, all 0 without a matrix.
            float r, s, w;
            ASSERT_TRUE(shapes[0].Get3DArc(a, b, r, s, w));
            EXPECT_EQ(a, KivVector3d(0, 0, 2));
            EXPECT_EQ(b, KivVector3d(0, 0, 0));
            EXPECT_FLOAT_EQ(r, 1);
            EXPECT_FLOAT_EQ(s, 0);
            EXPECT_FLOAT_EQ(w, 90);
        }
    }
}

// Parameter fields are read as IGES writes numbers: with an E or a D
// exponent (double precision), blanks around them, an empty field for the
// default 0. Anything else in a field damages the record.
TEST(IgesImport, ParameterFieldsAreWholeNumbers)
{
    struct Case {
        const char* field;
        long status;
        double x;
    };
    // The accepted values are all exact in float, so they can be compared with EXPECT_EQ below.
    // Several refused fields start with a valid number, as 1.5abc and 1.5 2 do, and must not be
    // read as that number; 0x10 is refused although the C function strtod would take it as 16.
    const Case cases[] = {
        {"1.5D2", 0, 150},        {"-2.5d-1", 0, -0.25},   {"1.D+1", 0, 10},          {"+.5E1", 0, 5},
        {"  7  ", 0, 7},          {"", 0, 0},              {"3.", 0, 3},              {"1.5abc", 30603103, 0},
        {"1.5D", 30603103, 0},    {"1.5 2", 30603103, 0},  {"+-1", 30603103, 0},      {"D2", 30603103, 0},
        {".", 30603103, 0},       {"1.5D2D1", 30603103, 0}, {"0x10", 30603103, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("field '") + c.field + "'");
        Kiv3DShapeArray shapes;
        // The field under test takes the place of x and the other fields stay valid, so the status
        // depends on that field alone.
        const std::string record = std::string("116,") + c.field + ",2,3,0;";
        // ASSERT leaves the whole test at the first wrong status, because shapes[0] would not
        // exist for a record that was wrongly refused.
        ASSERT_EQ(readBytes(makeFile({dirA(116, 1), dirB(116, 1, 0)}, {param(record, 1)}), shapes), c.status);
        if (c.status != 0) {
            EXPECT_EQ(shapes.Length(), 0);
            continue;
        }
        KivVector3d p;
        ASSERT_TRUE(shapes[0].Get3DPoint(p));
        EXPECT_EQ(p, KivVector3d(static_cast<float>(c.x), 2, 3));
    }
}

// Records as the definition allows them: the entity's own parameters,
// those left out at the end taking their default 0, then at most a count of
// associativity pointers with the pointers and a count of property pointers
// with the pointers; fields split by the delimiters that the global section
// declares (which is itself read with them, Hollerith text holding them),
// and a record closed by its record delimiter, after which the line is
// not read. Anything more damages the record.
TEST(IgesImport, RecordsAsTheDefinitionAllows)
{
    // Delimiters / and #, text holding both and the defaults, in metres.
    const std::string slashes = "1H//1H#/6Ha/b#,;/" + std::string(10, '/') + "6/1HM#";
    // In the slashes text above, the third field 6Ha/b#,; takes six characters whatever they are.
    // The ten further slashes close fields 4 to 13 empty, which puts the 6 into field 14, the unit
    // flag, and 1HM into field 15, the unit name.
    struct Case {
        const char* name;
        int type;
        std::string record;
        long status;
        // The point, or the line's ends.
        std::vector<KivVector3d> points;
        std::string global = kMillimetres;
    };
    // Traced for the tail 2,3,5,1,7 of a line: two associativity pointers 3 and 5, then one
    // property pointer 7, and the record is used up. In 1,3,1,7,9 the groups end at the 7, so the
    // 9 is one too many. The cases with slashes are in metres, which is why a 1 in the record is
    // expected as 1000.
    const Case cases[] = {
        {"line with both pointer counts 0", 110, "110,1.,2.,3.,4.,5.,6.,0,0;", 0, {{1, 2, 3}, {4, 5, 6}}},
        {"line with 2 associativities and 1 property", 110, "110,1.,2.,3.,4.,5.,6.,2,3,5,1,7;", 0,
         {{1, 2, 3}, {4, 5, 6}}},
        {"point with 1 associativity and no property count", 116, "116,1.,2.,3.,0,1,3;", 0, {{1, 2, 3}}},
        {"point without its display pointer", 116, "116,1.,2.,3.;", 0, {{1, 2, 3}}},
        {"line without its last two coordinates", 110, "110,1.,2.,3.,4.;", 0, {{1, 2, 3}, {4, 0, 0}}},
        {"text after the record delimiter", 116, "116,1.,2.,3.,0; 4,5,6,7,8", 0, {{1, 2, 3}}},
        {"delimiters / and # in metres", 116, "116/1./2./3./0#", 0, {{1000, 2000, 3000}}, slashes},
        {"line, delimiters / and #, pointer counts", 110, "110/1/2/3/4/5/6/0/1/9#", 0,
         {{1000, 2000, 3000}, {4000, 5000, 6000}}, slashes},
        {"delimiters ; and / declared", 110, "110;1.;2.;3.;4.;5.;6./", 0, {{1, 2, 3}, {4, 5, 6}},
         "1H;;1H/;" + std::string(11, ';') + "2;2HMM/"},
        {"comma in a field of a file declaring /", 116, "116/1.,5/2./3./0#", 30603103, {}, slashes},
        {"a parameter beyond the pointer groups", 110, "110,1.,2.,3.,4.,5.,6.,0,0,7;", 30603103, {}},
        {"a pointer more than counted", 110, "110,1.,2.,3.,4.,5.,6.,1,3,1,7,9;", 30603103, {}},
        {"count that is not whole", 110, "110,1.,2.,3.,4.,5.,6.,1.5,3;", 30603103, {}},
        {"negative count", 116, "116,1.,2.,3.,0,-1;", 30603103, {}},
        {"no record delimiter", 116, "116,1.,2.,3.,0", 30603103, {}},
        {"a digit as parameter delimiter", 116, "116,1.,2.,3.,0;", 30603103, {}, "1H11H;1,,,,,,,,,,,,2,2HMM;"},
        {"one delimiter for both", 116, "116;1.;2.;3.;0;", 30603103, {}, "1H;;1H;;"},
        {"a delimiter not followed by itself", 116, "116/1./2./3./0#", 30603103, {}, "1H/,1H#,,,,,,,,,,,,2,2HMM#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        // Form 0 for every case: the lines are bounded, so both ends can be compared as points.
        const int form = 0;
        const std::string file = makeFile({dirA(c.type, 1), dirB(c.type, 1, form)}, {param(c.record, 1)}, c.global);
        ASSERT_EQ(readBytes(file, shapes), c.status);
        if (c.status != 0) {
            EXPECT_EQ(shapes.Length(), 0);
            continue;
        }
        ASSERT_EQ(shapes.Length(), 1);
        KivVector3d a, b;
        Kiv3DLineType t;
        // The number of expected points chooses the check: one means a point, two mean the ends of
        // a line. Refused cases have an empty list and never get here.
        if (c.points.size() == 1) {
            ASSERT_TRUE(shapes[0].Get3DPoint(a));
            EXPECT_EQ(a, c.points[0]);
        } else {
            ASSERT_TRUE(shapes[0].Get3DLine(a, b, t));
            EXPECT_EQ(a, c.points[0]);
            EXPECT_EQ(b, c.points[1]);
        }
    }
}

// A semi-bounded (form 1) or unbounded (form 2) line through two equal
// points in the file's own numbers has no direction: the file is damaged,
// as the writers would not write such a line either. A bounded line of no
// length loads. Two points that differ load as a line from the first
// along their difference, however close they are and however far from the
// origin, also placed there by a matrix, where single precision cannot
// tell one from the other; and what is read saves again.
TEST(IgesImport, LinesWithoutADirectionAreRefused)
{
    // Base and direction are kept in double, because the float coordinates of a shape cannot hold
    // the differences tested here.
    struct Case {
        const char* name;
        int form;
        std::string record;
        long status;
        // The base and the direction of the line loaded.
        std::array<double, 3> base, direction;
        std::string matrix = "";
    };
    // Near 1000 neighbouring floats lie about 6e-5 apart, at 2e7 they are 2 apart and at 4e7 they
    // are 4 apart, so in each of these cases both points fall on one float. The matrix of the
    // placed case turns (0.6, 0.8, 0) into (-0.8, 0.6, 0). The last matrix has only zeros in its
    // second column, so a line along y shrinks to one point and loses its direction.
    const Case cases[] = {
        {"semi-bounded through one point twice", 1, "110,1.,2.,3.,1.,2.,3.;", 30603103, {}, {}},
        {"unbounded through one point twice", 2, "110,1.,2.,3.,1.,2.,3.;", 30603103, {}, {}},
        {"bounded through one point twice", 0, "110,1.,2.,3.,1.,2.,3.;", 0, {1, 2, 3}, {}},
        {"semi-bounded at 1000, 1e-6 long", 1, "110,1000.,0.,0.,1000.000001,0.,0.;", 0, {1000, 0, 0}, {1, 0, 0}},
        {"unbounded at 2e7, 1 long", 2, "110,2.E7,0.,0.,20000001.,0.,0.;", 0, {2e7, 0, 0}, {1, 0, 0}},
        {"semi-bounded at 4e7", 1, "110,4.E7,4.E7,0.,40000000.6,40000000.8,0.;", 0, {4e7, 4e7, 0}, {0.6, 0.8, 0}},
        {"semi-bounded placed at 4e7", 1, "110,0.,0.,0.,0.6,0.8,0.;", 0, {4e7, 4e7, 0}, {-0.8, 0.6, 0},
         "124,0.,-1.,0.,4.E7,1.,0.,0.,4.E7,0.,0.,1.,0.;"},
        {"unbounded placed by a matrix without a Y axis", 2, "110,0.,0.,0.,0.,1.,0.;", 30603103, {}, {},
         "124,1.,0.,0.,0.,0.,0.,0.,0.,0.,0.,1.,0.;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> directory = {dirA(116, 1), dirB(116, 1, 0),
                                              dirA(110, 2, c.matrix.empty() ? "        " : "       5"),
                                              dirB(110, 1, c.form)};
        std::vector<std::string> parameters = {param("116,7.,8.,9.,0;", 1), param(c.record, 3)};
        if (!c.matrix.empty()) {
            // The matrix is appended last, so the numbers of the entities before it stay the same
            // with and without it.
            directory.insert(directory.end(), {dirA(124, 3), dirB(124, 1, 0)});
            parameters.push_back(param(c.matrix, 5));
        }
        Kiv3DShapeArray shapes;
        EXPECT_EQ(readBytes(makeFile(directory, parameters), shapes), c.status);
        // The point comes first in the file and is kept although the line after it is refused, so
        // one shape remains and not none.
        ASSERT_EQ(shapes.Length(), c.status == 0 ? 2 : 1);
        if (c.status != 0)
            continue;
        // The bounded case has no length and so no direction to compare.
        if (c.form != 0)
            cadtest::expectLineAlong(shapes[1], c.base, c.direction);
        // The real check sits inside exportBytes, which expects status 0 for every shape it adds.
        EXPECT_FALSE(exportBytes(shapes).empty());
    }
}

// Programs write a line without ends as a bounded line (form 0) whose ends
// lie far past float along it, at +-2e100 say. Such a line loads as the
// unbounded line through its point nearest the origin, along its
// direction, beside the other entities of the file, also placed by a
// matrix; with one end that float holds, as the ray from that end through
// the other. The drawing saves again as IGES and DXF and loads back as
// the same lines. Ends past float at one place give no direction, and a
// line passing the origin farther than float reaches, a point and an arc
// centre past float have no place: the file is damaged.
TEST(IgesImport, LinesWithEndsPastFloatLoadAsUnboundedLines)
{
    struct Case {
        const char* name;
        std::string record;
        long status;
        Kiv3DLineType type;
        // The base and the direction of the line loaded.
        std::array<double, 3> base, direction;
        std::string matrix = "";
    };
    // The largest float is about 3.4e38, so 1e39 is already past it. For ends at +-1e308 even
    // their difference of 2e308 exceeds the largest double, about 1.8e308. In the matrix case the
    // point (0, 3, 0) goes to x = -3 + 1 = -2, y = 0, z = 5, and the direction x turns into y.
    const Case cases[] = {
        {"along x through the origin", "110,-2.E+100,0.,0.,2.E+100,0.,0.;", 0, KIV_3D_LINE_INFINITE, {0, 0, 0},
         {1, 0, 0}},
        {"along x through (0, 5, 0)", "110,-2.E+100,5.,0.,2.E+100,5.,0.;", 0, KIV_3D_LINE_INFINITE, {0, 5, 0},
         {1, 0, 0}},
        {"along -y through (3, 0, -4)", "110,3.,2.E+100,-4.,3.,-2.E+100,-4.;", 0, KIV_3D_LINE_INFINITE, {3, 0, -4},
         {0, -1, 0}},
        {"along (1, 1, 0) through the origin", "110,-2.E+100,-2.E+100,0.,2.E+100,2.E+100,0.;", 0,
         KIV_3D_LINE_INFINITE, {0, 0, 0}, {1, 1, 0}},
        {"ends at +-1e39 through (0, 1, 2)", "110,-1.E39,1.,2.,1.E39,1.,2.;", 0, KIV_3D_LINE_INFINITE, {0, 1, 2},
         {1, 0, 0}},
        {"ends at +-1e308 in D notation", "110,0.,-1.D308,7.,0.,1.D308,7.;", 0, KIV_3D_LINE_INFINITE, {0, 0, 7},
         {0, 1, 0}},
        {"placed by a matrix turning it onto y, moved by (1, 0, 5)", "110,-2.E+100,3.,0.,2.E+100,3.,0.;", 0,
         KIV_3D_LINE_INFINITE, {-2, 0, 5}, {0, 1, 0}, "124,0.,-1.,0.,1.,1.,0.,0.,0.,0.,0.,1.,5.;"},
        {"second end past float", "110,1.,2.,3.,2.E+100,2.,3.;", 0, KIV_3D_LINE_RAY, {1, 2, 3}, {1, 0, 0}},
        {"first end past float", "110,2.E+100,2.,3.,1.,2.,3.;", 0, KIV_3D_LINE_RAY, {1, 2, 3}, {1, 0, 0}},
        {"first end past float at -x", "110,-2.E+100,2.,3.,1.,2.,3.;", 0, KIV_3D_LINE_RAY, {1, 2, 3}, {-1, 0, 0}},
        {"ends past float at one place", "110,2.E+100,0.,0.,2.E+100,0.,0.;", 30603103, KIV_3D_LINE_INFINITE, {},
         {}},
        {"passing the origin past float", "110,-2.E+100,1.E39,0.,2.E+100,1.E39,0.;", 30603103,
         KIV_3D_LINE_INFINITE, {}, {}},
    };
    kivtest::TempDir dir;
    const auto file = [](const std::string& record, int type, int form, const std::string& matrix) {
        std::vector<std::string> directory = {dirA(116, 1), dirB(116, 1, 0), dirA(110, 2), dirB(110, 1, 0),
                                              dirA(type, 3, matrix.empty() ? "        " : "       7"),
                                              dirB(type, 1, form)};
        std::vector<std::string> parameters = {param("116,7.,8.,9.,0;", 1), param("110,0.,0.,0.,10.,0.,0.;", 3),
                                               param(record, 5)};
        if (!matrix.empty()) {
            directory.insert(directory.end(), {dirA(124, 4), dirB(124, 1, 0)});
            parameters.push_back(param(matrix, 7));
        }
        return makeFile(directory, parameters);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        // Refused cases are checked by their status alone; what is kept of the entities before the
        // line is not compared here.
        EXPECT_EQ(readBytes(file(c.record, 110, 0, c.matrix), shapes), c.status);
        if (c.status != 0)
            continue;
        ASSERT_EQ(shapes.Length(), 3);
        KivVector3d a, b;
        Kiv3DLineType type;
        ASSERT_TRUE(shapes[0].Get3DPoint(a));
        EXPECT_EQ(a, KivVector3d(7, 8, 9));
        ASSERT_TRUE(shapes[1].Get3DLine(a, b, type));
        // The ordinary line has to stay a segment with its exact ends, though it has the same type
        // and form as the one turned into an unbounded line.
        EXPECT_EQ(type, KIV_3D_LINE_SEGMENT);
        EXPECT_EQ(a, KivVector3d(0, 0, 0));
        EXPECT_EQ(b, KivVector3d(10, 0, 0));
        ASSERT_TRUE(shapes[2].Get3DLine(a, b, type));
        EXPECT_EQ(type, c.type);
        cadtest::expectLineAlong(shapes[2], c.base, c.direction);
        // The suffix selects the format. Each case writes over the files of the one before, so a
        // save has to replace an existing file completely.
        for (const char* suffix : {"igs", "dxf"}) {
            SCOPED_TRACE(suffix);
            KivVar path(dir.file(std::string("again.") + suffix).c_str());
            ASSERT_EQ(Kiv3DFileOperation().Save(shapes, path), 0);
            Kiv3DShapeArray back;
            ASSERT_EQ(Kiv3DFileOperation().Load(&back, path), 0);
            ASSERT_EQ(back.Length(), 3);
            ASSERT_TRUE(back[2].Get3DLine(a, b, type));
            EXPECT_EQ(type, c.type);
            // Compared with the expected values of the case and not with the first load, so that
            // an error made twice does not cancel out.
            cadtest::expectLineAlong(back[2], c.base, c.direction);
        }
    }
    // Points and arcs have no place past float.
    const struct {
        // The circle has its centre at the origin and only its start point at x = 1e39, so here it
        // is the radius, not the place, that float cannot hold.
        const char* name;
        int type;
        std::string record;
    } unplaced[] = {
        {"point", 116, "116,1.E39,0.,0.,0;"},
        {"arc centre", 100, "100,0.,2.E+100,0.,2.E+100,1.,2.E+100,1.;"},
        {"circle radius", 100, "100,0.,0.,0.,1.E39,0.,1.E39,0.;"},
    };
    for (const auto& u : unplaced) {
        SCOPED_TRACE(u.name);
        Kiv3DShapeArray shapes;
        // The same neighbours are used, but form 0 and an empty matrix text, so the numbers of the
        // record alone decide.
        EXPECT_EQ(readBytes(file(u.record, u.type, 0, ""), shapes), 30603103);
    }
}

TEST(IgesImport, ArcSweepsRunCounterClockwiseAcrossPlusX)
{
    struct Case {
        std::string record;
        float start;
        float sweep;
    };
    // The sweep is the end angle minus the start angle, plus 360 where that is negative: from 90
    // to 0 gives -90, so 270. In the last case the end lies at about 359.427 degrees, which leaves
    // 269.427. Start angles are expected from 0 up, hence 270 and not -90 for the point (0, -1).
    const Case cases[] = {
        {"100,0,0,0,0,1,1,0;", 90, 270},
        {"100,0,0,0,0.7071068,0.7071068,0,-1;", 45, 225},
        {"100,0,0,0,0,-1,1,0;", 270, 90},
        {"100,0,0,0,0,1,0.9999,-0.01;", 90, 269.4270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Kiv3DShapeArray shapes;
        ASSERT_EQ(readBytes(makeFile({dirA(100, 1), dirB(100, 1, 0)}, {param(c.record, 1)}), shapes), 0);
        KivVector3d a, b;
        float r, s, w;
        ASSERT_TRUE(shapes[0].Get3DArc(a, b, r, s, w));
        // The tolerance is needed because 0.7071068 and the end (0.9999, -0.01) are rounded and do
        // not hit the angles exactly.
        EXPECT_NEAR(s, c.start, 1e-3);
        EXPECT_NEAR(w, c.sweep, 1e-3);
    }
}

TEST(IgesImport, MatrixPlacesOnlyTheNextArc)
{
    const std::string file =
        makeFile({dirA(124, 1), dirB(124, 1, 0), dirA(100, 2, "       1"), dirB(100, 1, 0), dirA(100, 3),
                  dirB(100, 1, 0), dirA(124, 4), dirB(124, 1, 1), dirA(100, 5), dirB(100, 1, 0)},
                 {param("124,1,0,0,0,0,1,0,0,0,0,1,5;", 1), param("100,0,0,0,1,0,0,1;", 3),
                  param("100,0,0,0,1,0,1,0;", 5), param("124,0,1,0,9,1,0,0,9,0,0,1,9;", 7),
                  param("100,0,0,0,1,0,0,1;", 9)});
    Kiv3DShapeArray shapes;
    ASSERT_EQ(readBytes(file, shapes), 0);
    ASSERT_EQ(shapes.Length(), 3);
    KivVector3d c, n;
    float r, s, w;
    ASSERT_TRUE(shapes[0].Get3DArc(c, n, r, s, w));
    EXPECT_EQ(c, KivVector3d(0, 0, 5));
    // Start and end of this record are equal, so it comes back as a circle with a normal and not
    // as an arc with angles.
    ASSERT_TRUE(shapes[1].Get3DCircle(c, n, r));
    EXPECT_EQ(c, KivVector3d(0, 0, 0));
    EXPECT_EQ(n, KivVector3d(0, 0, 1));
    // An arc that names no matrix stays where its record puts it.
    ASSERT_TRUE(shapes[2].Get3DArc(c, n, r, s, w));
    EXPECT_EQ(c, KivVector3d(0, 0, 0));
}

// An entity names its matrix in its directory entry; the matrix may come
// before or after it and be placed by a matrix of its own.
TEST(IgesImport, MatricesPlaceTheEntitiesThatNameThem)
{
    const std::string shift = "124,1,0,0,0,0,1,0,0,0,0,1,5;";  // up 5
    const std::string turn = "124,0,-1,0,0,1,0,0,0,0,0,1,0;";  // a quarter turn about +Z
    const std::string mirror = "124,-1,0,0,5,0,1,0,0,0,0,1,0;"; // across the plane x = 2.5
    struct Case {
        const char* name;
        std::vector<std::string> directory;
        std::vector<std::string> parameters;
        long status;
        // Per shape: the point, the line's second point or the circle's centre.
        std::vector<KivVector3d> at;
    };
    // A matrix that names another is applied first, the named one after it. The mirror placed by a
    // turn proves the order: (1, 2, 3) is mirrored to (4, 2, 3) and turned to (-2, 4, 3), while
    // the other order would give (7, 1, 3). In the shared chain the form 11 entry is passed over
    // but its pointer is followed; if it moved anything, z would be 10 instead of 5.
    const Case cases[] = {
        {"point, matrix after it",
         {dirA(116, 1, "       3"), dirB(116, 1, 0), dirA(124, 2), dirB(124, 1, 0)},
         {param("116,1,2,3,0;", 1), param(shift, 3)},
         0,
         {{1, 2, 8}}},
        {"line, matrix after it",
         {dirA(110, 1, "       3"), dirB(110, 1, 0), dirA(124, 2), dirB(124, 1, 0)},
         {param("110,0,0,0,1,2,3;", 1), param(shift, 3)},
         0,
         {{1, 2, 8}}},
        {"circle, matrix after it",
         {dirA(100, 1, "       3"), dirB(100, 1, 0), dirA(124, 2), dirB(124, 1, 0)},
         {param("100,1,2,0,3,0,3,0;", 1), param(shift, 3)},
         0,
         {{2, 0, 6}}},
        {"matrix placed by another",
         {dirA(116, 1, "       3"), dirB(116, 1, 0), dirA(124, 2, "       5"), dirB(124, 1, 0), dirA(124, 3),
          dirB(124, 1, 0)},
         {param("116,1,0,0,0;", 1), param(shift, 3), param(turn, 5)},
         0,
         {{0, 1, 5}}},
        {"coordinate system of form 10 moves nothing",
         {dirA(116, 1, "       3"), dirB(116, 1, 0), dirA(124, 2), dirB(124, 1, 10)},
         {param("116,1,2,3,0;", 1), param(shift, 3)},
         0,
         {{1, 2, 3}}},
        {"mirror of form 1",
         {dirA(116, 1, "       3"), dirB(116, 1, 0), dirA(124, 2), dirB(124, 1, 1)},
         {param("116,1,2,3,0;", 1), param(mirror, 3)},
         0,
         {{4, 2, 3}}},
        {"mirror placed by a turn",
         {dirA(116, 1, "       3"), dirB(116, 1, 0), dirA(124, 2, "       5"), dirB(124, 1, 1), dirA(124, 3),
          dirB(124, 1, 0)},
         {param("116,1,2,3,0;", 1), param(mirror, 3), param(turn, 5)},
         0,
         {{-2, 4, 3}}},
        {"two points share a chain with a coordinate system of form 11 in it",
         {dirA(116, 1, "       5"), dirB(116, 1, 0), dirA(116, 2, "       5"), dirB(116, 1, 0),
          dirA(124, 3, "       7"), dirB(124, 1, 0), dirA(124, 4, "       9"), dirB(124, 1, 11), dirA(124, 5),
          dirB(124, 1, 0)},
         {param("116,1,0,0,0;", 1), param("116,0,2,0,0;", 3), param(shift, 5), param(shift, 7),
          param(turn, 9)},
         0,
         {{0, 1, 5}, {-2, 0, 5}}},
        {"pointer to a point",
         {dirA(116, 1, "       3"), dirB(116, 1, 0), dirA(116, 2), dirB(116, 1, 0)},
         {param("116,1,2,3,0;", 1), param("116,1,2,3,0;", 3)},
         30603103,
         {}},
        {"pointer past the directory",
         {dirA(116, 1, "       9"), dirB(116, 1, 0)},
         {param("116,1,2,3,0;", 1)},
         30603103,
         {}},
        // Matrices without a Z axis, as two damaged files give them: a
        // full circle has no normal there, as an arc has no frame.
        {"full circle under a matrix whose merged field leaves it one short",
         {dirA(100, 1, "       3"), dirB(100, 1, 0), dirA(124, 2), dirB(124, 1, 0)},
         {param("100,1,2,0,3,0,3,0;", 1), param("124,1,0,0,00,1,0,0,0,0,1,0;", 3)},
         30603103,
         {}},
        {"arc under the same matrix",
         {dirA(100, 1, "       3"), dirB(100, 1, 0), dirA(124, 2), dirB(124, 1, 0)},
         {param("100,1,2,0,3,0,2,1;", 1), param("124,1,0,0,00,1,0,0,0,0,1,0;", 3)},
         30603103,
         {}},
        {"full circle under a matrix that a record delimiter ends early",
         {dirA(100, 1, "       3"), dirB(100, 1, 0), dirA(124, 2), dirB(124, 1, 0)},
         {param("100,1,2,0,3,0,3,0;", 1), param("124,1,0,0,0;0,1,0,0,0,0,1,0;", 3)},
         30603103,
         {}},
        {"matrices placing each other",
         {dirA(116, 1, "       3"), dirB(116, 1, 0), dirA(124, 2, "       5"), dirB(124, 1, 0),
          dirA(124, 3, "       3"), dirB(124, 1, 0)},
         {param("116,1,0,0,0;", 1), param(shift, 3), param(turn, 5)},
         30603103,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        ASSERT_EQ(readBytes(makeFile(c.directory, c.parameters), shapes), c.status);
        // Matrix pointers that lead nowhere, to another entity type or round in a circle count as
        // damage. The entity is not loaded unplaced instead.
        if (c.status != 0) {
            EXPECT_EQ(shapes.Length(), 0);
            continue;
        }
        ASSERT_EQ(shapes.Length(), static_cast<int>(c.at.size()));
        for (int i = 0; i < shapes.Length(); ++i) {
            KivVector3d a, b;
            Kiv3DLineType t;
            float r;
            // The getters return false for a shape of another kind, so this chain finds out what
            // each shape is without a type in the table.
            if (shapes[i].Get3DLine(a, b, t)) {
                // There is one line case, and it starts at the origin under the shift by 5, so the
                // first end is fixed here. Another line case with a different start would need its
                // own value.
                expectNear(a, KivVector3d(0, 0, 5));
                expectNear(b, c.at[size_t(i)]);
            } else if (shapes[i].Get3DCircle(a, b, r)) {
                expectNear(a, c.at[size_t(i)]);
                // The record 100,1,2,0,3,0,3,0 has its centre at x = 2 and its start at x = 3, so
                // the radius is 1, and a shift must not change it.
                EXPECT_FLOAT_EQ(r, 1);
            } else {
                ASSERT_TRUE(shapes[i].Get3DPoint(a));
                expectNear(a, c.at[size_t(i)]);
            }
        }
    }
}

// Coordinates come in millimetres whatever unit the global section
// declares: by its unit flag, or by its unit name where the flag is 3 or
// empty; neither means inches.
TEST(IgesImport, UnitsOfTheGlobalSectionScaleToMillimetres)
{
    // head holds fields 1 to 13 of the global section, so the text that a case puts behind it
    // starts with field 14, the unit flag, and goes on with field 15, the unit name. tail begins
    // with the comma that closes the name.
    const std::string head = "1H,,1H;,4Hpart,8Hpart.igs,4Hsys1,4Hpre1,32,308,15,308,15,4Hpart,1.,";
    const std::string tail = ",1,0.01,13H261214.080000,1E-07,5.,1Ha,,11,0,13H261214.080000;";
    const struct {
        const char* name;
        std::string global;
        long status;
        double millimetres;
        // The delimiters the records are written with: those declared.
        char parameter = ',';
        char record = ';';
    } cases[] = {
        {"millimetres", head + "2,2HMM" + tail, 0, 1},
        {"inches", head + "1,4HINCH" + tail, 0, 25.4},
        {"flag over name", head + "2,4HINCH" + tail, 0, 1},
        {"name of flag 3", head + "3,2HFT" + tail, 0, 304.8},
        {"name without a flag", head + ",1HM" + tail, 0, 1000},
        {"other delimiters", "1H//1H!/4Hpart/8Hpart.igs/////////1./10/2HCM!", 0, 10, '/', '!'},
        {"metres", head + "6,1HM" + tail, 0, 1000},
        {"microinches", head + "11,3HUIN" + tail, 0, 0.0000254},
        {"no unit at all", "1H,,1H;;", 0, 25.4},
        {"flag 3 without a name", head + "3," + tail, 0, 25.4},
        {"unknown flag", head + "12,2HMM" + tail, 30603103, 0},
        {"unknown name", head + "3,7HFURLONG" + tail, 30603103, 0},
        {"string past the section", head + "2,99HMM;", 30603103, 0},
    };
    // Flag 2 with the name INCH stays at 1 mm because the name is looked at only for flag 3 or an
    // empty flag. In the last case the count 99 asks for more characters than the section has
    // left, which is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The records are written below with the default delimiters. r is taken by value, so it is
        // a copy that can be changed in place to the declared ones.
        const auto record = [&c](std::string r) {
            std::replace(r.begin(), r.end(), ',', c.parameter);
            std::replace(r.begin(), r.end(), ';', c.record);
            return r;
        };
        Kiv3DShapeArray shapes;
        // The arc is placed by a matrix that moves it by 1 along x, given in the file's unit. This
        // shows whether the shift is scaled together with the coordinates.
        ASSERT_EQ(readBytes(makeFile({dirA(116, 1), dirB(116, 1, 0), dirA(100, 2, "       5"), dirB(100, 1, 0),
                                      dirA(124, 3), dirB(124, 1, 0)},
                                     {param(record("116,1,2,-0.5,0;"), 1), param(record("100,0,1,0,3,0,1,2;"), 3),
                                      param(record("124,1,0,0,1,0,1,0,0,0,0,1,0;"), 5)},
                                     c.global),
                            shapes),
                  c.status);
        if (c.status != 0) {
            EXPECT_EQ(shapes.Length(), 0);
            continue;
        }
        ASSERT_EQ(shapes.Length(), 2);
        const float k = static_cast<float>(c.millimetres);
        KivVector3d p, n;
        ASSERT_TRUE(shapes[0].Get3DPoint(p));
        // Above 1 the tolerance grows with the scale, since float gets coarser with size: for
        // metres it is 0.001. For small units it stays at 1e-6, well below the 2.54e-5 that one
        // microinch measures.
        expectNear(p, KivVector3d(1, 2, -0.5f) * k, 1e-6f * std::max(1.0f, k));
        float r, s, w;
        ASSERT_TRUE(shapes[1].Get3DArc(p, n, r, s, w));
        // Centre x = 1 plus the shift 1 gives 2, times the scale. In metres that is 2000; a shift
        // left unscaled would give 1001.
        expectNear(p, KivVector3d(2, 0, 0) * k, 1e-6f * std::max(1.0f, k));
        EXPECT_NEAR(r, 2 * k, 1e-6f * std::max(1.0f, k));
    }
}

TEST(IgesImport, DamagedFilesGiveAStatusAndNoPlaceholders)
{
    // Two points in nine or more lines of 82 bytes each: S, G, four D lines, two P lines and T.
    // The cuts below count in these lines.
    const std::string good = makeFile({dirA(116, 1), dirB(116, 1, 0), dirA(116, 2), dirB(116, 1, 0)},
                                      {param("116,1,2,3,0;", 1), param("116,4,5,6,0;", 3)});
    struct Case {
        const char* name;
        std::string bytes;
        long status;
        // How many shapes stay in the array. Shapes read before the damage are kept, so a case can
        // have an error status and still expect 1.
        int kept;
    };
    std::string badSequence = good;
    // Only the sequence number of the second directory line is changed, so the text keeps its
    // length and the file is wrong in nothing else.
    badSequence.replace(good.find("D      2"), 8, "D      3");
    std::string lfOnly;
    for (char ch : good)
        if (ch != '\r')
            lfOnly += ch;
    // Type 126 is not read by the importer. It is passed over without an error, and the point
    // behind it still has to load.
    const std::string unknown = makeFile({dirA(126, 1), dirB(126, 1, 0), dirA(116, 2), dirB(116, 1, 0)},
                                         {param("126,1,2;", 1), param("116,4,5,6,0;", 3)});
    // Seven lines end behind the first P line, so one point is complete; five lines stop within
    // the second directory entry. The value 1e300 fits a double but not a float, and 1e37 fits a
    // float until kilometres turn it into 1e43 millimetres.
    const Case cases[] = {
        {"good", good, 0, 2},
        {"LF line ends", lfOnly, 0, 2},
        {"skipped entity type", unknown, 0, 1},
        {"empty", "", 30603103, 0},
        {"starts with G", good.substr(82), 30603103, 0},
        {"no directory", good.substr(0, 164), 30603103, 0},
        {"second directory line numbered 3", badSequence, 30603103, 0},
        {"cut after the first record", good.substr(0, 82 * 7), 30603103, 1},
        {"cut inside the directory", good.substr(0, 82 * 5), 30603103, 0},
        {"record pointing at a missing entry",
         makeFile({dirA(116, 1), dirB(116, 1, 0)}, {param("116,1,2,3,0;", 7)}), 30603103, 0},
        {"number beyond a double", makeFile({dirA(116, 1), dirB(116, 1, 0)}, {param("116,1e99999,2,3,0;", 1)}),
         30603103, 0},
        {"infinity", makeFile({dirA(116, 1), dirB(116, 1, 0)}, {param("116,1,-inf,3,0;", 1)}), 30603103, 0},
        {"not a number", makeFile({dirA(116, 1), dirB(116, 1, 0)}, {param("116,1,2,nan,0;", 1)}), 30603103, 0},
        {"number beyond a float", makeFile({dirA(116, 1), dirB(116, 1, 0)}, {param("116,1e300,2,3,0;", 1)}),
         30603103, 0},
        {"number beyond a float in millimetres",
         makeFile({dirA(116, 1), dirB(116, 1, 0)}, {param("116,1e37,2,3,0;", 1)},
                  "1H,,1H;,,,,,,,,,,,,7,2HKM;"),
         30603103, 0},
        {"matrix value beyond a double",
         makeFile({dirA(116, 1, "       3"), dirB(116, 1, 0), dirA(124, 2), dirB(124, 1, 0)},
                  {param("116,1,2,3,0;", 1), param("124,1,0,0,0,0,1,0,0,0,0,1,-1e99999;", 3)}),
         30603103, 0},
        {"second point beyond a double after a good one",
         makeFile({dirA(116, 1), dirB(116, 1, 0), dirA(116, 2), dirB(116, 1, 0)},
                  {param("116,1,2,3,0;", 1), param("116,4,5,6e99999,0;", 3)}),
         30603103, 1},
        {"huge parameter line count", makeFile({dirA(116, 1), dirB(116, 99999999, 0)}, {param("116,1,2,3,0;", 1)}),
         30603103, 0},
        {"letter in a number field", makeFile({dirA(116, 1), "     1x6"}, {param("116,1,2,3,0;", 1)}), 30603103, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kiv3DShapeArray shapes;
        // EXPECT instead of ASSERT lets the status and the number of shapes be reported together
        // and the remaining cases still run.
        EXPECT_EQ(readBytes(c.bytes, shapes), c.status);
        EXPECT_EQ(shapes.Length(), c.kept);
        KivVector3d p;
        // A point at (1, 1, 1) would be a stray default in place of a damaged entity. Get3DPoint
        // is asked first, so p is compared only if the shape is a point.
        for (int i = 0; i < shapes.Length(); ++i)
            EXPECT_NE(shapes[i].Get3DPoint(p) && p == KivVector3d(1, 1, 1), true);
    }
}

TEST(IgesFront, SaveAndLoadThroughTheSuffixes)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    // A list with nothing but a sphere, a shape that the IGES writer does not write.
    Kiv3DShapeArray only;
    Kiv3DShape sphere;
    sphere.Gen3DSphere(KivVector3d(0, 0, 0), 1);
    only.Insert(0, sphere);
    Kiv3DShapeArray shapes;
    shapes.Add3DPoint(KivVector3d(1, 2, 3));
    // The suffix must be recognised in capitals as well as in small letters, in its short and its
    // long spelling.
    for (const char* suffix : {"igs", "IGS", "IGES", "iges"}) {
        const std::string path = dir.file(std::string("a.") + suffix);
        KivVar p(path.c_str());
        // With no shape to write, the save fails with a status of its own, and it must not leave
        // an empty file. This runs before the good save, which creates a file under the same path.
        EXPECT_EQ(op.Save(only, p), 30603107);
        EXPECT_FALSE(kivtest::fileExists(path));
        EXPECT_EQ(op.Save(shapes, p), 0);
        Kiv3DShapeArray back;
        EXPECT_EQ(op.Load(&back, p), 0);
        EXPECT_EQ(back.Length(), 1);
    }
    KivVar missing(dir.file("none.igs").c_str());
    Kiv3DShapeArray back;
    // A file that is not there gives 30603102, distinct from 30603103 for one that is there but
    // damaged. A save into a folder that does not exist gives the same 30603102.
    EXPECT_EQ(op.Load(&back, missing), 30603102);
    KivVar folder(dir.file("nofolder/x.igs").c_str());
    EXPECT_EQ(op.Save(shapes, folder), 30603102);
}

TEST(IgesExport, CircleAndFullArcShareTheirFrame)
{
    // The normal (0, 0, -1) is the case where the turn from +Z has no unique axis, and (-1, 2, 2)
    // has length 3, so neither path may count on a normal of length 1.
    const KivVector3d normals[] = {{0, 0.6f, 0.8f}, {1, 0, 0}, {0, 0, -1}, {-1, 2, 2}};
    for (const KivVector3d& n : normals) {
        Kiv3DShapeArray shapes;
        shapes.Add3DCircle(KivVector3d(1, 2, 3), n, 2);
        // The rotation angles of the normal's frame.
        KivMatrix4 frame;
        // A circle is given by its normal and an arc by rotation angles. The normal is turned into
        // a matrix and that into angles, so that both shapes describe the same frame; t and s only
        // take the other two results.
        ASSERT_EQ(Kiv3DAxisTransform::GenTransformMatrix(n, 0, KivVector3d(0, 0, 0), KivVector3d(1, 1, 1), frame), 0);
        KivVector3d angles, t, s;
        ASSERT_EQ(Kiv3DAxisTransform::GetRotateAnglesFromTransformMatrix4(frame, 0, angles, t, s), 0);
        // Start 0 and sweep 360 make the arc a full circle with the same centre and radius as the
        // circle.
        shapes.Add3DArc(KivVector3d(1, 2, 3), angles, 2, 0, 360);
        const std::vector<std::string> p = section(igesLines(exportBytes(shapes)), 'P');
        // Matrix record lines of the circle (pointer 1) and of the arc (pointer 5).
        std::vector<double> circle, arc;
        // Each shape takes a matrix and an arc entity with two directory lines each: 1 and 3 for
        // the circle, 5 and 7 for the arc. The lines pointing to 3 and 7 are skipped.
        for (const std::string& l : p) {
            const std::string pointer = l.substr(64, 8);
            std::vector<double>* into = pointer == "       1" ? &circle : pointer == "       5" ? &arc : nullptr;
            if (into == nullptr)
                continue;
            // Delimiters become blanks so that the stream can read the numbers one by one. Going
            // line by line works because records are cut only behind a delimiter and no number
            // runs over two lines.
            std::string fields = l.substr(0, 64);
            for (char& ch : fields)
                if (ch == ',' || ch == ';')
                    ch = ' ';
            std::istringstream in(fields);
            double v;
            while (in >> v)
                into->push_back(v);
        }
        // The entity number 124 and the 12 matrix values. Both sizes are asserted first because
        // the loop indexes arc with the length of circle.
        ASSERT_EQ(circle.size(), 13u);
        ASSERT_EQ(arc.size(), 13u);
        for (size_t i = 0; i < circle.size(); ++i)
            EXPECT_NEAR(circle[i], arc[i], 1e-6) << i;
    }
}
