// A file that another program rewrites in place while a reader takes it
// in: a stretch of the text is written over with shorter lines, so that the
// file keeps its size but holds more lines, or the last records of a binary
// mesh with other corners. A reader that sizes in one pass and stores in a
// second must stop at what it sized for and refuse the load when the passes
// disagree; the process lives on, and a load that succeeds holds one whole
// version of the file.
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace fiotest;

namespace {

using Clock = std::chrono::steady_clock;

// Writes new bytes over a file through a descriptor of its own, once,
// after the reader has reached the file a given number of times (an open
// or a read call) and a given time more has passed. The watcher spins
// rather than sleeps, so that the write lands close to that moment even on
// a busy machine.
class Rewriter {
public:
    Rewriter(const std::string& path, size_t offset, std::string bytes, int events, Clock::duration delay)
        : m_offset(offset), m_bytes(std::move(bytes)), m_events(events), m_delay(delay),
          m_fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC)), m_watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        // Watched after the descriptor above is opened, so that its own
        // open is not taken for the reader's.
        m_watching = m_fd >= 0 && m_watch >= 0 && ::inotify_add_watch(m_watch, path.c_str(), IN_OPEN | IN_ACCESS) >= 0;
        if (m_watching)
            m_thread = std::thread([this] { run(); });
    }

    ~Rewriter()
    {
        finish();
        for (int fd : {m_fd, m_watch}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    Rewriter(const Rewriter&) = delete;
    Rewriter& operator=(const Rewriter&) = delete;

    bool watching() const { return m_watching; }

    // Stops watching; whether the bytes were written. A reader through
    // before the moment came still has the file rewritten.
    bool finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_written;
    }

private:
    void run()
    {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + 16)];
        int seen = 0;
        Clock::time_point due = Clock::time_point::max();
        while (true) {
            const bool stopping = m_stop;
            const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (++seen == m_events)
                    due = Clock::now() + m_delay;
            }
            if (stopping || Clock::now() >= due) {
                m_written = ::pwrite(m_fd, m_bytes.data(), m_bytes.size(), static_cast<off_t>(m_offset))
                            == static_cast<ssize_t>(m_bytes.size());
                return;
            }
        }
    }

    size_t m_offset;
    std::string m_bytes;
    int m_events;
    Clock::duration m_delay;
    int m_fd;
    int m_watch;
    bool m_watching = false;
    std::atomic<bool> m_stop{false};
    bool m_written = false;
    std::thread m_thread;
};

// Counts the times a reader reaches a file, and when the first and the
// last of them came.
class Watcher {
public:
    explicit Watcher(const std::string& path) : m_watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        m_watching = m_watch >= 0 && ::inotify_add_watch(m_watch, path.c_str(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~Watcher()
    {
        if (m_watch >= 0)
            ::close(m_watch);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool watching() const { return m_watching; }

    int events() const
    {
        alignas(inotify_event) char buffer[4096];
        int n = 0;
        ssize_t got = 0;
        while ((got = ::read(m_watch, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got; ++n)
                at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(buffer + at)->len);
        }
        return n;
    }

private:
    int m_watch;
    bool m_watching = false;
};

// What a load gave: its status, and a digest of what came back.
struct Loaded {
    long status;
    size_t digest;

    bool operator==(const Loaded& o) const { return status == o.status && digest == o.digest; }
};

size_t digestOf(const void* data, size_t bytes, size_t seed = 0)
{
    return std::hash<std::string_view>()(std::string_view(static_cast<const char*>(data), bytes)) ^ (seed * 31);
}

Loaded loadCloud(const std::string& file)
{
    KivVar path(file.c_str());
    KivPointCloud c;
    const long status = Kiv3DFileOperation().Load(&c, path, true, true);
    return {status, digestOf(c.Points().Data(), 12 * size_t(c.Points().Length()))};
}

Loaded loadMesh(const std::string& file)
{
    KivVar path(file.c_str());
    KivTriangleMesh m;
    const long status = Kiv3DFileOperation().Load(&m, path, true, true);
    const cv::Mat& colours = m.TriangleColors().Mat();
    return {status, digestOf(m.Vertices().Data(), 12 * size_t(m.NumVertices()),
                             digestOf(m.Triangles().Data(), 4 * size_t(m.Triangles().Length()),
                                      digestOf(colours.data, colours.total() * colours.elemSize())))};
}

Loaded loadSamples(const std::string& file)
{
    KivVar path(file.c_str());
    KivRangeImage r;
    const long status = Kiv3DFileOperation().Loadcsv(&r, path, CV_32F, 1, 1, 1);
    return {status, digestOf(r.Mat().data, r.Mat().total() * r.Mat().elemSize(), size_t(r.Mat().rows))};
}

Loaded loadShapes(const std::string& file)
{
    KivVar path(file.c_str());
    Kiv3DShapeArray a;
    const long status = Kiv3DFileOperation().Load(&a, path);
    std::string text;
    for (int i = 0; i < a.Length(); ++i) {
        KivVector3d p;
        if (a[i].Get3DPoint(p))
            text.append(reinterpret_cast<const char*>(&p), sizeof p);
    }
    return {status, digestOf(text.data(), text.size())};
}

constexpr long kBadContent = 30603103;
constexpr long kRecordsMissing = 30603104;

// Files of a few bands.
constexpr int kLines = 80000;
constexpr size_t kBandBytes = size_t(1) << 20;

std::string format(const char* pattern, int i)
{
    char line[160];
    std::snprintf(line, sizeof line, pattern, 0.001 * i, 1.5 - 0.002 * i, 0.25 * (i % 97));
    return line;
}

// A file as a row writes it, and the same with its end written over:
// where the new bytes start, and they.
struct Versions {
    std::string old;
    size_t offset;
    std::string tail;
};

struct Row {
    const char* name;
    // The file rewritten, and its two versions.
    const char* file;
    std::function<Versions()> make;
    std::function<Loaded(const std::string&)> load;
    // The statuses of a refused load.
    std::vector<long> refused;
    // The file loaded, and its text, when it is not the one rewritten.
    const char* loaded = nullptr;
    std::string loadedText = {};
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// Where each band of a body that starts at begin starts, and the end.
std::vector<size_t> bandStarts(const std::string& text, size_t begin)
{
    std::vector<size_t> starts{begin};
    while (text.size() - starts.back() > kBandBytes)
        starts.push_back(text.find('\n', starts.back() + kBandBytes - 1) + 1);
    starts.push_back(text.size());
    return starts;
}

// Which stretch of a band is written over: the end of the last band, where
// a reader that stores past its count leaves its arrays, or the middle of
// the one before, where it stores into the places of the next band.
enum class Stretch { End, Middle };

// The start of the first record at or behind at: a line that begins with
// recordStart.
size_t recordAt(const std::string& text, size_t at, const std::string& recordStart)
{
    at = text.find('\n', at - 1) + 1;
    while (text.compare(at, recordStart.size(), recordStart) != 0)
        at = text.find('\n', at) + 1;
    return at;
}

// A head and lines, a stretch of which is written over by shorter lines in
// the bounds of its band, which stay where they were: shortLine(true) is a
// character longer than shortLine(false).
Versions shortenedStretch(const std::string& head, const std::function<std::string(int)>& line,
                          const std::function<std::string(bool longer)>& shortLine, Stretch where,
                          const std::string& recordStart, int lines)
{
    Versions v;
    v.old = head;
    for (int i = 0; i < lines; ++i)
        v.old += line(i);
    const std::vector<size_t> starts = bandStarts(v.old, head.size());
    const size_t band = where == Stretch::End ? starts.size() - 2 : starts.size() - 3;
    const size_t margin = (starts[band + 1] - starts[band]) / 5;
    v.offset = recordAt(v.old, starts[band] + margin, recordStart);
    const size_t end = where == Stretch::End ? v.old.size() : recordAt(v.old, starts[band + 1] - margin, recordStart);
    // Short lines and ones a character longer, in a mix that fills the
    // stretch exactly.
    const size_t room = end - v.offset;
    const size_t shortBytes = shortLine(false).size();
    const size_t count = room / shortBytes;
    const size_t longer = room - count * shortBytes;
    for (size_t i = 0; i < count; ++i)
        v.tail += shortLine(i < longer);
    return v;
}

// A binary STL of few vertices whose last triangles are written over by
// others that share no corner, so that the corners merge otherwise.
Versions stlWithNewEnd()
{
    constexpr uint32_t kTriangles = 30000;
    constexpr uint32_t kRewritten = 10000;
    auto triangle = [](uint32_t t, bool fresh) {
        std::string record(50, '\0');
        for (uint32_t k = 0; k < 3; ++k) {
            const float v[3] = {static_cast<float>(fresh ? t : t % 7), static_cast<float>(k),
                                fresh ? static_cast<float>(3 * t + k) : 0.0f};
            std::memcpy(&record[12 + 12 * k], v, sizeof v);
        }
        return record;
    };
    Versions v;
    v.old = std::string(80, ' ') + le32(kTriangles);
    for (uint32_t t = 0; t < kTriangles; ++t)
        v.old += triangle(t, false);
    v.offset = v.old.size() - 50 * size_t(kRewritten);
    for (uint32_t t = kTriangles - kRewritten; t < kTriangles; ++t)
        v.tail += triangle(t, true);
    return v;
}

std::vector<Row> everyTwoPassReader()
{
    const std::string n = std::to_string(kLines);
    auto numbers = [](bool longer) { return std::string(longer ? "1 2 30\n" : "1 2 3\n"); };
    auto points = [](int i) { return format("%.4f %.4f %.4f\n", i); };
    auto text = [](std::string head, std::function<std::string(int)> line, std::function<std::string(bool)> shortLine,
                   Stretch where = Stretch::Middle, std::string recordStart = "", int lines = kLines) {
        return [=] { return shortenedStretch(head, line, shortLine, where, recordStart, lines); };
    };
    const std::string pcdHead = "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH " + n
                                + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + n + "\nDATA ascii\n";
    const std::string plyHead = "ply\nformat ascii 1.0\nelement vertex " + n
                                + "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    const std::string offHead = "OFF\n1000 " + std::to_string(kLines - 1000) + " 0\n";
    auto offLine = [=](int i) {
        return i < 1000 ? points(i)
                        : "3 " + std::to_string(i % 997) + " " + std::to_string(i % 991) + " " + std::to_string(i % 983)
                              + "\n";
    };
    return {
        {"PointText", "cloud.xyz", text("", points, numbers, Stretch::End), loadCloud, {30603201, kBadContent}},
        {"PointTextMiddle", "cloud.xyz", text("", points, numbers), loadCloud, {30603201, kBadContent}},
        {"ObjCloud", "cloud.obj",
         text("# cloud\n", [=](int i) { return "v " + points(i); }, [=](bool longer) { return "v " + numbers(longer); },
              Stretch::End),
         loadCloud, {30603203, kBadContent}},
        {"AsciiPcdCloud", "cloud.pcd", text(pcdHead, points, numbers), loadCloud, {30603207, kBadContent}},
        {"AsciiPlyCloud", "cloud.ply", text(plyHead, points, numbers), loadCloud,
         {30603205, kBadContent, kRecordsMissing}},
        {"OffMesh", "mesh.off",
         text(offHead, offLine, [](bool longer) { return std::string(longer ? "3 1 2 30\n" : "3 1 2 3\n"); }),
         loadMesh, {30603221, kBadContent}},
        {"PlainCsvSamples", "samples.csv",
         text("", [=](int i) { return format("%.4f,%.4f,%.4f,", i) + std::to_string(i % 89) + "\n"; },
              [](bool longer) { return std::string(longer ? "1,1,1,10\n" : "1,1,1,1\n"); }),
         loadSamples, {30603211, kBadContent}},
        {"ShapeRecords", "shapes.ksp",
         text("", [=](int i) { return "KIV_3D_POINT\n" + points(i); },
              [=](bool longer) { return "KIV_3D_POINT\n" + numbers(longer); }, Stretch::Middle, "KIV_3D_POINT",
              kLines / 2),
         loadShapes, {30603231, kBadContent}},
        {"ObjMaterials", "mesh.mtl",
         text("", [](int i) { return "newmtl material" + std::to_string(i) + "\nKd 0.25 0.5 0.75\n"; },
              [](bool longer) { return std::string(longer ? "newmtl ab\nKd 1 1 1\n" : "newmtl a\nKd 1 1 1\n"); },
              Stretch::End, "newmtl"),
         loadMesh, {30603219, kBadContent}, "mesh.obj",
         "mtllib mesh.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl material" + std::to_string(kLines - 1) + "\nf 1 2 3\n"},
        {"BinaryStl", "mesh.stl", stlWithNewEnd, loadMesh, {30603225, kBadContent}},
    };
}

class FileRewriteWhileRead : public ::testing::TestWithParam<Row> {};

// Each load meets the rewrite at another moment: right behind one of the
// times it reaches the file, or some time after its first. A load that a
// rewrite fell into between its two passes must be refused with a status
// the reader gives a damaged file; every other one holds the old or the new
// file whole. A reader that stored one point a line in its second pass
// wrote past its arrays here.
TEST_P(FileRewriteWhileRead, RefusesOrLoadsOneWholeVersion)
{
    const Row& row = GetParam();
    kivtest::TempDir dir;
    const std::string file = dir.file(row.file);
    const std::string loaded = row.loaded != nullptr ? dir.file(row.loaded) : file;
    if (row.loaded != nullptr)
        kivtest::writeFileBytes(loaded, row.loadedText);
    const Versions v = row.make();
    ASSERT_LE(v.offset + v.tail.size(), v.old.size());

    std::string rewritten = v.old;
    rewritten.replace(v.offset, v.tail.size(), v.tail);
    kivtest::writeFileBytes(file, rewritten);
    const Loaded after = row.load(loaded);
    ASSERT_EQ(after.status, 0);
    kivtest::writeFileBytes(file, v.old);
    Watcher watcher(file);
    ASSERT_TRUE(watcher.watching());
    const auto start = Clock::now();
    const Loaded before = row.load(loaded);
    const auto took = Clock::now() - start;
    ASSERT_EQ(before.status, 0);
    ASSERT_NE(before.digest, after.digest);
    const int events = std::max(1, watcher.events());

    // Right behind each time the reader reached the file, then at times
    // spread over a load.
    const int byEvent = std::min(events, 24);
    constexpr int kTimed = 12;
    const int tries = byEvent + kTimed;
    int old = 0, fresh = 0;
    std::map<long, int> refused;
    for (int attempt = 0; attempt < tries; ++attempt) {
        kivtest::writeFileBytes(file, v.old);
        const int timed = attempt - byEvent;
        Rewriter rewriter(file, v.offset, v.tail, timed < 0 ? 1 + attempt * events / byEvent : 1,
                          timed < 0 ? Clock::duration::zero() : took * (timed + 1) / (kTimed + 1));
        ASSERT_TRUE(rewriter.watching());
        const Loaded got = row.load(loaded);
        ASSERT_TRUE(rewriter.finish());
        if (got.status != 0) {
            ++refused[got.status];
            EXPECT_NE(std::find(row.refused.begin(), row.refused.end(), got.status), row.refused.end()) << got.status;
        } else {
            EXPECT_TRUE(got == before || got == after) << "a load of neither version, try " << attempt;
            old += got == before;
            fresh += got == after;
        }
    }
    std::string statuses;
    for (const auto& [status, count] : refused)
        statuses += " " + std::to_string(count) + " x " + std::to_string(status);
    std::printf("%s of %d: %d old, %d new, refused:%s\n", row.name, tries, old, fresh, statuses.c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryTwoPassReader, FileRewriteWhileRead, ::testing::ValuesIn(everyTwoPassReader()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
