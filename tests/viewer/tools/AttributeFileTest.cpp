/*
 * Checks how a tree of node records and a camera's profile parameters are written to an XML
 * attribute file and read back. The writer takes its parameters from one simulated camera and the
 * reader applies them to the camera it is given, so the tests set known values first and compare
 * afterwards. Other tests write hand-made XML to show what the reader accepts, what it replaces
 * with defaults and when it leaves the camera untouched. The recurring rule is that parameters are
 * applied only if at least one record was read.
 */
#include "AttributeXmlFile.h"
#include "NodeMapWalker.h"
#include "SimCameraFixture.h"

#include <tinyxml2.h>

#include <QFile>

#include <memory>

namespace {

using DeviceLogic::CAM_INFO;

class AttributeFileTest : public SimCameraFixture {
protected:
    void writeText(const char* name, const std::string& body) { kivtest::writeFileBytes(dir.file(name), body); }
    // Turns a record and all below it into text, one line each and indented by depth, so whole
    // trees can be compared as strings. A float named "a" with mode 4, streamable and worth 1.5
    // gives "a t5 a4 s [1.5]".
    static std::string describe(const NodeRecord* r, int depth = 0)
    {
        // Access modes other than 3 are printed as 4, because the file keeps that distinction
        // only: a record whose mode was never set is written as "4".
        std::string s = std::string(depth, ' ') + r->name().toStdString() + " t" + std::to_string(r->type()) + " a"
                        + std::to_string(r->accessMode() == 3 ? 3 : 4) + (r->streamable() ? " s" : " -") + " ["
                        + r->value().toStdString() + "]\n";
        for (const NodeRecord* c : r->childList())
            s += describe(c, depth + 1);
        return s;
    }
    // An open camera's image mode follows its pixel format; a closed one
    // shows the stored mode, so readers are checked on a closed camera.
    static constexpr const char* kClosed = "Sim3D-0002";
    void setProfile(const char* id, const std::string& suffix, int mode)
    {
        // Each value starts with the item's own number, so two mixed-up items would show: image
        // bits is item 50 and becomes "50a" with the suffix "a". An ASSERT failing here leaves
        // this helper only; the calling test goes on.
        for (CAM_INFO item : kProfile)
            ASSERT_EQ(DeviceLogic::SetCameraInfo(id, item, std::to_string(item) + suffix), DeviceLogic::DL_OK);
        ASSERT_EQ(DeviceLogic::SetCameraImageMode(id, mode, true), DeviceLogic::DL_OK);
    }
    static constexpr CAM_INFO kProfile[] = {DeviceLogic::CAM_INFO_IMAGE_BITS, DeviceLogic::CAM_INFO_SAMPLING_RATIO,
                                            DeviceLogic::CAM_INFO_CONTOUR_SPACER, DeviceLogic::CAM_INFO_REAL_COLOR,
                                            DeviceLogic::CAM_INFO_ZUP_SIZE, DeviceLogic::CAM_INFO_ZDOWN_SIZE};
};

TEST_F(AttributeFileTest, CameraTreeSurvivesWriteAndRead)
{
    NodeRecord exported;
    GenApi::NodeList_t nodes;
    map->GetNodes(nodes);
    // The first node of the map is taken as the top of the tree; the file must then show it as the
    // single "Root" node.
    NodeMapWalker().collect(&exported, nodes.front());
    // This has to come before writeFile(), which stores the profile of the camera it is given.
    setProfile(kCamera, "a", 1);
    ASSERT_EQ(AttributeXmlFile().writeFile(&exported, path("cam.camcfg"), kCamera), 0);

    // The layout: declaration, "Morvane" with "export_elements" holding one
    // "node", then "QMParameters".
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(dir.file("cam.camcfg").c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* top = doc.RootElement();
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->Name(), "Morvane");
    EXPECT_STREQ(top->Attribute("Version"), "1.0");
    const tinyxml2::XMLElement* elements = top->FirstChildElement("export_elements");
    ASSERT_NE(elements, nullptr);
    const tinyxml2::XMLElement* first = elements->FirstChildElement("node");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Attribute("name"), "Root");
    EXPECT_STREQ(first->Attribute("type"), "category");
    EXPECT_EQ(first->NextSiblingElement("node"), nullptr);
    const tinyxml2::XMLElement* params = top->FirstChildElement("QMParameters");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->PreviousSiblingElement(), elements);
    EXPECT_STREQ(params->FirstChildElement("ImageBits")->Attribute("value"), "50a");
    EXPECT_STREQ(params->FirstChildElement("ZDownSizeInfo")->Attribute("value"), "56a");
    EXPECT_STREQ(params->FirstChildElement("CameraMode")->Attribute("value"), "1");
    EXPECT_EQ(params->FirstChildElement("ZSizeEnable"), nullptr);
    const std::string bytes = kivtest::readFileBytes(dir.file("cam.camcfg"));
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the file begins with the declaration.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);

    // The reading camera gets other values first, suffix "b" and mode 0, so the "a" values and
    // mode 1 found later can only come from the file.
    setProfile(kClosed, "b", 0);
    NodeRecord read;
    AttributeXmlFile().readFile(&read, path("cam.camcfg"), kClosed);
    // The file's root node stands for the given root; below it all is equal.
    ASSERT_EQ(read.childCount(), exported.childCount());
    for (int i = 0; i < read.childCount(); ++i) {
        // The children must point to the root the caller passed in, not to a record of the
        // reader's own.
        EXPECT_EQ(read.childList()[i]->parent(), &read);
        EXPECT_EQ(describe(read.childList()[i]), describe(exported.childList()[i]));
    }
    for (CAM_INFO item : kProfile)
        EXPECT_EQ(DeviceLogic::GetCameraInfo(kClosed, item), std::to_string(item) + "a") << item;
    EXPECT_EQ(DeviceLogic::GetCameraImageMode(kClosed), 1);
}

TEST_F(AttributeFileTest, RecordShapesOnDisk)
{
    NodeRecord root;
    root.setName("Root");
    root.setType(8);
    {
        AttributeXmlFile file;
        ASSERT_EQ(file.writeFile(&root, path("empty.camcfg"), kCamera), 0);
    }
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(dir.file("empty.camcfg").c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* single = doc.RootElement()->FirstChildElement("export_elements")->FirstChildElement("node");
    // A record with neither value nor children is written without a value attribute, text or child
    // elements.
    EXPECT_EQ(single->Attribute("value"), nullptr);
    EXPECT_EQ(single->GetText(), nullptr);
    EXPECT_EQ(single->FirstChildElement(), nullptr);

    auto* selector = new NodeRecord;
    selector->setName("Sel");
    selector->setType(9);
    selector->setValue("B");
    auto* dep = new NodeRecord;
    dep->setName("Dep");
    dep->setType(0);
    dep->setValue("x<&>");
    dep->setAccessMode(3);
    selector->addChild(dep);
    root.addChild(selector);
    // A null child is ignored, so the count stays at 1.
    root.addChild(nullptr);
    ASSERT_EQ(root.childCount(), 1);
    ASSERT_EQ(AttributeXmlFile().writeFile(&root, path("sel.camcfg"), kCamera), 0);
    // Loading again clears the document, so elements taken from the first file, such as single,
    // must not be used from here on.
    ASSERT_EQ(doc.LoadFile(dir.file("sel.camcfg").c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* sel =
        doc.RootElement()->FirstChildElement("export_elements")->FirstChildElement("node")->FirstChildElement("node");
    // A record with children keeps its value in an attribute, while the leaf below has it as the
    // element's text.
    EXPECT_STREQ(sel->Attribute("value"), "B");
    EXPECT_STREQ(sel->Attribute("accessMode"), "4");
    EXPECT_STREQ(sel->Attribute("streamAble"), "false");
    const tinyxml2::XMLElement* leaf = sel->FirstChildElement("node");
    // Type 0 has no name in the file, so the attribute is left out.
    EXPECT_EQ(leaf->Attribute("type"), nullptr);
    EXPECT_STREQ(leaf->Attribute("accessMode"), "3");
    // The characters <, & and > have to be escaped on writing, or the file would not load and give
    // the same text back.
    EXPECT_STREQ(leaf->GetText(), "x<&>");
}

TEST_F(AttributeFileTest, UnwritablePathGivesTheSaveCodeAndNoFile)
{
    NodeRecord root;
    const QString target = path("missing-folder/a.camcfg");
    // The writer does not create the missing folder; it returns a non-zero code and leaves nothing
    // behind.
    EXPECT_NE(AttributeXmlFile().writeFile(&root, target, kCamera), 0);
    EXPECT_FALSE(QFile::exists(target));
    // The target is an existing folder, which cannot be opened as a file.
    EXPECT_NE(AttributeXmlFile().writeFile(&root, QString::fromStdString(dir.path()), kCamera), 0);
}

TEST_F(AttributeFileTest, ReaderTakesWhatTheFileHoldsAndFallsBack)
{
    // The root element's name does not matter to the reader, and neither do the line ends. Each
    // child of "R" lacks something or holds something odd, to show the default used for it.
    writeText("types.camcfg",
              "<?xml version=\"1.0\"?>\r\n<Other>\r\n<export_elements><node name=\"R\" type=\"category\">"
              "<node name=\"a\" type=\"float\" accessMode=\"4\" streamAble=\"true\">1.5</node>"
              "<node name=\"b\" type=\"weird\" accessMode=\"x\">2</node>"
              "<node name=\"c\"/>"
              "<node name=\"d\" type=\"enumeration\" accessMode=\"4\"><node name=\"e\" type=\"bool\">1</node></node>"
              "<node type=\"integer\" streamAble=\"maybe\">7</node>"
              "</node><node name=\"ignored\"><node name=\"z\"/></node></export_elements></Other>");
    NodeRecord root;
    AttributeXmlFile().readFile(&root, path("types.camcfg"), kCamera);
    // Only the first node under export_elements is read: its five children count, while "z" under
    // the second one does not.
    ASSERT_EQ(root.childCount(), 5);
    const auto& c = root.childList();
    EXPECT_EQ(describe(c[0]), "a t5 a4 s [1.5]\n");
    EXPECT_EQ(c[1]->type(), 5);
    // An access mode that is no number is read as 0. describe() would print that as a4, so the
    // field is checked directly.
    EXPECT_EQ(c[1]->accessMode(), 0);
    EXPECT_EQ(describe(c[2]), "c t5 a4 - []\n");
    EXPECT_EQ(describe(c[3]), "d t9 a4 - []\n e t3 a4 - [1]\n");
    EXPECT_EQ(c[3]->childList()[0]->parent(), c[3]);
    // A node without a name is kept, with an empty one, and a streamAble that is neither true nor
    // false counts as false.
    EXPECT_EQ(c[4]->name(), "");
    EXPECT_EQ(c[4]->type(), 2);
    EXPECT_FALSE(c[4]->streamable());
}

TEST_F(AttributeFileTest, ProfileParametersApplyOnlyWithRecords)
{
    struct Case {
        const char* name;
        std::string body;
        // Expected number of records; -1 means that the file is not written at all, and then 0
        // records are expected.
        int children;
        bool bitsChanged;
        int mode;
    };
    const std::string nodes = "<export_elements><node name=\"R\"><node name=\"Width\" type=\"integer\" "
                              "accessMode=\"4\">64</node></node></export_elements>";
    // Parameters count under either element name, QMParameters or LPParameters, but not when the
    // root node has no children. An ImageBits without a value and a mode of "1x" leave the
    // camera's settings as they were.
    const Case cases[] = {
        {"missing", "", -1, false, 0},
        {"empty", "", 0, false, 0},
        {"not xml", "<Morvane><export_elements>", 0, false, 0},
        {"no elements", "<Morvane><LPParameters><ImageBits value=\"9\"/><CameraMode value=\"1\"/></LPParameters>"
                        "</Morvane>", 0, false, 0},
        {"root without children",
         "<Morvane><export_elements><node name=\"R\"/></export_elements><LPParameters><ImageBits value=\"9\"/>"
         "</LPParameters></Morvane>", 0, false, 0},
        {"only mode", "<Morvane>" + nodes + "<QMParameters><CameraMode value=\"1\"/></QMParameters></Morvane>", 1,
         false, 1},
        {"earlier element name", "<Morvane>" + nodes + "<LPParameters><ImageBits value=\"9\"/></LPParameters></Morvane>",
         1, true, 0},
        {"bad mode and no value", "<Morvane>" + nodes + "<LPParameters><ImageBits/><CameraMode value=\"1x\"/>"
                                  "</LPParameters></Morvane>", 1, false, 0},
        {"no parameters", "<Morvane>" + nodes + "</Morvane>", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The camera is shared by all cases and keeps what the previous one applied, so its
        // profile is set again each time.
        setProfile(kClosed, "old", 0);
        // The address difference gives the case's index, so "not xml" uses case-2.camcfg. It works
        // only while c is a reference into the array, not a copy.
        const std::string file = std::string("case-") + std::to_string(&c - cases) + ".camcfg";
        if (c.children >= 0)
            writeText(file.c_str(), c.body);
        NodeRecord root;
        AttributeXmlFile().readFile(&root, path(file.c_str()), kClosed);
        EXPECT_EQ(root.childCount(), std::max(c.children, 0));
        EXPECT_EQ(DeviceLogic::GetCameraInfo(kClosed, DeviceLogic::CAM_INFO_IMAGE_BITS), c.bitsChanged ? "9" : "50old");
        // No case names the sampling ratio, so it must keep its old value even where the image
        // bits change.
        EXPECT_EQ(DeviceLogic::GetCameraInfo(kClosed, DeviceLogic::CAM_INFO_SAMPLING_RATIO), "51old");
        EXPECT_EQ(DeviceLogic::GetCameraImageMode(kClosed), c.mode);
    }
}

TEST_F(AttributeFileTest, NestingBeyondTheBoundAddsNothing)
{
    std::string body = "<Morvane><export_elements><node name=\"R\">";
    for (int i = 0; i < 100; ++i)
        body += "<node name=\"n\">";
    // Every opened node is closed again, so the XML is well formed and only its depth can be the
    // reason for refusing it.
    for (int i = 0; i < 100; ++i)
        body += "</node>";
    body += "</node></export_elements><QMParameters><CameraMode value=\"1\"/></QMParameters></Morvane>";
    writeText("deep.camcfg", body);
    NodeRecord root;
    AttributeXmlFile().readFile(&root, path("deep.camcfg"), kClosed);
    // A tree that is too deep is dropped as a whole, not cut off at the bound. With no record
    // read, the mode of 1 in the file is not applied either.
    EXPECT_EQ(root.childCount(), 0);
    EXPECT_EQ(DeviceLogic::GetCameraImageMode(kClosed), 0);
}

} // namespace
