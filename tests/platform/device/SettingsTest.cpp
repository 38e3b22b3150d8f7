/*
 * Checks that what DeviceLogic's setters accept is kept in its settings file, and that what they
 * refuse changes nothing. The tests call the setters, read the values back through the getters,
 * then go through UnInit and Init, so that the second reading comes from the file and not from
 * memory. Two of them move the settings into a FullFolder, which can be full or have room, by
 * pointing an environment variable at it between UnInit and Init. Failures are followed along
 * three paths: the caller's return code and text, the library log's capture hook, and a registered
 * log listener.
 */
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
    // The starting values, read before anything is set. The next test expects the same layout,
    // language and type list when the stored text is unusable.
    EXPECT_EQ(GetImgLayout(), LAYOUT_4);
    EXPECT_EQ(GetLang(), "English");
    EXPECT_EQ(GetParamterInfo(PARAM_FIRMWARE_PLATFORM), "0");
    EXPECT_EQ(GetTLTypeList(), 0u);

    ASSERT_EQ(SetImgLayout(LAYOUT_16), DL_OK);
    ASSERT_EQ(SetLang("Chinese"), DL_OK);
    ASSERT_EQ(SetParamterInfo(PARAM_FIRMWARE_PLATFORM, "1"), DL_OK);
    // The number 7 is stored though the test has no named constant for it. Its text holds an
    // equals sign, a semicolon and a UTF-8 character, which an INI file must quote or escape:
    // written raw, the semicolon could cut the value short on reading.
    ASSERT_EQ(SetParamterInfo(static_cast<PARAMETER_INFO>(7), "seven = 7; \xE4\xB8\x83"), DL_OK);
    // Bits that do not search real networks.
    ASSERT_EQ(SetTLTypeList(0x8004), DL_OK);
    ASSERT_EQ(SetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO, "4"), DL_OK);
    ASSERT_EQ(SetCameraInfo("Sim3D-0001", CAM_INFO_ZDOWN_SIZE, "-12.5"), DL_OK);
    ASSERT_EQ(SetCameraImageMode("Sim3D-0001", IMAGE_MODE_INTENSITY, false), DL_OK);

    // The restart drops what the library holds in memory. Without it the checks below would pass
    // even if nothing had reached the file.
    ASSERT_EQ(UnInit(), DL_OK);
    ASSERT_EQ(Init(), DL_OK);

    EXPECT_EQ(GetImgLayout(), LAYOUT_16);
    EXPECT_EQ(GetLang(), "Chinese");
    EXPECT_EQ(GetParamterInfo(PARAM_FIRMWARE_PLATFORM), "1");
    EXPECT_EQ(GetParamterInfo(static_cast<PARAMETER_INFO>(7)), "seven = 7; \xE4\xB8\x83");
    EXPECT_EQ(GetTLTypeList(), 0x8004u);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO), "4");
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_ZDOWN_SIZE), "-12.5");
    // This camera was never given a ratio, so it shows the default of 1. A 4 here would mean that
    // one camera's settings leak into another's.
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_SAMPLING_RATIO), "1");
    // Read while the camera is still closed, so the answer can only be the stored mode.
    EXPECT_EQ(GetCameraImageMode("Sim3D-0001"), IMAGE_MODE_INTENSITY);
    // The stored mode is the camera's pixel format when it opens.
    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_OPENED), "1");
    EXPECT_EQ(GetCameraImageMode("Sim3D-0001"), IMAGE_MODE_INTENSITY);
    EXPECT_TRUE(kivtest::fileExists(settingsFile));
}

TEST_F(DeviceLogicFixture, BadSettingsAreRefusedAndBadStoredValuesFallBack)
{
    // The call is wrapped in a function so that it runs in the loop below and not while the table
    // is built.
    struct Case {
        std::function<int()> call;
        int result;
    };
    // The parameter numbers -1 and 5000 lie outside the accepted range on either side, while 7 is
    // accepted in the test above. The last two rows have a camera name that is not known, which
    // gives its own code even though the value itself is plausible.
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
    // The refused calls have left the value alone. Getters have no error code to return: an
    // unknown camera reads as mode -1 and a parameter out of range as empty text.
    EXPECT_EQ(GetImgLayout(), LAYOUT_4);
    EXPECT_EQ(GetCameraImageMode("NoSuchCamera"), -1);
    EXPECT_EQ(GetParamterInfo(static_cast<PARAMETER_INFO>(5000)), "");

    // The library is shut down before the file is edited, so the edit cannot mix with its own use
    // of the file.
    ASSERT_EQ(UnInit(), DL_OK);
    {
        // QSettings may hold its changes back until it is destroyed. The inner scope ends its
        // life, and so writes the file, before Init reads it.
        QSettings file(QString::fromStdString(settingsFile), QSettings::IniFormat);
        // Three kinds of bad text: a number that is no layout, a language that is not offered, and
        // a word where a number belongs. Each falls back alone to its starting value, and Init
        // still succeeds.
        file.setValue("View/ImgLayout", "5");
        file.setValue("View/Lang", "Martian");
        file.setValue("Device/TLTypeList", "lots");
    }
    ASSERT_EQ(Init(), DL_OK);
    EXPECT_EQ(GetImgLayout(), LAYOUT_4);
    EXPECT_EQ(GetLang(), "English");
    EXPECT_EQ(GetTLTypeList(), 0u);
}

namespace {

// The error lines DeviceLogic reports to its log listeners.
class ErrorLines : public ILogUpdate {
public:
    // Listeners may be called from another thread than the test's, hence the lock. Lines of other
    // levels are dropped, so the counts below are counts of errors alone.
    void OnLogUpdate(LOG_LEVEL level, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (level == LOG_ERROR)
            m_lines.push_back(text);
    }
    // Returns a copy, so the caller can look through it after the lock is released while new lines
    // come in.
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace

// On a full disk a setting is refused: the file keeps every byte, nothing is
// left beside it, the caller and the library log hear why at every setting,
// and the log listeners once, at the first.
TEST_F(DeviceLogicFixture, ASettingThatCannotBeWrittenKeepsTheFile)
{
    // Stored while there is still room, so that the file has contents to lose when later writes
    // fail.
    ASSERT_EQ(SetLang("Chinese"), DL_OK);
    ASSERT_EQ(SetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO, "4"), DL_OK);
    ASSERT_EQ(UnInit(), DL_OK);
    // Read after UnInit, when the library has finished with the file. These bytes start the full
    // folder and are compared again after the failures.
    const std::string old = kivtest::readFileBytes(settingsFile);
    kivtest::FullFolder full({{"DeviceLogic.ini", old}});
    const std::string file = full.file("DeviceLogic.ini");
    // Has to come before Init, which then opens the copy in the full folder.
    setenv("KIV_DEVICELOGIC_SETTINGS", file.c_str(), 1);
    const std::set<std::string> before = full.names();
    std::mutex lock;
    std::vector<std::string> errors;
    KIVNS::KivFastLoggerPrivate::SetCaptureHook([&](const KIVNS::KivLogRecord& record) {
        std::lock_guard<std::mutex> guard(lock);
        if (record.tag == "ERROR" && record.module == "DeviceLogic")
            errors.push_back(record.function);
    });
    ErrorLines window;
    ASSERT_EQ(RegisterLogListener(&window), DL_OK);
    // Declared after the window, so it is destroyed first: the listener is taken off before the
    // window goes, also when an ASSERT leaves the test early.
    UnregisterOnExit unregister([&] { UnRegisterLogListener(&window); });
    ASSERT_EQ(Init(), DL_OK);

    EXPECT_EQ(SetLang("English"), DL_ERR_SETTINGS);
    EXPECT_EQ(SetImgLayout(LAYOUT_16), DL_ERR_SETTINGS);
    EXPECT_EQ(SetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO, "2"), DL_ERR_SETTINGS);
    // The old text shows that a failure replaces what the caller's string held. The same trick
    // before the successful call further down shows that success clears it.
    std::string why = "left from before";
    EXPECT_EQ(SetParamterInfo(PARAM_FIRMWARE_PLATFORM, "1", &why), DL_ERR_SETTINGS);
    const std::string cannot = file + " cannot be written: ";
    // Searching backwards from position 0 can match only at the start, so this means "begins
    // with". The size check then demands a reason after the prefix, without fixing its wording.
    EXPECT_EQ(why.rfind(cannot, 0), 0u) << why;
    EXPECT_GT(why.size(), cannot.size()) << why;
    why = "left from before";
    EXPECT_EQ(SetTLTypeList(0x8000, &why), DL_ERR_SETTINGS);
    EXPECT_EQ(why.rfind(cannot, 0), 0u) << why;
    // A setting that could not be stored is not kept in memory either: the getters still give the
    // values from the file.
    EXPECT_EQ(GetParamterInfo(PARAM_FIRMWARE_PLATFORM), "0");
    EXPECT_EQ(GetTLTypeList(), 0u);
    EXPECT_EQ(GetLang(), "Chinese");
    EXPECT_EQ(GetImgLayout(), LAYOUT_4);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO), "4");
    EXPECT_TRUE(kivtest::readFileBytes(file) == old);
    EXPECT_EQ(full.names(), before);
    {
        std::lock_guard<std::mutex> guard(lock);
        // One error for each of the five refused setters above: language, layout, camera ratio,
        // parameter and type list.
        ASSERT_EQ(errors.size(), 5u);
        for (const std::string& error : errors)
            EXPECT_EQ(error.rfind("Settings could not be saved: " + cannot, 0), 0u) << error;
    }
    // The hook refers to the local lock and list, so it is removed before they go out of scope.
    KIVNS::KivFastLoggerPrivate::SetCaptureHook({});
    // The log window hears it once.
    ASSERT_TRUE(waitFor([&] { return !window.lines().empty(); }));
    // The wait above ends at the first line. Counting only after UnInit gives a wrongly repeated
    // report the chance to arrive.
    ASSERT_EQ(UnInit(), DL_OK);
    ASSERT_EQ(window.lines().size(), 1u);
    EXPECT_EQ(window.lines()[0].rfind("Settings could not be saved: " + cannot, 0), 0u) << window.lines()[0];
    ASSERT_EQ(Init(), DL_OK);

    // With room again the same settings are kept, and read after a restart;
    // a full disk after that is said once again.
    full.makeRoom();
    why = "left from before";
    EXPECT_EQ(SetLang("English"), DL_OK);
    EXPECT_EQ(SetParamterInfo(PARAM_FIRMWARE_PLATFORM, "1", &why), DL_OK);
    EXPECT_EQ(why, "");
    full.fillAgain();
    // The writes that worked in between make the next failure news again, but only its first one:
    // two refusals here bring the window from one line to two.
    EXPECT_EQ(SetTLTypeList(0x8000), DL_ERR_SETTINGS);
    EXPECT_EQ(SetTLTypeList(0x8000), DL_ERR_SETTINGS);
    ASSERT_TRUE(waitFor([&] { return window.lines().size() >= 2; }));
    ASSERT_EQ(UnInit(), DL_OK);
    EXPECT_EQ(window.lines().size(), 2u);
    ASSERT_EQ(Init(), DL_OK);
    full.makeRoom();
    EXPECT_EQ(SetImgLayout(LAYOUT_16), DL_OK);
    ASSERT_EQ(UnInit(), DL_OK);
    ASSERT_EQ(Init(), DL_OK);
    EXPECT_EQ(GetLang(), "English");
    EXPECT_EQ(GetImgLayout(), LAYOUT_16);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_SAMPLING_RATIO), "4");
    EXPECT_EQ(GetParamterInfo(PARAM_FIRMWARE_PLATFORM), "1");
    // Both attempts at 0x8000 met a full disk, so the type list is still 0, while the settings
    // made with room are all there.
    EXPECT_EQ(GetTLTypeList(), 0u);
    ASSERT_EQ(UnInit(), DL_OK);
}

// Parameters set together are stored together: all of them, or none when
// one of them is refused or the file cannot be written.
TEST_F(DeviceLogicFixture, ParametersSetTogetherAreStoredAllOrNone)
{
    const auto seven = static_cast<PARAMETER_INFO>(7);
    const auto eight = static_cast<PARAMETER_INFO>(8);
    ASSERT_EQ(SetParamterInfos({{seven, "a"}, {eight, "b"}}), DL_OK);
    EXPECT_EQ(GetParamterInfo(seven), "a");
    EXPECT_EQ(GetParamterInfo(eight), "b");

    // The first pair is valid by itself. That 7 still reads "a" afterwards shows that a bad pair
    // later in the list also holds back the good ones before it.
    EXPECT_EQ(SetParamterInfos({{seven, "c"}, {PARAM_FIRMWARE_PLATFORM, "2"}}), DL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(SetParamterInfos({{seven, "c"}, {static_cast<PARAMETER_INFO>(5000), "x"}}), DL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(GetParamterInfo(seven), "a");

    ASSERT_EQ(UnInit(), DL_OK);
    kivtest::FullFolder full({{"DeviceLogic.ini", kivtest::readFileBytes(settingsFile)}});
    setenv("KIV_DEVICELOGIC_SETTINGS", full.file("DeviceLogic.ini").c_str(), 1);
    ASSERT_EQ(Init(), DL_OK);
    std::string why;
    // Here both pairs are valid and only the disk refuses, so the other way to fail must also
    // leave both old values.
    EXPECT_EQ(SetParamterInfos({{seven, "c"}, {eight, "d"}}, &why), DL_ERR_SETTINGS);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(GetParamterInfo(seven), "a");
    EXPECT_EQ(GetParamterInfo(eight), "b");
    full.makeRoom();
    // The same call with the same string: success empties the reason left by the failure.
    EXPECT_EQ(SetParamterInfos({{seven, "c"}, {eight, "d"}}, &why), DL_OK);
    EXPECT_TRUE(why.empty());
    ASSERT_EQ(UnInit(), DL_OK);
    ASSERT_EQ(Init(), DL_OK);
    EXPECT_EQ(GetParamterInfo(seven), "c");
    EXPECT_EQ(GetParamterInfo(eight), "d");
    ASSERT_EQ(UnInit(), DL_OK);
}

} // namespace
