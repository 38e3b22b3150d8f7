/*
 * Covers the menu that lists overlapping shapes, from its table model up to its popup and timers.
 * The model tests use a bare table view, while the others use a window whose shapes are turned
 * into rows that carry the shape's id. Ticking a row selects or unselects the shape with that id,
 * and removing shapes through the canvas must take their rows away. The menu belongs to the
 * selection tool, which outlives each window, so every window test has to begin with an emptied
 * menu and close it at the end.
 */
#include "WidgetTestWindow.h"

#include "ImageCtrlScene.h"
#include "ItemModel.h"
#include "MenuItemModelInfo.h"
#include "ODSelectTool.h"
#include "ODShape.h"
#include "ShapeMenu.h"
#include "ShaperLayer.h"
#include "ToolRegistry.h"

#include <QGraphicsSceneHoverEvent>
#include <QHeaderView>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace widgettest;

// The cast is unchecked, so the model passed in must have been built with a MenuItemModelInfo, as
// the fixture's is.
MenuItemModelInfo* describerOf(ItemModel& model) { return static_cast<MenuItemModelInfo*>(model.info()); }

// Starts each test with three unchecked rows, "row0" to "row2", whose ids are 100 to 102.
struct ModelFixture : ::testing::Test {
    ModelFixture()
    {
        // The width is fixed because the elision test depends on it: its limit of 270 pixels is
        // meant for a column of 300.
        view.horizontalHeader()->setDefaultSectionSize(300);
        view.setModel(model);
        for (int i = 0; i < 3; ++i)
            model->appendRecord(MenuItemDataInfo(false, QStringLiteral("row%1").arg(i), 100 + i));
    }
    // Members are initialised in declaration order, so the view has to stand before the model that
    // is given its address.
    QTableView view;
    ItemModel* model = new ItemModel(new MenuItemModelInfo(), &view);
};

// A check state can be changed only in column 0 of an existing row and under the check-state role,
// and each accepted change emits one signal with the row, the column and the record.
TEST_F(ModelFixture, CheckStateChangesReportTheRecordOnce)
{
    struct Report {
        int row, column;
        const AbstractDataInfo* data;
    };
    QList<Report> spy;
    QObject::connect(model, &ItemModel::checkableChanged,
                     [&spy](int row, int column, const AbstractDataInfo* data) { spy.append({row, column, data}); });
    EXPECT_TRUE(model->setData(model->index(2, 0), Qt::Checked, Qt::CheckStateRole));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0].row, 2);
    EXPECT_EQ(spy[0].column, 0);
    const auto* changed = dynamic_cast<const MenuItemDataInfo*>(spy[0].data);
    // Comparing addresses shows that the signal hands out the model's own record and not a copy.
    EXPECT_EQ(changed, describerOf(*model)->record(2));
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(changed->checked);
    EXPECT_EQ(model->data(model->index(2, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Three refusals: a column without a check box, a row past the end and a role that is not
    // handled for editing. None of them may emit, so the count stays at 1.
    EXPECT_FALSE(model->setData(model->index(2, 1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model->setData(model->index(7, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model->setData(model->index(0, 0), QStringLiteral("x"), Qt::EditRole));
    EXPECT_EQ(spy.count(), 1);

    // Writing display text to column 1 is accepted but must not disturb the text of column 0.
    EXPECT_TRUE(model->setData(model->index(0, 1), QStringLiteral("x"), Qt::DisplayRole));
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("row0"));
    EXPECT_TRUE(model->setData(model->index(2, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(describerOf(*model)->record(2)->checked);
}

// Long text is shortened for display only; the tool tip still returns all of it.
TEST_F(ModelFixture, CellsShowElidedTextFullToolTipWhiteBackgroundAndAlignment)
{
    const QString longText(500, QLatin1Char('w'));
    describerOf(*model)->setData(1, 0, longText);
    const QString shown = model->data(model->index(1, 0)).toString();
    // 0x2026 is the ellipsis character that ends elided text. Short text such as "row0" must come
    // back unchanged.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(view.font()).horizontalAdvance(shown), 270);
    EXPECT_EQ(model->data(model->index(1, 0), Qt::ToolTipRole).toString(), longText);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("row0"));
    EXPECT_EQ(model->data(model->index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 255, 255));
    EXPECT_EQ(model->data(model->index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    // Row 3 is the first one past the end, and a role the model does not serve yields an invalid
    // value in the same way.
    EXPECT_FALSE(model->data(model->index(3, 0)).isValid());
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::UserRole).isValid());
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(describerOf(*model)->headerLabels(), (QStringList{"a", "b"}));
    // 0x85 is Qt::AlignCenter (0x84) combined with Qt::AlignLeft (0x01).
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 0x85);
    EXPECT_FALSE(model->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
    // A record gives its id as field 2, but the table does not display that field.
    EXPECT_EQ(describerOf(*model)->record(0)->data(2).toLongLong(), 100);
    EXPECT_FALSE(describerOf(*model)->displayData(0, 2).isValid());
}

TEST_F(ModelFixture, RowsAreInsertedRemovedAndFoundById)
{
    MenuItemModelInfo* info = describerOf(*model);
    struct Case {
        const char* what;
        std::function<bool()> run;
        bool result;
        QList<qint64> ids;
    };
    // Removing five rows from row 1 is cut to the two that exist and succeeds, while starting at
    // row 4 of three fails and changes nothing. Inserting three records at row 2 puts defaults
    // with id 0 before the old row 2, and inserting at row 5 is refused.
    const QList<Case> cases = {
        {"remove past the end stops at the end", [&] { return info->removeRecords(1, 5); }, true, {100}},
        {"remove from a row beyond the end", [&] { return info->removeRecords(4, 1); }, false, {100, 101, 102}},
        {"model removes two rows", [&] { return model->removeRows(1, 2); }, true, {100}},
        {"insert defaults in the middle", [&] { return info->insertRecords(2, 3); }, true, {100, 101, 0, 0, 0, 102}},
        {"insert beyond the end", [&] { return model->insertRows(5, 1); }, false, {100, 101, 102}},
        {"clear", [&] { model->clearRows(); return true; }, true, {}},
    };
    // Each case gets the ids 100, 101 and 102 afresh, so its expected list does not depend on the
    // cases before it.
    for (const Case& c : cases) {
        model->clearRows();
        for (int i = 0; i < 3; ++i)
            model->appendRecord(MenuItemDataInfo(false, QString(), 100 + i));
        EXPECT_EQ(c.run(), c.result) << c.what;
        QList<qint64> ids;
        for (int row = 0; row < info->rowCount(); ++row)
            ids.append(info->record(row)->id);
        EXPECT_EQ(ids, c.ids) << c.what;
        // The model and its describer must agree on the count after refused operations too.
        EXPECT_EQ(model->rowCount(), c.ids.size()) << c.what;
    }

    model->clearRows();
    // Id 7 is stored twice, in rows 1 and 3. The lookup reports the first of them, and writes -1
    // for an id it cannot find.
    for (qint64 id : {5, 7, 9, 7})
        model->appendRecord(MenuItemDataInfo(false, QString(), id));
    int row = 0;
    info->rowOfId(7, &row);
    EXPECT_EQ(row, 1);
    info->rowOfId(8, &row);
    EXPECT_EQ(row, -1);
}

// A window at scale 1, scrolled to the origin, with helpers that reach the menu through the tool.
// Creating and then clearing the menu removes rows an earlier test may have left in the shared
// tool.
struct MenuWindow : Window {
    MenuWindow()
    {
        canvas.setBackground(&image);
        canvas.Zoom(1.0f);
        canvas.view()->horizontalScrollBar()->setValue(0);
        canvas.view()->verticalScrollBar()->setValue(0);
        pump();
        tool()->createShapeMenu();
        tool()->clearShapeMenu();
    }
    // This body runs before the base window is destroyed, so the menu is closed while its view may
    // still be there. It also runs in the test that has already destroyed the canvas.
    ~MenuWindow() { tool()->closeShapeMenu(); }

    static ODSelectTool* tool() { return ToolRegistry::instance()->selectionTool(); }
    // The menu is looked up on each use and not kept, because destroying a view that holds it
    // deletes it and the tool may then create another.
    static ShapeMenu* menu() { return tool()->shapeMenu(); }
    ODShape* shape(long id) { return canvas.scene()->getShaperLayer()->shapeById(int(id)); }
    long show(const ImageWndShape& record)
    {
        return canvas.displayShape(record, PictureCanvas::ShapeLayer, PictureCanvas::ROI);
    }
    QStringList rowTexts() const
    {
        QStringList texts;
        for (int row = 0; row < menu()->rowCountOfModel(); ++row)
            texts << menu()->info()->record(row)->text;
        return texts;
    }
    // Goes through the model's check-state role, so a tick here sets off the same signal as one
    // made in the table.
    void tick(int row, bool on)
    {
        ItemModel* model = menu()->itemModel();
        model->setData(model->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    // Calls the scene's hover handlers directly with a made-up event, so no real pointer movement
    // is needed. Any type other than Enter is treated as leaving.
    void hover(QEvent::Type type, long pointId, QPointF at)
    {
        QGraphicsSceneHoverEvent event(type == QEvent::Enter ? QEvent::GraphicsSceneHoverEnter
                                                             : QEvent::GraphicsSceneHoverLeave);
        event.setScenePos(at);
        if (type == QEvent::Enter)
            canvas.scene()->shapeHoverEnter(shape(pointId), &event);
        else
            canvas.scene()->shapeHoverLeave(shape(pointId), &event);
    }

    KivImage image = grey8(400, 300, 255);
};

ImageWndShape rectShape(double x1, double y1, double x2, double y2)
{
    ImageWndShape record;
    record.fromRect1(KivPoint(x1, y1), KivPoint(x2, y2));
    return record;
}

ImageWndShape circleShape(double x, double y, double r)
{
    ImageWndShape record;
    record.fromCircle(KivPoint(x, y), r);
    return record;
}

// Rows are numbered per kind, so two rectangles and a circle become "rect1", "rect2" and
// "circle1". A shape that has info text shows that text instead, and the selected shape's row
// starts out checked.
TEST(WidgetShapeMenuTest, RowsNameShapesByInfoOrKindAndShowTheirSelection)
{
    MenuWindow w;
    const long r1 = w.show(rectShape(10, 10, 100, 100));
    const long r2 = w.show(rectShape(20, 20, 120, 120));
    const long c1 = w.show(circleShape(50, 50, 30));
    const long p1 = w.show(pointShape(60, 60));
    w.canvas.scene()->getShaperLayer()->setShapeInfo(p1, QStringLiteral("A"));
    w.canvas.selectShape(r2);

    // The answer is one more than the number of shapes passed: 5 for these four, and 2 for the
    // single one below.
    EXPECT_EQ(w.tool()->setShapeMenuList(w.canvas.scene(), {w.shape(r1), w.shape(r2), w.shape(p1), w.shape(c1)}), 5);
    EXPECT_EQ(w.rowTexts(), (QStringList{"rect1", "rect2", "A", "circle1"}));
    EXPECT_FALSE(w.menu()->info()->record(0)->checked);
    EXPECT_TRUE(w.menu()->info()->record(1)->checked);
    EXPECT_EQ(w.menu()->info()->record(3)->id, c1);

    // A second filling appends and counts afresh.
    EXPECT_EQ(w.tool()->setShapeMenuList(w.canvas.scene(), {w.shape(r1)}), 2);
    EXPECT_EQ(w.rowTexts().last(), QStringLiteral("rect1"));
    // Kind 22 has no name and yields an empty string.
    EXPECT_EQ(ShapeMenu::shapeKindName(22), QString());
    EXPECT_EQ(ShapeMenu::shapeKindName(13), QStringLiteral("any close line"));
}

// Follows a tick from the model through the tool to the canvas's signals and its list of selected
// shapes.
TEST(WidgetShapeMenuTest, TickingRowsSelectsAndUnselectsAndStaleRowsNameNothing)
{
    MenuWindow w;
    const long r1 = w.show(rectShape(10, 10, 100, 100));
    const long r2 = w.show(rectShape(20, 20, 120, 120));
    w.tool()->setShapeMenuList(w.canvas.scene(), {w.shape(r1), w.shape(r2)});
    QList<long> clicked, unselected;
    QObject::connect(&w.canvas, &PictureCanvas::shapeClicked, [&clicked](long id) { clicked.append(id); });
    QObject::connect(&w.canvas, &PictureCanvas::shapeUnSelect, [&unselected](long id) { unselected.append(id); });

    w.tick(1, true);
    // The click signal may arrive through the event loop, so it is waited for; the unselect signal
    // further down is expected as soon as the row is unticked.
    EXPECT_TRUE(pumpUntil([&] { return clicked.count() == 1; }));
    EXPECT_EQ(clicked[0], r2);
    QList<long> selected;
    w.canvas.getSelectShapeIDS(&selected);
    EXPECT_EQ(selected, QList<long>{r2});

    w.tick(1, false);
    ASSERT_EQ(unselected.count(), 1);
    EXPECT_EQ(unselected[0], r2);
    selected.clear();
    w.canvas.getSelectShapeIDS(&selected);
    EXPECT_TRUE(selected.isEmpty());

    // A shape deleted behind the menu's back (here by clearing the layer
    // while its rows are put back) leaves rows that resolve to nothing.
    w.canvas.clearLayer(PictureCanvas::ShapeLayer);
    // Clearing the layer has emptied the menu, so this record becomes row 0. It carries the id of
    // a shape that no longer exists.
    w.menu()->itemModel()->appendRecord(MenuItemDataInfo(false, QStringLiteral("gone"), r1));
    w.tick(0, true);
    w.tick(0, false);
    // Gives a delayed signal time to arrive; without the wait, an unchanged count would say
    // little.
    pump(20);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(unselected.count(), 1);
}

// Walks through the ways a shape can leave the menu: directly through the layer, by being dropped
// from the selection, by being removed, and by clearing either the selection or the whole layer.
TEST(WidgetShapeMenuTest, RemovingShapesDropsTheirRows)
{
    MenuWindow w;
    const long r1 = w.show(rectShape(10, 10, 100, 100));
    const long r2 = w.show(rectShape(20, 20, 120, 120));
    const long r3 = w.show(rectShape(30, 30, 130, 130));
    auto fill = [&] {
        // Filling appends to what is there, so without clearing first the rows of the last round
        // would remain.
        w.tool()->clearShapeMenu();
        w.tool()->setShapeMenuList(w.canvas.scene(), {w.shape(r1), w.shape(r2), w.shape(r3)});
    };
    ShaperLayer* layer = w.canvas.scene()->getShaperLayer();

    fill();
    EXPECT_EQ(layer->removeFromShapeMenu(r2), 0);
    EXPECT_EQ(w.rowTexts(), (QStringList{"rect1", "rect3"}));
    EXPECT_EQ(layer->removeFromShapeMenu(999999), -1);
    EXPECT_EQ(w.menu()->rowCountOfModel(), 2);

    fill();
    // Dropping a shape from the selection removes its row but keeps the shape, as the non-null
    // lookup below confirms. removeShape takes the row away as well.
    w.canvas.removeSelectShape(r1);
    EXPECT_EQ(w.rowTexts(), (QStringList{"rect2", "rect3"}));
    EXPECT_NE(w.shape(r1), nullptr);
    w.canvas.removeShape(r3, PictureCanvas::ROI);
    EXPECT_EQ(w.rowTexts(), QStringList{"rect2"});

    // The row for r2 is still there, so this filling lists it a second time. Clearing the
    // selection must remove the duplicate too.
    w.tool()->setShapeMenuList(w.canvas.scene(), {w.shape(r1), w.shape(r2)});
    w.canvas.clearSelectShape();
    EXPECT_EQ(w.menu()->rowCountOfModel(), 0);

    w.tool()->setShapeMenuList(w.canvas.scene(), {w.shape(r1), w.shape(r2)});
    w.canvas.clearLayer(PictureCanvas::ShapeLayer);
    EXPECT_EQ(w.menu()->rowCountOfModel(), 0);
}

TEST(WidgetShapeMenuTest, PopupStaysInsideBoundsAndHidesWithOneRowLeft)
{
    MenuWindow w;
    ShapeMenu* menu = w.menu();
    for (int i = 0; i < 3; ++i)
        menu->itemModel()->appendRecord(MenuItemDataInfo(false, QStringLiteral("r"), 1000 + i));
    // Fixed heights make the popup's size predictable: three rows of 30 give the 90 pixels
    // expected below.
    for (int row = 0; row < 3; ++row)
        menu->setRowHeight(row, 30);
    struct Case {
        QPoint at;
        QPoint expected;
    };
    // The menu measures 300 by 90 in bounds of 400 by 300. At x = 390 it would cross the right
    // edge, so it opens to the left at 390 - 300 = 90; at y = 250 it would cross the bottom, so it
    // opens upwards at 250 - 90 = 160. It flips about the point and is not merely pushed back to
    // the edge. At (20, 20) it fits as it is.
    for (const Case& c : {Case{{390, 10}, {90, 10}}, Case{{20, 250}, {20, 160}}, Case{{20, 20}, {20, 20}}}) {
        menu->popup(c.at, w.canvas.view(), QRect(0, 0, 400, 300));
        EXPECT_EQ(menu->pos(), c.expected) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(menu->size(), QSize(300, 90));
        EXPECT_EQ(menu->parentWidget(), w.canvas.view());
        EXPECT_TRUE(menu->isVisible());
    }

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(menu, &leave);
    EXPECT_TRUE(menu->isVisible());  // never entered
    // Starts as true, so a false result can only have been written by the call.
    bool inside = true;
    w.tool()->isShapeMenuHovered(&inside);
    EXPECT_FALSE(inside);

    // Two rows remain and the menu stays up. The update then leaves a single row, the unknown id
    // 4242 adding none, and a menu with one row hides.
    menu->removeShapeRow(1000);
    EXPECT_TRUE(menu->isVisible());
    menu->updateShapeList({1001, 4242});
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(menu->rowCountOfModel(), 1);

    menu->popup(QPoint(10, 10), w.canvas.view(), QRect(0, 0, 400, 300));
    // Once an Enter has been received, the same Leave event that was ignored earlier hides the
    // menu and detaches it from the view.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(menu, &enter);
    w.tool()->isShapeMenuHovered(&inside);
    EXPECT_TRUE(inside);
    QApplication::sendEvent(menu, &leave);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(menu->parentWidget(), nullptr);
}

// Hovering fills the rows at once but shows the menu only after a timer, and only if there is more
// than one shape to choose from.
TEST(WidgetShapeMenuTest, HoveringAPointOverOtherShapesPopsTheMenuUp)
{
    MenuWindow w;
    const long lone = w.show(pointShape(300, 250));
    w.show(rectShape(10, 10, 100, 100));
    const long point = w.show(pointShape(10, 50));
    ImageCtrlScene* scene = w.canvas.scene();

    // Nothing else lies at (300, 250), so the point is the only row and no timer starts.
    w.hover(QEvent::Enter, lone, {300, 250});
    EXPECT_FALSE(scene->isShowMenuTimerActive());
    EXPECT_EQ(w.menu()->rowCountOfModel(), 1);

    // Disabling the menu stops the timer but not the filling: the point and the rectangle whose
    // left edge runs through (10, 50) give two rows.
    w.canvas.setMenuEnabled(false);
    w.hover(QEvent::Enter, point, {10, 50});
    EXPECT_FALSE(scene->isShowMenuTimerActive());
    EXPECT_EQ(w.menu()->rowCountOfModel(), 2);

    w.canvas.setMenuEnabled(true);
    w.hover(QEvent::Enter, point, {10, 50});
    EXPECT_TRUE(scene->isShowMenuTimerActive());
    // Still two rows after the second hover, so entering replaces the old rows and does not add to
    // them.
    EXPECT_EQ(w.menu()->rowCountOfModel(), 2);
    // Leaving before the menu has appeared cancels the pending show and starts the timer that
    // closes it.
    w.hover(QEvent::Leave, point, {10, 50});
    EXPECT_FALSE(scene->isShowMenuTimerActive());
    EXPECT_TRUE(scene->isCloseMenuTimerActive());

    // This time the show timer is left to run out, and the menu must appear as a child of the
    // view; leaving again must hide and detach it.
    w.hover(QEvent::Enter, point, {10, 50});
    EXPECT_TRUE(pumpUntil([&] { return w.menu()->isVisible(); }, 2000));
    EXPECT_EQ(w.menu()->parentWidget(), w.canvas.view());
    w.hover(QEvent::Leave, point, {10, 50});
    EXPECT_TRUE(pumpUntil([&] { return !w.menu()->isVisible(); }, 2000));
    EXPECT_EQ(w.menu()->parentWidget(), nullptr);
}

TEST(WidgetShapeMenuTest, MenuShownInAWindowSurvivesTheWindow)
{
    {
        // The inner scope ends the window while the tool lives on. The helpers used after it are
        // static and need no window.
        MenuWindow w;
        const long r1 = w.show(rectShape(10, 10, 100, 100));
        w.tool()->setShapeMenuList(w.canvas.scene(), {w.shape(r1)});
        w.tool()->showShapeMenu(w.canvas.view(), QPoint(5, 5), w.canvas.view()->rect());
        // Destroying the canvas while the menu is shown in its view is the situation under test;
        // the window's destructor then closes a menu that is already gone.
        w.canvas.destroy();
    }
    // The view took the menu with it; the tool makes a new one on demand.
    EXPECT_EQ(MenuWindow::menu(), nullptr);
    // Without a menu there is nothing to fill, and the call answers -1 even for a null scene and
    // an empty list.
    EXPECT_EQ(MenuWindow::tool()->setShapeMenuList(nullptr, {}), -1);
    MenuWindow::tool()->createShapeMenu();
    EXPECT_NE(MenuWindow::menu(), nullptr);
}

} // namespace
