#pragma once

#include "DeviceLogic.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs an undo step when its scope ends, also when a failed assertion
// returns from the test early: a listener or sink on the test's stack must
// not stay registered once it is gone. Undoing what the test already undid
// is harmless.
class UnregisterOnExit {
public:
    explicit UnregisterOnExit(std::function<void()> undo) : m_undo(std::move(undo)) {}
    ~UnregisterOnExit() { m_undo(); }
    UnregisterOnExit(const UnregisterOnExit&) = delete;
    UnregisterOnExit& operator=(const UnregisterOnExit&) = delete;

private:
    std::function<void()> m_undo;
};

// Each test starts the library on a settings file of its own.
class DeviceLogicFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        settingsFile = dir.file("DeviceLogic.ini");
        setenv("KIV_DEVICELOGIC_SETTINGS", settingsFile.c_str(), 1);
        ASSERT_EQ(DeviceLogic::Init(), DeviceLogic::DL_OK);
    }
    void TearDown() override { DeviceLogic::UnInit(); }

    // Waits until the predicate holds, checking every few milliseconds. The
    // limit is generous: a large simulated frame takes seconds to draw in a
    // ThreadSanitizer build on a loaded machine.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    kivtest::TempDir dir;
    std::string settingsFile;
};

// Keeps the frames a camera delivers.
class FrameCollector : public DeviceLogic::IFrameSink {
public:
    void OnFrame(const DeviceLogic::GrabFrame& frame) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        frames.push_back(frame);
        if (onFrame)
            onFrame(frame);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return frames.size();
    }
    std::vector<DeviceLogic::GrabFrame> take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return frames;
    }

    std::mutex mutex;
    std::vector<DeviceLogic::GrabFrame> frames;
    std::function<void(const DeviceLogic::GrabFrame&)> onFrame;
};
