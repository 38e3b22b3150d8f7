// The seed corpus of every fuzz target, replayed through the same entry
// the fuzzer uses, so the sanitizers of this build see each input. Each seed
// has a time limit: a seed that hangs ends the program at once, naming
// itself, instead of stalling the replay.
#include "FuzzReaders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Most seeds take well under a second in the sanitizer build; a damaged
// JPEG XR stream runs its decoder to that decoder's own time limit, some
// ten seconds on a loaded machine.
constexpr std::chrono::seconds kSeedTime{60};

std::vector<std::string> corpusFiles(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.')
                files.push_back(dir + "/" + e->d_name);
        }
        ::closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Runs work, watched by a thread of its own that ends the program, naming the
// seed, once work has run for limit. A hang cannot be stopped from inside the
// program, and the replay goes on in the sanitizers' sight of this process.
long runWithin(std::chrono::milliseconds limit, const std::string& seed, const std::function<long()>& work)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, limit, [&] { return done; })) {
            std::fprintf(stderr, "%s still ran after %lld ms\n", seed.c_str(), static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
    });
    const long result = work();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_one();
    watch.join();
    return result;
}

class FuzzCorpusReplay : public testing::TestWithParam<kivfuzz::Reader> {};

} // namespace

namespace kivfuzz {

// A reader's row shows its name.
void PrintTo(Reader reader, std::ostream* out)
{
    *out << readerName(reader);
}

} // namespace kivfuzz

TEST_P(FuzzCorpusReplay, EverySeedRunsCleanAndTheValidOnesLoad)
{
    const std::string dir = std::string(KIV_FUZZ_CORPUS) + "/" + kivfuzz::readerName(GetParam());
    const std::vector<std::string> files = corpusFiles(dir);
    ASSERT_FALSE(files.empty()) << dir;
    for (const std::string& file : files) {
        const std::string bytes = kivtest::readFileBytes(file);
        const kivfuzz::Reader reader = GetParam();
        const long status = runWithin(kSeedTime, file, [&] {
            return kivfuzz::runReader(reader, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        });
        // Seeds named "bad-..." are kept for the damage they carry.
        const bool bad = file.find("/bad-") != std::string::npos;
        EXPECT_EQ(status == 0, !bad) << file << " gave " << status;
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzCorpusReplay,
                         testing::Values(kivfuzz::Reader::Pcd, kivfuzz::Reader::Kpt, kivfuzz::Reader::Ktmt,
                                         kivfuzz::Reader::PointText, kivfuzz::Reader::ShapeRecords,
                                         kivfuzz::Reader::PlyCloud, kivfuzz::Reader::PlyMesh,
                                         kivfuzz::Reader::StlMesh, kivfuzz::Reader::OffMesh,
                                         kivfuzz::Reader::ObjCloud, kivfuzz::Reader::ObjMesh,
                                         kivfuzz::Reader::RangeCsv, kivfuzz::Reader::RangeCsvPlain,
                                         kivfuzz::Reader::RangeTiff, kivfuzz::Reader::RangeSrt,
                                         kivfuzz::Reader::RangeMri, kivfuzz::Reader::RangeEcd,
                                         kivfuzz::Reader::RangePcd, kivfuzz::Reader::Dxf,
                                         kivfuzz::Reader::Iges, kivfuzz::Reader::RangeJxr,
                                         kivfuzz::Reader::RangePng, kivfuzz::Reader::RangeJpg,
                                         kivfuzz::Reader::RangeBmp),
                         [](const testing::TestParamInfo<kivfuzz::Reader>& info) {
                             return std::string(kivfuzz::readerName(info.param));
                         });

// The replay's own guard: a seed that hangs ends the program within its
// time, naming the seed; one that returns gives its result.
TEST(FuzzSeedGuard, AHangingSeedEndsTheProgramNamingItself)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWithin(std::chrono::milliseconds(200), "corpus/bad-hangs.srt",
                          [] {
                              for (;;)
                                  ::pause();
                              return 0L;
                          }),
                testing::ExitedWithCode(EXIT_FAILURE), "corpus/bad-hangs.srt still ran after 200 ms");
}

TEST(FuzzSeedGuard, ASeedThatReturnsGivesItsResult)
{
    EXPECT_EQ(runWithin(std::chrono::seconds(60), "corpus/bad-short.srt", [] { return 30603103L; }), 30603103L);
}
