// The material-file reader keeps what tinyobjloader's own MTL parse keeps:
// the same materials in the same order, with the colour bytes a mesh takes
// from the same diffuse colours, for odd texts and for large ones read in
// many bands.
#include "MaterialLibrary.h"

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace kiv3dio;

namespace {

// Compares the library's materials from index `from` on with the loader's.
void expectLikeLoader(const std::string& text, const MaterialLibrary& ours, size_t from = 0)
{
    std::map<std::string, int> names;
    std::vector<tinyobj::material_t> theirs;
    std::istringstream in(text);
    std::string warn, err;
    tinyobj::LoadMtl(&names, &theirs, &in, &warn, &err);
    ASSERT_EQ(ours.size() - from, theirs.size());
    for (size_t i = 0; i < theirs.size(); ++i) {
        SCOPED_TRACE("material " + std::to_string(i));
        EXPECT_EQ(std::string(ours.name(from + i)), theirs[i].name);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ours.colour(from + i)[k], componentByte(theirs[i].diffuse[k]))
                << "component " << k << " of " << theirs[i].diffuse[k];
    }
    // The first material of a name is the one found, unless the name came
    // before.
    for (const auto& [name, index] : names) {
        const long found = ours.find(name);
        if (found >= 0 && static_cast<size_t>(found) < from)
            EXPECT_EQ(std::string(ours.name(static_cast<size_t>(found))), name);
        else
            EXPECT_EQ(found, static_cast<long>(from) + index) << name;
    }
}

MaterialLibrary parsed(const std::string& text)
{
    MaterialLibrary library;
    library.parse(text.data(), text.data() + text.size());
    return library;
}

TEST(MaterialLibrary, SmallTextsReadAsTheLoaderReadsThem)
{
    const std::string nul("newmtl \0\nKd 1 1 1\nnewmtl b\nKd 0.5 0.5 0.5\n", 41);
    const std::string cases[] = {
        "",
        "\n\n   \n",
        "# only a comment\n",
        "Kd 0.1 0.2 0.3\n",
        "newmtl red\nKa 0.2 0.2 0.2\nKd 1.000000 0.000000 0.000000\nKs 1 1 1\nTr 1\nillum 2\nNs 0\n\n",
        "newmtl plain\nNs 10\n",
        "# comment\nnewmtl a\n  # Kd 1 1 1\nKd 0.25 0.5 0.75\n",
        "newmtl dup\nKd 1 0 0\nnewmtl dup\nKd 0 1 0\nnewmtl other\nKd 0 0 1\n",
        "newmtl crlf\r\nKd 0.2 0.4 0.6\r\nnewmtl second\r\nKd 1 1 1\r\n",
        "newmtl cr\rKd 0.2 0.4 0.6\rnewmtl next\rKd 0.1 0.1 0.1",
        "newmtl\ttabbed\n\tKd\t0.3\t0.6\t0.9\t\n",
        "  newmtl   spaced   \n   Kd    0.1     0.2    0.3   \n",
        "newmtl name with spaces\nKd 0.5 0.25 0.125\n",
        "newmtl g\nKd 0.5 0.5 0.5 trailing garbage\nnewmtl h\nKd 0.1x 0.2,0.3 .4\n",
        "newmtl short\nKd 0.7\nnewmtl none\nKd\nnewmtl odd\nKd abc -.5 +.25e1\n",
        "newmtl exp\nKd 1e-1 2.5E+0 12345678901234567890e-20\nnewmtl bad\nKd 1e 1e+ 1.2.3\n",
        "newmtl digits\nKd 0.123456789012345 -0.000000001 1.\n",
        // Components next to where a byte rounds up, wraps or is clamped.
        "newmtl lowedge\nKd 0.00196078 0.0019607843 0.00196079\nnewmtl highedge\nKd 0.998039 0.9980392157 0.99804\n",
        "newmtl over\nKd 1.0000001 1.00196 1.0019608\nnewmtl huge\nKd 1e9 1e10 4.0019607\n",
        "newmtl under\nKd -0.0 -1e-30 1e-30\nnewmtl halves\nKd 0.5 0.50196078 0.5019608\n",
        "newmtl tex\nmap_Kd wood.png\nnewmtl after\nKd 0.1 0.2 0.3\nnewmtl tex2\nmap_Kd b.png\n",
        "newmtl texthen\nmap_Kd a.png\nKd 0.3 0.3 0.3\n",
        "Kd 0.9 0.9 0.9\nnewmtl late\nmap_Kd a.png\n",
        "newmtlx\nKdx 1 1 1\nKd0.5 0.5 0.5\nnewmtl real\nKD 1 1 1\n",
        "newmtl a\nKd 1 1 1\nnewmtl\nKd 0 0 0\n",
        nul,
        std::string("newmtl z\0 hidden\nKd 0.5\0 1 1\n", 30),
        "newmtl last\nKd 0.5 0.5 0.5",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        expectLikeLoader(text, parsed(text));
    }
}

// Lines of every kind the reader tells apart, in random order, so that
// materials, their "Kd" and "map_Kd" lines and the first "Kd" of the text
// fall on both sides of band cuts. Line breaks are LF, CR LF and CR, or
// LF alone in a plain text.
std::string randomText(unsigned seed, size_t bytes, bool plain = false)
{
    std::mt19937 engine(seed);
    const auto rng = [&engine] { return static_cast<unsigned>(engine()); };
    std::string text;
    const char* breaks[] = {"\n", "\r\n", "\r"};
    int material = 0;
    bool diffuseYet = false;
    while (text.size() < bytes) {
        const unsigned r = rng() % 100;
        char line[160];
        if (r < 12) {
            std::snprintf(line, sizeof line, "newmtl m%d", material++ % 5000);
        } else if (r < 40 && (diffuseYet || text.size() > bytes / 2)) {
            diffuseYet = true;
            std::snprintf(line, sizeof line, "Kd %u.%06u %u.%u  %ue-%u", rng() % 2, rng() % 1000000, rng() % 3,
                          rng() % 100, rng() % 1000, rng() % 5);
        } else if (r < 55) {
            std::snprintf(line, sizeof line, "map_Kd tex%u.png", rng() % 10);
        } else if (r < 70) {
            std::snprintf(line, sizeof line, "Ka 0.2 0.2 0.2");
        } else if (r < 80) {
            std::snprintf(line, sizeof line, "  # newmtl not%u", rng() % 10);
        } else if (r < 90) {
            std::snprintf(line, sizeof line, "\tillum %u \t", rng() % 3);
        } else {
            line[0] = '\0';
        }
        text += line;
        text += breaks[plain ? 0 : rng() % 3];
    }
    return text;
}

TEST(MaterialLibrary, LargeTextsReadInBandsAsTheLoaderReadsThem)
{
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        const std::string text = randomText(seed, 5 << 19, seed == 2);
        expectLikeLoader(text, parsed(text));
    }
}

TEST(MaterialLibrary, FilesAddToWhatWasReadBefore)
{
    const std::string first = "newmtl shared\nKd 1 0 0\nnewmtl a\nKd 0 1 0\n";
    const std::string second = randomText(7, 2 << 20) + "newmtl shared\nKd 0 0 1\n";
    char path[] = "/tmp/kivmtl-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    ::close(fd);
    MaterialLibrary library = parsed(first);
    MappedFile file;
    ASSERT_TRUE(file.open(std::string(path), false));
    library.read(file);
    ::unlink(path);
    expectLikeLoader(second, library, 2);
    // A name of the first file keeps its first material.
    EXPECT_EQ(library.find("shared"), 0);
    EXPECT_EQ(library.find("a"), 1);
    EXPECT_EQ(library.find("missing"), -1);
    // A few more names go into the slots there are.
    MaterialLibrary small = parsed(first);
    const std::string third = "newmtl b\nKd 0 0 1\nnewmtl shared\nKd 1 1 1\nnewmtl b\nKd 0 1 1\n";
    small.parse(third.data(), third.data() + third.size());
    expectLikeLoader(third, small, 2);
    EXPECT_EQ(small.find("shared"), 0);
    EXPECT_EQ(small.find("b"), 2);
}

} // namespace
