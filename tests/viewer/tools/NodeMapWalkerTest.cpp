/*
 * Checks the record tree that NodeMapWalker::collect builds from a GenApi node map, and the two
 * number formatters for addresses. The NodeMapWalkerTest cases walk the node map of the simulated
 * camera that SimCameraFixture opens; the NodeMapWalkerShapes cases build small fake trees, for
 * kinds, repeats and failures they need to place exactly. Values are read while the walk runs, so
 * a test sets its features first, then collects, then looks records up in the finished tree. Two
 * cases go past the tree, to the XML file written from it and to the captured log.
 */
#include "AttributeXmlFile.h"
#include "FakeWalkNode.h"
#include "KivFastLoggerPrivate.h"
#include "NodeMapWalker.h"
#include "SimCameraFixture.h"

#include <QStringList>

#include <string>
#include <vector>

namespace {

class NodeMapWalkerTest : public SimCameraFixture {
protected:
    // Collects from the first node the map lists, which the tests expect to be Root. The assertion
    // guards front() on an empty list; it returns from this helper only, so a test carries on with
    // an unfilled root.
    void walk()
    {
        GenApi::NodeList_t nodes;
        map->GetNodes(nodes);
        ASSERT_FALSE(nodes.empty());
        NodeMapWalker().collect(&root, nodes.front());
    }
    // Keeps the order of the children, so comparing the result with a list checks order as well as
    // membership.
    QStringList childNames(const NodeRecord* r)
    {
        QStringList names;
        for (const NodeRecord* c : r->childList())
            names << c->name();
        return names;
    }
    // Lives as long as the fixture, so the record pointers the tests take from it stay valid
    // through the test body.
    NodeRecord root;
};

TEST(NodeMapWalkerFormat, AddressesAsDottedBytes)
{
    // One byte per part, highest first: C0 is 192, A8 is 168, 00 is 0, 01 is 1.
    EXPECT_EQ(formatIPv4(0xC0A80001u), "192.168.0.1");
    // Only the low 32 bits count: 0x12345678 is dropped and the rest reads as above.
    EXPECT_EQ(formatIPv4(0x12345678C0A80001ull), "192.168.0.1");
    EXPECT_EQ(formatIPv4(0), "0.0.0.0");
    // MAC bytes are decimal and dotted too, not hexadecimal with colons: 0x11 is 17, 0x55 is 85.
    // The leading zero byte keeps its place as 0.
    EXPECT_EQ(formatMac(0x001122334455ull), "0.17.34.51.68.85");
    // Six bytes are taken, so the FFFF above bit 47 has no effect.
    EXPECT_EQ(formatMac(0xFFFF001122334455ull), "0.17.34.51.68.85");
}

TEST_F(NodeMapWalkerTest, TreeHoldsVisibleReadableFeaturesWithTheirValues)
{
    walk();
    EXPECT_EQ(root.name(), "Root");
    // Types carry the numbers of GenApi's interface types: 2 integer, 3 boolean, 5 float, 6
    // string, 8 category, 9 enumeration.
    EXPECT_EQ(root.type(), 8);
    EXPECT_EQ(root.level(), 0);
    EXPECT_EQ(childNames(&root), QStringList({"DeviceControl", "ImageFormatControl", "AcquisitionControl",
                                              "AnalogControl", "Scan3dControl", "UserSetControl",
                                              "TransportLayerControl", "SimulatorControl"}));

    // Commands, registers and invisible helpers never appear.
    for (const char* absent : {"DeviceReset", "UserSetSave", "UserSetLoad", "TriggerSoftware", "AcquisitionStart",
                               "WidthMax", "GainRaw", "ExposureTimeRaw", "TLParamsLocked"})
        EXPECT_EQ(named(&root, absent), nullptr) << absent;

    const NodeRecord* width = named(&root, "Width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->type(), 2);
    // Access modes are GenApi's numbers as well: 4 is read and write, 3, as for the vendor name
    // below, is read only.
    EXPECT_EQ(width->accessMode(), 4);
    EXPECT_TRUE(width->streamable());
    // Root is level 0 and its categories level 1, which puts a category's features at 2.
    EXPECT_EQ(width->level(), 2);
    EXPECT_EQ(width->value().toStdString(), text("Width"));
    EXPECT_EQ(width->parent()->name(), "ImageFormatControl");

    const NodeRecord* vendor = named(&root, "DeviceVendorName");
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->type(), 6);
    EXPECT_EQ(vendor->accessMode(), 3);

    const NodeRecord* pixel = named(&root, "PixelFormat");
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->type(), 9);
    EXPECT_EQ(pixel->value().toStdString(), text("PixelFormat"));

    const NodeRecord* flag = named(&root, "GevCurrentIPConfigurationPersistentIP");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->type(), 3);
    // A boolean is written as a digit, not as a word; either state of the camera will do.
    EXPECT_TRUE(flag->value() == "0" || flag->value() == "1");

    // The guru simulator features are visible, so they are kept.
    EXPECT_NE(named(&root, "SimConnected"), nullptr);
}

TEST_F(NodeMapWalkerTest, NumbersAreWrittenAsTheirRepresentationAsks)
{
    set("ExposureTime", "1234.5");
    set("GevPersistentIPAddress", "3232235777"); // 192.168.1.1
    set("GevPersistentSubnetMask", "4294967040");
    walk();
    // This address and the MAC below are the simulator's own values; the test sets neither.
    EXPECT_EQ(named(&root, "GevCurrentIPAddress")->value(), "192.168.10.24");
    EXPECT_EQ(named(&root, "GevMACAddress")->value(), "0.17.34.51.68.85");
    // Hexadecimal integers with an address name are dotted too.
    EXPECT_EQ(named(&root, "GevPersistentIPAddress")->value(), "192.168.1.1");
    // 4294967040 is 0xFFFFFF00, hence three bytes of 255 and a 0.
    EXPECT_EQ(named(&root, "GevPersistentSubnetMask")->value(), "255.255.255.0");
    // Floats read back exactly.
    const NodeRecord* exposure = named(&root, "ExposureTime");
    ASSERT_NE(exposure, nullptr);
    EXPECT_EQ(exposure->type(), 5);
    // The comparison is exact, so the text must carry enough digits to give back the same double.
    // The node is the reference rather than 1234.5, in case the device adjusts what it is given.
    EXPECT_EQ(exposure->value().toDouble(), GenApi::CFloatPtr(node("ExposureTime"))->GetValue());
}

TEST_F(NodeMapWalkerTest, SelectorDependentsAreRecordedOncePerSelectorValue)
{
    set("Scan3dCoordinateSelector", "CoordinateB");
    set("Scan3dCoordinateScale", "0.25");
    set("Scan3dCoordinateSelector", "CoordinateC");
    set("Scan3dCoordinateScale", "0.5");
    set("Scan3dCoordinateSelector", "CoordinateA");
    set("Scan3dCoordinateScale", "0.125");
    set("Scan3dCoordinateSelector", "CoordinateB");

    // The selector stands at CoordinateB here, neither the first nor the last value, so the
    // current value coming last cannot be mistaken for plain enumeration order.
    walk();
    const NodeRecord* scan = named(&root, "Scan3dControl");
    ASSERT_NE(scan, nullptr);
    // Copies for the other values first, then the selector's own record; the
    // dependents are not repeated as plain category members.
    QStringList shape;
    // Takes direct children only. Dependents sit one level deeper, below the selector records, so
    // the two filters for them must come back empty.
    for (const NodeRecord* c : scan->childList())
        shape << c->name() + "=" + c->value();
    EXPECT_EQ(shape.filter("Scan3dCoordinateSelector"),
              QStringList({"Scan3dCoordinateSelector=CoordinateA", "Scan3dCoordinateSelector=CoordinateC",
                           "Scan3dCoordinateSelector=CoordinateB"}));
    EXPECT_TRUE(shape.filter("Scan3dCoordinateScale").isEmpty());
    EXPECT_TRUE(shape.filter("Scan3dInvalidDataFlag").isEmpty());

    // In the order of the records, A, C, B, and not in the order the scales were set. Each copy
    // must hold the scale that was set under its own selector value.
    const QString expectedScale[] = {"0.125", "0.5", "0.25"};
    int i = 0;
    for (const NodeRecord* c : scan->childList()) {
        if (c->name() != "Scan3dCoordinateSelector")
            continue;
        EXPECT_EQ(childNames(c), QStringList({"Scan3dCoordinateScale", "Scan3dCoordinateOffset",
                                               "Scan3dInvalidDataFlag", "Scan3dInvalidDataValue"}));
        // The scale is the first dependent, as the list above has just checked. Comparing doubles
        // leaves the way the number is written open.
        EXPECT_EQ(c->childList().front()->value().toDouble(), expectedScale[i].toDouble()) << i;
        // Copies keep the defaults of a new record.
        EXPECT_EQ(c->accessMode(), i < 2 ? 0 : 4);
        ++i;
    }
    // Proves that the checks in the loop ran for all three records.
    EXPECT_EQ(i, 3);
    // The selector ends where it was.
    EXPECT_EQ(text("Scan3dCoordinateSelector"), "CoordinateB");
}

TEST(NodeMapWalkerShapes, HexTextsRepeatsAndUnrenderedKinds)
{
    using namespace GenApi;
    FakeWalkTree t;
    FakeWalkNode* root = t.make("Root", intfICategory);
    // add() hands back the child it was given, so a chained call or field below applies to the new
    // node, not to its parent.
    FakeWalkNode* a = root->add(t.make("CatA", intfICategory));
    // The sign of a negative hexadecimal number lands behind the prefix: -255 becomes 0x-ff.
    a->add(t.make("Foo", intfIInteger, -255, HexNumber));
    a->add(t.make("Bar", intfIInteger, 0x1F, HexNumber));
    // An address name alone does not make a dotted text: with a linear representation 77 stays 77.
    a->add(t.make("GevMACAddress", intfIInteger, 77, Linear));
    // Shared occurs three times: here at level 2, below CatC at level 3, and directly below Root
    // at level 1. The walk meets them in that order, so the second is skipped and the third
    // recorded.
    a->add(t.make("Shared", intfIInteger, 5));
    a->add(t.make("Entry", intfIEnumEntry));
    // This node and the next three must leave no record: invisible, write only, not available, and
    // throwing when its visibility is asked.
    a->add(t.make("Hidden", intfIInteger))->visibility = Invisible;
    a->add(t.make("WriteOnly", intfIInteger))->access = WO;
    a->add(t.make("Unavailable", intfIInteger))->access = NA;
    a->add(t.make("Broken", intfIInteger))->throwOnVisibility = true;
    FakeWalkNode* b = root->add(t.make("CatB", intfICategory));
    b->add(t.make("CatC", intfICategory))->add(t.make("Shared", intfIInteger, 5));
    root->add(t.make("Shared", intfIInteger, 5));

    NodeRecord tree;
    NodeMapWalker().collect(&tree, root);
    const auto names = [](const NodeRecord* r) {
        QStringList n;
        for (const NodeRecord* c : r->childList())
            n << c->name() + "=" + c->value();
        return n;
    };
    // A feature met again deeper down is left out; met higher up, it is
    // recorded again.
    EXPECT_EQ(names(&tree), QStringList({"CatA=", "CatB=", "Shared=5"}));
    const NodeRecord* catA = tree.childList()[0];
    EXPECT_EQ(names(catA), QStringList({"Foo=0x-ff", "Bar=0x1f", "GevMACAddress=77", "Shared=5", "Entry="}));
    EXPECT_EQ(catA->childList()[4]->type(), 0);
    const NodeRecord* catC = tree.childList()[1]->childList()[0];
    // Its only child was the repeated Shared, yet the category itself stays.
    EXPECT_EQ(catC->childCount(), 0);
    EXPECT_EQ(catC->type(), 8);

    // An unrendered kind is written without a type; an emptied category like a leaf.
    kivtest::TempDir dir;
    ASSERT_EQ(AttributeXmlFile().writeFile(&tree, QString::fromStdString(dir.file("f.camcfg")), ""), 0);
    const std::string text = kivtest::readFileBytes(dir.file("f.camcfg"));
    EXPECT_NE(text.find("<node name=\"Entry\" accessMode=\"4\" streamAble=\"false\"></node>"), std::string::npos);
    EXPECT_NE(text.find("<node name=\"CatC\" type=\"category\" accessMode=\"4\" streamAble=\"false\"></node>"),
              std::string::npos);
}

// A feature that cannot be read is left out of the file, and the log says
// which and why, as a warning that names the camera; nothing else is logged.
TEST(NodeMapWalkerShapes, AFeatureLeftOutIsAWarningOfTheLog)
{
    using namespace GenApi;
    FakeWalkTree t;
    FakeWalkNode* root = t.make("Root", intfICategory);
    root->add(t.make("Width", intfIInteger, 640));
    root->add(t.make("Broken", intfIInteger))->throwOnVisibility = true;
    std::vector<std::string> lines;
    // The hook holds a reference to the local vector, so it has to be removed again before the
    // test can end. That is done straight after the walk, ahead of the assertions that may return
    // early.
    KIVNS::KivFastLoggerPrivate::SetCaptureHook(
        [&lines](const KIVNS::KivLogRecord& record) { lines.push_back(record.tag + ' ' + record.function); });
    NodeRecord tree;
    NodeMapWalker walker;
    walker.setCameraId(QStringLiteral("Sim3D-0001"));
    walker.collect(&tree, root);
    KIVNS::KivFastLoggerPrivate::SetCaptureHook({});
    ASSERT_EQ(tree.childCount(), 1);
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 matches at the start only, so the reason after the colon can be any
    // text.
    EXPECT_EQ(lines[0].rfind("WARN Attribute export of Sim3D-0001: Broken left out: ", 0), 0u) << lines[0];
}

} // namespace
