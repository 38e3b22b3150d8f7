/*
 * Runs an InOutNodeMapThread against the simulated camera and checks what it reports and how it
 * ends. The fixture connects to the thread's two signals, starts it and waits, so by the time a
 * test looks at the results they are complete and in order. Exports write a file that is read back
 * through AttributeXmlFile; imports take a NodeRecord tree, either read from such a file or built
 * by hand with leaf(). The collected reports and ends belong to the fixture and add up over runs,
 * so a test that runs twice clears them in between.
 */
#include "AttributeXmlFile.h"
#include "FakeWalkNode.h"
#include "InOutNodeMapThread.h"
#include "SimCameraFixture.h"

#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

// One msgInfo emission, with its arguments in signal order. For an import record, ret is the
// running count; other reports carry fixed values such as 300.
struct Report {
    QString name;
    QString msg;
    int type;
    int ret;
};

class AttributeThreadTest : public SimCameraFixture {
protected:
    // Runs the thread to its end and keeps its reports in order.
    void run(InOutNodeMapThread& thread)
    {
        // The direct connection runs the lambda on the worker thread at the moment of emission.
        // The thread object itself lives in the test's thread, which runs no event loop here, so a
        // queued report would not arrive before the checks.
        QObject::connect(&thread, &InOutNodeMapThread::msgInfo, &thread,
                         [this](QString n, QString m, int t, int r) { reports.push_back({n, m, t, r}); },
                         Qt::DirectConnection);
        QObject::connect(&thread, &InOutNodeMapThread::onEnd, &thread,
                         [this](bool ret, bool isExport) { ends.push_back({ret, isExport}); }, Qt::DirectConnection);
        thread.start();
        // The wait is also what makes the vectors readable: the worker fills them without a lock,
        // and the test touches them only after the thread has finished. A timeout fails the test
        // but returns only from run(), not from its caller.
        ASSERT_TRUE(thread.wait(60000));
    }
    // Exports from the first node of the map and tells whether it succeeded. The result is true
    // only for exactly one end with both flags set, so ends must be empty before the call.
    bool exportTo(const QString& file)
    {
        GenApi::NodeList_t nodes;
        map->GetNodes(nodes);
        InOutNodeMapThread thread;
        thread.setExportParam(nodes.front(), file, kCamera);
        run(thread);
        return ends.size() == 1 && ends[0].first && ends[0].second;
    }
    // Builds one record and links it both ways: setParent for the way up, addChild for the way
    // down. The default access 4 makes a record that the import tries to write; tests pass 3 for a
    // read-only one and 0 for a category.
    static NodeRecord* leaf(NodeRecord* parent, const char* name, int type, const char* value, int access = 4)
    {
        auto* r = new NodeRecord;
        r->setParent(parent);
        r->setName(name);
        r->setType(type);
        r->setValue(value);
        r->setAccessMode(access);
        parent->addChild(r);
        return r;
    }
    const Report* reportOf(const char* name) const
    {
        for (const Report& r : reports)
            if (r.name == name)
                return &r;
        return nullptr;
    }

    // Neither vector is cleared by run().
    std::vector<Report> reports;
    std::vector<std::pair<bool, bool>> ends;
};

TEST(ParseIPv4, FourDecimalBytesOnly)
{
    // The first number lands in the highest byte: 192, 168, 0 and 1 are C0, A8, 00 and 01.
    EXPECT_EQ(parseIPv4("192.168.0.1"), 0xC0A80001u);
    EXPECT_EQ(parseIPv4("0.0.0.0"), 0u);
    EXPECT_EQ(parseIPv4("255.255.255.255"), 0xFFFFFFFFu);
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1..3.4", "a.b.c.d", "1.2.3.-4", "1.2.3.4 "})
        EXPECT_FALSE(parseIPv4(bad).has_value()) << bad;
}

TEST_F(AttributeThreadTest, ExportReportsAroundTheFileAndEndsOnce)
{
    ASSERT_TRUE(exportTo(path("out.camcfg")));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].type, 10);
    EXPECT_EQ(reports[0].ret, 110);
    EXPECT_EQ(reports[1].type, 10);
    EXPECT_EQ(reports[1].ret, 300);
    // Reading the file back shows that it holds real content and not just that the thread claimed
    // success.
    NodeRecord read;
    AttributeXmlFile().readFile(&read, path("out.camcfg"), kCamera);
    EXPECT_NE(named(&read, "ExposureTime"), nullptr);
}

TEST_F(AttributeThreadTest, ExportToAnUnwritablePlaceEndsWithFailure)
{
    // The folder no/such does not exist. The closing report is 300 here just as after a good
    // export, so only the first flag of onEnd tells failure from success.
    EXPECT_FALSE(exportTo(path("no/such/folder.camcfg")));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], std::make_pair(false, true));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].ret, 300);
}

TEST_F(AttributeThreadTest, ImportRestoresExportedValues)
{
    set("ExposureTime", "2500");
    set("DeviceUserID", "left");
    set("Scan3dCoordinateSelector", "CoordinateC");
    set("Scan3dCoordinateOffset", "12.75");
    set("Scan3dCoordinateSelector", "CoordinateA");
    set("GevPersistentIPAddress", "3232235777");
    // The offset belongs to the selected coordinate. It was set under CoordinateC and the selector
    // then moved to CoordinateA, so the file has to carry both the offset of C and the final
    // selection A.
    ASSERT_TRUE(exportTo(path("cam.camcfg")));

    set("ExposureTime", "800");
    set("DeviceUserID", "right");
    set("Scan3dCoordinateSelector", "CoordinateC");
    set("Scan3dCoordinateOffset", "-3");
    set("Scan3dCoordinateSelector", "CoordinateB");
    set("GevPersistentIPAddress", "1");

    // The thread works on this tree through a pointer, so it has to live until run() returns.
    NodeRecord root;
    AttributeXmlFile().readFile(&root, path("cam.camcfg"), kCamera);
    ASSERT_GT(root.childCount(), 0);
    // Without this the export's own end would still be there and the size check below would see 2.
    reports.clear();
    ends.clear();
    InOutNodeMapThread thread;
    thread.setImportParam(&root, map);
    run(thread);

    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], std::make_pair(true, false));
    // Type 9 goes with a record that was written, so a single refused value shows up here with its
    // name and message.
    for (const Report& r : reports)
        EXPECT_EQ(r.type, 9) << r.name.toStdString() << " " << r.msg.toStdString();
    EXPECT_DOUBLE_EQ(GenApi::CFloatPtr(node("ExposureTime"))->GetValue(), 2500.0);
    EXPECT_EQ(text("DeviceUserID"), "left");
    // Checked before the selector is moved again: the import must leave CoordinateA selected
    // although it had to visit CoordinateC to restore 12.75.
    EXPECT_EQ(text("Scan3dCoordinateSelector"), "CoordinateA");
    set("Scan3dCoordinateSelector", "CoordinateC");
    EXPECT_DOUBLE_EQ(GenApi::CFloatPtr(node("Scan3dCoordinateOffset"))->GetValue(), 12.75);
    // 3232235777 is 0xC0A80101, or 192.168.1.1. It is above the signed 32-bit maximum, so a
    // narrower signed type on the way would change it.
    EXPECT_EQ(GenApi::CIntegerPtr(node("GevPersistentIPAddress"))->GetValue(), 3232235777);
    // Counting starts at 6 for the first child of the root.
    ASSERT_FALSE(reports.empty());
    EXPECT_GE(reports.front().ret, 6);
}

TEST_F(AttributeThreadTest, RecordsThatCannotBeWrittenAreReportedAndFailTheImport)
{
    set("GevPersistentSubnetMask", "4294967040");
    NodeRecord root;
    leaf(&root, "Gain", 2, "3");                            // integer record, float node
    leaf(&root, "NoSuchNode", 6, "x");                      // not in the map
    leaf(&root, "PixelFormat", 9, "Mono12");                // no such entry
    leaf(&root, "GevPersistentSubnetMask", 2, "1.2.3");     // not an address
    leaf(&root, "GevCurrentIPAddress", 2, "1.2.3.4");       // read-only on the camera
    leaf(&root, "GainRaw", 2, "5");                         // invisible helper
    leaf(&root, "Width", 2, "12abc");                       // not a number
    leaf(&root, "DeviceVendorName", 6, "other", 3);         // read-only record: skipped
    NodeRecord* cat = leaf(&root, "ImageFormatControl", 8, "", 0);
    leaf(cat, "DeviceUserID", 6, "nested");                 // written below an unwritten parent
    leaf(&root, "Mystery", 0, "1");                         // a type that is not imported

    InOutNodeMapThread thread;
    thread.setImportParam(&root, map);
    run(thread);

    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], std::make_pair(false, false));
    struct Expect {
        const char* name;
        int type;
        int count;
    };
    // Counts rise by one per record, reported or not: Width is 12, the skipped DeviceVendorName
    // takes 13, the category takes 14, and the nested DeviceUserID comes out at 15.
    const Expect expected[] = {{"Gain", 0, 6},         {"NoSuchNode", 2, 7},  {"PixelFormat", 2, 8},
                               {"GevPersistentSubnetMask", 0, 9}, {"GevCurrentIPAddress", 2, 10},
                               {"GainRaw", 2, 11},     {"Width", 0, 12},      {"DeviceUserID", 9, 15},
                               {"Mystery", 1, 16}};
    // Must hold before the loop, which indexes expected by the report's position.
    ASSERT_EQ(reports.size(), std::size(expected));
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].name, expected[i].name);
        EXPECT_EQ(reports[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(reports[i].ret, expected[i].count) << expected[i].name;
    }
    // A float node gives an empty integer pointer, and using that raises GenApi's own text, which
    // is passed on unchanged.
    EXPECT_EQ(reports[0].msg, "NULL pointer dereferenced");
    EXPECT_EQ(reports.back().msg, "its type is not imported");
    // Of the eleven records, the read-only one and the category are left out, which leaves the
    // nine that get a report.
    EXPECT_EQ(settingCount(root), 9);
    EXPECT_EQ(text("DeviceUserID"), "nested");
    EXPECT_EQ(GenApi::CIntegerPtr(node("GevPersistentSubnetMask"))->GetValue(), 4294967040);
    EXPECT_NE(text("DeviceVendorName"), "other");
}

TEST_F(AttributeThreadTest, RequestStopEndsAnImportAfterTheRecordInProgress)
{
    NodeRecord root;
    // All forty records write the same node, so its final value tells how far the import got: "v0"
    // means that only the first was written.
    for (int i = 0; i < 40; ++i)
        leaf(&root, "DeviceUserID", 6, ("v" + std::to_string(i)).c_str());
    set("UserSetSelector", "UserSet1");

    InOutNodeMapThread thread;
    thread.setImportParam(&root, map);
    // Directly connected, so the stop is requested on the worker while it is still reporting the
    // first written record, before it can take the next one.
    QObject::connect(&thread, &InOutNodeMapThread::msgInfo, &thread,
                     [&thread](QString, QString, int type, int) {
                         if (type == 9)
                             thread.requestStop();
                     },
                     Qt::DirectConnection);
    run(thread);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], std::make_pair(false, false));
    // The user set keeps what it held: part of a file is not saved into it.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].name, "UserSetSave");
    EXPECT_EQ(reports[1].msg, "the import was stopped");
    EXPECT_EQ(reports[1].type, 0);
    EXPECT_EQ(reports[1].ret, 300);
    EXPECT_EQ(text("DeviceUserID"), "v0");
}

// A camera that stops answering is asked after: once the owner says it is
// lost (here on its third asking, as a device layer's word comes a moment
// late) the import stops without trying the rest or the user set. A value
// the camera refuses is no sign of a loss and is not waited on.
TEST_F(AttributeThreadTest, AnImportStopsWhenTheOwnerSaysTheCameraIsLost)
{
    set("UserSetSelector", "UserSet1");
    {
        NodeRecord root;
        leaf(&root, "DeviceUserID", 6, "before");
        leaf(&root, "SimConnected", 3, "0");  // the cable is cut here
        leaf(&root, "Width", 2, "1024");
        leaf(&root, "Height", 2, "1000");
        // Changed on the worker and read after run() has waited for it.
        int asked = 0;
        InOutNodeMapThread thread;
        thread.setImportParam(&root, map);
        // Width fails once the cable is cut. The first two answers are empty and the third is
        // "lost", so asked ends at 3, and neither Width nor Height gets a report of its own.
        thread.setConnectionCheck([&asked] { return ++asked >= 3 ? QStringLiteral("lost") : QString(); });
        run(thread);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0], std::make_pair(false, false));
        ASSERT_EQ(reports.size(), 4u);
        EXPECT_EQ(reports[0].name, "DeviceUserID");
        EXPECT_EQ(reports[1].name, "SimConnected");
        EXPECT_EQ(reports[1].type, 9);
        // The loss is a report about the camera, not about a record, so its name is empty.
        EXPECT_EQ(reports[2].name, QString());
        EXPECT_EQ(reports[2].msg, "lost");
        EXPECT_EQ(reports[2].type, 8);
        EXPECT_EQ(reports[2].ret, 8);
        EXPECT_EQ(reports[3].name, "UserSetSave");
        EXPECT_EQ(reports[3].msg, "the import was stopped");
        EXPECT_EQ(asked, 3);
    }
    // The camera has to be opened anew after the cut, and the node map fetched again, before the
    // second half can write to it.
    ASSERT_EQ(DeviceLogic::CloseCamera(kCamera), DeviceLogic::DL_OK);
    ASSERT_EQ(DeviceLogic::OpenCamera(kCamera), DeviceLogic::DL_OK);
    map = DeviceLogic::GetAttrNodeMap(DeviceLogic::FOCUS_CAMERA, kCamera, DeviceLogic::NODEMAP_DEVICE);
    ASSERT_NE(map, nullptr);
    reports.clear();
    ends.clear();
    {
        NodeRecord root;
        // The camera answers but refuses the value. The check is asked once, its empty answer is
        // accepted without waiting, and the next record is still written.
        leaf(&root, "Width", 2, "99999999");
        leaf(&root, "DeviceUserID", 6, "after");
        int asked = 0;
        InOutNodeMapThread thread;
        thread.setImportParam(&root, map);
        thread.setConnectionCheck([&asked] {
            ++asked;
            return QString();
        });
        run(thread);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].type, 0);
        EXPECT_TRUE(reports[0].msg.startsWith("Value = 99999999 must be between")) << reports[0].msg.toStdString();
        EXPECT_EQ(reports[1].type, 9);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(text("DeviceUserID"), "after");
    }
}

TEST_F(AttributeThreadTest, ExportWhoseRootFailsEndsWithFailure)
{
    // Declared before the thread so that the nodes outlive it.
    FakeWalkTree t;
    FakeWalkNode* root = t.make("Root", GenApi::intfICategory);
    // The exception is thrown inside the worker; it has to come out as a report with its text and
    // a normal end, not leave the thread.
    root->throwOnVisibility = true;
    InOutNodeMapThread thread;
    thread.setExportParam(root, path("x.camcfg"), kCamera);
    run(thread);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], std::make_pair(false, true));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().msg, "device gone");
}

TEST_F(AttributeThreadTest, ImportWithoutRecordsOrMapEndsWithFailure)
{
    InOutNodeMapThread thread;
    // With no record tree there is nothing to import, yet onEnd still comes once, so an owner
    // waiting for it is not left hanging.
    thread.setImportParam(nullptr, map);
    run(thread);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], std::make_pair(false, false));
}

} // namespace
