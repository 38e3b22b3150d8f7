#include "DeviceLogicFixture.h"
#include "FullFolder.h"
#include "KivFastLoggerPrivate.h"

#include <QSettings>

#include <mutex>
#include <string>
#include <vector>

using namespace DeviceLogic;

namespace {

TEST_F(DeviceLogicFixture, SettingsSurviveARestart)
{
    EXPECT_EQ(GetImgLayout(), LAYOUT_4);
    EXPECT_EQ(GetLang(), "English");
    EXPECT_EQ(GetParamterInfo(PARAM_FIRMWARE_PLATFORM), "0");
    EXPECT_EQ(GetTLTypeList(), 0u);

    ASSERT_EQ(SetImgLayout(LAYOUT_16), DL_OK);
    ASSERT_EQ(SetLang("Chinese"), DL_OK);
    ASSERT_EQ(SetParamterInfo(PARAM_FIRMWARE_PLATFORM, "1"), DL_OK);
    ASSERT_EQ(SetParamterInfo(static_cast<PARAMETER_INFO>(7), "seven = 7; \xE4\xB8\x83"), DL_OK);
    // Bits that do not search real networks.
    ASSERT_EQ(SetTLTypeList(0x8004), DL_OK);
    ASSERT_EQ(SetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO, "4"), DL_OK);
    ASSERT_EQ(SetCameraInfo("Sim3D-0001", CAM_INFO_ZDOWN_SIZE, "-12.5"), DL_OK);
    ASSERT_EQ(SetCameraImageMode("Sim3D-0001", IMAGE_MODE_INTENSITY, false), DL_OK);

    ASSERT_EQ(UnInit(), DL_OK);
    ASSERT_EQ(Init(), DL_OK);

    EXPECT_EQ(GetImgLayout(), LAYOUT_16);
    EXPECT_EQ(GetLang(), "Chinese");
    EXPECT_EQ(GetParamterInfo(PARAM_FIRMWARE_PLATFORM), "1");
    EXPECT_EQ(GetParamterInfo(static_cast<PARAMETER_INFO>(7)), "seven = 7; \xE4\xB8\x83");
    EXPECT_EQ(GetTLTypeList(), 0x8004u);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO), "4");
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_ZDOWN_SIZE), "-12.5");
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_SAMPLING_RATIO), "1");
    EXPECT_EQ(GetCameraImageMode("Sim3D-0001"), IMAGE_MODE_INTENSITY);
    // The stored mode is the camera's pixel format when it opens.
    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_OPENED), "1");
    EXPECT_EQ(GetCameraImageMode("Sim3D-0001"), IMAGE_MODE_INTENSITY);
    EXPECT_TRUE(kivtest::fileExists(settingsFile));
}

TEST_F(DeviceLogicFixture, BadSettingsAreRefusedAndBadStoredValuesFallBack)
{
    struct Case {
        std::function<int()> call;
        int result;
    };
    const Case cases[] = {
        {[] { return SetImgLayout(static_cast<LAYOUT_TYPE>(3)); }, DL_ERR_INVALID_ARGUMENT},
        {[] { return SetLang("Klingon"); }, DL_ERR_INVALID_ARGUMENT},
        {[] { return SetParamterInfo(PARAM_FIRMWARE_PLATFORM, "2"); }, DL_ERR_INVALID_ARGUMENT},
        {[] { return SetParamterInfo(static_cast<PARAMETER_INFO>(-1), "x"); }, DL_ERR_INVALID_ARGUMENT},
        {[] { return SetParamterInfo(static_cast<PARAMETER_INFO>(5000), "x"); }, DL_ERR_INVALID_ARGUMENT},
        {[] { return SetCameraInfo("Sim3D-0001", CAM_INFO_MODEL, "x"); }, DL_ERR_INVALID_ARGUMENT},
        {[] { return SetCameraInfo("NoSuchCamera", CAM_INFO_IMAGE_BITS, "8"); }, DL_ERR_UNKNOWN_DEVICE},
        {[] { return SetCameraImageMode("NoSuchCamera", 0, false); }, DL_ERR_UNKNOWN_DEVICE},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].call(), cases[i].result) << i;
    EXPECT_EQ(GetImgLayout(), LAYOUT_4);
    EXPECT_EQ(GetCameraImageMode("NoSuchCamera"), -1);
    EXPECT_EQ(GetParamterInfo(static_cast<PARAMETER_INFO>(5000)), "");

    ASSERT_EQ(UnInit(), DL_OK);
    {
        QSettings file(QString::fromStdString(settingsFile), QSettings::IniFormat);
        file.setValue("View/ImgLayout", "5");
        file.setValue("View/Lang", "Martian");
        file.setValue("Device/TLTypeList", "lots");
    }
    ASSERT_EQ(Init(), DL_OK);
    EXPECT_EQ(GetImgLayout(), LAYOUT_4);
    EXPECT_EQ(GetLang(), "English");
    EXPECT_EQ(GetTLTypeList(), 0u);
}

// On a full disk a setting is refused: the file keeps every byte, nothing is
// left beside it, and the library log says why.
TEST_F(DeviceLogicFixture, ASettingThatCannotBeWrittenKeepsTheFile)
{
    ASSERT_EQ(SetLang("Chinese"), DL_OK);
    ASSERT_EQ(SetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO, "4"), DL_OK);
    ASSERT_EQ(UnInit(), DL_OK);
    const std::string old = kivtest::readFileBytes(settingsFile);
    kivtest::FullFolder full({{"DeviceLogic.ini", old}});
    const std::string file = full.file("DeviceLogic.ini");
    setenv("KIV_DEVICELOGIC_SETTINGS", file.c_str(), 1);
    const std::set<std::string> before = full.names();
    std::mutex lock;
    std::vector<std::string> errors;
    KIVNS::KivFastLoggerPrivate::SetCaptureHook([&](const KIVNS::KivLogRecord& record) {
        std::lock_guard<std::mutex> guard(lock);
        if (record.tag == "ERROR" && record.module == "DeviceLogic")
            errors.push_back(record.function);
    });
    ASSERT_EQ(Init(), DL_OK);

    EXPECT_EQ(SetLang("English"), DL_ERR_SETTINGS);
    EXPECT_EQ(SetImgLayout(LAYOUT_16), DL_ERR_SETTINGS);
    EXPECT_EQ(SetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO, "2"), DL_ERR_SETTINGS);
    EXPECT_EQ(GetLang(), "Chinese");
    EXPECT_EQ(GetImgLayout(), LAYOUT_4);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO), "4");
    EXPECT_TRUE(kivtest::readFileBytes(file) == old);
    EXPECT_EQ(full.names(), before);
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(errors.size(), 3u);
        EXPECT_EQ(errors[0].rfind(file + ": ", 0), 0u) << errors[0];
    }
    KIVNS::KivFastLoggerPrivate::SetCaptureHook({});

    // With room again the same settings are kept, and read after a restart.
    full.makeRoom();
    EXPECT_EQ(SetLang("English"), DL_OK);
    EXPECT_EQ(SetImgLayout(LAYOUT_16), DL_OK);
    ASSERT_EQ(UnInit(), DL_OK);
    ASSERT_EQ(Init(), DL_OK);
    EXPECT_EQ(GetLang(), "English");
    EXPECT_EQ(GetImgLayout(), LAYOUT_16);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO), "4");
    ASSERT_EQ(UnInit(), DL_OK);
}

} // namespace
