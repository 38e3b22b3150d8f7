// The seed corpus of every fuzz target, replayed through the same entry
// the fuzzer uses, so the sanitizers of this build see each input.
#include "FuzzReaders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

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

class FuzzCorpusReplay : public testing::TestWithParam<kivfuzz::Reader> {};

} // namespace

TEST_P(FuzzCorpusReplay, EverySeedRunsCleanAndTheValidOnesLoad)
{
    const std::string dir = std::string(KIV_FUZZ_CORPUS) + "/" + kivfuzz::readerName(GetParam());
    const std::vector<std::string> files = corpusFiles(dir);
    ASSERT_FALSE(files.empty()) << dir;
    for (const std::string& file : files) {
        const std::string bytes = kivtest::readFileBytes(file);
        const long status =
            kivfuzz::runReader(GetParam(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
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
                                         kivfuzz::Reader::Iges, kivfuzz::Reader::RangeJxr),
                         [](const testing::TestParamInfo<kivfuzz::Reader>& info) {
                             return std::string(kivfuzz::readerName(info.param));
                         });
