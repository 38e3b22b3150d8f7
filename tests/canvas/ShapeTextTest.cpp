/*
 * Checks text shapes from record to pixels. A record goes through displayShape into an ODText,
 * which holds text, font and position and hands them to its QGraphicsTextItem, and getShape reads
 * them back into a record. Because shape and item can differ until updateItem runs, many checks
 * look at both. The tool test instead makes texts by mouse in draw mode 23 and compares the events
 * logged for each click.
 */
#include "ShapeArcsFixture.h"
#include "ShapeTestScene.h"

#include "GraphicsHandleItem.h"
#include "ODText.h"
#include "ODTextTool.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGraphicsTextItem>

#include <gtest/gtest.h>

#include <string>

namespace {

using ShapeTextToolTest = ShapeArcsFixture;

// Gives null when the shape is not a text, so a test can tell a wrong kind from a wrong value. The
// 64-bit id is narrowed to int for the lookup.
ODText* textOf(ShaperLayer& layer, qint64 id)
{
    return dynamic_cast<ODText*>(layer.shapeById(int(id)));
}

KivFont fontNamed(const KivVar& name, int size, bool bold, bool italic, bool underline)
{
    KivFont font;
    font.SetName(name);
    font.SetSize(size);
    font.SetBold(bold);
    font.SetItalic(italic);
    font.SetUnderline(underline);
    return font;
}

} // namespace

// Narrow texts are UTF-8 and wide texts are read as wide, on the way in;
// on the way out the text is UTF-8 and the family a wide text.
TEST(ShapeTextTest, RecordsToTextsAndBack)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    struct Case {
        KivVar text;
        KivVar family;
        QString shown;
        QString shownFamily;
    };
    // The last case has an empty text, which must still become a shape with a valid id and come
    // back empty.
    const Case cases[] = {
        {KivVar("plain"), KivVar("DejaVu Sans"), "plain", "DejaVu Sans"},
        {KivVar("温度 25°C"), KivVar("宋体"), QStringLiteral("温度 25°C"), QStringLiteral("宋体")},
        {KivVar(L"宽字符 ok"), KivVar(L"微软雅黑"), QStringLiteral("宽字符 ok"), QStringLiteral("微软雅黑")},
        {KivVar(""), KivVar("Liberation Serif"), "", "Liberation Serif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        ImageWndShape record;
        // The half in 30.5 would show up any rounding to whole pixels, and italic is the one flag
        // left false, so mixing it up with bold or underline fails on the way back.
        record.fromText(KivPoint(30.5, 40), c.text, fontNamed(c.family, 14, true, false, true));
        const qint64 id = layer.displayShape(&record);
        ASSERT_GE(id, 0);
        ODText* text = textOf(layer, id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->kind(), 23);
        EXPECT_EQ(text->text(), c.shown);
        EXPECT_EQ(text->item()->toPlainText(), c.shown);
        EXPECT_EQ(text->font().family(), c.shownFamily);
        EXPECT_EQ(text->font().pointSize(), 14);
        EXPECT_TRUE(text->font().bold());
        EXPECT_TRUE(text->font().underline());
        EXPECT_EQ(text->pos(), QPointF(30.5, 40));
        EXPECT_EQ(text->item()->pos(), QPointF(30.5, 40));
        // fromText is given no colour, so the item is expected to show the scene's pen.
        EXPECT_EQ(text->item()->defaultTextColor(), scene.getPen());

        ImageWndShape back;
        ASSERT_EQ(layer.getShape(id, &back), 0);
        KivPoint anchor;
        KivVar out;
        KivFont font;
        ASSERT_TRUE(back.toText(&anchor, &out, &font));
        EXPECT_EQ(anchor.x, 30.5);
        EXPECT_EQ(anchor.y, 40);
        // toStdString gives UTF-8, so this also proves that a text that went in wide comes out
        // narrow.
        EXPECT_EQ(std::string(out.S()), c.shown.toStdString());
        EXPECT_EQ(font.Name().ValType(), KIV_VAR_WSTRING);
        EXPECT_EQ(QString::fromWCharArray(font.Name().WS()), c.shownFamily);
        EXPECT_EQ(font.Size(), 14);
        EXPECT_TRUE(font.Bold());
        EXPECT_FALSE(font.Italic());
        EXPECT_TRUE(font.Underline());
        // Texts take no new size from records.
        EXPECT_FALSE(layer.changeShapeSize(id, record));
    }
}

TEST(ShapeTextTest, MovesByItsPositionAndKeepsItsZ)
{
    ShapeTestScene scene;
    ODText text(&scene, {100, 50});
    EXPECT_EQ(text.text(), "text");
    EXPECT_EQ(text.font().family(), QStringLiteral("宋体"));
    EXPECT_EQ(text.font().pointSize(), 60);
    EXPECT_EQ(text.penColor(), scene.getPen());
    // The position passed to the constructor is only a parameter at first: pos() stays (0, 0)
    // until updateParams takes it over, and the item gets it from updateItem.
    EXPECT_EQ(text.pos(), QPointF(0, 0));
    text.updateParams(0);
    EXPECT_EQ(text.pos(), QPointF(100, 50));
    text.updateItem();
    EXPECT_EQ(text.item()->pos(), QPointF(100, 50));

    // Moving changes the shape alone: its x goes from 100 to 110 while the item stays at 100 until
    // the next updateItem. setPos below waits in the same way.
    text.moveBy({10, 0});
    EXPECT_EQ(text.pos(), QPointF(110, 50));
    EXPECT_EQ(text.item()->pos(), QPointF(100, 50));
    text.updateItem();
    EXPECT_EQ(text.item()->pos(), QPointF(110, 50));
    text.setPos({5, 5});
    EXPECT_EQ(text.item()->pos(), QPointF(110, 50));
    text.updateItem();
    EXPECT_EQ(text.item()->pos(), QPointF(5, 5));

    // No handles; the body is the text's bounding box.
    text.select(true);
    EXPECT_TRUE(text.handleItem()->scenePaths().isEmpty());
    // The centre is taken from the item, so it is valid only because updateItem has just run. The
    // same point gives 0 or 1 depending on the flag, while (2, 2) misses because the text starts
    // at (5, 5).
    const QPointF inside = text.item()->sceneBoundingRect().center();
    EXPECT_EQ(text.hitTest(inside, true), 0);
    EXPECT_EQ(text.hitTest(inside, false), 1);
    EXPECT_EQ(text.hitTest({2, 2}, false), 0);
    EXPECT_FALSE(text.isEmpty());

    // The new z reaches the item only; the shape goes on reporting the value it had before.
    const int z = text.zValue();
    text.setZValue(7);
    EXPECT_EQ(text.item()->zValue(), 7);
    EXPECT_EQ(text.zValue(), z);
    text.clearItem();
    EXPECT_TRUE(text.item()->toPlainText().isEmpty());
}

// A Chinese family that is not installed falls back to the CJK face that
// fontconfig offers, so Chinese text shows its glyphs.
TEST(ShapeTextTest, ChineseFamilyFallsBackToAnInstalledCjkFont)
{
    QFontDatabase fonts;
    const QStringList chinese = fonts.families(QFontDatabase::SimplifiedChinese);
    if (chinese.isEmpty())
        GTEST_SKIP() << "no CJK font installed";
    ShapeTestScene scene;
    ODText text(&scene, {10, 10});
    text.setText(QStringLiteral("中文"));
    text.updateItem();
    const QFont shown = text.item()->font();
    // The fallback is expected as second family, behind the requested one, and only where that one
    // is missing. QFontInfo is asked because it names the font really used, while QFont repeats
    // the request.
    if (!fonts.hasFamily(QStringLiteral("宋体"))) {
        EXPECT_EQ(shown.families().value(1), chinese.first());
        EXPECT_TRUE(fonts.writingSystems(QFontInfo(shown).family()).contains(QFontDatabase::SimplifiedChinese));
    }
    // Latin families are left to fontconfig's own aliases.
    QFont latin(QStringLiteral("Arial"), 12);
    EXPECT_EQ(ODText::displayFont(latin), latin);

    // The glyphs are drawn, not boxes: two text runs give different ink,
    // in the Chinese family and in a Latin one.
    const auto inkOf = [&scene](ODText& shape, const QString& s) {
        // Scene area and picture are both 400 x 200, so the drawing is not scaled and two pictures
        // can be compared pixel by pixel.
        shape.setText(s);
        shape.updateItem();
        QImage picture(400, 200, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        scene.render(&painter, QRectF(0, 0, 400, 200), QRectF(0, 0, 400, 200));
        return picture;
    };
    // Both strings hold the same two characters in swapped order. If the glyphs were missing, each
    // would be drawn as two equal boxes and the pictures would match.
    EXPECT_NE(inkOf(text, QStringLiteral("中文")), inkOf(text, QStringLiteral("文中")));
    text.setText(QString());
    text.updateItem();
    text.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
    EXPECT_NE(inkOf(text, QStringLiteral("中文")), inkOf(text, QStringLiteral("文中")));
}

TEST_F(ShapeTextToolTest, EachReleasePlacesTheDrawText)
{
    Mouse mouse(*scene);
    scene->setPen(QColor(200, 0, 0));
    scene->setDrawText(QStringLiteral("标签 A"));
    scene->setDrawMode(23);
    mouse.click({100, 50});
    ASSERT_EQ(layer().shapes().size(), 1);
    auto* text = dynamic_cast<ODText*>(layer().shapes().first());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("标签 A"));
    EXPECT_EQ(text->item()->toPlainText(), QStringLiteral("标签 A"));
    EXPECT_EQ(text->item()->defaultTextColor(), QColor(200, 0, 0));
    EXPECT_EQ(text->pos(), QPointF(100, 50));
    EXPECT_EQ(text->item()->pos(), QPointF(100, 50));
    EXPECT_EQ(layer().selection(), QSet<ODShape*>({text}));
    // Placing the text uses up the draw text, which is why the second click below, with no new
    // setDrawText, yields an empty one.
    EXPECT_TRUE(scene->getDrawText().isEmpty());
    EXPECT_EQ(scene->getDrawMode(), 0);
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("clicked", text->id())});

    // With continuous drawing the next click places an empty text.
    scene->setContinuousDrawMode(true);
    // The first click has put the mode back to 0, so it must be armed again; this time it stays at
    // 23 after the release.
    scene->setDrawMode(23);
    mouse.click({300, 200});
    ASSERT_EQ(layer().shapes().size(), 2);
    EXPECT_EQ(scene->getDrawMode(), 23);
    auto* second = textOf(layer(), layer().shapeIds().last());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_EQ(log->take(1), std::vector<std::string>{ev("clicked", second->id())});

    // A press on a text drags it as in draw mode 0, and the release still
    // places a new text.
    mouse.press(text->item()->sceneBoundingRect().center());
    // The target is worked out before the move is sent, so the drag is exactly (20, 10) and the
    // text goes from (100, 50) to (120, 60).
    mouse.move(text->item()->sceneBoundingRect().center() + QPointF(20, 10));
    EXPECT_EQ(text->pos(), QPointF(120, 60));
    mouse.release(text->item()->sceneBoundingRect().center() + QPointF(20, 10));
    EXPECT_EQ(layer().shapes().size(), 3);
    // Takes the event of that release out of the log, so the check after the right press sees the
    // cancel alone.
    log->take(1);

    // Esc does nothing; the right button cancels with "no shape".
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(scene->getDrawMode(), 23);
    rightPress();
    EXPECT_EQ(scene->getDrawMode(), 0);
    EXPECT_EQ(log->take(1), std::vector<std::string>{"clicked -1"});
    EXPECT_EQ(layer().shapes().size(), 3);
}

TEST(ShapeTextTest, LayerServicesForPresentAndAbsentIds)
{
    ShapeTestScene scene;
    ShaperLayer& layer = scene.shaper();
    ImageWndShape record;
    record.fromText(KivPoint(20, 20), KivVar("abc"), fontNamed(KivVar("DejaVu Sans"), 20, false, false, false));
    const qint64 id = layer.displayShape(&record);
    const qint64 absent = 987654;
    ODText* text = textOf(layer, id);
    ASSERT_NE(text, nullptr);

    // Hiding empties the item but not the shape's own text, so showing it again can restore "abc".
    EXPECT_EQ(layer.setShapeVisible(id, false), 0);
    EXPECT_TRUE(text->item()->toPlainText().isEmpty());
    EXPECT_EQ(layer.setShapeVisible(id, true), 0);
    EXPECT_EQ(text->item()->toPlainText(), "abc");
    EXPECT_EQ(layer.setShapeVisible(absent, true), -1);
    layer.setShapeColor(id, QColor(0, 128, 0), 4);
    EXPECT_EQ(text->item()->defaultTextColor(), QColor(0, 128, 0));
    layer.setShapeToolTips({id}, {QStringLiteral("t")});
    QString tip;
    // A tool tip set on a text is not handed back: the call reports false even for a present id.
    EXPECT_FALSE(layer.getShapeToolTip(id, &tip));
    // A selected text shows no handles but may be raised.
    layer.selectShapeById(id);
    EXPECT_TRUE(layer.isShapeSelected(text));
    EXPECT_TRUE(text->handleItem()->scenePaths().isEmpty());
    EXPECT_EQ(text->item()->zValue(), layer.maxZValue());
    EXPECT_EQ(layer.setShapeMovable(id, false), 0);
    EXPECT_EQ(layer.setShapeMovable(absent, false), -1);
    int index = 0;
    EXPECT_EQ(layer.shapeHighLightPointIndex(id, &index), 0);
    EXPECT_EQ(layer.shapeHighLightPointIndex(absent, &index), -1);
    ImageWndShape out;
    EXPECT_EQ(layer.getShape(absent, &out), -1);
}

TEST(ShapeTextTest, PaintsInThePenColourAtEveryZoom)
{
    for (double zoom : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(zoom);
        ShapeTestScene scene;
        // Set before the record is displayed, since the text takes its colour from the scene's
        // pen.
        scene.setPen(QColor(0, 0, 255));
        ImageWndShape record;
        record.fromText(KivPoint(20, 40), KivVar("MMMM"), fontNamed(KivVar("DejaVu Sans"), 30, true, false, false));
        const qint64 id = scene.shaper().displayShape(&record);
        ASSERT_GE(id, 0);
        // The box is in scene units, so pixels are divided by the zoom before the test: at zoom 2,
        // pixel (60, 100) stands for scene point (30, 50).
        const QRectF box = textOf(scene.shaper(), id)->item()->sceneBoundingRect();
        const QImage picture = renderScene(scene, zoom);
        int ink = 0;
        int stray = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                if (p == qRgb(255, 255, 255))
                    continue;
                // Smoothed edges count as ink too: blue half over white is about (128, 128, 255),
                // still more blue than red or green. Any pixel outside the box that is not pure
                // white is stray, whatever its colour.
                if (box.contains(QPointF(x, y) / zoom))
                    ink += qBlue(p) > qRed(p) && qBlue(p) > qGreen(p);
                else
                    ++stray;
            }
        }
        EXPECT_GT(ink, 50);
        EXPECT_EQ(stray, 0);
        // Scene point (10, 10) lies above and left of the anchor (20, 40), so it must stay
        // background; at zoom 0.5 it is pixel (5, 5).
        EXPECT_EQ(picture.pixel((QPointF(10, 10) * zoom).toPoint()), qRgb(255, 255, 255));
    }
}
