/*
 * Gives a test an open simulated camera and short ways to read, set and look up its features.
 * SetUp starts the device library, opens the camera and fetches its node map, in that order;
 * TearDown shuts the library down, while the temporary directory still exists.
 */
#pragma once

#include "DeviceLogic.h"
#include "GenApi.h"
#include "NodeRecord.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <functional>
#include <string>

// Each test runs the device library on a settings file of its own, with one
// simulated GigE camera open.
class SimCameraFixture : public ::testing::Test {
protected:
    static constexpr const char* kCamera = "SimGigE3D-0004";

    void SetUp() override
    {
        // Has to come before Init, so that the library starts with this path in its environment.
        // The final 1 replaces the value an earlier test of the same process left.
        setenv("KIV_DEVICELOGIC_SETTINGS", dir.file("DeviceLogic.ini").c_str(), 1);
        ASSERT_EQ(DeviceLogic::Init(), DeviceLogic::DL_OK);
        ASSERT_EQ(DeviceLogic::OpenCamera(kCamera), DeviceLogic::DL_OK);
        map = DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, kCamera, DeviceLogic::NODEMAP_DEVICE);
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override { DeviceLogic::UnInit(); }

    GenApi::INode* node(const char* name) const { return map->GetNode(name); }
    std::string text(const char* name) const
    {
        return GenApi::CValuePtr(node(name))->ToString();
    }
    void set(const char* name, const std::string& value)
    {
        // A failure ends this helper only; the calling test is marked failed but runs on.
        ASSERT_EQ(DeviceLogic::SetCameraNodeValue(kCamera, name, value), DeviceLogic::DL_OK) << name;
    }
    QString path(const char* name) const { return QString::fromStdString(dir.file(name)); }

    // First record in depth-first order that matches.
    static const NodeRecord* find(const NodeRecord* from, const std::function<bool(const NodeRecord*)>& match)
    {
        // The starting record is tested too, so a search can return it; without a match the result
        // is null.
        if (match(from))
            return from;
        for (const NodeRecord* child : from->childList())
            if (const NodeRecord* hit = find(child, match))
                return hit;
        return nullptr;
    }
    static const NodeRecord* named(const NodeRecord* from, const QString& name)
    {
        return find(from, [&](const NodeRecord* r) { return r->name() == name; });
    }

    kivtest::TempDir dir;
    GenApi::INodeMap* map = nullptr;
};
