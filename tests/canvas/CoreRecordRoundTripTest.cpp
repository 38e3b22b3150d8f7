#include "CoreSceneFixture.h"
#include "ImageWndShape.h"
#include "KivRegion.h"
#include "ODArrowLine.h"
#include "ODLine.h"
#include "ShaperLayer.h"

namespace {

// The client's road: records shown through the shaper layer, shapes drawn
// with the mouse, picked one by one and by rubber band, moved, resized and
// read back as records, every event reaching the client in order.
class CoreRecordRoundTripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ToolRegistry::instance()->resetTools();
        scene = std::make_unique<CoreTestScene>(true, true);
        scene->view->show();
        scene->shaper->setBoxSelectEnabled(true);
        log = std::make_unique<EventLog>(scene->getEventThread());
    }

    void TearDown() override
    {
        scene->setDrawMode(0);
        Mouse(*scene).click(QPointF(399, 299));
        log->take(0);
        ToolRegistry::instance()->releaseShape(nullptr);
        scene.reset();
    }

    QLineF lineOf(qint64 id)
    {
        ImageWndShape record;
        EXPECT_EQ(scene->shaper->getShape(id, &record), 0);
        KivPoint a;
        KivPoint b;
        if (record.toLine(&a, &b) || record.toArrow(&a, &b))
            return QLineF(a.x, a.y, b.x, b.y);
        ADD_FAILURE() << "not a line or arrow record";
        return QLineF();
    }

    std::unique_ptr<CoreTestScene> scene;
    std::unique_ptr<EventLog> log;
};

TEST_F(CoreRecordRoundTripTest, LineArrowAndRegionThroughTheShaperLayer)
{
    ShaperLayer& layer = *scene->shaper;
    Mouse mouse(*scene);

    ImageWndShape lineRecord;
    lineRecord.fromLine(KivPoint(300, 20), KivPoint(380, 40));
    const qint64 lineId = layer.displayShape(&lineRecord);
    ImageWndShape arrowRecord;
    arrowRecord.fromArrow(KivPoint(300, 150), KivPoint(380, 150));
    const qint64 arrowId = layer.displayShape(&arrowRecord);
    KivRegion region(400, 300);
    region.AppendRun(250, 200, 260);
    region.AppendRun(251, 200, 260);
    ImageWndShape regionRecord;
    regionRecord.fromRegion(region);
    scene->setBrush(QColor(255, 0, 0, 128));
    const qint64 regionId = layer.displayShape(&regionRecord);
    ASSERT_GE(lineId, 0);
    ASSERT_GE(arrowId, 0);
    ASSERT_GE(regionId, 0);
    EXPECT_EQ(lineOf(lineId), QLineF(300, 20, 380, 40));

    // Drawn with the mouse.
    scene->setDrawMode(2);
    mouse.drag(QPointF(20, 20), QPointF(120, 40));
    scene->setDrawMode(12);
    mouse.drag(QPointF(20, 100), QPointF(120, 100));
    const QList<long> ids = layer.shapeIds();
    ASSERT_EQ(ids.size(), 5);
    const long drawnLineId = ids[2];
    const long drawnArrowId = ids[3];
    EXPECT_EQ(lineOf(drawnLineId), QLineF(20, 20, 120, 40));
    EXPECT_EQ(lineOf(drawnArrowId), QLineF(20, 100, 120, 100));
    std::vector<std::string> expected = {ev("clicked", drawnLineId), ev("clicked", drawnArrowId)};
    EXPECT_EQ(log->take(2), expected);

    // Clicks: empty space, then the region.
    mouse.click(QPointF(200, 280));
    mouse.click(QPointF(202, 250));
    expected = {"lclick 200,280", ev("clicked", long(regionId))};
    EXPECT_EQ(log->take(2), expected);

    // A rubber band over the two record shapes selects both; dragging one
    // moves both.
    mouse.drag(QPointF(290, 10), QPointF(395, 170));
    // Ascending z: each record shape went below the ones before it.
    expected = {ev("clicked", long(arrowId)), ev("clicked", long(lineId))};
    EXPECT_EQ(log->take(2), expected);
    mouse.drag(QPointF(340, 30), QPointF(330, 40));
    const std::vector<std::string> moved = log->take(1);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].rfind("list ", 0), 0u);
    EXPECT_EQ(lineOf(lineId), QLineF(290, 30, 370, 50));
    EXPECT_EQ(lineOf(arrowId), QLineF(290, 160, 370, 160));

    // Pick the drawn arrow, move it, then drag its head.
    mouse.click(QPointF(200, 280));
    log->take(1);
    mouse.click(QPointF(70, 100));
    mouse.drag(QPointF(70, 100), QPointF(70, 120));
    mouse.drag(QPointF(120, 120), QPointF(150, 60));
    expected = {ev("clicked", drawnArrowId), ev("moved", drawnArrowId), ev("resized", drawnArrowId)};
    EXPECT_EQ(log->take(3), expected);
    EXPECT_EQ(lineOf(drawnArrowId), QLineF(20, 120, 150, 60));

    // The region reads back as the region it was.
    ImageWndShape regionOut;
    ASSERT_EQ(layer.getShape(regionId, &regionOut), 0);
    KivRegion back;
    ASSERT_TRUE(regionOut.toRegion(&back));
    ASSERT_EQ(back.Length(), 2);
    EXPECT_EQ(back[0].row, 250);
    EXPECT_EQ(back[1].lastColumn, 260);
}

} // namespace
