// The text, header and plane helpers under the readers and writers.
#include "CloudFileCommon.h"
#include "CloudHeader.h"
#include "MeshVertexMerge.h"
#include "PathText.h"
#include "PlanarKernels.h"
#include "PlanarPayload.h"
#include "TextNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <vector>

using namespace kiv3dio;

// Helpers for number text, path text, headers, planes and vertex merging are checked here against
// fixed tables or against a plainer way to the same result: a general formatter, a whole-payload
// store, a merge adding corners singly. The plane tests share one path: header text is read into a
// CloudFileHeader, planeLayout turns that into byte offsets, and PlaneTargets are told their
// destinations before a store call moves bytes into them. PlanarPayload goes the other way, from
// arrays to plane bytes. Random inputs come from generators with fixed seeds, so a failing case
// comes back on the next run.
TEST(TextNumbers, DoubleToStringPrintsLikeGeneralNotation)
{
    struct Case {
        double value;
        unsigned precision;
        const char* text;
    };
    // The rows fix where plain notation gives way to an exponent. With precision 15,
    // 123456789012345 has 15 digits and stays plain, while 1234567890123456 has 16 and becomes
    // 1.23456789012346e+15, its last digit rounded up. Trailing zeros are dropped, the sign of -0
    // is kept, and a precision of 0 prints six digits.
    const Case cases[] = {
        {static_cast<double>(0.1f), 12, "0.10000000149"},
        {1.0, 12, "1"},
        {2.5, 12, "2.5"},
        {1e20, 12, "1e+20"},
        {1.5e15, 12, "1.5e+15"},
        {1e-5, 12, "1e-05"},
        {-0.0, 12, "-0"},
        {3.14159265, 0, "3.14159"},
        {0.5, 15, "0.5"},
        {100, 15, "100"},
        {1e-5, 15, "1e-05"},
        {123456789012345.0, 15, "123456789012345"},
        {1234567890123456.0, 15, "1.23456789012346e+15"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doubleToString(c.value, c.precision), c.text) << c.value;
}

TEST(TextNumbers, FloatsReadBackEqualWhateverTheLocale)
{
    // A decimal comma in the process locale must not leak into files.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null when the locale is not installed, and the loop then runs in the
    // locale already set. The name in force was copied into a string first, since a later
    // setlocale call may overwrite the text it returned.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) {
        // Random bits rather than random values reach all exponents and the subnormals about
        // evenly. They also give infinities and NaNs, which are skipped because the comparison
        // below is for values that read back.
        uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f))
            continue;
        char buf[40];
        char* e = formatFloat(buf, f);
        // std::find returns the end pointer when there is no comma, so equality with e means that
        // no decimal comma was written.
        ASSERT_EQ(std::find(buf, e, ','), e);
        const char* p = buf;
        float back = 0;
        ASSERT_TRUE(scanFloat(p, e, back));
        // scanFloat moves p past what it read. Meeting e shows that the whole text belonged to the
        // number and that nothing was left for the next field.
        ASSERT_EQ(p, e);
        // Bytes are compared, not values, because -0 == 0 would hide a lost sign.
        ASSERT_EQ(std::memcmp(&back, &f, 4), 0) << std::string(buf, e);
        // Twelve significant digits of the widened float read back equal too.
        const std::string twelve = doubleToString(static_cast<double>(f), 12);
        // Nine significant digits are enough to tell any two floats apart, so twelve must give
        // back the same bits. p now points into this string, which lives until the end of the
        // loop's turn.
        p = twelve.data();
        ASSERT_TRUE(scanFloat(p, twelve.data() + twelve.size(), back));
        ASSERT_EQ(std::memcmp(&back, &f, 4), 0) << twelve;
    }
    std::setlocale(LC_NUMERIC, before.c_str());
    // A run without the locale still passes, so the result records whether a decimal comma was
    // really in force.
    RecordProperty("decimal_comma_locale", german ? "de_DE.UTF-8" : "none installed");
}

// The integer formatting of floats writes what the general one writes for
// their double values: every exponent, subnormals, ties at the rounded
// digit (frequent at low precisions), carries into a new leading digit.
TEST(TextNumbers, FloatsFormatAsTheirDoublesDo)
{
    std::mt19937 rng(5);
    // Chosen by hand for the hard spots: 9.5 at one digit and 99.5 at two both round up into a new
    // leading digit, 1e-45 is the smallest subnormal, and 999999999999 is not exact as a float.
    // Infinity and NaN are in the list because their spelling must agree too.
    std::vector<float> values = {1.0f, -1.0f, 0.5f, 2.5f, 0.25f, 0.75f, 9.5f, 99.5f, 0.0001f, 0.00001f, 1e11f, 1e12f,
                                 999999999999.0f, 123456.789f, 0.1f, -0.3f, 1e-45f, 3.4e38f, 16777216.0f,
                                 std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), 0.0f, -0.0f,
                                 std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 100000; ++i) {
        const uint32_t bits = rng();
        float f = 0.0f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    // Neighbours of powers of ten, where rounding carries.
    for (float decade = 1e-8f; decade < 1e16f; decade *= 10.0f) {
        // The walk goes 40 floats below the decade, then stores 80 on the way up: 40 below it, the
        // decade itself and 39 above. Both sides matter, since a value just below may round up to
        // the power of ten at low precisions and stay below it at high ones.
        float f = decade;
        for (int k = 0; k < 40; ++k)
            f = std::nextafter(f, 0.0f);
        for (int k = 0; k < 80; ++k, f = std::nextafter(f, 1e30f))
            values.push_back(f);
    }
    // Low precisions make ties frequent, high ones need more digits than a float can tell apart.
    // Running all values through each precision crosses the two kinds of difficulty.
    for (const unsigned precision : {12u, 0u, 1u, 2u, 3u, 9u, 15u}) {
        for (const float f : values) {
            char ours[64], general[64];
            // The formatters return the end of what they wrote, so the string is built from a
            // pointer pair and needs no terminating zero. Comparing text also lets NaN be
            // compared, which as a value is never equal to itself.
            const std::string a(ours, formatFloatAsDouble(ours, f, precision));
            const std::string b(general, formatDouble(general, static_cast<double>(f), precision));
            ASSERT_EQ(a, b) << "precision " << precision;
        }
    }
}

TEST(TextNumbers, ScanLikeTheScanfConversions)
{
    struct Case {
        const char* text;
        bool ok;
        float value;
        size_t consumed;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The last column counts the bytes taken, leading white space included: "  1.5xyz" takes two
    // spaces and three characters, so 5. A number too small reads as 0 and one too large as
    // infinity, both as successes. "1-2" stops before the second sign, and a doubled sign is no
    // number.
    const Case cases[] = {
        {"  1.5xyz", true, 1.5f, 5}, {"+2", true, 2.0f, 2},      {"-.5", true, -0.5f, 3},
        {"1e-50", true, 0.0f, 5},    {"1e39", true, inf, 4},     {"-1e400", true, -inf, 6},
        {"abc", false, 0, 0},        {"+-1", false, 0, 0},       {"", false, 0, 0},
        {"\t\n7", true, 7.0f, 3},    {"1-2", true, 1.0f, 1},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        const char* end = c.text + std::strlen(c.text);
        // A value none of the rows expects, so a scan that reports success without storing
        // anything is caught.
        float v = -99;
        EXPECT_EQ(scanFloat(p, end, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(static_cast<size_t>(p - c.text), c.consumed) << c.text;
        }
    }
    const char text[] = " 42 +7 -3 x 99999999999";
    const char* p = text;
    // The end leaves out the literal's terminating zero, as the scanners work on a pointer range
    // and not on a C string.
    const char* end = text + sizeof text - 1;
    int v = 0;
    ASSERT_TRUE(scanInt(p, end, v));
    EXPECT_EQ(v, 42);
    ASSERT_TRUE(scanInt(p, end, v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(scanInt(p, end, v));
    EXPECT_EQ(v, -3);
    EXPECT_FALSE(scanInt(p, end, v));
    ++p;
    EXPECT_FALSE(scanInt(p, end, v));
}

TEST(PathText, Utf8AndSuffixes)
{
    // Set by the conversions to tell whether the whole text was converted. The returned text alone
    // cannot tell, since a damaged input still gives the part before the damage.
    bool complete = false;
    EXPECT_EQ(wideFromUtf8("a\xC3\xA9\xF0\x9F\x98\x80", &complete), L"a\u00E9\U0001F600");
    EXPECT_TRUE(complete);
    // Overlong forms, surrogates and cut sequences end the text.
    EXPECT_EQ(wideFromUtf8("ab\xC0\xAF", &complete), L"ab");
    // C0 AF is a two-byte form of "/", which needs only one byte. Such forms are refused because
    // they would give one character several spellings. ED A0 80 below encodes a surrogate, and E6
    // 96 lacks its third byte.
    EXPECT_FALSE(complete);
    EXPECT_EQ(wideFromUtf8("ab\xED\xA0\x80", &complete), L"ab");
    EXPECT_EQ(wideFromUtf8("ab\xE6\x96", &complete), L"ab");
    EXPECT_EQ(utf8FromWide(L"a\u00E9\U0001F600", &complete), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(complete);

    EXPECT_EQ(pathWithoutSuffix(L"C:\\data\\scan.obj"), L"C:\\data\\scan");
    EXPECT_EQ(pathWithoutSuffix(L"a.b.c"), L"a.b");
    // A path without a dot gives empty text and not the path itself, so a caller must not take the
    // result for a usable name without looking.
    EXPECT_EQ(pathWithoutSuffix(L"noext"), L"");
    EXPECT_EQ(suffixOf(L"scan.tar.ply"), L"ply");
}

namespace {

// Reads every line of text, returning the token lists, or "!" for a failed line.
std::vector<std::string> lines(const std::string& text)
{
    ByteReader in(text.data(), text.size());
    // One token store serves all lines, so anything a line leaves behind would show up in the next
    // one's tokens.
    HeaderTokens t;
    std::vector<std::string> out;
    while (!in.atEnd()) {
        if (!readHeaderLine(in, t)) {
            // Reading stops at the first line that fails, so "!" can only be the last entry.
            out.push_back("!");
            break;
        }
        std::string joined;
        // Tokens are joined with a bar between them, which makes empty ones visible: "SIZE|4||4"
        // holds an empty third token, and a bar at the end means an empty last one.
        for (int i = 0; i < t.count; ++i)
            joined += (i ? "|" : "") + std::string(t.token(i));
        out.push_back(joined);
    }
    return out;
}

} // namespace

// Single spaces separate tokens, so a doubled or trailing space makes an empty token, and a tab
// stays inside its token. Carriage returns vanish. A # starts a comment only where the line
// begins, and the line then counts as empty. A line needs its newline: text that ends without one
// fails, comments included.
TEST(CloudHeader, LineTokenizer)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(lines("FIELDS x y z\n"), V{"FIELDS|x|y|z"});
    EXPECT_EQ(lines("FIELDS x y z \n"), V{"FIELDS|x|y|z|"});
    EXPECT_EQ(lines("SIZE 4  4\n"), V{"SIZE|4||4"});
    EXPECT_EQ(lines("# comment x\nA #b\n"), (V{"", "A|#b"}));
    EXPECT_EQ(lines("A\r\nB\tC\r\n"), (V{"A", "B\tC"}));
    EXPECT_EQ(lines("\r# still a comment\n"), V{""});
    EXPECT_EQ(lines("A B"), V{"!"});
    EXPECT_EQ(lines("# open comment"), V{"!"});
    // The longest token allowed is 32 bytes. One more byte fails the line; the token is not cut
    // short.
    EXPECT_EQ(lines(std::string(32, 'a') + "\n"), V{std::string(32, 'a')});
    EXPECT_EQ(lines(std::string(33, 'a') + "\n"), V{"!"});
    std::string thirty = "T", thirtyOne = "T";
    // The text starts with one token, so counting from 1 gives exactly 30, the most a line may
    // hold. The line with 31 is refused as a whole.
    for (int i = 1; i < 30; ++i)
        thirty += " T";
    thirtyOne = thirty + " T";
    EXPECT_EQ(lines(thirty + "\n").size(), 1u);
    EXPECT_NE(lines(thirty + "\n")[0], "!");
    EXPECT_EQ(lines(thirtyOne + "\n"), V{"!"});
    // A short line after a long one leaves nothing of the long one behind.
    ByteReader in("A B C D\nE\n", 10);
    HeaderTokens t;
    ASSERT_TRUE(readHeaderLine(in, t));
    ASSERT_TRUE(readHeaderLine(in, t));
    EXPECT_EQ(t.count, 1);
    // The second line has one token, so asking for index 2 must give empty text. A slot left over
    // from the first line would give "C" here.
    EXPECT_EQ(t.token(2), "");
}

namespace {

// Feeds a header's lines to the parser as a reader would, and stops at the first one that cannot
// be split or applied. What earlier lines set stays in h, so callers start with a fresh header.
// Empty text gives true and changes nothing.
bool header(const std::string& text, CloudFileHeader& h, bool withVersion = true)
{
    ByteReader in(text.data(), text.size());
    HeaderTokens t;
    while (!in.atEnd()) {
        if (!readHeaderLine(in, t) || !applyHeaderLine(t, h, withVersion))
            return false;
    }
    return true;
}

} // namespace

TEST(CloudHeader, KeywordLinesAndPlaneLayout)
{
    CloudFileHeader h;
    // Field order here is not the usual one: intensity comes first and has three values of two
    // bytes a point. The positions checked below are therefore field numbers found by name, not
    // fixed ones. The second VERSION line must not replace the first.
    ASSERT_TRUE(header("VERSION 2209.0.0\nFIELDS intensity x y z rgb fa fb fc\nSIZE 2 8 8 8 4 4 4 4\n"
                       "TYPE U F F F U U U U\nCOUNT 3 1 1 1 1 1 1 1\nPOINTS 5\nFACES 2\nVERSION .7\n"
                       "DATA binary_compressed\n",
                       h));
    EXPECT_EQ(h.version, "2209.0.0");
    EXPECT_EQ(h.compressionMode, 1);
    EXPECT_TRUE(h.compressed);
    EXPECT_EQ(h.posX, 1);
    EXPECT_EQ(h.posRgb, 4);
    EXPECT_EQ(h.posFa, 5);
    PlaneLayout layout;
    // The offsets are running sums in field order: 30 bytes of intensity put x at 30, the three
    // coordinate planes of 40 bytes each put rgb at 150, its 20 bytes put fa at 170, and three
    // index planes of 8 bytes end at 194. Only the index planes count faces.
    ASSERT_TRUE(planeLayout(h, layout));
    // Planes over every field: 5 x 6 intensity, 3 x 5 x 8 coordinates, 5 x 4 colour, 3 x 2 x 4 indices.
    EXPECT_EQ(layout.offset[1], 30u);
    EXPECT_EQ(layout.offset[4], 150u);
    EXPECT_EQ(layout.offset[5], 170u);
    EXPECT_EQ(layout.total, 194u);

    CloudFileHeader v;
    // A version of .7 is accepted but not kept, so the version stays empty, as it does for a
    // header without the line. The data word with the _2 ending selects compression mode 2.
    ASSERT_TRUE(header("VERSION .7\nDATA binary_compressed_2\n", v));
    EXPECT_EQ(v.version, "");
    EXPECT_EQ(v.compressionMode, 2);
    CloudFileHeader noVersion;
    // With the last argument false the VERSION line is passed over without failing the header.
    ASSERT_TRUE(header("VERSION 2209.0.0\n", noVersion, false));
    EXPECT_EQ(noVersion.version, "");

    // These fail while the lines are applied: fifteen fields, fewer sizes than fields, a negative
    // count, a count past the largest 32-bit int (2147483647), and a keyword without its value.
    for (const char* bad : {"FIELDS a b c d e f g h i j k l m n o\n", "FIELDS x y z\nSIZE 4 4\n",
                            "POINTS -1\n", "FACES 3000000000\n", "WIDTH\n"}) {
        CloudFileHeader b;
        EXPECT_FALSE(header(bad, b)) << bad;
    }
    // These headers parse, and it is planeLayout that must refuse them: a triple with a component
    // missing, coordinates of mixed width, a colour of two bytes, an index of eight, a field of
    // size 0, no coordinates at all, and a COUNT that is not a number. Code that sizes buffers
    // from a header therefore has to check planeLayout's result, not only the parser's.
    for (const char* untrusted : {"FIELDS x y\nSIZE 4 4\nTYPE F F\nPOINTS 1\n",
                                  "FIELDS x y z nx ny\nSIZE 4 4 4 4 4\nTYPE F F F F F\nPOINTS 1\n",
                                  "FIELDS x y z\nSIZE 4 8 4\nTYPE F F F\nPOINTS 1\n",
                                  "FIELDS x y z rgb\nSIZE 4 4 4 2\nTYPE F F F U\nPOINTS 1\n",
                                  "FIELDS x y z fa fb fc\nSIZE 4 4 4 4 4 8\nTYPE F F F U U U\nPOINTS 1\n",
                                  "FIELDS x y z w\nSIZE 4 4 4 0\nTYPE F F F F\nPOINTS 1\n",
                                  "FIELDS w\nSIZE 4\nTYPE F\nPOINTS 1\n",
                                  "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 z\nPOINTS 1\n"}) {
        CloudFileHeader b;
        PlaneLayout l;
        ASSERT_TRUE(header(untrusted, b)) << untrusted;
        EXPECT_FALSE(planeLayout(b, l)) << untrusted;
    }
}

TEST(PlanarKernels, PlanesAndColourWordsBothWays)
{
    for (int n : {1, 5, 100000}) {
        std::vector<float> pts(3 * size_t(n));
        for (size_t i = 0; i < pts.size(); ++i)
            pts[i] = static_cast<float>(i) * 0.25f - 7.0f;
        // One infinite component is enough to test the flag on the first scatter below, which
        // turns the whole triple into NaN.
        pts[0] = std::numeric_limits<float>::infinity();
        std::vector<char> planes(12 * size_t(n));
        char* p = planes.data();
        // Bytes in one plane: four for each of the n triples. The x, y and z planes follow each
        // other in the buffer.
        const size_t pb = 4 * size_t(n);
        scatterTriples(pts.data(), n, p, p + pb, p + 2 * pb, true);
        uint32_t w;
        std::memcpy(&w, p + pb, 4);
        // This is the first word of the y plane, though only x was infinite. It shows that all
        // three components are replaced, and with this exact NaN pattern, so the bytes written do
        // not depend on the input.
        EXPECT_EQ(w, 0xFFC00000u);
        std::vector<float> back(pts.size());
        gatherTriples(p, p + pb, p + 2 * pb, 4, n, back.data());
        EXPECT_TRUE(std::isnan(back[0]) && std::isnan(back[1]) && std::isnan(back[2]));
        // From the second triple on nothing may change. With n = 1 the length is 0 and the
        // comparison holds trivially.
        EXPECT_EQ(std::memcmp(back.data() + 3, pts.data() + 3, 4 * (pts.size() - 3)), 0);
        // With the flag false the infinity must pass through bit for bit, so here the first triple
        // is compared as well.
        scatterTriples(pts.data(), n, p, p + pb, p + 2 * pb, false);
        gatherTriples(p, p + pb, p + 2 * pb, 4, n, back.data());
        EXPECT_EQ(std::memcmp(back.data(), pts.data(), 4 * pts.size()), 0);
    }
    struct Case {
        ColorWord rule;
        int channels;
        uint32_t word;
        std::vector<unsigned char> back;  // read into a matrix of the same channels
    };
    // The source bytes are 10, 20, 30, 40, in hex 0A, 14, 1E, 28. Pcd and Kpt put the first
    // channel in bits 16 to 23, Ktmt puts it in the low byte. Only Kpt keeps a fourth channel (28
    // on top); the other two write FF there, so it reads back as 255. A single channel under Kpt
    // is the bare value.
    const Case cases[] = {
        {ColorWord::Pcd, 3, 0xFF0A141Eu, {10, 20, 30}},
        {ColorWord::Pcd, 4, 0xFF0A141Eu, {10, 20, 30, 255}},
        {ColorWord::Kpt, 3, 0xFF0A141Eu, {10, 20, 30}},
        {ColorWord::Kpt, 4, 0x280A141Eu, {10, 20, 30, 40}},
        {ColorWord::Kpt, 1, 0x0000000Au, {10}},
        {ColorWord::Ktmt, 3, 0xFF1E140Au, {10, 20, 30}},
        {ColorWord::Ktmt, 4, 0xFF1E140Au, {10, 20, 30, 255}},
    };
    for (const Case& c : cases) {
        cv::Mat in(1, 1, CV_8UC(c.channels));
        const unsigned char src[4] = {10, 20, 30, 40};
        std::memcpy(in.data, src, size_t(c.channels));
        char word[4];
        packColors(in, 1, c.rule, word);
        uint32_t w;
        std::memcpy(&w, word, 4);
        EXPECT_EQ(w, c.word) << c.channels;
        // Starts at zero so that a channel unpackColors leaves out shows as 0 and not as leftover
        // memory.
        cv::Mat out(1, 1, CV_8UC(c.channels), cv::Scalar::all(0));
        unpackColors(word, 1, c.rule, out);
        EXPECT_EQ(std::vector<unsigned char>(out.data, out.data + c.channels), c.back) << c.channels;
    }
}

TEST(PlaneTargets, StretchesStoreWhatTheWholePayloadStores)
{
    // Double coordinates, a colour plane and index planes whose starts fall
    // inside stretches of every length that fits.
    CloudFileHeader h;
    ASSERT_TRUE(header("FIELDS x y z rgb fa fb fc\nSIZE 8 8 8 4 4 4 4\nTYPE F F F U U U U\nCOUNT 1 1 1 1 1 1 1\n"
                       "POINTS 5\nFACES 3\nDATA binary_compressed\n",
                       h));
    PlaneLayout layout;
    ASSERT_TRUE(planeLayout(h, layout));
    // Three coordinate planes of 5 x 8 bytes make 120, the colours add 20 and the index planes 3 x
    // 3 x 4 = 36. The fixed offsets 120 and 140 used below rest on this sum.
    ASSERT_EQ(layout.total, 176u);
    std::vector<unsigned char> payload(layout.total);
    std::mt19937 rng(5);
    for (size_t i = 0; i < 120; i += 8) {
        // Multiples of 0.125 between -1250 and 1250 fit a float exactly, so storing these doubles
        // as floats loses nothing.
        const double d = static_cast<double>(rng() % 20001) * 0.125 - 1250.0;
        std::memcpy(&payload[i], &d, 8);
    }
    for (size_t i = 120; i < payload.size(); ++i)
        payload[i] = static_cast<unsigned char>(rng());
    // Indices of the five points.
    for (size_t i = 140; i < payload.size(); i += 4) {
        const uint32_t index = rng() % 5;
        std::memcpy(&payload[i], &index, 4);
    }
    // Destinations start with values the payload does not give points or indices (-1 for indices,
    // which here run from 0 to 4), so an element left unwritten differs from the reference. The
    // flag is atomic and starts true; a store clears it on finding an index out of range.
    struct Arrays {
        std::vector<float> points = std::vector<float>(15, -1.0f);
        std::vector<int> indices = std::vector<int>(9, -1);
        cv::Mat colors = cv::Mat(1, 5, CV_8UC4, cv::Scalar::all(0));
        std::atomic<bool> indicesOk{true};
    };
    // Registers the destinations, which must happen before the first store. The targets write
    // through these pointers, so the Arrays have to outlive them; below, each is declared before
    // its PlaneTargets.
    auto place = [&](PlaneTargets& t, Arrays& a) {
        t.triples(h.posX, 5, a.points.data());
        t.colors(h.posRgb, 5, ColorWord::Kpt, a.colors);
        t.indices(h.posFa, 3, a.indices.data(), 5, a.indicesOk);
    };
    Arrays whole;
    PlaneTargets all(h, layout);
    place(all, whole);
    all.storeAll(payload.data());
    EXPECT_TRUE(whole.indicesOk.load());
    // Element 3 is the x of the second point, which lies in the payload at byte 8, next to the
    // first point's x. This ties the reference itself to the payload, as otherwise all later
    // comparisons could agree on a wrong result.
    EXPECT_EQ(whole.points[3], [&] {
        double d;
        std::memcpy(&d, &payload[8], 8);
        return static_cast<float>(d);
    }());
    // Stretches of 12 bytes would end inside a double: the first covers bytes 0 to 11, while the
    // second x takes 8 to 15. piecesFit has to refuse such a length before any store is tried.
    EXPECT_FALSE(piecesFit(h, layout, 12));
    // From a single double up to more than the payload holds. At 40 a stretch equals one
    // coordinate plane, and the one starting at 120 then covers all the colours, the first index
    // plane and part of the second. At 1024 there is one stretch, cut to 176 bytes.
    for (uint64_t piece : {uint64_t(8), uint64_t(16), uint64_t(40), uint64_t(176), uint64_t(1024)}) {
        ASSERT_TRUE(piecesFit(h, layout, piece)) << piece;
        Arrays a;
        PlaneTargets t(h, layout);
        place(t, a);
        // Out of order, as the workers deliver them.
        std::vector<uint64_t> starts;
        for (uint64_t at = 0; at < layout.total; at += piece)
            starts.push_back(at);
        std::reverse(starts.begin(), starts.end());
        for (uint64_t at : starts)
            t.store(at, payload.data() + at, std::min(piece, layout.total - at));
        EXPECT_EQ(a.points, whole.points) << piece;
        EXPECT_EQ(a.indices, whole.indices) << piece;
        EXPECT_TRUE(a.indicesOk.load()) << piece;
        EXPECT_EQ(std::memcmp(a.colors.data, whole.colors.data, 20), 0) << piece;
    }

    // An index past the last point or below 0, in any plane, is reported
    // whole or in stretches, and the rest is still stored.
    for (const size_t at : {size_t(140), size_t(160), size_t(172)}) {
        // The three places are the first index of the first plane, the last of the second and the
        // last of the third. With five points, 5 is the smallest index too large.
        for (const int32_t bad : {5, -1}) {
            std::vector<unsigned char> damaged = payload;
            std::memcpy(&damaged[at], &bad, 4);
            Arrays w;
            PlaneTargets t(h, layout);
            place(t, w);
            t.storeAll(damaged.data());
            EXPECT_FALSE(w.indicesOk.load()) << at << " " << bad;
            Arrays a;
            PlaneTargets pieces(h, layout);
            place(pieces, a);
            // Stretches of 8 bytes do not line up with the index planes: the one from 136 holds
            // the last colour word and the first index, so the check must also work in a stretch
            // shared by two planes.
            for (uint64_t from = 0; from < layout.total; from += 8)
                pieces.store(from, damaged.data() + from, 8);
            EXPECT_FALSE(a.indicesOk.load()) << at << " " << bad;
            EXPECT_EQ(a.points, whole.points);
        }
    }
}

// Triples put together from three planes, whole lines at a time where the
// processor can: every count and every place of the first triple against a
// cache line, nothing written outside the triples.
// A component taken out of float or index triples keeps every word's bits,
// NaN patterns included, for counts below, at and past a vector step.
TEST(PlanarKernels, ComponentPlanesKeepEveryWordsBits)
{
    constexpr int kTriples = 41;
    std::vector<uint32_t> words(3 * kTriples);
    // Every fifth word is a NaN with bits of its own in the low part, so a changed or exchanged
    // NaN is noticed. The others are ordinary floats between 1 and 2, all different.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = i % 5 == 0 ? 0xFFC00001u + uint32_t(i) : 0x3F800000u + uint32_t(i) * 0x10001u;
    std::vector<float> floats(words.size());
    std::vector<int> ints(words.size());
    // The bits are copied, since converting the words to float would change them by value.
    std::memcpy(floats.data(), words.data(), 4 * words.size());
    std::memcpy(ints.data(), words.data(), 4 * words.size());
    for (const int count : {0, 1, 3, 4, 5, 8, 9, kTriples}) {
        for (int k = 0; k < 3; ++k) {
            // One word more than the plane needs, filled with a marker, catches a vector step that
            // stores past the end.
            std::vector<uint32_t> fromFloats(count + 1, 0xA5A5A5A5u), fromInts(count + 1, 0xA5A5A5A5u);
            componentPlane(floats.data(), k, count, reinterpret_cast<char*>(fromFloats.data()));
            componentPlane(ints.data(), k, count, reinterpret_cast<char*>(fromInts.data()));
            for (int i = 0; i < count; ++i) {
                // Compared as integers, because a NaN compared as a float would fail even with the
                // right bits.
                ASSERT_EQ(fromFloats[i], words[3 * size_t(i) + k]) << count << " " << k << " " << i;
                ASSERT_EQ(fromInts[i], words[3 * size_t(i) + k]) << count << " " << k << " " << i;
            }
            // Nothing is written past the plane.
            EXPECT_EQ(fromFloats[count], 0xA5A5A5A5u);
            EXPECT_EQ(fromInts[count], 0xA5A5A5A5u);
        }
    }
}

// Indices taken out of their triples are checked in the same pass: one
// out of range anywhere, in a vector step or in the tail behind the last
// one, is found, and the plane holds the same words either way.
TEST(PlanarKernels, IndexComponentsAreCheckedAsTheyAreTaken)
{
    constexpr int kTriples = 41;
    constexpr int kBound = 1000;
    std::vector<int> good(3 * kTriples);
    // All the values lie from 0 to 999, so the untouched triples pass with the bound of 1000.
    for (size_t i = 0; i < good.size(); ++i)
        good[i] = static_cast<int>((i * 397) % kBound);
    for (const int count : {0, 1, 3, 4, 5, 8, 9, kTriples}) {
        for (int k = 0; k < 3; ++k) {
            std::vector<uint32_t> plane(count + 1, 0xA5A5A5A5u);
            EXPECT_TRUE(componentPlaneBelow(good.data(), k, count, kBound, reinterpret_cast<char*>(plane.data())))
                << count << " " << k;
            EXPECT_EQ(plane[count], 0xA5A5A5A5u);
            // No index lies below a bound of zero.
            EXPECT_EQ(componentPlaneBelow(good.data(), k, count, 0, reinterpret_cast<char*>(plane.data())), count == 0);
            for (int at = 0; at < count; ++at) {
                // The bound itself and -1 are the nearest misses on either side. The two extremes
                // catch a comparison that overflows or treats the sign wrongly.
                for (const int bad : {kBound, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
                    std::vector<int> triples = good;
                    triples[3 * size_t(at) + k] = bad;
                    // Another component's index out of range is not this plane's.
                    triples[3 * size_t(at) + (k + 1) % 3] = -5;
                    std::vector<uint32_t> checked(count), plain(count);
                    EXPECT_FALSE(componentPlaneBelow(triples.data(), k, count, kBound,
                                                     reinterpret_cast<char*>(checked.data())))
                        << count << " " << k << " " << at << " " << bad;
                    // With the largest int as the bound, 1000 becomes valid, the negative values
                    // stay invalid, and the largest int still fails because the bound is
                    // exclusive.
                    EXPECT_TRUE(componentPlaneBelow(triples.data(), k, count, std::numeric_limits<int>::max(),
                                                    reinterpret_cast<char*>(plain.data()))
                                == (bad >= 0 && bad < std::numeric_limits<int>::max()));
                    // The unchecked kernel overwrites the plane and gives the expected words. The
                    // checked one must have stored them all, the bad index included, and not
                    // stopped where it found it.
                    componentPlane(triples.data(), k, count, reinterpret_cast<char*>(plain.data()));
                    EXPECT_EQ(checked, plain);
                }
            }
        }
    }
}

TEST(PlanarKernels, TriplesFromThreePlanesAtAnyAlignment)
{
    constexpr size_t kMost = 203;
    std::vector<float> planes(3 * kMost);
    // All values differ and none is below 1, so a component taken from the wrong plane or triple
    // shows, and the filler -3 cannot be mistaken for data.
    for (size_t i = 0; i < planes.size(); ++i)
        planes[i] = static_cast<float>(i) * 0.5f + 1.0f;
    const char* px = reinterpret_cast<const char*>(planes.data());
    const char* py = px + 4 * kMost;
    const char* pz = py + 4 * kMost;
    // Aligned to 64 bytes so that the shift alone decides where the first triple lies in a cache
    // line. The 64 spare floats leave room for the largest shift, 15, and for watching the memory
    // behind the last triple.
    alignas(64) float out[3 * kMost + 64];
    for (size_t count : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(31), size_t(48), kMost}) {
        // Sixteen floats fill a 64-byte line, so these shifts cover all float positions in it.
        for (size_t shift = 0; shift < 16; ++shift) {
            std::fill(std::begin(out), std::end(out), -3.0f);
            storeTriples(px, py, pz, count, out + shift);
            for (size_t i = 0; i < std::size(out); ++i) {
                const bool inside = i >= shift && i < shift + 3 * count;
                // For i below shift the unsigned subtraction wraps round. That does no harm, as e
                // and k are used only when inside is true.
                const size_t e = (i - shift) / 3, k = (i - shift) % 3;
                const float expected = inside ? planes[k * kMost + e] : -3.0f;
                ASSERT_EQ(out[i], expected) << "count " << count << " shift " << shift << " at " << i;
            }
        }
    }
}

// Stretches handed over in groups store what they store one by one, whether
// a group holds all three planes of the points or faces (put together in
// one pass), two of them, or stretches of planes of other elements; an index
// out of range is reported either way.
TEST(PlaneTargets, GroupsOfStretchesStoreWhatSingleStretchesStore)
{
    CloudFileHeader h;
    ASSERT_TRUE(header("FIELDS x y z nx ny nz rgb fa fb fc\nSIZE 4 4 4 4 4 4 4 4 4 4\nTYPE F F F F F F U U U U\n"
                       "COUNT 1 1 1 1 1 1 1 1 1 1\nPOINTS 37\nFACES 29\nDATA binary_compressed\n",
                       h));
    PlaneLayout layout;
    ASSERT_TRUE(planeLayout(h, layout));
    // Seven planes over 37 points and three over 29 faces: 346 words, or 1384 bytes. The index
    // planes start at byte 1036.
    ASSERT_EQ(layout.total, (7u * 37 + 3u * 29) * 4);
    const uint64_t facesAt = 7u * 37 * 4;
    std::vector<unsigned char> payload(layout.total);
    std::mt19937 rng(9);
    for (size_t i = 0; i < facesAt; i += 4) {
        const float f = static_cast<float>(rng() % 100000) * 0.01f - 500.0f;
        std::memcpy(&payload[i], &f, 4);
    }
    for (size_t i = facesAt; i < payload.size(); i += 4) {
        const uint32_t index = rng() % 37;
        std::memcpy(&payload[i], &index, 4);
    }
    struct Arrays {
        std::vector<float> points = std::vector<float>(3 * 37, -1.0f);
        std::vector<float> normals = std::vector<float>(3 * 37, -1.0f);
        std::vector<int> faces = std::vector<int>(3 * 29, -1);
        cv::Mat colors = cv::Mat(1, 37, CV_8UC3, cv::Scalar::all(0));
        std::atomic<bool> indicesOk{true};
    };
    // Points, normals, colours and faces are all registered, so a group can hold stretches for
    // several destinations at once. As the targets write through the pointers, the Arrays must
    // live as long as they do.
    auto place = [&](PlaneTargets& t, Arrays& a) {
        t.triples(h.posX, 37, a.points.data());
        t.triples(h.posNx, 37, a.normals.data());
        t.colors(h.posRgb, 37, ColorWord::Kpt, a.colors);
        t.indices(h.posFa, 29, a.faces.data(), 37, a.indicesOk);
    };
    Arrays whole;
    PlaneTargets all(h, layout);
    place(all, whole);
    all.storeAll(payload.data());
    ASSERT_TRUE(whole.indicesOk.load());
    std::vector<unsigned char> damaged = payload;
    const int32_t outside = 37;
    // This is byte 1260, in the second index plane (1152 to 1267), at its last face but one. The
    // value 37 is one past the last point, so only a check of that plane with an exact bound finds
    // it.
    std::memcpy(&damaged[damaged.size() - 4 * 29 - 8], &outside, 4);
    // 148 bytes is exactly one point plane and 1036 all seven of them. With 12 and 40 the
    // stretches start at shifting places in the planes, since neither divides 148.
    for (uint64_t piece : {uint64_t(12), uint64_t(40), uint64_t(148), uint64_t(1036)}) {
        for (const std::vector<unsigned char>* bytes : {&payload, &damaged}) {
            std::vector<PlaneTargets::Stretch> stretches;
            for (uint64_t at = 0; at < layout.total; at += piece)
                stretches.push_back({at, bytes->data() + at, std::min(piece, layout.total - at)});
            // Groups as the decoder makes them: by the step of each
            // stretch's middle inside its plane, a step's stretches in plane
            // order; then groups of stretches in order, and of shuffled ones.
            const auto stepOf = [&](const PlaneTargets::Stretch& a) {
                // The middle decides which plane a stretch belongs to, since its start may still
                // lie in the plane before. With pieces of 40, the stretches from 0, 160 and 280
                // have middles 20, 180 and 300; these fall in the x, y and z planes at 20, 32 and
                // 4, so all three are step 0. The middle comes second in the pair to keep plane
                // order within a step.
                const uint64_t middle = a.offset + a.length / 2;
                const uint64_t plane = middle < facesAt ? 4 * 37 : 4 * 29;
                const uint64_t start = middle < facesAt ? 0 : facesAt;
                return std::make_pair((middle - start) % plane / piece, middle);
            };
            auto bySteps = stretches;
            std::stable_sort(bySteps.begin(), bySteps.end(),
                             [&](const auto& a, const auto& b) { return stepOf(a) < stepOf(b); });
            auto shuffled = stretches;
            std::shuffle(shuffled.begin(), shuffled.end(), rng);
            for (const auto* order : {&bySteps, &stretches, &shuffled}) {
                for (size_t group : {size_t(1), size_t(2), size_t(3)}) {
                    SCOPED_TRACE("piece " + std::to_string(piece) + " group " + std::to_string(group)
                                 + (bytes == &damaged ? " damaged" : ""));
                    Arrays a;
                    PlaneTargets t(h, layout);
                    place(t, a);
                    for (size_t i = 0; i < order->size();) {
                        size_t n = 1;
                        // Groups in step order never run over into the next step, so they may be
                        // shorter than asked for. The two other orders are cut by count alone,
                        // which mixes planes and destinations.
                        while (i + n < order->size() && n < group
                               && (order != &bySteps || stepOf((*order)[i + n]).first == stepOf((*order)[i]).first))
                            ++n;
                        t.storeGroup(order->data() + i, n);
                        i += n;
                    }
                    // The damaged payload must be reported in all orders and group sizes, and the
                    // good one in none. After damage the arrays are not compared, so this test
                    // promises nothing about their contents.
                    EXPECT_EQ(a.indicesOk.load(), bytes == &payload);
                    if (bytes == &damaged)
                        continue;
                    EXPECT_EQ(a.points, whole.points);
                    EXPECT_EQ(a.normals, whole.normals);
                    EXPECT_EQ(a.faces, whole.faces);
                    EXPECT_EQ(std::memcmp(a.colors.data, whole.colors.data, 3 * 37), 0);
                }
            }
        }
    }
}

// The whole-soup merge must number vertices and corners exactly as adding the
// corners one by one in file order does: over several work blocks, with
// corners repeated near and far, -0 against 0, and NaN corners that match
// nothing, laid out in 50-byte records as a binary STL holds them.
TEST(MeshVertexMerge, WholeSoupMatchesCornerByCornerMerge)
{
    constexpr size_t kStride = 50;
    const size_t triangles = 40000;
    // The three corners take the first 36 bytes of a record. The other 14 keep this filler, so a
    // merge that steps by the wrong stride reads values that are no corners.
    std::vector<char> records(kStride * triangles, '\x5a');
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 30000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> corners;
    for (size_t c = 0; c < 3 * triangles; ++c) {
        // About 30000 positions serve 120000 corners, so most come up several times, at random
        // distances. Every 997th corner gets -1 and becomes one with a NaN.
        const int k = c % 997 == 0 ? -1 : pick(random);
        // The number is split so that different k give different positions: 1241 gives x = 1, y =
        // 0.5 and z = -6. Two corners from ordinary numbers therefore merge exactly when they drew
        // the same number.
        float v[3] = {float(k % 40), float(k / 40 % 30) * 0.5f, float(k / 1200) - 7.0f};
        if (k < 0)
            v[1] = nan;
        if (k % 31 == 0 && v[0] == 0.0f)
            v[0] = -0.0f;
        std::memcpy(records.data() + kStride * (c / 3) + 12 * (c % 3), v, sizeof v);
        corners.insert(corners.end(), v, v + 3);
    }

    KivVector3dArray serialVertices, soupVertices;
    Kiv3DIntArray serialTriangles, soupTriangles;
    MeshVertexMerge serial(serialVertices, serialTriangles);
    // The reference: corners added singly in file order, so a vertex gets its number where it
    // first appears. The block-wise merge has to give this numbering and not merely an equivalent
    // mesh.
    for (size_t c = 0; c < 3 * triangles; ++c)
        serial.add(corners[3 * c], corners[3 * c + 1], corners[3 * c + 2]);
    mergeCorners(records.data(), kStride, triangles, soupVertices, soupTriangles);

    ASSERT_EQ(soupTriangles.Length(), serialTriangles.Length());
    EXPECT_TRUE(std::equal(serialTriangles.Data(), serialTriangles.Data() + serialTriangles.Length(),
                           soupTriangles.Data()));
    ASSERT_EQ(soupVertices.Length(), serialVertices.Length());
    // Guards the test's own data: with few distinct vertices the comparisons would say little
    // about a large merge.
    EXPECT_GT(serialVertices.Length(), 20000);
    // Bytes, so NaN coordinates and the sign of a first -0 count too.
    EXPECT_EQ(std::memcmp(soupVertices.Data(), serialVertices.Data(), 12 * size_t(serialVertices.Length())), 0);

    // The arrays still hold the last result, so this also shows that a merge of nothing empties
    // them.
    mergeCorners(records.data(), kStride, 0, soupVertices, soupTriangles);
    EXPECT_EQ(soupVertices.Length(), 0);
    EXPECT_EQ(soupTriangles.Length(), 0);

    // Records read block by block into the thread's buffer, as a file's are,
    // merge the same; a block that cannot be read fails the merge.
    std::atomic<int> calls{0};
    // A block source for the merge: it puts the records from first to first + count into the
    // buffer it is given and returns where they start; null would mean that the block could not be
    // read. The counter is atomic because blocks may be asked for from several threads at once.
    const auto copied = [&](size_t first, size_t count, std::vector<char>& buffer) -> const char* {
        ++calls;
        buffer.assign(records.begin() + std::ptrdiff_t(kStride * first),
                      records.begin() + std::ptrdiff_t(kStride * (first + count)));
        return buffer.data();
    };
    KivVector3dArray readVertices;
    Kiv3DIntArray readTriangles;
    ASSERT_TRUE(mergeCorners(copied, kStride, triangles, readVertices, readTriangles));
    // More than three calls show that the records were really taken in blocks; one call for
    // everything would not test how blocks are joined.
    EXPECT_GT(calls.load(), 3);
    ASSERT_EQ(readTriangles.Length(), serialTriangles.Length());
    EXPECT_TRUE(std::equal(serialTriangles.Data(), serialTriangles.Data() + serialTriangles.Length(),
                           readTriangles.Data()));
    ASSERT_EQ(readVertices.Length(), serialVertices.Length());
    EXPECT_EQ(std::memcmp(readVertices.Data(), serialVertices.Data(), 12 * size_t(serialVertices.Length())), 0);
    // A small budget for the sorted coordinates takes the buckets a group at
    // a time, one more pass over the records each, with the same result.
    for (const size_t budget : {size_t(64) << 10, size_t(700) << 10}) {
        // The smaller budget, 65536, is below the number of corners, 120000, so their keys cannot
        // all be held in one go. Fresh arrays for each budget keep an earlier right result from
        // hiding a failure.
        KivVector3dArray groupVertices;
        Kiv3DIntArray groupTriangles;
        ASSERT_TRUE(mergeCorners(copied, kStride, triangles, groupVertices, groupTriangles, budget)) << budget;
        ASSERT_EQ(groupTriangles.Length(), serialTriangles.Length());
        EXPECT_TRUE(std::equal(serialTriangles.Data(), serialTriangles.Data() + serialTriangles.Length(),
                               groupTriangles.Data()))
            << budget;
        ASSERT_EQ(groupVertices.Length(), serialVertices.Length());
        EXPECT_EQ(std::memcmp(groupVertices.Data(), serialVertices.Data(), 12 * size_t(serialVertices.Length())), 0);
    }
    for (const size_t unreadable : {size_t(0), triangles - 1}) {
        const auto failing = [&](size_t first, size_t count, std::vector<char>& buffer) -> const char* {
            // Fails just the block that contains the chosen record, the first or the last of the
            // soup, so the failure has to be noticed at either end of the work.
            return first <= unreadable && unreadable < first + count ? nullptr : copied(first, count, buffer);
        };
        EXPECT_FALSE(mergeCorners(failing, kStride, triangles, readVertices, readTriangles)) << unreadable;
    }
    // Blocks that read otherwise each time after the first, as the records
    // of a file that another program rewrites between the passes do, every
    // corner new: the merge fails, whether its keys fit one pass or are
    // sorted a group at a time, and stores nothing past what it counted.
    std::vector<char> rewritten = records;
    // The x values run from 0 to 119999, all exact as floats, so no two corners match. That is far
    // more vertices than the first reading leads the merge to expect.
    for (size_t c = 0; c < 3 * triangles; ++c) {
        const float v[3] = {static_cast<float>(c), 0.5f, -static_cast<float>(c)};
        std::memcpy(rewritten.data() + kStride * (c / 3) + 12 * (c % 3), v, sizeof v);
    }
    for (const size_t budget : {kMergeKeyBudget, size_t(64) << 10}) {
        std::mutex seenLock;
        std::set<size_t> seen;
        const auto changing = [&](size_t first, size_t count, std::vector<char>& buffer) -> const char* {
            bool again = false;
            {
                const std::lock_guard<std::mutex> lock(seenLock);
                // insert reports false for a block start seen before, which marks a second reading
                // of that block. The set is shared by the threads and needs the lock; the copy
                // below is made outside it, so blocks can still be read side by side.
                again = !seen.insert(first).second;
            }
            const std::vector<char>& from = again ? rewritten : records;
            buffer.assign(from.begin() + std::ptrdiff_t(kStride * first),
                          from.begin() + std::ptrdiff_t(kStride * (first + count)));
            return buffer.data();
        };
        EXPECT_FALSE(mergeCorners(changing, kStride, triangles, readVertices, readTriangles, budget)) << budget;
    }
}

// Soups unlike the random one: a height-field grid whose neighbouring
// triangles share their corners within a work block and across the block
// edges, as a scanned surface's STL does, and one whose every corner is
// new, so that no table holds what it was sized for.
TEST(MeshVertexMerge, GridAndDistinctSoupsMatchCornerByCornerMerge)
{
    constexpr size_t kStride = 50;
    // x and y alone settle the position, so a grid point gives the same floats from whichever
    // triangle it is reached. The height only varies the third coordinate.
    const auto corner = [](int r, int c) { return std::array<float, 3>{c * 0.5f, r * 0.25f, float((r * 7 + c) % 5)}; };
    std::vector<std::array<float, 3>> grid, distinct;
    constexpr int kSide = 150;
    for (int r = 0; r + 1 < kSide; ++r) {
        for (int c = 0; c + 1 < kSide; ++c) {
            // Two triangles a cell, sharing the diagonal from (r, c + 1) to (r + 1, c). An inner
            // grid point is a corner of six triangles, from its own row of cells and the row
            // before, which lie far apart in the records.
            for (const auto& p : {corner(r, c), corner(r, c + 1), corner(r + 1, c), corner(r, c + 1),
                                  corner(r + 1, c + 1), corner(r + 1, c)})
                grid.push_back(p);
        }
    }
    // The running x makes all 60000 corners different, whatever y does.
    for (int i = 0; i < 60000; ++i)
        distinct.push_back({float(i), -float(i % 7), 0.5f});
    for (const auto* soup : {&grid, &distinct}) {
        const size_t triangles = soup->size() / 3;
        std::vector<char> records(kStride * triangles, '\x11');
        KivVector3dArray serialVertices, soupVertices;
        Kiv3DIntArray serialTriangles, soupTriangles;
        MeshVertexMerge serial(serialVertices, serialTriangles);
        for (size_t c = 0; c < soup->size(); ++c) {
            std::memcpy(records.data() + kStride * (c / 3) + 12 * (c % 3), (*soup)[c].data(), 12);
            serial.add((*soup)[c][0], (*soup)[c][1], (*soup)[c][2]);
        }
        mergeCorners(records.data(), kStride, triangles, soupVertices, soupTriangles);
        ASSERT_EQ(soupTriangles.Length(), serialTriangles.Length());
        EXPECT_TRUE(std::equal(serialTriangles.Data(), serialTriangles.Data() + serialTriangles.Length(),
                               soupTriangles.Data()));
        ASSERT_EQ(soupVertices.Length(), serialVertices.Length());
        EXPECT_EQ(std::memcmp(soupVertices.Data(), serialVertices.Data(), 12 * size_t(serialVertices.Length())), 0);
        // The counts are known without the reference: 150 x 150 = 22500 grid points, and one
        // vertex per corner in the distinct soup. A mistake shared by both merges would show here.
        EXPECT_EQ(soupVertices.Length(), soup == &grid ? kSide * kSide : int(soup->size()));
    }
}

// A planar payload made a stretch at a time holds the bytes the whole-plane
// kernels write, whichever stretches it is asked for.
TEST(PlanarPayload, StretchesMatchTheWholePlanes)
{
    const int n = 1001, f = 377;
    std::vector<float> points(3 * n), normals(3 * n);
    std::vector<int> triangles(3 * f);
    for (int i = 0; i < 3 * n; ++i) {
        points[i] = 0.25f * i - 7.f;
        normals[i] = std::sin(float(i));
    }
    // Two triples that are not finite go into the points, which are added with the flag that turns
    // such triples into NaN. The normals are added without it.
    points[3 * 5 + 1] = std::numeric_limits<float>::infinity();
    points[3 * 9 + 2] = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 3 * f; ++i)
        triangles[i] = (i * 37) % n;
    cv::Mat colors(1, n, CV_8UC4);
    for (int i = 0; i < 4 * n; ++i)
        colors.data[i] = static_cast<unsigned char>(i * 13);

    PlanarPayload payload;
    // The order of the add calls is the order of the planes in the payload, and the whole buffer
    // below is put together in the same order.
    payload.addTriples(points.data(), n, true);
    payload.addTriples(normals.data(), n, false);
    payload.addColors(colors, n, ColorWord::Kpt);
    payload.addIndices(triangles.data(), f, n);
    payload.addColors(colors.colRange(0, f).clone(), f, ColorWord::Ktmt);

    const size_t plane = 4 * size_t(n), facePlane = 4 * size_t(f);
    // Seven planes over the vertices (points, normals, colours) and four over the faces (indices,
    // colours): 7 x 4004 + 4 x 1508 = 34060 bytes.
    std::vector<char> whole(7 * plane + 4 * facePlane);
    ASSERT_EQ(payload.size(), whole.size());
    char* at = whole.data();
    scatterTriples(points.data(), n, at, at + plane, at + 2 * plane, true);
    at += 3 * plane;
    scatterTriples(normals.data(), n, at, at + plane, at + 2 * plane, false);
    at += 3 * plane;
    packColors(colors, n, ColorWord::Kpt, at);
    at += plane;
    scatterIndices(triangles.data(), f, at, at + facePlane, at + 2 * facePlane);
    at += 3 * facePlane;
    packColors(colors.colRange(0, f).clone(), f, ColorWord::Ktmt, at);

    // All lengths are multiples of the four-byte word. Plane - 4 and plane + 8 make the stretches
    // drift against the planes: with 4000 the second one starts on the last word of the first
    // plane and runs into the next.
    for (size_t stretch : {size_t(4), size_t(1000), plane - 4, plane + 8, whole.size()}) {
        std::vector<char> made(whole.size(), 0x5A);
        for (size_t offset = 0; offset < whole.size(); offset += stretch)
            ASSERT_TRUE(payload.fill(offset, made.data() + offset, std::min(stretch, whole.size() - offset)));
        EXPECT_TRUE(made == whole) << "stretch " << stretch;
    }
    // A destination off the word grid gets the same bytes.
    std::vector<char> shifted(whole.size() + 1);
    ASSERT_TRUE(payload.fill(0, shifted.data() + 1, whole.size()));
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), shifted.begin() + 1));
    char word[8];
    // Refused in turn: an offset inside a word, a length that is no whole number of words, and a
    // stretch that starts on the last word and runs past the end.
    EXPECT_FALSE(payload.fill(2, word, 4));
    EXPECT_FALSE(payload.fill(0, word, 6));
    EXPECT_FALSE(payload.fill(whole.size() - 4, word, 8));
}

// An index outside the vertex range fails the fill of any stretch that
// holds it, in whichever of the three planes it lies, and is remembered;
// stretches without one fill as before.
TEST(PlanarPayload, StretchesWithAnIndexOutOfRangeAreRefused)
{
    const int f = 100, bound = 50;
    const struct {
        int at;
        int index;
    } cases[] = {{0, bound}, {3 * 37 + 1, -1}, {3 * f - 1, bound + 1000}, {3 * 70 + 2, std::numeric_limits<int>::min()}};
    for (const auto& c : cases) {
        std::vector<int> triangles(3 * f);
        for (int i = 0; i < 3 * f; ++i)
            triangles[i] = i % bound;
        triangles[c.at] = c.index;
        PlanarPayload payload;
        payload.addIndices(triangles.data(), f, bound);
        const size_t plane = 4 * size_t(f);
        // The word's place in its plane: component c.at % 3, triangle c.at / 3.
        const size_t bad = (c.at % 3) * plane + 4 * size_t(c.at / 3);
        std::vector<char> out(3 * plane);
        // Everything before and after the bad word is filled first, and both calls must succeed.
        // For the first case the part before is empty, for the third the part after, so a stretch
        // of length 0 has to be accepted at both ends of the payload.
        ASSERT_TRUE(payload.fill(0, out.data(), bad)) << c.at;
        ASSERT_TRUE(payload.fill(bad + 4, out.data(), 3 * plane - bad - 4)) << c.at;
        // Checked before the bad word is asked for: adding the indices does not test them, only a
        // fill that reaches the word does.
        EXPECT_FALSE(payload.indicesOutOfRange()) << c.at;
        EXPECT_FALSE(payload.fill(bad, out.data(), 4)) << c.at;
        EXPECT_TRUE(payload.indicesOutOfRange()) << c.at;
    }
    // All entries are 49, the largest index the bound of 50 allows, so a check that is off by one
    // fails here.
    std::vector<int> inside(3 * f, bound - 1);
    PlanarPayload payload;
    payload.addIndices(inside.data(), f, bound);
    std::vector<char> out(12 * size_t(f));
    EXPECT_TRUE(payload.fill(0, out.data(), out.size()));
    EXPECT_FALSE(payload.indicesOutOfRange());
}
