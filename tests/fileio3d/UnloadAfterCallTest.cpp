// Hosts that load a plugin linked against one of the libraries, make one
// call through it, unload it at once and go on (ForkUnloadHostProgram.cpp
// with the plugins of UnloadPlugin.h): the host never crashes, and the
// lines that call logged reach kiv.log whole and as a host that kept the
// plugin finds them. The log writer formats its records up to a period
// after the call, so each row runs several hosts, with and without OpenCV
// linked by the host itself (which keeps it loaded when the plugin goes).
#include "FileIoTestUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

struct CallRow {
    std::string name;
    std::string plugin;
    std::string entry;
    // Texts that lines of the call hold, each in one line at least.
    std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const CallRow& row)
{
    return out << row.name;
}

const std::string kImageOpEnd = "KivImageOperation\xBD\xE1\xCA\xF8 KivImageOperation::";

CallRow resampleRow(const char* name, const char* entry)
{
    return {name, "libunload_plugin_resample.so", entry,
            {"start KivResample::Resample:219", "end KivResample::Resample:222"}};
}

// The operations log their start; a turned image's arithmetic the end of
// its shared body too.
CallRow imageOpRow(const char* name, const char* entry, const std::string& operation, bool turned = false)
{
    CallRow row{name, "libunload_plugin_imageops.so", entry, {"start KivImageOperation::" + operation + ":"}};
    if (turned)
        row.lines.push_back(kImageOpEnd + "GreyAndOrOperation2:");
    return row;
}

CallRow fileRow(const char* name, const char* entry)
{
    return {name, "libunload_plugin_fileio.so", entry,
            {"start Kiv3DFileOperation::Save:", "end Kiv3DFileOperation::Save:", "start Kiv3DFileOperation::Load:",
             "end Kiv3DFileOperation::Load:"}};
}

std::vector<CallRow> rows()
{
    return {resampleRow("ResampleBilinear", "pluginResampleBilinear"),
            resampleRow("ResampleNearest", "pluginResampleNearest"),
            resampleRow("ResampleArea", "pluginResampleArea"),
            resampleRow("ResampleBicubic", "pluginResampleBicubic"),
            resampleRow("ResampleLanczos", "pluginResampleLanczos"),
            resampleRow("ResampleGaussian", "pluginResampleGaussian"),
            imageOpRow("AddStraight", "pluginAddStraight", "Add"),
            imageOpRow("AddTurned", "pluginAddTurned", "Add", true),
            imageOpRow("DivideTurned", "pluginDivideTurned", "Divide", true),
            imageOpRow("BitwiseStraight", "pluginBitwiseStraight", "BitXor"),
            imageOpRow("BitwiseTurned", "pluginBitwiseTurned", "BitXor"),
            imageOpRow("PasteTurned", "pluginPasteTurned", "Paste"),
            imageOpRow("Constant", "pluginConstant", "AddConst"),
            imageOpRow("Compare", "pluginCompare", "Compare"),
            imageOpRow("Extremum", "pluginExtremum", "PixelMax"),
            imageOpRow("Geometry", "pluginGeometry", "Warp"),
            imageOpRow("Creation", "pluginCreation", "CreateConst"),
            imageOpRow("HoleFill", "pluginHoleFill", "ImageFill"),
            fileRow("RangeSaveLoad", "pluginRangeSaveLoad"),
            fileRow("CloudSaveLoad", "pluginCloudSaveLoad"),
            fileRow("DrawingSaveLoad", "pluginDrawingSaveLoad"),
            {"DeviceStartListenEnd", "libunload_plugin_device.so", "pluginDeviceStartListenEnd",
             {"INFO DeviceLogic: Camera ", " opened", " closed"}}};
}

// Hosts a row runs, each a process of its own: the writer's race with the
// unloading is lost in most runs where it can be.
constexpr int kTrials = 5;

struct Log {
    int exitCode = 0;
    std::string output;
    // What each line says after its time stamp and thread.
    std::vector<std::string> lines;
    std::vector<std::string> broken;
};

// A line as the logger writes it: a record, or a text line.
bool whole(const std::string& line)
{
    static const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[[0-9a-f]+\] )"
                                 R"(([^ \n]+ [^ \n]+::[^ \n]+:-?\d+|(INFO|WARN|ERROR) [^:\n]+: [^\n]*))");
    return std::regex_match(line, form);
}

// Runs a host in a fresh folder, unloading the plugin after the call or
// keeping it; the log it left.
Log runHost(const char* host, const CallRow& row, bool unload)
{
    kivtest::TempDir work;
    ::setenv("XDG_CACHE_HOME", work.path().c_str(), 1);
    ::setenv("KIV_DEVICELOGIC_SETTINGS", work.file("DeviceLogic.ini").c_str(), 1);
    std::vector<std::string> args{fiotest::testProgramFolder(), "local:" + row.plugin,
                                  "call:" + row.entry + ":" + work.path()};
    if (unload) {
        args.push_back("close:" + row.plugin);
        args.push_back("pause:300");
    }
    Log log;
    const std::string output = work.file("output");
    log.exitCode = fiotest::runTool(fiotest::testProgramFolder() + "/" + host, args, output);
    log.output = kivtest::readFileBytes(output);
    std::ifstream in(work.file("kiv/kiv.log"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!whole(line))
            log.broken.push_back(line);
        else
            log.lines.push_back(line.substr(line.find("] ") + 2));
    }
    std::sort(log.lines.begin(), log.lines.end());
    return log;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

class UnloadAfterCall : public ::testing::TestWithParam<CallRow> {
protected:
    static void SetUpTestSuite()
    {
        // LeakSanitizer stops the threads it knows of at exit, and the
        // host's exit runs beside the log writer's.
        fiotest::runToolsWithoutLeakCheck();
    }

    void expectEveryHostGoesOn(const char* host)
    {
        const CallRow& row = GetParam();
        const Log kept = runHost(host, row, false);
        ASSERT_EQ(kept.exitCode, 0) << kept.output;
        ASSERT_TRUE(kept.broken.empty()) << joined(kept.broken);
        for (const std::string& text : row.lines)
            ASSERT_TRUE(std::any_of(kept.lines.begin(), kept.lines.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }))
                << "no line with \"" << text << "\" in\n" << joined(kept.lines);
        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            const Log unloaded = runHost(host, row, true);
            EXPECT_EQ(unloaded.exitCode, 0) << unloaded.output;
            EXPECT_TRUE(unloaded.broken.empty()) << joined(unloaded.broken);
            EXPECT_EQ(joined(unloaded.lines), joined(kept.lines));
        }
    }
};

std::string rowName(const ::testing::TestParamInfo<CallRow>& info)
{
    return info.param.name;
}

} // namespace

TEST_P(UnloadAfterCall, HostWithoutOpenCvGoesOnAndLogsTheCall)
{
    expectEveryHostGoesOn("fork_unload_host");
}

TEST_P(UnloadAfterCall, HostLinkingOpenCvGoesOnAndLogsTheCall)
{
    expectEveryHostGoesOn("fork_unload_host_opencv");
}

INSTANTIATE_TEST_SUITE_P(Calls, UnloadAfterCall, ::testing::ValuesIn(rows()), rowName);

// A host that mends bus errors of its own maps with a handler set before any
// load: a mapped read through the library puts the library's handler in
// front of it, and the unloading puts the host's back, so a later fault of
// the host meets its own handler, not memory no longer mapped.
TEST(UnloadAfterCall, TheHostsBusErrorHandlerComesBack)
{
    for (const char* host : {"fork_unload_host", "fork_unload_host_opencv"}) {
        kivtest::TempDir work;
        ::setenv("XDG_CACHE_HOME", work.path().c_str(), 1);
        const std::string plugin = "libunload_plugin_fileio.so";
        const std::vector<std::string> args{fiotest::testProgramFolder(), "bushandler", "local:" + plugin,
                                            "call:pluginCloudSaveLoad:" + work.path(), "close:" + plugin,
                                            "buserror:" + work.path()};
        const std::string output = work.file("output");
        EXPECT_EQ(fiotest::runTool(fiotest::testProgramFolder() + "/" + host, args, output), 0)
            << host << "\n" << kivtest::readFileBytes(output);
        EXPECT_NE(kivtest::readFileBytes(output).find("the host's bus error handler met the fault"), std::string::npos)
            << host;
    }
}
