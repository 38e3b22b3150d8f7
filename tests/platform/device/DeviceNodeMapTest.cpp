/*
 * Reads and writes the GenApi node maps of the simulated cameras and cards, both directly through
 * GenApi pointers and through the library's text-based setters. A device has to be opened before
 * its map exists, and a map pointer must be fetched again after a close or a restart. GenApi
 * reports a refusal by throwing, while SetCameraNodeValue and SetCardNodeValue turn the same
 * refusal into a status code, and several tests check both routes. The later tests cover lost
 * connections, locking between threads and saved user sets.
 */
#include "DeviceLogicFixture.h"

#include "GenApi.h"

#include <atomic>
#include <iterator>
#include <regex>
#include <thread>
#include <set>
#include <string>
#include <vector>

using namespace DeviceLogic;
using namespace GenApi;

namespace {

// Every node of a description must have a name of its own.
void expectUniqueNames(INodeMap* map, const std::string& description)
{
    // Finds elements whose first attribute is Name and counts them, leaving out pVariable, where
    // Name labels a variable of a formula and not a node. A name used twice is counted twice here,
    // so the total no longer matches a map that holds one node for a name.
    static const std::regex element("<(\\w+) Name=\"([^\"]+)\"");
    size_t named = 0;
    for (auto it = std::sregex_iterator(description.begin(), description.end(), element); it != std::sregex_iterator();
         ++it)
        if ((*it)[1] != "pVariable")
            ++named;
    EXPECT_EQ(map->GetNumNodes(), named);
}

class DeviceNodeMapTest : public DeviceLogicFixture {
protected:
    // Uses EXPECT because the ASSERT macros can't be used in a function that returns a value. A
    // failed open therefore doesn't end the test here, and callers check the returned map for null
    // before using it.
    INodeMap* openCamera(const std::string& id)
    {
        EXPECT_EQ(OpenCamera(id), DL_OK);
        return GetAttrNodeMap(FOCUS_CAMERA, id, NODEMAP_DEVICE);
    }
};

TEST_F(DeviceNodeMapTest, CameraMapOffersTheThreeDFeatures)
{
    INodeMap* map = openCamera("Sim3D-0001");
    ASSERT_NE(map, nullptr);
    NodeList_t nodes;
    map->GetNodes(nodes);
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.front()->GetName(), "Root");
    // The layout text is the description the map is built from, so the two must agree on the
    // number of nodes.
    expectUniqueNames(map, GetAttrLayoutXML(FOCUS_CAMERA, "Sim3D-0001")->GetContent());

    const char* features[] = {"Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "ExposureTime", "Gain",
                              "AcquisitionFrameRate", "TriggerMode", "TriggerSoftware", "DeviceUserID",
                              "Scan3dCoordinateScale", "Scan3dCoordinateOffset", "Scan3dInvalidDataFlag",
                              "Scan3dInvalidDataValue", "UserSetSelector", "UserSetSave"};
    for (const char* name : features) {
        SCOPED_TRACE(name);
        INode* node = map->GetNode(name);
        // Ends the test on a missing feature, since the next lines would use a null pointer.
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->IsFeature());
        EXPECT_EQ(node->GetAccessMode(), RW);
    }
    EXPECT_TRUE(map->GetNode("Width")->IsStreamable());
    EXPECT_FALSE(map->GetNode("UserSetSave")->IsStreamable());
    EXPECT_EQ(map->GetNode("DeviceModelName")->GetAccessMode(), RO);
    EXPECT_EQ(map->GetNode("DeviceTemperature")->GetPrincipalInterfaceType(), intfIFloat);
    EXPECT_EQ(map->GetNode("DeviceTemperature")->GetAccessMode(), RO);
    EXPECT_EQ(map->GetNode("SimMotionSpeed")->GetVisibility(), Guru);
    EXPECT_EQ(map->GetNode("WidthReg")->GetVisibility(), Invisible);
    EXPECT_FALSE(map->GetNode("WidthReg")->IsFeature());
    EXPECT_EQ(map->GetNode("GevCurrentIPAddress"), nullptr); // only on the GigE camera

    StringList_t formats;
    CEnumerationPtr(map->GetNode("PixelFormat"))->GetSymbolics(formats);
    EXPECT_EQ(formats, (StringList_t{"Mono8", "Coord3D_C16"}));
    EXPECT_EQ(CEnumerationPtr(map->GetNode("PixelFormat"))->GetIntValue(), 0x011000B8);
    EXPECT_EQ(CEnumerationPtr(map->GetNode("UserSetSelector"))->GetCurrentEntry()->GetSymbolic(), "Default");
    // UserSetSave reports RW in the loop above, yet running it throws while Default is selected.
    // The access mode alone does not tell whether the command will be carried out.
    EXPECT_THROW(CCommandPtr(map->GetNode("UserSetSave"))->Execute(), GenICam::AccessException);

    CFloatPtr rate = map->GetNode("AcquisitionFrameRate");
    // Compared with a tolerance, so a device that rounds the rate slightly still passes.
    EXPECT_NEAR(rate->GetValue(), 30.0, 0.01);
    rate->SetValue(50.0);
    EXPECT_NEAR(rate->GetValue(), 50.0, 0.01);
    // Width plus offset stays on the sensor.
    CIntegerPtr(map->GetNode("OffsetX"))->SetValue(1000);
    // The sensor is 2048 wide, so an offset of 1000 leaves at most 1048 for the width. The limit
    // moves with the offset, and a width of 2048 is refused until the offset is back at 0.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetMax(), 1048);
    EXPECT_THROW(CIntegerPtr(map->GetNode("Width"))->SetValue(2048), GenICam::OutOfRangeException);
}

TEST_F(DeviceNodeMapTest, ScanSelectorSwitchesItsDependents)
{
    INodeMap* map = openCamera("Sim3D-0002");
    ASSERT_NE(map, nullptr);
    // One node stands for several stored values: the selector decides which coordinate's scale and
    // invalid-data flag the other nodes read and write.
    CEnumerationPtr selector = map->GetNode("Scan3dCoordinateSelector");
    CFloatPtr scale = map->GetNode("Scan3dCoordinateScale");
    CBooleanPtr invalidFlag = map->GetNode("Scan3dInvalidDataFlag");
    NodeList_t dependents;
    map->GetNode("Scan3dCoordinateSelector")->GetChildren(dependents, ctDependingNodes);
    ASSERT_EQ(dependents.size(), 4u);
    EXPECT_EQ(dependents[0]->GetName(), "Scan3dCoordinateScale");

    EXPECT_EQ(selector->ToString(), "CoordinateC");
    EXPECT_DOUBLE_EQ(scale->GetValue(), 0.002);
    EXPECT_TRUE(invalidFlag->GetValue());
    selector->FromString("CoordinateA");
    // The arguments ask GenApi to verify the access and to bypass its cache, so this value comes
    // from the device. The other reads use the defaults and show that changing the selector also
    // drops cached values.
    EXPECT_DOUBLE_EQ(scale->GetValue(true, true), 0.05);
    EXPECT_FALSE(invalidFlag->GetValue());
    // Changes the scale of CoordinateA alone: CoordinateC must still read 0.002, and going back to
    // CoordinateA must give 0.25.
    scale->SetValue(0.25);
    selector->FromString("CoordinateC");
    EXPECT_DOUBLE_EQ(scale->GetValue(), 0.002);
    selector->FromString("CoordinateA");
    EXPECT_DOUBLE_EQ(scale->GetValue(), 0.25);
}

TEST_F(DeviceNodeMapTest, GigECameraShowsAddresses)
{
    INodeMap* map = openCamera("SimGigE3D-0004");
    ASSERT_NE(map, nullptr);
    expectUniqueNames(map, GetAttrLayoutXML(FOCUS_CAMERA, "SimGigE3D-0004")->GetContent());
    CIntegerPtr ip = map->GetNode("GevCurrentIPAddress");
    CIntegerPtr mac = map->GetNode("GevMACAddress");
    CIntegerPtr persistent = map->GetNode("GevPersistentIPAddress");
    EXPECT_EQ(ip->GetRepresentation(), IPV4Address);
    EXPECT_EQ(ip->ToString(), "192.168.10.24");
    EXPECT_EQ(ip->GetAccessMode(), RO);
    EXPECT_EQ(mac->GetRepresentation(), MACAddress);
    // The six bytes are packed with the first one highest, so the number is wider than 32 bits.
    EXPECT_EQ(mac->GetValue(), 0x001122334455LL);
    EXPECT_EQ(persistent->GetRepresentation(), HexNumber);
    // Dotted text is accepted although the node presents itself as a hexadecimal number. The parts
    // 10, 1, 2 and 3 become the bytes 0A, 01, 02 and 03. The current address stays as it was,
    // because the persistent one is a separate node.
    EXPECT_EQ(SetCameraNodeValue("SimGigE3D-0004", "GevPersistentIPAddress", "10.1.2.3"), DL_OK);
    EXPECT_EQ(persistent->GetValue(), 0x0A010203);
    EXPECT_EQ(GetCameraInfo("SimGigE3D-0004", CAM_INFO_IP_ADDRESS), "192.168.10.24");
}

TEST_F(DeviceNodeMapTest, NodeValuesSetFromText)
{
    INodeMap* map = openCamera("Sim3D-0003");
    ASSERT_NE(map, nullptr);
    struct Case {
        const char* node;
        const char* value;
        int result;
    };
    // The rows run in order on one camera and build on each other. Width is set to 512 and then
    // refused twice, so the 512 read after the loop shows that a refused value changes nothing.
    // TriggerMode and DeviceUserID are tested the same way, and DeviceReset in between leaves
    // these settings in place.
    const Case cases[] = {
        {"DeviceUserID", "left", DL_OK},
        {"Width", "512", DL_OK},
        {"Width", "99999", DL_ERR_NODE},
        {"Width", "wide", DL_ERR_NODE},
        {"ExposureTime", "1500.5", DL_OK},
        {"TriggerMode", "On", DL_OK},
        {"TriggerMode", "Sometimes", DL_ERR_NODE},
        {"DeviceModelName", "Other", DL_ERR_NODE},
        {"DeviceUserID", "a name far too long for it", DL_ERR_NODE},
        {"DeviceReset", "", DL_OK},
        {"NoSuchNode", "1", DL_ERR_NODE},
        {"", "1", DL_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + "=" + c.value);
        EXPECT_EQ(SetCameraNodeValue("Sim3D-0003", c.node, c.value), c.result);
    }
    EXPECT_EQ(GetCameraInfo("Sim3D-0003", CAM_INFO_USER_ID), "left");
    EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetValue(), 512);
    EXPECT_EQ(CEnumerationPtr(map->GetNode("TriggerMode"))->ToString(), "On");
    // An unknown camera and a known but closed one get different codes, so a caller can tell a
    // wrong name from a missing open.
    EXPECT_EQ(SetCameraNodeValue("NoSuchCamera", "Width", "1"), DL_ERR_UNKNOWN_DEVICE);
    EXPECT_EQ(SetCameraNodeValue("Sim3D-0001", "Width", "64"), DL_ERR_NOT_OPEN);
    EXPECT_EQ(NotifyImportUpdate("Sim3D-0003"), DL_OK);
    EXPECT_EQ(NotifyImportUpdate("Sim3D-0001"), DL_ERR_NOT_OPEN);
}

// A simulated camera that lost its connection answers no register, as a real
// one, whatever the kind of feature: reads and writes fail, and once it is
// connected again every feature holds what it held before.
TEST_F(DeviceNodeMapTest, ALostCameraAnswersNoRegisterUntilConnectedAgain)
{
    struct Case {
        const char* node;
        const char* written; // null: nothing written (read-only, a command)
    };
    // Covers numbers, an enumeration, text, a flag, a read-only node and a command, since these
    // kinds take different paths through GenApi.
    const Case cases[] = {
        {"Gain", "3"},
        {"AcquisitionFrameRate", "12.5"},
        {"PixelFormat", "Mono8"},
        {"TriggerMode", "On"},
        {"DeviceUserID", "lost"},
        {"Scan3dInvalidDataFlag", "0"},
        {"DeviceModelName", nullptr},
        {"TriggerSoftware", nullptr},
    };
    INodeMap* map = openCamera("Sim3D-0001");
    ASSERT_NE(map, nullptr);
    // Kept parallel to cases, with an empty entry where nothing is written, so that one index fits
    // both after reconnecting.
    std::vector<std::string> before;
    for (const Case& c : cases)
        before.push_back(c.written ? std::string(CValuePtr(map->GetNode(c.node))->ToString()) : std::string());

    ASSERT_EQ(SetCameraNodeValue("Sim3D-0001", "SimConnected", "0"), DL_OK);
    // The online state is polled because it need not change by the time the write returns.
    ASSERT_TRUE(waitFor([] { return GetCameraInfo("Sim3D-0001", CAM_INFO_ONLINE) == "0"; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        INode* node = map->GetNode(c.node);
        ASSERT_NE(node, nullptr);
        // A command has no value worth reading, so it is executed instead. For the other kinds the
        // read must throw too: a value answered from the cache would hide the lost connection.
        if (node->GetPrincipalInterfaceType() == intfICommand) {
            EXPECT_THROW(CCommandPtr(node)->Execute(), GenICam::GenericException);
        } else {
            EXPECT_THROW(CValuePtr(node)->ToString(), GenICam::GenericException);
        }
        if (c.written) {
            EXPECT_THROW(CValuePtr(node)->FromString(c.written), GenICam::GenericException);
            EXPECT_NE(SetCameraNodeValue("Sim3D-0001", c.node, c.written), DL_OK);
        }
    }

    // Closing and opening again restores the connection. SimConnected is not written back.
    ASSERT_EQ(CloseCamera("Sim3D-0001"), DL_OK);
    map = openCamera("Sim3D-0001");
    ASSERT_NE(map, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].node);
        // Compares with the values from before the cut, so a write refused while offline must not
        // turn up later.
        if (cases[i].written) {
            EXPECT_EQ(CValuePtr(map->GetNode(cases[i].node))->ToString(), before[i]);
        }
    }
    EXPECT_NO_THROW(CCommandPtr(map->GetNode("TriggerSoftware"))->Execute());
    EXPECT_EQ(CStringPtr(map->GetNode("DeviceModelName"))->GetValue(), "Sim3D-R1");
}

// The simulator's cable can be cut at a chosen access: the camera takes that
// many more writes, then none, and is offline; the invisible countdown is no
// feature an export or the panel shows. Closing the camera puts the cable
// back and forgets a cut still waiting.
TEST_F(DeviceNodeMapTest, ACableCutAfterNAccessesAnswersThatManyThenNone)
{
    INodeMap* map = openCamera("Sim3D-0001");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetNode("SimCableCutAfter")->GetVisibility(), Invisible);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0001", "SimCableCutAfter", "3"), DL_OK);
    // Counts the writes that went through before the first refusal. Ten attempts are more than the
    // three accesses allowed, so the loop has to meet the cut, and the accepted range of one to
    // three leaves room for a write that takes more than one access.
    int taken = 0;
    for (int i = 0; i < 10; ++i) {
        try {
            CValuePtr(map->GetNode("DeviceUserID"))->FromString("cut" + std::to_string(i));
            ++taken;
        } catch (const GenICam::GenericException&) {
            break;
        }
    }
    EXPECT_GE(taken, 1);
    EXPECT_LE(taken, 3);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_ONLINE), "0");
    // The countdown can still be read while the camera is offline, unlike the features in the test
    // above, and it has run down to 0.
    EXPECT_EQ(CValuePtr(map->GetNode("SimCableCutAfter"))->ToString(), "0");

    ASSERT_EQ(CloseCamera("Sim3D-0001"), DL_OK);
    map = openCamera("Sim3D-0001");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_ONLINE), "1");
    // Far more accesses than happen before the close, so this cut is still waiting when the camera
    // is closed.
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0001", "SimCableCutAfter", "1000"), DL_OK);
    ASSERT_EQ(CloseCamera("Sim3D-0001"), DL_OK);
    map = openCamera("Sim3D-0001");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(CValuePtr(map->GetNode("SimCableCutAfter"))->ToString(), "0");
    for (int i = 0; i < 20; ++i)
        EXPECT_NO_THROW(CValuePtr(map->GetNode("DeviceUserID"))->FromString("kept" + std::to_string(i)));
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_ONLINE), "1");
}

TEST_F(DeviceNodeMapTest, TransportMapHoldsTheFilterDriverSwitch)
{
    ASSERT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    // The transport map is separate from the camera's own map but is reached through the same
    // camera id.
    INodeMap* transport = GetAttrNodeMap(FOCUS_CAMERA, "Sim3D-0001", NODEMAP_TRANSPORT);
    ASSERT_NE(transport, nullptr);
    CBooleanPtr filter = transport->GetNode("EnableFilterDriver");
    ASSERT_TRUE(filter.IsValid());
    EXPECT_TRUE(filter->GetValue(true, false));
    filter->SetValue(false);
    EXPECT_FALSE(filter->GetValue());
    // A camera has no card map, and without a focus the id is not looked up as a camera. Both give
    // null.
    EXPECT_EQ(GetAttrNodeMap(FOCUS_CAMERA, "Sim3D-0001", NODEMAP_CARD), nullptr);
    EXPECT_EQ(GetAttrNodeMap(FOCUS_NONE, "Sim3D-0001", NODEMAP_DEVICE), nullptr);
}

TEST_F(DeviceNodeMapTest, CardMapsHoldEveryKindOfNode)
{
    // A card's map exists only while the card is open, as with cameras.
    EXPECT_EQ(GetAttrNodeMap(FOCUS_CARD, "SimCXP-0", NODEMAP_CARD), nullptr);
    ASSERT_EQ(OpenCard("SimCXP-0"), DL_OK);
    ASSERT_EQ(OpenCard("SimCL-0"), DL_OK);
    ASSERT_EQ(OpenCard("SimNIC-0"), DL_OK);
    for (const char* id : {"SimCXP-0", "SimCL-0", "SimNIC-0"}) {
        SCOPED_TRACE(id);
        INodeMap* map = GetAttrNodeMap(FOCUS_CARD, id, NODEMAP_CARD);
        ASSERT_NE(map, nullptr);
        NodeList_t nodes;
        map->GetNodes(nodes);
        EXPECT_EQ(nodes.front()->GetName(), "Root");
        // Gathers the kinds and access modes of the visible features. Nodes that are not features
        // are skipped, so a helper register can't stand in for a missing kind.
        std::set<int> types;
        std::set<int> access;
        for (INode* node : nodes) {
            if (!node->IsFeature())
                continue;
            types.insert(node->GetPrincipalInterfaceType());
            access.insert(node->GetAccessMode());
        }
        for (int type : {intfIInteger, intfIBoolean, intfICommand, intfIString, intfICategory, intfIEnumeration})
            EXPECT_TRUE(types.count(type)) << type;
        EXPECT_TRUE(access.count(RO));
        EXPECT_TRUE(access.count(RW));
        const AttrLayoutXML* layout = GetAttrLayoutXML(FOCUS_CARD, id);
        ASSERT_NE(layout, nullptr);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(layout->GetContent().rfind("<?xml", 0), 0u);
        expectUniqueNames(map, layout->GetContent());
    }
    INodeMap* cl = GetAttrNodeMap(FOCUS_CARD, "SimCL-0", NODEMAP_CARD);
    // Negative values must keep their sign.
    EXPECT_EQ(CIntegerPtr(cl->GetNode("FrameTimeout"))->GetValue(), -1);
    // This is 2 to the power of 32 plus 5, so a value cut to 32 bits anywhere on the way would
    // read as 5.
    EXPECT_EQ(CIntegerPtr(cl->GetNode("MemoryLimit"))->GetValue(), 4294967301LL);
    EXPECT_EQ(CIntegerPtr(cl->GetNode("DebugLevel"))->GetNode()->GetVisibility(), Invisible);
    EXPECT_EQ(SetCardNodeValue("SimCL-0", "ClPixelClock", "40.5"), DL_OK);
    EXPECT_DOUBLE_EQ(CFloatPtr(cl->GetNode("ClPixelClock"))->GetValue(), 40.5);
    EXPECT_EQ(SetCardNodeValue("SimCL-0", "ClConfiguration", "Medium"), DL_OK);
    EXPECT_EQ(SetCardNodeValue("SimCL-0", "ClProtocol", "Other"), DL_OK);
    // Three different refusals: a read-only node and a value out of range are node errors, while
    // an empty name is an invalid argument.
    EXPECT_EQ(SetCardNodeValue("SimCL-0", "StatFramesReceived", "5"), DL_ERR_NODE);
    EXPECT_EQ(SetCardNodeValue("SimCL-0", "ClPixelClock", "200"), DL_ERR_NODE);
    EXPECT_EQ(SetCardNodeValue("SimCL-0", "", "1"), DL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(SetCardNodeValue("SimCXP-0", "CxpConnectionTest", "1"), DL_OK);
    EXPECT_EQ(SetCardNodeValue("NoSuchCard", "Width", "1"), DL_ERR_UNKNOWN_DEVICE);
    CIntegerPtr nicAddress = GetAttrNodeMap(FOCUS_CARD, "SimNIC-0", NODEMAP_CARD)->GetNode("GevInterfaceSubnetIPAddress");
    EXPECT_EQ(nicAddress->ToString(), "192.168.10.1");

    // A card opened again starts from its defaults.
    ASSERT_EQ(CloseCard("SimCL-0"), DL_OK);
    EXPECT_EQ(SetCardNodeValue("SimCL-0", "ClPixelClock", "40"), DL_ERR_NOT_OPEN);
    ASSERT_EQ(OpenCard("SimCL-0"), DL_OK);
    // The old pointer went with the closed card. The clock reads 85.0 again and not the 40.5 set
    // earlier, whereas a camera keeps its settings across a close.
    cl = GetAttrNodeMap(FOCUS_CARD, "SimCL-0", NODEMAP_CARD);
    EXPECT_DOUBLE_EQ(CFloatPtr(cl->GetNode("ClPixelClock"))->GetValue(), 85.0);
}

// A card that does not set a node says why in words, the device's own for a
// refused value; a node it sets leaves no reason behind.
TEST_F(DeviceNodeMapTest, ACardSaysWhyItDidNotSetANode)
{
    ASSERT_EQ(OpenCard("SimCL-0"), DL_OK);
    struct Case {
        const char* card;
        const char* node;
        const char* value;
        int status;
        const char* reason;  // how the reason starts
    };
    // The accepted value follows a refused one, so the reason left by the first row has to be
    // cleared by the second. SimCXP-0 is never opened here, which gives the last row its status.
    const Case cases[] = {
        {"SimCL-0", "StatFramesReceived", "5", DL_ERR_NODE, "Node 'StatFramesReceived' is not writable"},
        {"SimCL-0", "ClPixelClock", "40.5", DL_OK, ""},
        {"SimCL-0", "ClPixelClock", "200", DL_ERR_NODE, "Value = 200 must be between"},
        {"SimCL-0", "NoSuchNode", "1", DL_ERR_NODE, "no such feature"},
        {"SimCL-0", "", "1", DL_ERR_INVALID_ARGUMENT, "no feature name"},
        {"NoSuchCard", "Width", "1", DL_ERR_UNKNOWN_DEVICE, "no such frame grabber"},
        {"SimCXP-0", "BufferCount", "4", DL_ERR_NOT_OPEN, "the device is not open"},
    };
    // Starts with text in it, so that a call which leaves the string untouched is noticed.
    std::string reason = "left from before";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.card) + " " + c.node);
        EXPECT_EQ(SetCardNodeValue(c.card, c.node, c.value, &reason), c.status);
        // Only the start is compared, because the device's own message goes on after it. An empty
        // expected reason matches any text, which is why success needs the separate check below.
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        if (c.status == DL_OK)
            EXPECT_TRUE(reason.empty()) << reason;
    }
    ASSERT_EQ(UnInit(), DL_OK);
    // The reason is filled in even when the library is stopped and there is no card to ask.
    EXPECT_EQ(SetCardNodeValue("SimCL-0", "ClPixelClock", "40", &reason), DL_ERR_NOT_INITIALIZED);
    EXPECT_EQ(reason, "the device library is not started");
    ASSERT_EQ(Init(), DL_OK);
}

TEST_F(DeviceNodeMapTest, HoldingTheMapLockWhileSettingValuesThroughTheLibrary)
{
    // An attribute transfer holds the map's lock across many calls, some of
    // them through DeviceLogic, while other threads set values as well.
    INodeMap* camera = openCamera("Sim3D-0001");
    ASSERT_EQ(OpenCard("SimCXP-0"), DL_OK);
    INodeMap* card = GetAttrNodeMap(FOCUS_CARD, "SimCXP-0", NODEMAP_CARD);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(card, nullptr);
    std::atomic<int> failures{0};
    // Holds the map's lock while calling into the library, which needs the same map on the same
    // thread. If the library kept a lock of its own while waiting for the map, this thread and the
    // one running other could wait for each other for ever, and the test would hang.
    auto transfer = [&](INodeMap* map, auto set) {
        for (int i = 0; i < 50; ++i) {
            // Taken anew in each round, so the other thread gets its turn between two values.
            AutoLock lock(map->GetLock());
            if (set(i) != DL_OK)
                ++failures;
        }
    };
    auto other = [&](auto set) {
        for (int i = 0; i < 50; ++i)
            if (set(i) != DL_OK)
                ++failures;
    };
    // The values run from 100 to 149 here and from 2 to 51 for the card. They are all valid, so
    // any failure comes from the threads getting in each other's way.
    auto cameraSet = [](int i) { return SetCameraNodeValue("Sim3D-0001", "ExposureTime", std::to_string(100 + i)); };
    auto cardSet = [](int i) { return SetCardNodeValue("SimCXP-0", "BufferCount", std::to_string(2 + i)); };
    std::thread a([&] { transfer(camera, cameraSet); });
    std::thread b([&] { other(cameraSet); });
    std::thread c([&] { transfer(card, cardSet); });
    std::thread d([&] { other(cardSet); });
    // The threads use local variables by reference, so they must have ended before the count is
    // read and the test returns.
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(DeviceNodeMapTest, UserSetsSaveAndLoadAcrossARestart)
{
    INodeMap* map = openCamera("Sim3D-0002");
    ASSERT_NE(map, nullptr);
    CEnumerationPtr selector = map->GetNode("UserSetSelector");
    CCommandPtr save = map->GetNode("UserSetSave");
    CCommandPtr load = map->GetNode("UserSetLoad");
    CIntegerPtr width = map->GetNode("Width");
    CIntegerPtr offset = map->GetNode("OffsetX");

    // Default is the factory set: it cannot be overwritten.
    EXPECT_THROW(save->Execute(), GenICam::AccessException);
    // The same refusal through the library comes back as a status code, not an exception.
    EXPECT_EQ(SetCameraNodeValue("Sim3D-0002", "UserSetSave", ""), DL_ERR_NODE);
    selector->FromString("UserSet2");
    EXPECT_THROW(load->Execute(), GenICam::RuntimeException); // nothing saved yet

    // The width has to shrink first: the initial 1024 plus an offset of 1700 would pass the
    // sensor's 2048, while 320 plus 1700 is 2020.
    width->SetValue(320);
    offset->SetValue(1700);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0002", "DeviceUserID", "saved"), DL_OK);
    save->Execute();
    // The reverse order now, as a width of 2000 fits only once the offset is 0.
    offset->SetValue(0);
    width->SetValue(2000);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0002", "DeviceUserID", "changed"), DL_OK);
    // Loading meets the same limit. With the width at 2000 the saved offset of 1700 does not fit,
    // so both values must be restored together or in an order that works.
    load->Execute();
    EXPECT_EQ(width->GetValue(), 320);
    EXPECT_EQ(offset->GetValue(), 1700);
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_USER_ID), "saved");

    // Default can be loaded though it can't be saved, and brings back the factory width of 1024.
    selector->FromString("Default");
    load->Execute();
    EXPECT_EQ(width->GetValue(), 1024);
    EXPECT_EQ(offset->GetValue(), 0);
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_USER_ID), "");

    // The node pointers above belong to the stopped library and are not used again; the map is
    // fetched anew.
    ASSERT_EQ(UnInit(), DL_OK);
    ASSERT_EQ(Init(), DL_OK);
    map = openCamera("Sim3D-0002");
    ASSERT_NE(map, nullptr);
    // After a restart the camera comes up with the default width. The saved set is still there but
    // takes effect only when it is selected and loaded.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetValue(), 1024);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0002", "UserSetSelector", "UserSet2"), DL_OK);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0002", "UserSetLoad", ""), DL_OK);
    EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetValue(), 320);
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_USER_ID), "saved");
}

} // namespace
