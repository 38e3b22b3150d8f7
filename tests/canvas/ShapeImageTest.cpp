/*
 * Checks how an image record becomes a shape on a canvas layer, and how that shape is read back,
 * resized, dragged and drawn. The usual path is record, displayShape, id, then the ODImage looked
 * up from that id; some tests build an ODImage directly on the scene instead. Its rectangle, its
 * pixel copy and its displayed pixmap are separate states, and updateItem brings the pixmap in
 * line with the other two. The selection tool belongs to a shared registry, so the test that uses
 * it has to let go of the shape at the end.
 */
#include "ShapeRectTestHelpers.h"

#include "GraphicsHandleItem.h"
#include "ODImage.h"
#include "ODSelectTool.h"
#include "ToolRegistry.h"

#include <QGraphicsPixmapItem>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the values (left, top, right, bottom) into a std::vector so that they can be compared
// exactly with a braced list.
std::vector<double> paramsOf(const ODShape* shape)
{
    const QVector<double> p = shape->params();
    return std::vector<double>(p.begin(), p.end());
}

// Gives null both for an id the layer does not know and for a shape that is not an image, since
// dynamic_cast passes null through.
ODImage* imageOf(ShaperLayer& layer, qint64 id)
{
    return dynamic_cast<ODImage*>(layer.shapeById(int(id)));
}

// A three-channel image (blue, green, red samples) of one colour.
KivImage colourImage(int width, int height, int red, int green, int blue)
{
    KivImage image(width, height, KIV_IMAGE_8U, 3);
    image.Mat().setTo(cv::Scalar(blue, green, red));
    return image;
}

// Returns the new shape's id. The record lives only for this call, so the shape cannot rely on it
// afterwards. The position is the image's top left corner.
qint64 displayImage(ShaperLayer& layer, const KivImage& image, double x, double y)
{
    ImageWndShape record;
    record.fromImage(KivPoint(x, y), image);
    return layer.displayShape(&record);
}

} // namespace

// The right and bottom edges are position plus size, not the last pixel: 640 by 480 at (10, 20)
// gives 10, 20, 650, 500. The other cases cover a negative fractional position and a single pixel.
TEST(ShapeImageTest, RecordsToImagesAndBackAsTheirRectangle)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    struct Case {
        int width, height;
        double x, y;
    };
    for (const Case& c : {Case{640, 480, 10, 20}, Case{3, 2, -5.5, 0.25}, Case{1, 1, 0, 0}}) {
        SCOPED_TRACE(c.width);
        const qint64 id = displayImage(layer, colourImage(c.width, c.height, 255, 0, 0), c.x, c.y);
        ASSERT_GE(id, 0);
        ODImage* shape = imageOf(layer, id);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->kind(), 3);
        EXPECT_EQ(paramsOf(shape), (std::vector<double>{c.x, c.y, c.x + c.width, c.y + c.height}));
        EXPECT_EQ(shape->item()->pos(), QPointF(c.x, c.y));
        EXPECT_EQ(shape->item()->pixmap().size(), QSize(c.width, c.height));
        ASSERT_NE(shape->image(), nullptr);
        EXPECT_EQ(shape->image()->Width(), c.width);

        // Kind 3 is shared with the axis-aligned rectangle: an image reads
        // back as the rectangle it fills.
        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPoint a, b;
        ASSERT_TRUE(back.toRect1(&a, &b));
        EXPECT_EQ(QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)), QRectF(c.x, c.y, c.width, c.height));
    }
    // No pixels, no shape.
    EXPECT_EQ(layer.creator()->createImage(nullptr, KivPoint(0, 0), 0), -1);
}

// The shape keeps its own pixels: the record's image may change or go.
TEST(ShapeImageTest, OwnsACopyOfItsImage)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    qint64 id = -1;
    {
        KivImage source = colourImage(4, 4, 10, 20, 30);
        id = displayImage(layer, source, 0, 0);
        // Overwriting the pixels before the source goes out of scope exposes a shared buffer.
        // Copies of a cv::Mat share their data, so a shallow copy would read back as black.
        source.Mat().setTo(cv::Scalar(0, 0, 0));
    }
    ODImage* shape = imageOf(layer, id);
    ASSERT_NE(shape, nullptr);
    // Red 10, green 20, blue 30 is stored blue first, hence the reversed order in the comparison
    // below.
    const cv::Vec3b pixel = shape->image()->Mat().at<cv::Vec3b>(2, 2);
    EXPECT_EQ(pixel, cv::Vec3b(30, 20, 10));

    KivImage second = colourImage(2, 2, 1, 2, 3);
    shape->setImage(&second);
    EXPECT_NE(shape->image()->ImageData(), second.ImageData());
    EXPECT_EQ(shape->image()->Width(), 2);
    // The picture changes only at the next updateItem.
    EXPECT_EQ(shape->item()->pixmap().toImage().pixel(0, 0), qRgb(10, 20, 30));
    shape->updateItem();
    EXPECT_EQ(shape->item()->pixmap().toImage().pixel(0, 0), qRgb(1, 2, 3));

    // Passing null drops the pixels at once, but the old picture goes only with the following
    // updateItem.
    shape->setImage(nullptr);
    EXPECT_EQ(shape->image(), nullptr);
    shape->updateItem();
    EXPECT_TRUE(shape->item()->pixmap().isNull());
}

TEST(ShapeImageTest, RectangleSettersOfTheLayerLeaveImagesAlone)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    const qint64 id = displayImage(layer, colourImage(40, 30, 255, 0, 0), 10, 20);
    ImageWndShape rect;
    rect.fromRect1(KivPoint(0, 0), KivPoint(5, 5));
    // The kind number alone would match, as both are 3, so the refusal has to tell an image from a
    // rectangle in another way.
    EXPECT_FALSE(layer.changeShapeSize(id, rect));
    layer.setRectEdgeFixed(id, 0, true);
    layer.setRectEdgeValue(id, 0, -100);
    ODImage* shape = imageOf(layer, id);
    // The move starts from the untouched 10, 20, 50, 50 and gives 11, 22, 51, 52. An edge fixed or
    // set by the two calls above would show up here as a different left value.
    shape->moveBy({1, 2});
    EXPECT_EQ(paramsOf(shape), (std::vector<double>{11, 22, 51, 52}));
    expectPerIdServices(layer, id, false);
}

TEST(ShapeImageTest, HandlesAreKeptButNeverShown)
{
    ShapeTestScene scene;
    ODImage shape(&scene);
    shape.setRect(10, 20, 110.5, 70.5);
    shape.updateItem();
    shape.updateHandles();
    // Centre (60.25, 45.25): the top, bottom and left middles are whole.
    const QPointF centres[8] = {{10, 20}, {60, 20}, {110.5, 20}, {110.5, 45.25}, {110.5, 70.5}, {60, 70}, {10, 70.5},
                                {10, 45}};
    // Keys run clockwise from the top left corner and are one less than the numbers moveHandle
    // takes: key 0 is handle 1, key 7 is handle 8.
    for (int key = 0; key < 8; ++key)
        EXPECT_EQ(shape.handleRects().value(key).center(), centres[key]) << key;
    shape.select(true);
    // Even when selected, the shape reports no handle under the pointer, though the handle
    // rectangles exist. Its body can still be hit, as the next checks show.
    for (const QPointF& p : centres)
        EXPECT_EQ(shape.hitTest(p, true), 0);
    EXPECT_EQ(shape.hitTest({50, 50}, false), 1);
    EXPECT_EQ(shape.hitTest({5, 50}, false), 0);

    struct Case {
        int handle;
        QPointF to;
        std::vector<double> params;
    };
    // Corner handles take both coordinates, edge handles just one: handle 2 dragged to (50, 5)
    // sets the top to 5 and ignores the 50. Handle 8 may pass the right edge and leaves 200 as
    // left with 110 as right. Number 9 changes nothing.
    const Case cases[] = {
        {1, {0, 0}, {0, 0, 110, 70}},      {2, {50, 5}, {10, 5, 110, 70}},   {3, {150, 0}, {10, 0, 150, 70}},
        {4, {130, 99}, {10, 20, 130, 70}}, {5, {200, 90}, {10, 20, 200, 90}}, {6, {0, 80}, {10, 20, 110, 80}},
        {7, {0, 90}, {0, 20, 110, 90}},    {8, {200, 0}, {200, 20, 110, 70}}, {9, {1, 1}, {10, 20, 110, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        // A new image for each case keeps one drag from adding to the next.
        ODImage image(&scene);
        image.setRect(10, 20, 110, 70);
        image.updateItem();
        image.moveHandle(c.handle, c.to);
        EXPECT_EQ(paramsOf(&image), c.params);
    }
    ODImage inverted(&scene);
    inverted.setRect(10, 20, 110, 70);
    inverted.updateItem();
    inverted.moveHandle(8, {200, 0});
    // Dragging leaves the edges reversed; it is normalize that swaps them, so left 200 and right
    // 110 become 110 and 200.
    inverted.normalize();
    EXPECT_EQ(paramsOf(&inverted), (std::vector<double>{110, 20, 200, 70}));

    // The picture is stretched to the whole units of the rectangle.
    ODImage stretched(&scene);
    const KivImage square = colourImage(10, 10, 0, 255, 0);
    stretched.setImage(&square);
    // The size is cut, not rounded: 100.7 by 50.2 gives a pixmap of 100 by 50.
    stretched.setRect(0, 0, 100.7, 50.2);
    stretched.updateItem();
    EXPECT_EQ(stretched.item()->pixmap().size(), QSize(100, 50));
    // A width of 0.5 is cut to 0, and a pixmap with no width is null.
    stretched.setRect(0, 0, 0.5, 20);
    stretched.updateItem();
    EXPECT_TRUE(stretched.item()->pixmap().isNull());
}

TEST(ShapeImageTest, PickedAndMovedByTheSelectionTool)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    const qint64 id = displayImage(layer, colourImage(40, 30, 255, 0, 0), 10, 20);
    scene.setDrawMode(0);
    ODSelectTool& tool = *ToolRegistry::instance()->selectionTool();
    // The press falls inside the image, which covers 10 to 50 across and 20 to 50 down. The two
    // moves add up to (10, 5), so the rectangle ends at 20, 25, 60, 55.
    sendToTool(tool, scene, QEvent::GraphicsSceneMousePress, {30, 30});
    sendToTool(tool, scene, QEvent::GraphicsSceneMouseMove, {35, 32});
    sendToTool(tool, scene, QEvent::GraphicsSceneMouseMove, {40, 35});
    sendToTool(tool, scene, QEvent::GraphicsSceneMouseRelease, {40, 35});
    ODImage* shape = imageOf(layer, id);
    EXPECT_EQ(paramsOf(shape), (std::vector<double>{20, 25, 60, 55}));
    EXPECT_EQ(shape->item()->pos(), QPointF(20, 25));
    // The drag leaves the image without a handle to grab, even at its new top left corner.
    EXPECT_TRUE(shape->handleItem()->handleAt({20, 25}) == 0);
    // The tool comes from a registry that outlives this test's scene, so it is released while the
    // shape still exists.
    ToolRegistry::instance()->releaseShape(nullptr);
}

TEST(ShapeImageTest, DrawnStretchedAtEveryZoomAndHiddenOnRequest)
{
    for (double zoom : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        ShapeTestScene scene;
        ShaperLayer& layer = scene.shaper();
        const qint64 colour = displayImage(layer, colourImage(40, 30, 255, 0, 0), 20, 20);
        KivImage grey(10, 10, KIV_IMAGE_8U, 1);
        grey.Mat().setTo(200);
        const qint64 mono = displayImage(layer, grey, 100, 100);
        ASSERT_GE(mono, 0);
        // Maps a scene position to a picture pixel, so that the same points serve at each zoom.
        const auto px = [&](QPointF p) { return (p * zoom).toPoint(); };
        QImage picture = renderScene(scene, zoom);
        EXPECT_EQ(picture.pixel(px({40, 35})), qRgb(255, 0, 0));
        EXPECT_EQ(picture.pixel(px({105, 105})), qRgb(200, 200, 200));
        // The colour image ends at x = 60 and y = 50, so (65, 35) and (40, 55) lie just outside it
        // and must show the white background.
        EXPECT_EQ(picture.pixel(px({65, 35})), qRgb(255, 255, 255));
        EXPECT_EQ(picture.pixel(px({40, 55})), qRgb(255, 255, 255));
        // Selected, nothing is added.
        layer.selectShapeById(colour);
        // Comparing the whole picture catches a frame or handle drawn anywhere, not just at the
        // sampled pixels.
        EXPECT_EQ(renderScene(scene, zoom), picture);
        EXPECT_EQ(layer.setShapeVisible(colour, false), 0);
        picture = renderScene(scene, zoom);
        EXPECT_EQ(picture.pixel(px({40, 35})), qRgb(255, 255, 255));
        EXPECT_EQ(layer.setShapeVisible(colour, true), 0);
        EXPECT_EQ(renderScene(scene, zoom).pixel(px({40, 35})), qRgb(255, 0, 0));
    }
}
