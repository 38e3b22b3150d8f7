/*
 * Gives the file tests their means outside the file library: folder listings, external programs
 * and float TIFFs written straight through libtiff. findTool turns a name into a full path, which
 * runTool needs because it searches no PATH itself and starts the program without a shell. The
 * process environment is the state they share: findTool reads PATH, runToolsWithoutLeakCheck
 * changes ASAN_OPTIONS, and runTool hands the whole environment on, so that change reaches only
 * programs started after it.
 */
#include "FileIoTestUtil.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace fiotest {

std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    // readdir promises no order, so sorting lets callers compare lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::string testProgramFolder()
{
    char self[4096];
    // readlink writes no terminating null, so the string below takes its length from n.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    const std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

std::string findTool(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        // Without a further colon, find gives npos and min clamps it to the size: "/usr/bin:/bin"
        // yields ends 8 and 13, then start 14 passes the size 13 and ends the loop.
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

bool runToolsWithoutLeakCheck()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    // Appended last, because a later sanitizer option overrides an earlier one of the same name.
    const std::string set = std::string(options != nullptr ? options : "") + ":detect_leaks=0";
    return ::setenv("ASAN_OPTIONS", set.c_str(), 1) == 0;
}

int runTool(const std::string& program, std::vector<std::string> args, const std::string& output)
{
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // These pointers reach into args, which must stay unchanged until the spawn.
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open of descriptor 1, or errors would go to this process's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void writeFloatTiff(const std::string& path, const cv::Mat& pixels, int rowsPerStrip, uint16_t compression)
{
    const int rows = rowsPerStrip > 0 ? rowsPerStrip : pixels.rows;
    std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(path.c_str(), "w"), TIFFClose);
    ASSERT_NE(t, nullptr);
    const int channels = pixels.channels();
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, pixels.cols);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, pixels.rows);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(t.get(), TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t.get(), TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, rows);
    // A strip is written from one pointer, so its rows must lie without gaps; clone packs a view
    // into a larger matrix.
    const cv::Mat whole = pixels.isContinuous() ? pixels : pixels.clone();
    const size_t rowBytes = whole.cols * whole.elemSize();
    for (int first = 0, strip = 0; first < whole.rows; first += rows, ++strip) {
        // The last strip may be shorter: 10 rows at 4 a strip give 4, 4 and 2.
        const int count = std::min(rows, whole.rows - first);
        ASSERT_GE(TIFFWriteEncodedStrip(t.get(), static_cast<uint32_t>(strip), const_cast<uchar*>(whole.ptr(first)),
                                        static_cast<tmsize_t>(rowBytes * count)),
                  0);
    }
}

} // namespace fiotest
