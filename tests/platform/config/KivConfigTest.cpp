/*
 * Checks that settings are read from an INI file, that environment variables win over it, and that
 * defaults fill in for absent or unusable values. A test points KIV_CONFIG_FILE at a file in its
 * own temporary directory, writes keys through QSettings, then calls the getters and compares.
 * Environment variables belong to the whole process, so overrides set by one test must be removed
 * before another runs.
 */
#include "KivConfig.h"

#include <QSettings>
#include <QString>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each test process gets a settings file of its own.
class KivConfigTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KIV_CONFIG_FILE", dir.file("KivConfig.ini").c_str(), 1); }
    void TearDown() override { unsetenv("KIV_CONFIG_FILE"); }
    kivtest::TempDir dir;
};

void clearOverrides()
{
    unsetenv("KIV_STATIC_GPU");
    unsetenv("KIV_STATIC_EFFICIENCY");
    unsetenv("KIV_STATIC_TBB");
}

// A default-constructed QVariant is invalid and leaves its key out, so passing {} means "not set"
// rather than "empty".
void writeFile(const QVariant& gpu, const QVariant& eff, const QVariant& tbb)
{
    QSettings s(QString::fromStdString(KIVNS::KivConfigFilePath()), QSettings::IniFormat);
    s.clear();
    if (gpu.isValid()) s.setValue("Static/GPU", gpu);
    if (eff.isValid()) s.setValue("Static/Efficiency", eff);
    if (tbb.isValid()) s.setValue("Static/TBB", tbb);
    s.sync();
}

} // namespace

TEST_F(KivConfigTest, DefaultsWhenNothingIsSet)
{
    clearOverrides();
    writeFile({}, {}, {});
    // The start values differ from the expected defaults, so a getter that returns 0 without
    // storing anything still fails the test.
    bool gpu = true;
    int eff = 7, tbb = 7;
    EXPECT_EQ(KIVNS::KivGetStaticGPU(&gpu), 0);
    EXPECT_EQ(KIVNS::KivGetStaticEfficiency(&eff), 0);
    EXPECT_EQ(KIVNS::KivGetStaticTBB(&tbb), 0);
    EXPECT_FALSE(gpu);
    EXPECT_EQ(eff, 0);
    EXPECT_EQ(tbb, 0);
}

TEST_F(KivConfigTest, FileValuesAndEnvironmentOverride)
{
    clearOverrides();
    writeFile(true, 1, 64);
    bool gpu = false;
    int eff = 0, tbb = 0;
    KIVNS::KivGetStaticGPU(&gpu);
    KIVNS::KivGetStaticEfficiency(&eff);
    KIVNS::KivGetStaticTBB(&tbb);
    EXPECT_TRUE(gpu);
    EXPECT_EQ(eff, 1);
    EXPECT_EQ(tbb, 64);

    // The file still holds 64 and true here, so reading 16 and false shows that the environment
    // wins.
    setenv("KIV_STATIC_TBB", "16", 1);
    setenv("KIV_STATIC_GPU", "0", 1);
    KIVNS::KivGetStaticTBB(&tbb);
    KIVNS::KivGetStaticGPU(&gpu);
    EXPECT_EQ(tbb, 16);
    EXPECT_FALSE(gpu);
    clearOverrides();
}

TEST_F(KivConfigTest, NullPointerIsRefused)
{
    EXPECT_NE(KIVNS::KivGetStaticGPU(nullptr), 0);
    EXPECT_NE(KIVNS::KivGetStaticEfficiency(nullptr), 0);
    EXPECT_NE(KIVNS::KivGetStaticTBB(nullptr), 0);
}

TEST_F(KivConfigTest, LogSettingsFromFileWithDefaultsForBadValues)
{
    struct Case {
        QVariant level, maxBytes, files;
        int wantLevel;
        long wantMax;
        int wantFiles;
    };
    // Absent or unusable values expect level 2, 2097152 bytes and 4 files. Level names match in
    // mixed case, and digits given as text count as numbers: "0" is level 0 and "3" is three
    // files.
    const Case cases[] = {
        {{}, {}, {}, 2, 2L << 20, 4},
        {"Warning", 65536, 2, 3, 65536, 2},
        {"off", "junk", 0, 5, 2L << 20, 4},
        {"0", -5, "3", 0, 2L << 20, 3},
        {"loud", {}, {}, 2, 2L << 20, 4},
    };
    for (const Case& c : cases) {
        QSettings s(QString::fromStdString(KIVNS::KivConfigFilePath()), QSettings::IniFormat);
        s.clear();
        if (c.level.isValid()) s.setValue("Log/Level", c.level);
        if (c.maxBytes.isValid()) s.setValue("Log/MaxFileBytes", c.maxBytes);
        if (c.files.isValid()) s.setValue("Log/Files", c.files);
        s.sync();
        int level = -1, files = -1;
        long maxBytes = -1;
        EXPECT_EQ(KIVNS::KivGetLogLevel(&level), 0);
        EXPECT_EQ(KIVNS::KivGetLogMaxFileBytes(&maxBytes), 0);
        EXPECT_EQ(KIVNS::KivGetLogFiles(&files), 0);
        EXPECT_EQ(level, c.wantLevel) << c.level.toString().toStdString();
        EXPECT_EQ(maxBytes, c.wantMax) << c.maxBytes.toString().toStdString();
        EXPECT_EQ(files, c.wantFiles) << c.files.toString().toStdString();
    }
    // The last case left "loud" in the file, which yields 2, so 4 can only come from the variable.
    setenv("KIV_LOG_LEVEL", "error", 1);
    int level = -1;
    KIVNS::KivGetLogLevel(&level);
    EXPECT_EQ(level, 4);
    unsetenv("KIV_LOG_LEVEL");
    EXPECT_NE(KIVNS::KivGetLogLevel(nullptr), 0);
}
