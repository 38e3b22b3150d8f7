#pragma once

#include "CoreTestScene.h"

#include <gtest/gtest.h>

// A shown test window with box selection on, its events logged.
class CoreSceneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ToolRegistry::instance()->resetTools();
        scene = std::make_unique<CoreTestScene>();
        scene->view->show();
        log = std::make_unique<EventLog>(scene->getEventThread());
        scene->layer->setBoxSelectEnabled(true);
    }

    void TearDown() override
    {
        // The selection tool is shared: leave it idle for the next test.
        scene->setContinuousDrawMode(false);
        scene->setDrawMode(0);
        Mouse(*scene).click(QPointF(399, 299));
        log->take(0);
        ToolRegistry::instance()->releaseShape(nullptr);
        scene.reset();
    }

    std::unique_ptr<CoreTestScene> scene;
    std::unique_ptr<EventLog> log;
};
