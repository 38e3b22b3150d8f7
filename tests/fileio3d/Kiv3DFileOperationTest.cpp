/*
 * Checks Kiv3DFileOperation as its callers see it: the status codes, the log records, the files
 * that appear or survive, and the groups of data stored. The text helpers of Kiv3DInner are tested
 * at the end. Each front test works in its own temporary folder, so a listing of that folder also
 * shows files left behind by mistake. LogCapture hooks into the logger for as long as it lives,
 * and its records must be taken after each call that is to be compared alone.
 */
#include "FileIoTestUtil.h"
#include "Kiv3DInner.h"
#include "KivFastLoggerPrivate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <utility>

using namespace fiotest;

namespace {

// Collects the log records of the calls made while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The hook keeps a plain `this`. The mutex member makes the class neither copyable nor
        // movable, so the address holds until the destructor takes the hook out.
        KivFastLoggerPrivate::SetCaptureHook([this](const KivLogRecord& r) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(r.tag + " " + r.module + " " + r.function + " " + std::to_string(r.line));
        });
    }
    // A destructor's body runs before its members are destroyed, so the hook is gone before the
    // mutex and the records are.
    ~LogCapture() { KivFastLoggerPrivate::SetCaptureHook({}); }

    // Hands over the records since the last call and starts again from none, so each comparison
    // covers just the calls in between.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The returned vector is built before the guard unlocks, so the swap is complete under the
        // lock.
        return std::exchange(m_records, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_records;
};

// What a call that is refused early logs. The text must match the hook's format of tag, module,
// function and line: startOnly("Save", 663) is "start Kiv3DFileOperation Save 663".
std::vector<std::string> startOnly(const char* fn, int line)
{
    return {std::string("start Kiv3DFileOperation ") + fn + " " + std::to_string(line)};
}

// What a call logs that runs to its end, in this order: the start record, then the end record with
// its own line.
std::vector<std::string> startEnd(const char* fn, int start, int end)
{
    return {std::string("start Kiv3DFileOperation ") + fn + " " + std::to_string(start),
            std::string("end Kiv3DFileOperation ") + fn + " " + std::to_string(end)};
}

} // namespace

// Runs save and load for clouds, meshes and shapes against each name. The loads get filled
// targets, since an empty one could not show that a refused load clears it.
TEST(Kiv3DFileOperationFront, UnsupportedSuffixesAnswer30603101AndLeaveTargetsEmpty)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    // Case matters, and the suffix is taken after the last "." of the whole
    // path.
    for (const std::string name : {"cloud.PLY", "scan.xyzrgba", "noext", "data.v2/cloud", "scan.ply.tar",
                                   "cloud.Pcd", "model.OBJ", "mesh.Ktmt", "mesh.Stl", "cloud."}) {
        KivVar path((dir.path() + "/" + name).c_str());
        KivPointCloud cloud = makeCloud(3, false, false);
        EXPECT_EQ(op.Load(&cloud, path, true, true), 30603101) << name;
        EXPECT_EQ(cloud.Length(), 0) << name;
        KivPointCloud full = makeCloud(3, false, false);
        EXPECT_EQ(op.Save(full, path, false, false, 1), 30603101) << name;
        KivTriangleMesh mesh = makeMesh(3, 1, false, false);
        EXPECT_EQ(op.Save(mesh, path, false, false, 1), 30603101) << name;
        // The save above needs the mesh still filled, so the load that empties it comes second;
        // the shapes below follow the same order.
        EXPECT_EQ(op.Load(&mesh, path, false, false), 30603101) << name;
        EXPECT_EQ(mesh.NumVertices(), 0) << name;
        Kiv3DShapeArray shapes;
        shapes.Add3DPoint(KivVector3d(1, 2, 3));
        EXPECT_EQ(op.Save(shapes, path), 30603101) << name;
        EXPECT_EQ(op.Load(&shapes, path), 30603101) << name;
        EXPECT_EQ(shapes.Length(), 0) << name;
    }
    // The refused saves must not even have created an empty file.
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

// Pairs each status with the records it leaves. The line numbers are part of the expectation, so
// moving the log calls in the tested code means changing them here.
TEST(Kiv3DFileOperationFront, LogRecordsFollowTheCallPaths)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    LogCapture log;
    KivVar cloudPath(dir.file("a.pcd").c_str());
    KivVar kptPath(dir.file("a.kpt").c_str());
    KivVar unknown(dir.file("a.zzz").c_str());

    KivPointCloud cloud = makeCloud(4, false, false);
    EXPECT_EQ(op.Save(cloud, cloudPath, false, false, 0), 0);
    EXPECT_EQ(log.take(), startEnd("Save", 663, 727));
    EXPECT_EQ(op.Load(&cloud, cloudPath, false, false), 0);
    EXPECT_EQ(log.take(), startEnd("Load", 588, 657));
    EXPECT_EQ(op.Load(&cloud, unknown, false, false), 30603101);
    // An unsupported suffix still reaches the end record when loading a cloud, unlike the refusals
    // that follow.
    EXPECT_EQ(log.take(), startEnd("Load", 588, 657));

    // Early refusals leave out the end record.
    KivPointCloud empty;
    EXPECT_EQ(op.Save(empty, cloudPath, false, false, 1), 30603104);
    EXPECT_EQ(log.take(), startOnly("Save", 663));
    KivPointCloud some = makeCloud(2, false, false);
    EXPECT_EQ(op.Save(some, kptPath, false, false, 3), 30603242);
    EXPECT_EQ(log.take(), startOnly("Save", 663));

    KivTriangleMesh mesh = makeMesh(4, 2, false, false);
    KivVar meshPath(dir.file("m.ktmt").c_str());
    EXPECT_EQ(op.Save(mesh, meshPath, false, false, 2), 0);
    EXPECT_EQ(log.take(), startEnd("Save", 509, 581));
    EXPECT_EQ(op.Load(&mesh, meshPath, false, false), 0);
    EXPECT_EQ(log.take(), startEnd("Load", 405, 503));
    KivTriangleMesh noVertices;
    EXPECT_EQ(op.Save(noVertices, meshPath, false, false, 1), 30603104);
    EXPECT_EQ(log.take(), startOnly("Save", 509));
    // The same mesh was saved with compression 2 above; 0 is refused for this format, although the
    // PCD save at the top takes it.
    EXPECT_EQ(op.Save(mesh, meshPath, false, false, 0), 30603242);
    EXPECT_EQ(log.take(), startOnly("Save", 509));

    Kiv3DShapeArray shapes;
    KivVar kspPath(dir.file("s.ksp").c_str());
    // An array without shapes gets the same status as an unsupported suffix, although the suffix
    // here is a good one.
    EXPECT_EQ(op.Save(shapes, kspPath), 30603101);
    EXPECT_EQ(log.take(), startOnly("Save", 1827));
    shapes.Add3DPoint(KivVector3d(1, 2, 3));
    EXPECT_EQ(op.Save(shapes, kspPath), 0);
    EXPECT_EQ(log.take(), startEnd("Save", 1827, 2164));
    EXPECT_EQ(op.Load(&shapes, kspPath), 0);
    EXPECT_EQ(log.take(), startEnd("Load", 1191, 1821));
    KivVar missing(dir.file("none.ksp").c_str());
    EXPECT_EQ(op.Load(&shapes, missing), 30603102);
    EXPECT_EQ(log.take(), startOnly("Load", 1191));
    KivVar number(5);
    // A value that is not text gives an empty path, so the shape save stops before its end record.
    EXPECT_EQ(op.Save(shapes, number), 30603101);
    EXPECT_EQ(log.take(), startOnly("Save", 1827));
}

// Saves through a UTF-8 path and loads through the wide form of the same path, which works only if
// both name one file.
TEST(Kiv3DFileOperationFront, NarrowAndWidePathsReachTheSameFile)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string narrow = dir.file("Wolke \xC3\xBC\xE6\x96\x87.pcd");
    KivVar narrowPath(narrow.c_str());
    KivPointCloud cloud = makeCloud(5, false, false);
    ASSERT_EQ(op.Save(cloud, narrowPath, false, false, 1), 0);
    ASSERT_TRUE(kivtest::fileExists(narrow));

    // The converter returns an array the caller must release with delete[], hence the array form
    // of unique_ptr.
    std::unique_ptr<wchar_t[]> wide(Kiv3DInner::char2wchar(narrow.c_str()));
    KivVar widePath(wide.get());
    KivPointCloud back;
    ASSERT_EQ(op.Load(&back, widePath, false, false), 0);
    EXPECT_TRUE(sameBits(back.Points(), cloud.Points()));

    // Anything but text is an empty path, hence no suffix.
    KivVar number(3.5);
    EXPECT_EQ(op.Load(&back, number, false, false), 30603101);

    // Narrow text that is not UTF-8 names no file: not even the one its
    // valid beginning would name.
    const std::string cut = dir.file("cut.pcd");
    // 0xFF never occurs in UTF-8. The converter stops at such a byte, so using its result
    // unchecked would name "cut.pcd" and write there.
    KivVar bad((cut + "\xFF").c_str());
    EXPECT_EQ(op.Save(cloud, bad, false, false, 1), 30603101);
    EXPECT_EQ(op.Load(&back, bad, false, false), 30603101);
    EXPECT_FALSE(kivtest::fileExists(cut));
    Kiv3DShapeArray shapes;
    shapes.Add3DPoint(KivVector3d(1, 2, 3));
    // 0xC3 opens a two-byte sequence whose second byte is missing, so this text is cut off rather
    // than plainly wrong.
    KivVar badKsp((dir.file("s.ksp") + "\xC3").c_str());
    EXPECT_EQ(op.Save(shapes, badKsp), 30603101);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"Wolke \xC3\xBC\xE6\x96\x87.pcd"}));
}

TEST(Kiv3DFileOperationFront, SavesOpenWhatFopenWouldOpen)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivPointCloud cloud = makeCloud(4, false, false);
    Kiv3DShapeArray shapes;
    shapes.Add3DPoint(KivVector3d(1, 2, 3));
    // A folder at the path cannot be opened for writing, and stays.
    for (const char* name : {"d.pcd", "d.kpt", "d.xyz", "d.ksp"}) {
        ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0700), 0);
        KivVar path(dir.file(name).c_str());
        // Shapes have a save of their own without flags or compression, so the .ksp name takes the
        // other overload.
        const long st = std::string(name) == "d.ksp" ? op.Save(shapes, path) : op.Save(cloud, path, false, false, 1);
        EXPECT_EQ(st, 30603102) << name;
        // Looks at the path again, since a save that removed the folder first could still have
        // returned the expected status.
        struct stat st2 {};
        EXPECT_TRUE(::stat(dir.file(name).c_str(), &st2) == 0 && S_ISDIR(st2.st_mode)) << name;
    }
    // The open comes first: an array of no writable kind still answers the
    // open failure when there is nowhere to write.
    Kiv3DShapeArray none;
    // With a path that can be opened, the same array answers 30603107, as the next test shows;
    // here the missing folder must win.
    none.Insert(0, Kiv3DShape());
    KivVar nowhere(dir.file("missing/s.ksp").c_str());
    EXPECT_EQ(op.Save(none, nowhere), 30603102);

    // A link is written through and stays a link.
    const std::string target = dir.file("target.pcd");
    kivtest::writeFileBytes(target, "old");
    ASSERT_EQ(::symlink(target.c_str(), dir.file("link.pcd").c_str()), 0);
    KivVar link(dir.file("link.pcd").c_str());
    ASSERT_EQ(op.Save(cloud, link, false, false, 1), 0);
    struct stat ls {};
    // lstat looks at the link itself where stat would follow it. A save that renamed a new file
    // over the path would leave a regular file here.
    ASSERT_EQ(::lstat(dir.file("link.pcd").c_str(), &ls), 0);
    EXPECT_TRUE(S_ISLNK(ls.st_mode));
    KivPointCloud back;
    KivVar targetPath(target.c_str());
    ASSERT_EQ(op.Load(&back, targetPath, false, false), 0);
    EXPECT_TRUE(sameBits(back.Points(), cloud.Points()));

    // A name of the longest length a folder takes.
    const std::string longest = std::string(251, 'n') + ".pcd";
    KivVar longPath(dir.file(longest).c_str());
    EXPECT_EQ(op.Save(cloud, longPath, false, false, 1), 0);
    // The full listing also proves that no temporary file was left beside the seven entries.
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"d.kpt", "d.ksp", "d.pcd", "d.xyz", "link.pcd", longest, "target.pcd"}));
}

// Puts known bytes at a path, lets saves fail for different reasons and checks that the bytes are
// still there. One good save at the end shows that the same path can be replaced.
TEST(Kiv3DFileOperationFront, FailedSavesLeaveNoFileAndKeepAnExistingOne)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    const std::string existing = dir.file("keep.kpt");
    kivtest::writeFileBytes(existing, "original bytes");
    KivVar path(existing.c_str());

    KivPointCloud cloud = makeCloud(10, false, false);
    // Compressions 0 and 3 lie just outside the 1 and 2 that the other tests use for KPT.
    EXPECT_EQ(op.Save(cloud, path, false, false, 0), 30603242);
    EXPECT_EQ(op.Save(cloud, path, false, false, 3), 30603242);
    KivPointCloud empty;
    EXPECT_EQ(op.Save(empty, path, false, false, 1), 30603104);
    EXPECT_EQ(kivtest::readFileBytes(existing), "original bytes");

    // A one-channel colour matrix cannot give the three colour bytes PCD needs.
    const std::string pcd = dir.file("keep.pcd");
    kivtest::writeFileBytes(pcd, "old pcd");
    KivVar pcdPath(pcd.c_str());
    KivPointCloud grey = makeCloud(10, false, true, 1);
    EXPECT_EQ(op.Save(grey, pcdPath, false, true, 1), 30603104);
    EXPECT_EQ(kivtest::readFileBytes(pcd), "old pcd");

    // A shape array of kinds without a record writes nothing at all.
    const std::string ksp = dir.file("keep.ksp");
    kivtest::writeFileBytes(ksp, "old ksp");
    KivVar kspPath(ksp.c_str());
    Kiv3DShapeArray none;
    none.Insert(0, Kiv3DShape());
    EXPECT_EQ(op.Save(none, kspPath), 30603107);
    EXPECT_EQ(kivtest::readFileBytes(ksp), "old ksp");

    // A mesh with an index outside its vertices writes nothing, wherever the
    // index lies: in a small body or in the last chunk of a large one.
    const std::string ktmt = dir.file("keep.ktmt");
    kivtest::writeFileBytes(ktmt, "old ktmt");
    KivVar ktmtPath(ktmt.c_str());
    // Three triangles make the small body and 400000 the one large enough for several chunks.
    for (const int triangles : {3, 400000}) {
        const int vertices = 1000;
        // Valid indices run from 0 to 999, so 1000 and -1 are the nearest wrong ones on either
        // side.
        for (const int bad : {vertices, -1}) {
            KivTriangleMesh good = makeMesh(vertices, triangles, false, false);
            Kiv3DIntArray idx = good.Triangles();
            // The middle index of the last triangle: with 3 triangles it is idx[7] of idx[0] to
            // idx[8].
            idx[3 * triangles - 2] = bad;
            KivTriangleMesh broken(good.Vertices(), idx, KivColorArray(), KivColorArray(), KivVector3dArray(),
                                   KivVector3dArray());
            EXPECT_EQ(op.Save(broken, ktmtPath, false, false, 1), 30603104) << triangles << " " << bad;
        }
    }
    EXPECT_EQ(kivtest::readFileBytes(ktmt), "old ktmt");

    // A folder that does not exist cannot take the file.
    KivVar nowhere(dir.file("missing/cloud.pcd").c_str());
    EXPECT_EQ(op.Save(cloud, nowhere, false, false, 1), 30603102);

    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"keep.kpt", "keep.ksp", "keep.ktmt", "keep.pcd"}));

    // A successful save replaces the old file whole and keeps its permissions.
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    EXPECT_EQ(op.Save(cloud, path, false, false, 2), 0);
    EXPECT_NE(kivtest::readFileBytes(existing), "original bytes");
    struct stat st {};
    ASSERT_EQ(::stat(existing.c_str(), &st), 0);
    // st_mode also holds the file type; the mask leaves just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"keep.kpt", "keep.ksp", "keep.ktmt", "keep.pcd"}));
}

// The files hold normals and colours, so whatever is absent after a load was left out because of
// the flags. Points and triangles must come back under every combination.
TEST(Kiv3DFileOperationFront, LoadStoresOnlyTheGroupsAskedFor)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    KivPointCloud cloud = makeCloud(6, true, true);
    KivVar path(dir.file("c.kpt").c_str());
    ASSERT_EQ(op.Save(cloud, path, true, true, 1), 0);

    struct Case {
        bool normals, colors;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        KivPointCloud back;
        ASSERT_EQ(op.Load(&back, path, c.normals, c.colors), 0);
        EXPECT_TRUE(sameBits(back.Points(), cloud.Points()));
        EXPECT_EQ(back.IsValidNormal(), c.normals);
        EXPECT_EQ(back.IsValidColor(), c.colors);
        if (c.normals) {
            EXPECT_TRUE(sameBits(back.Normals(), cloud.Normals()));
        }
    }

    KivTriangleMesh mesh = makeMesh(5, 4, true, true);
    // The suffix in capitals is accepted, while the first test has "mesh.Ktmt" refused: mixed case
    // is what fails.
    KivVar meshPath(dir.file("m.KTMT").c_str());
    ASSERT_EQ(op.Save(mesh, meshPath, true, true, 2), 0);
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        KivTriangleMesh back;
        ASSERT_EQ(op.Load(&back, meshPath, c.normals, c.colors), 0);
        EXPECT_EQ(back.NumTriangles(), 4);
        // One flag governs two groups in a mesh: the normals, or colours, of the vertices and
        // those of the triangles.
        EXPECT_EQ(back.IsValidVertexNormal(), c.normals);
        EXPECT_EQ(back.IsValidTriangleNormal(), c.normals);
        EXPECT_EQ(back.IsValidVertexColor(), c.colors);
        EXPECT_EQ(back.IsValidTriangleColor(), c.colors);
    }
}

TEST(Kiv3DFileOperationFront, SaveWritesOnlyValidGroupsAndFollowsTheFlags)
{
    kivtest::TempDir dir;
    Kiv3DFileOperation op;
    // Colours asked for but not one per point: the plain layout is written.
    KivPointCloud cloud(makePoints(4), makeColors(3, 3), KivVector3dArray());
    KivVar path(dir.file("c.xyz").c_str());
    ASSERT_EQ(op.Save(cloud, path, true, true, 0), 0);
    const std::string text = kivtest::readFileBytes(dir.file("c.xyz"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    // A plain row is "x y z" with two blanks, so four rows have 8; colour or normal columns would
    // add more.
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 8);
}

TEST(Kiv3DInner, ConvertsTextWithoutTouchingTheLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text its pointer
    // refers to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The loop reads 100 elements, so even an empty text is expected to get a buffer at least that
    // long, filled with zeros.
    std::unique_ptr<wchar_t[]> empty(Kiv3DInner::char2wchar(""));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(empty[i], L'\0');
    std::unique_ptr<wchar_t[]> wide(Kiv3DInner::char2wchar("a\xC3\xA9\xE6\x96\x87"));
    EXPECT_EQ(std::wstring(wide.get()), L"a\u00E9\u6587");
    // An invalid sequence ends the text, which stays terminated.
    std::unique_ptr<wchar_t[]> cut(Kiv3DInner::char2wchar("ab\xFF" "cd"));
    // The literal above is split in two because "\xFFcd" would be read as one long hexadecimal
    // escape.
    EXPECT_EQ(std::wstring(cut.get()), L"ab");
    std::unique_ptr<char[]> narrow(Kiv3DInner::wchar2char(L"a\u00E9\u6587"));
    EXPECT_EQ(std::string(narrow.get()), "a\xC3\xA9\xE6\x96\x87");
    // 0xD800 is a lone surrogate, which UTF-8 cannot express, so the conversion ends after the
    // "x".
    const wchar_t bad[] = {L'x', static_cast<wchar_t>(0xD800), L'y', 0};
    std::unique_ptr<char[]> stopped(Kiv3DInner::wchar2char(bad));
    EXPECT_EQ(std::string(stopped.get()), "x");
    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

TEST(Kiv3DInner, SuffixAndFixedSizeConversions)
{
    EXPECT_EQ(Kiv3DInner::getSuffix(L"scan.v2.ply"), L"ply");
    // The search knows nothing of folders: the last "." lies in "data.v2", and all that follows it
    // counts as the suffix.
    EXPECT_EQ(Kiv3DInner::getSuffix(L"C:/data.v2/cloud"), L"v2/cloud");
    EXPECT_EQ(Kiv3DInner::getSuffix(L"cloud"), L"");
    EXPECT_EQ(Kiv3DInner::getSuffix(L"cloud."), L"");
    EXPECT_EQ(Kiv3DInner::getSuffix(nullptr), L"");

    // The result has twice as many bytes as there are characters, padded with zeros. The explicit
    // length 4 keeps those zeros in the expected string.
    EXPECT_EQ(Kiv3DInner::wstring2string(L"ab"), std::string("ab\0\0", 4));
    // Characters that do not fit in twice the character count are cut whole.
    EXPECT_EQ(Kiv3DInner::wstring2string(L"\u6587"), std::string("\0\0", 2));
    // One byte for the "a" and two for the accented letter fill 3 of the 4 bytes, which leaves one
    // zero.
    EXPECT_EQ(Kiv3DInner::wstring2string(L"a\u00E9"), "a\xC3\xA9" + std::string(1, '\0'));

    // The function prints each character in brackets as it converts, so the output is captured and
    // checked as well.
    testing::internal::CaptureStdout();
    const std::string m = Kiv3DInner::wstring2mstring(L"ab");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[a][b]");
    EXPECT_EQ(m, "ab");
}
