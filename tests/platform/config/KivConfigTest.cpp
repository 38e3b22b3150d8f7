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
