/*
 * Drives FirmwareUpgrade against the simulated camera Sim3D-0001 and checks the result code, the
 * progress value and the version the camera reports afterwards. Payload bytes come from image(),
 * FirmwareImage::Make wraps them with a platform number and a version string, and writeImage()
 * puts the result into the fixture's directory, from where the upgrade reads it by path. Progress
 * and stop are shared variables: the upgrade runs on the test's own thread while a helper thread
 * watches the one or sets the other.
 */
#include "DeviceLogicFixture.h"

#include "FirmwareImage.h"

#include <atomic>
#include <fstream>
#include <sys/stat.h>

using namespace DeviceLogic;

namespace {

class FirmwareTest : public DeviceLogicFixture {
protected:
    void SetUp() override
    {
        DeviceLogicFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test here runs
        // against a camera that failed to open.
        ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    }

    std::string writeImage(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = dir.file(name);
        // Building the string from the iterator pair keeps zero bytes; a C string constructor
        // would cut the image at the first one.
        kivtest::writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    static std::vector<uint8_t> image(size_t size)
    {
        // The pattern is fixed, so each run writes the same files: 3, 10, 17 and so on, with index
        // 36 giving 255 and index 37 wrapping to 6.
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        return bytes;
    }
};

TEST_F(FirmwareTest, UpgradeReportsProgressAndChangesTheVersion)
{
    const std::string path = writeImage("good.bin", FirmwareImage::Make(image(4096), 0, "2.0.7"));
    // Starts below the range of a percentage, so a first sample taken before the upgrade reports
    // anything still sorts before the later ones.
    std::atomic<int> progress{-1};
    std::atomic<bool> stop{false};
    // Only the watcher touches this vector until join() returns, so it needs no lock.
    std::vector<int> seen;
    std::atomic<bool> done{false};
    std::atomic<bool> watching{false};
    std::thread watcher([&] {
        watching = true;
        while (!done) {
            const int value = progress.load();
            // Stores changes only: samples of -1, -1, 0, 0, 5 are kept as -1, 0, 5, which makes
            // the size below a count of distinct steps.
            if (seen.empty() || seen.back() != value)
                seen.push_back(value);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // On a busy machine the watcher may start late; the upgrade must not
    // be over before it first looks.
    while (!watching)
        std::this_thread::yield();
    const int result = FirmwareUpgrade("Sim3D-0001", path, &progress, &stop);
    // Must come before join(), or the watcher would loop forever. Both come before the ASSERT,
    // which returns on failure and would otherwise destroy a joinable thread and end the process.
    done = true;
    watcher.join();
    ASSERT_EQ(result, DL_OK);
    EXPECT_EQ(progress.load(), 100);
    EXPECT_GT(seen.size(), 3u); // intermediate values were visible
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_FIRMWARE_VERSION), "2.0.7");

    // The int/bool form, and no progress pointer at all.
    int plainProgress = 0;
    bool plainStop = false;
    EXPECT_EQ(FirmwareUpgrade("Sim3D-0001", path, &plainProgress, &plainStop), DL_OK);
    EXPECT_EQ(plainProgress, 100);
    EXPECT_EQ(FirmwareUpgrade("Sim3D-0001", path, static_cast<std::atomic<int>*>(nullptr),
                              static_cast<std::atomic<bool>*>(nullptr)),
              DL_OK);
}

TEST_F(FirmwareTest, BadFilesAreRefused)
{
    std::vector<uint8_t> badCrc = FirmwareImage::Make(image(100), 0, "1.1");
    // Flipping a bit changes the byte whatever its value was.
    badCrc.back() ^= 1;
    std::vector<uint8_t> badMagic = FirmwareImage::Make(image(100), 0, "1.1");
    badMagic[0] = 'X';
    std::vector<uint8_t> shortened = FirmwareImage::Make(image(100), 0, "1.1");
    shortened.pop_back();
    std::vector<uint8_t> longVersion = FirmwareImage::Make(image(100), 0, "1.1");
    // Overwrites bytes 28 to 43, sixteen in all, so that no terminating zero is left among them.
    std::fill(longVersion.begin() + 28, longVersion.begin() + 44, 'v');
    const std::string huge = dir.file("huge.bin");
    {
        std::ofstream file(huge, std::ios::binary);
        // Seeking to the limit and writing one byte gives a file of kMaxFileSize + 1 bytes, the
        // smallest size above it. The enclosing block closes the stream before the file is used.
        file.seekp(static_cast<std::streamoff>(FirmwareImage::kMaxFileSize));
        file.put('\0');
    }
    // Opened without waiting for a writer, then refused as no regular file.
    const std::string pipe = dir.file("pipe.bin");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        int result;
    };
    // The files are written while this table is built. DL_ERR_FILE covers paths that give no
    // regular file of an accepted size, DL_ERR_FILE_FORMAT those whose content is refused.
    const Case cases[] = {
        {"pipe", pipe, DL_ERR_FILE},
        {"missing", dir.file("missing.bin"), DL_ERR_FILE},
        {"empty path", "", DL_ERR_FILE},
        {"folder", dir.path(), DL_ERR_FILE},
        {"empty", writeImage("empty.bin", {}), DL_ERR_FILE},
        {"too large", huge, DL_ERR_FILE},
        {"header only", writeImage("header.bin", std::vector<uint8_t>(FirmwareImage::kHeaderSize, 0)),
         DL_ERR_FILE_FORMAT},
        {"not ours", writeImage("text.bin", image(500)), DL_ERR_FILE_FORMAT},
        {"bad magic", writeImage("magic.bin", badMagic), DL_ERR_FILE_FORMAT},
        {"bad crc", writeImage("crc.bin", badCrc), DL_ERR_FILE_FORMAT},
        {"size mismatch", writeImage("short.bin", shortened), DL_ERR_FILE_FORMAT},
        {"unterminated version", writeImage("version.bin", longVersion), DL_ERR_FILE_FORMAT},
        {"other platform", writeImage("platform.bin", FirmwareImage::Make(image(100), 1, "1.1")), DL_ERR_FILE_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> progress{0};
        std::atomic<bool> stop{false};
        EXPECT_EQ(FirmwareUpgrade("Sim3D-0001", c.path, &progress, &stop), c.result);
    }
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_FIRMWARE_VERSION), "1.0.0");

    // The stored platform decides which files fit.
    ASSERT_EQ(SetParamterInfo(PARAM_FIRMWARE_PLATFORM, "1"), DL_OK);
    std::atomic<int> progress{0};
    std::atomic<bool> stop{false};
    // The same file was refused in the table above; only the stored platform has changed from then
    // to now.
    EXPECT_EQ(FirmwareUpgrade("Sim3D-0001", dir.file("platform.bin"), &progress, &stop), DL_OK);
}

TEST_F(FirmwareTest, StopEndsTheUpgradeAndDevicesAreChecked)
{
    const std::string path = writeImage("good.bin", FirmwareImage::Make(image(64), 0, "3.0"));
    std::atomic<int> progress{0};
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        // Waiting for 20 places the stop in the middle of a running upgrade. The loop ends only if
        // progress gets that far, and the join below depends on it.
        while (progress.load() < 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
    });
    EXPECT_EQ(FirmwareUpgrade("Sim3D-0001", path, &progress, &stop), DL_ERR_STOPPED);
    stopper.join();
    EXPECT_LT(progress.load(), 100);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_FIRMWARE_VERSION), "1.0.0");

    // The stopper left the flag set; it is cleared so that the results below do not come from a
    // requested stop.
    stop = false;
    EXPECT_EQ(FirmwareUpgrade("", path, &progress, &stop), DL_ERR_UNKNOWN_DEVICE);
    EXPECT_EQ(FirmwareUpgrade("Sim3D-0002", path, &progress, &stop), DL_ERR_NOT_OPEN);
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
    EXPECT_EQ(FirmwareUpgrade("Sim3D-0001", path, &progress, &stop), DL_ERR_BUSY);
}

} // namespace
