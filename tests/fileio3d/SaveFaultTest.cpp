// Every save of every format under faults: a write that fails, a flush to
// the disk that fails, a rename that fails, and a process killed before its
// rename. The old file stays whole, the save reports its failure, and no
// temporary is left behind (a dead process's by the next save).
#include "FileIoTestUtil.h"
#include "KivSafeFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <ostream>
#include <string>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace fiotest;

namespace {

enum class Kind { Cloud, Mesh, Shapes, Range };

struct Row {
    const char* suffix;
    Kind kind;
};

const Row kRows[] = {
    {"asc", Kind::Cloud},   {"xyz", Kind::Cloud},   {"txt", Kind::Cloud},   {"xyzn", Kind::Cloud},
    {"xyzrgb", Kind::Cloud}, {"kpt", Kind::Cloud},  {"pcd", Kind::Cloud},   {"obj", Kind::Cloud},
    {"ply", Kind::Cloud},   {"ktmt", Kind::Mesh},   {"ply", Kind::Mesh},    {"stl", Kind::Mesh},
    {"off", Kind::Mesh},    {"obj", Kind::Mesh},    {"ksp", Kind::Shapes},  {"srt", Kind::Range},
    {"csv", Kind::Range},   {"mri", Kind::Range},   {"pcd", Kind::Range},   {"ecd", Kind::Range},
    {"tif", Kind::Range},   {"png", Kind::Range},   {"jpg", Kind::Range},   {"bmp", Kind::Range},
    {"dxf", Kind::Shapes},  {"igs", Kind::Shapes},  {"jxr", Kind::Range},
};

std::string rowName(const Row& row)
{
    const char* kinds[] = {"cloud", "mesh", "shapes", "range"};
    return std::string(kinds[static_cast<int>(row.kind)]) + "_" + row.suffix;
}

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << rowName(row);
}

KivRangeImage makeRange(int seed)
{
    KivRangeImage image;
    image.Mat() = cv::Mat(40, 40, CV_8U);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c)
            image.Mat().at<uchar>(r, c) = static_cast<uchar>(1 + (r * 40 + c + seed * 17) % 250);
    image.SetInfo(0.5, 2.0, 0.25, 1.0, 0.125, 3.0);
    return image;
}

Kiv3DShapeArray makeShapes(int seed)
{
    const KivVector3dArray p = makePoints(3, seed);
    Kiv3DShapeArray shapes;
    Kiv3DShape s;
    s.Gen3DPoint(p[0]);
    shapes.Insert(0, s);
    s.Gen3DSphere(p[1], 2.0f);
    shapes.Insert(1, s);
    return shapes;
}

// Saves data of the given seed; different seeds give different files.
long save(const Row& row, const std::string& file, int seed)
{
    KivVar path(file.c_str());
    Kiv3DFileOperation op;
    switch (row.kind) {
    case Kind::Cloud: {
        KivPointCloud cloud(makePoints(50, seed), makeColors(50, 3, seed), makePoints(50, seed + 1));
        return op.Save(cloud, path, true, true, 1);
    }
    case Kind::Mesh: {
        Kiv3DIntArray triangles;
        triangles.SetSize(3 * 28);
        for (int t = 0; t < 28; ++t)
            for (int k = 0; k < 3; ++k)
                triangles[3 * t + k] = t + k;
        KivTriangleMesh mesh(makePoints(30, seed), triangles, makeColors(30, 3, seed), makeColors(28, 3, seed + 1),
                             KivVector3dArray(), KivVector3dArray());
        // STL and OFF keep no colours.
        const bool colours = std::string(row.suffix) != "stl" && std::string(row.suffix) != "off";
        return op.Save(mesh, path, false, colours, 1);
    }
    case Kind::Shapes: {
        Kiv3DShapeArray shapes = makeShapes(seed);
        return op.Save(shapes, path);
    }
    case Kind::Range: {
        KivRangeImage image = makeRange(seed);
        return op.Save(image, path, false, 1);
    }
    }
    return -1;
}

// The files of a save: the target, and for a coloured OBJ mesh its materials.
std::vector<std::string> filesOf(const Row& row, const std::string& dir)
{
    std::vector<std::string> files{dir + "/old." + row.suffix};
    if (row.kind == Kind::Mesh && std::string(row.suffix) == "obj")
        files.push_back(dir + "/old.mtl");
    return files;
}

std::vector<std::string> contents(const std::vector<std::string>& files)
{
    std::vector<std::string> bytes;
    for (const std::string& f : files)
        bytes.push_back(kivtest::readFileBytes(f));
    return bytes;
}

KivSafeFileWriter::Step g_failing = KivSafeFileWriter::Step::Write;
std::string g_failingSuffix;

// An empty suffix matches every file.
bool endsWith(const std::string& name, const std::string& suffix)
{
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), std::string::npos, suffix) == 0;
}

bool failStep(KivSafeFileWriter::Step step, const std::string& target)
{
    return step == g_failing && endsWith(target, g_failingSuffix);
}

// Where a child save is killed: at the first flush to disk, or at the
// rename of the file whose name ends so.
KivSafeFileWriter::Step g_killStep = KivSafeFileWriter::Step::Sync;
std::string g_killSuffix;

bool killAtStep(KivSafeFileWriter::Step step, const std::string& target)
{
    if (step == g_killStep && endsWith(target, g_killSuffix))
        std::raise(SIGKILL);
    return false;
}

// Runs the save of seed 2 over the files in `folder` in a child process
// killed at `killAt` ("" for the first flush, else the suffix of the file
// whose rename kills it); false when the child was not killed.
testing::AssertionResult runKilledSave(const Row& row, const std::string& folder, const std::string& killAt)
{
    const std::string filter = "--gtest_filter=*DISABLED_ChildSaveKilledBeforeRename/" + rowName(row);
    const std::string self = "/proc/self/exe";
    std::vector<std::string> env{"KIV_SAVE_CHILD_DIR=" + folder, "KIV_SAVE_CHILD_KILL_AT=" + killAt};
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                    const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return testing::AssertionFailure() << "no child";
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return testing::AssertionFailure() << "child status " << status;
    return testing::AssertionSuccess();
}

// Each case starts from a good file of the format (and its materials).
class SaveFaults : public testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        files = filesOf(GetParam(), dir.path());
        ASSERT_EQ(save(GetParam(), files[0], 1), 0);
        old = contents(files);
        entries = folderEntries(dir.path());
    }
    void TearDown() override { KivSafeFileWriter::setFaultHook(nullptr); }

    kivtest::TempDir dir;
    std::vector<std::string> files;
    std::vector<std::string> old;
    std::vector<std::string> entries;
};

} // namespace

TEST_P(SaveFaults, EveryFaultKeepsTheOldFile)
{
    const Row& row = GetParam();

    struct Fault {
        const char* name;
        KivSafeFileWriter::Step step;
        const char* onlyFor;
    };
    const Fault faults[] = {
        {"write", KivSafeFileWriter::Step::Write, ""},
        {"flush to disk", KivSafeFileWriter::Step::Sync, ""},
        {"rename", KivSafeFileWriter::Step::Rename, ""},
        // The material file is already in place when the mesh fails to follow.
        {"rename of the main file only", KivSafeFileWriter::Step::Rename, row.suffix},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        g_failing = f.step;
        g_failingSuffix = std::string(".") + f.onlyFor;
        if (g_failingSuffix == ".")
            g_failingSuffix.clear();
        KivSafeFileWriter::setFaultHook(failStep);
        EXPECT_NE(save(row, files[0], 2), 0);
        KivSafeFileWriter::setFaultHook(nullptr);
        EXPECT_EQ(contents(files), old);
        EXPECT_EQ(folderEntries(dir.path()), entries);
    }
    // Without faults the new file replaces the old one.
    ASSERT_EQ(save(row, files[0], 2), 0);
    EXPECT_NE(contents(files), old);
}

// A save in a child process that is killed once its temporary is written
// but before the rename: the old file stays, and the next save into the
// folder removes the dead process's temporary.
TEST_P(SaveFaults, AKilledSaveKeepsTheOldFileAndItsTemporaryGoes)
{
    const Row& row = GetParam();
    ASSERT_TRUE(runKilledSave(row, dir.path(), ""));

    EXPECT_EQ(contents(files), old);
    EXPECT_GT(folderEntries(dir.path()).size(), entries.size());
    ASSERT_EQ(save(row, dir.path() + "/other." + row.suffix, 3), 0);
    ::unlink((dir.path() + "/other." + row.suffix).c_str());
    ::unlink((dir.path() + "/other.mtl").c_str());
    EXPECT_EQ(folderEntries(dir.path()), entries);
}

// Run only by the test above, in a process of its own.
TEST_P(SaveFaults, DISABLED_ChildSaveKilledBeforeRename)
{
    const char* folder = std::getenv("KIV_SAVE_CHILD_DIR");
    ASSERT_NE(folder, nullptr);
    const char* killAt = std::getenv("KIV_SAVE_CHILD_KILL_AT");
    if (killAt != nullptr && *killAt != '\0') {
        g_killStep = KivSafeFileWriter::Step::Rename;
        g_killSuffix = killAt;
    }
    KivSafeFileWriter::setFaultHook(killAtStep);
    save(GetParam(), filesOf(GetParam(), folder)[0], 2);
    FAIL() << "the save was not killed";
}

// An OBJ mesh and its materials killed anywhere in their commit: once the
// next save into the folder has run, the folder holds the old pair or the
// new one, and nothing else.
TEST(SavePairFaults, AKilledPairCommitEndsWithTheOldOrTheNewPair)
{
    const Row row{"obj", Kind::Mesh};
    kivtest::TempDir reference;
    const std::vector<std::string> refFiles = filesOf(row, reference.path());
    ASSERT_EQ(save(row, refFiles[0], 2), 0);
    const std::vector<std::string> fresh = contents(refFiles);

    struct Case {
        const char* name;
        const char* killAt;
        bool newPair;
    };
    const Case cases[] = {
        {"before the renames", "", false},
        {"at the materials' rename", ".mtl", true},
        {"between the renames", ".obj", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kivtest::TempDir dir;
        const std::vector<std::string> files = filesOf(row, dir.path());
        ASSERT_EQ(save(row, files[0], 1), 0);
        const std::vector<std::string> old = contents(files);
        const std::vector<std::string> entries = folderEntries(dir.path());
        ASSERT_TRUE(runKilledSave(row, dir.path(), c.killAt));

        ASSERT_EQ(save(row, dir.path() + "/other.obj", 3), 0);
        ::unlink((dir.path() + "/other.obj").c_str());
        ::unlink((dir.path() + "/other.mtl").c_str());
        EXPECT_EQ(contents(files), c.newPair ? fresh : old);
        EXPECT_EQ(folderEntries(dir.path()), entries);
    }
}

// A load of the mesh of a pair whose save was killed once its journal was
// written finds the pair that save wrote, as the next save would leave it.
TEST(SavePairFaults, ALoadCompletesAKilledPairCommit)
{
    const Row row{"obj", Kind::Mesh};
    kivtest::TempDir reference;
    const std::vector<std::string> refFiles = filesOf(row, reference.path());
    ASSERT_EQ(save(row, refFiles[0], 2), 0);
    const std::vector<std::string> fresh = contents(refFiles);
    KivTriangleMesh expected;
    KivVar refPath(refFiles[0].c_str());
    ASSERT_EQ(Kiv3DFileOperation().Load(&expected, refPath, false, true), 0);

    for (const char* killAt : {".mtl", ".obj"}) {
        SCOPED_TRACE(killAt);
        kivtest::TempDir dir;
        const std::vector<std::string> files = filesOf(row, dir.path());
        ASSERT_EQ(save(row, files[0], 1), 0);
        const std::vector<std::string> entries = folderEntries(dir.path());
        ASSERT_TRUE(runKilledSave(row, dir.path(), killAt));

        KivTriangleMesh loaded;
        KivVar path(files[0].c_str());
        ASSERT_EQ(Kiv3DFileOperation().Load(&loaded, path, false, true), 0);
        EXPECT_TRUE(sameBits(loaded.DeepCopyVertex(), expected.DeepCopyVertex()));
        EXPECT_EQ(pixels(loaded.DeepCopyTriangleColor()), pixels(expected.DeepCopyTriangleColor()));
        EXPECT_EQ(contents(files), fresh);
        // The dead save's temporaries are left to the next save.
        ASSERT_EQ(save(row, dir.path() + "/other.obj", 3), 0);
        ::unlink((dir.path() + "/other.obj").c_str());
        ::unlink((dir.path() + "/other.mtl").c_str());
        EXPECT_EQ(folderEntries(dir.path()), entries);
    }
}

// Saves the file system refuses say so: the file cannot be created (its
// folder is missing or takes no files) or the disk takes no more.
TEST(SaveFaultCodes, FileSystemFailuresGiveTheirCodes)
{
    kivtest::TempDir dir;
    enum class Where { MissingFolder, UnwritableFolder, FullDisk };
    const struct {
        Row row;
        Where where;
        long status;
    } cases[] = {
        {{"tif", Kind::Range}, Where::MissingFolder, 30603102},
        {{"tif", Kind::Range}, Where::UnwritableFolder, 30603102},
        {{"tif", Kind::Range}, Where::FullDisk, 30603102},
        {{"ply", Kind::Mesh}, Where::MissingFolder, 30603102},
        {{"ply", Kind::Mesh}, Where::UnwritableFolder, 30603102},
        {{"igs", Kind::Shapes}, Where::FullDisk, 30603230},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rowName(c.row) + " " + std::to_string(static_cast<int>(c.where)));
        std::string file = dir.file(std::string("saved.") + c.row.suffix);
        if (c.where == Where::MissingFolder)
            file = dir.file("missing/saved.") + c.row.suffix;
        // Not even root creates files in /proc.
        if (c.where == Where::UnwritableFolder)
            file = std::string("/proc/kiv-saved.") + c.row.suffix;
        g_failing = KivSafeFileWriter::Step::Write;
        g_failingSuffix.clear();
        if (c.where == Where::FullDisk)
            KivSafeFileWriter::setFaultHook(failStep);
        EXPECT_EQ(save(c.row, file, 1), c.status);
        KivSafeFileWriter::setFaultHook(nullptr);
        EXPECT_FALSE(kivtest::fileExists(file));
    }
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, SaveFaults, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return rowName(info.param); });

// Bytes written again over earlier ones (a size word known only once what
// follows it is written) land in place; a stretch not yet written, or a
// fault while writing again, fails the commit and keeps the old file.
TEST(SafeFileWriter, WritesAgainOverWrittenBytesOrFailsTheCommit)
{
    kivtest::TempDir dir;
    const std::string target = dir.path() + "/patched.bin";
    struct Case {
        const char* name;
        uint64_t offset;
        bool fault;
        std::string expected;
    };
    const Case cases[] = {
        {"inside", 2, false, "abXYefghij"},
        {"ending at the last byte written", 6, false, "abcdefXYij"},
        {"reaching past what is written", 7, false, "old"},
        {"a fault while writing again", 2, true, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool ok = c.expected != "old";
        std::ofstream(target, std::ios::binary) << "old";
        KivSafeFileWriter out;
        ASSERT_TRUE(out.open(target));
        out.write("abcdefgh", 8);
        EXPECT_EQ(out.size(), 8u);
        if (c.fault)
            KivSafeFileWriter::setFaultHook(
                [](KivSafeFileWriter::Step step, const std::string&) { return step == KivSafeFileWriter::Step::Write; });
        EXPECT_EQ(out.writeAt(c.offset, "XY", 2), ok);
        KivSafeFileWriter::setFaultHook(nullptr);
        out.write("ij", 2);
        EXPECT_EQ(out.commit(), ok);
        EXPECT_EQ(kivtest::readFileBytes(target), c.expected);
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"patched.bin"});
    }
    // A 32-bit word goes low byte first, as writeU32 writes it.
    KivSafeFileWriter out;
    ASSERT_TRUE(out.open(target));
    out.write("abcdefgh", 8);
    EXPECT_TRUE(out.writeU32At(2, 0x64636261u + 0x01010101u));
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(kivtest::readFileBytes(target), "abbcdegh");
}
