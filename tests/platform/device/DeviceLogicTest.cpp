/*
 * Exercises the public calls of the device library against its simulated cameras and cards,
 * without looking at node maps in depth. The fixture starts the library before a test and stops it
 * afterwards, so a test may leave devices open. Calls answer in three ways: a status code for
 * actions, text for information items, and a pointer for maps and layouts, which is null when the
 * device is not open. Discovery is the exception, as its results arrive through a listener on
 * another thread and have to be waited for.
 */
#include "DeviceLogicFixture.h"

#include "GenApi.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace DeviceLogic;

namespace {

// Reports are appended on the library's thread while the test polls count() on its own, so both
// take the mutex. The thread id is stored with the report because it can't be found out later.
struct ListRecorder : IDeviceListUpdate {
    void OnDeviceListUpdate(int source, const std::vector<std::string>& cards,
                            const std::vector<std::string>& cameras) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        reports.push_back({source, cards, cameras, std::this_thread::get_id()});
    }
    struct Report {
        int source;
        std::vector<std::string> cards;
        std::vector<std::string> cameras;
        std::thread::id thread;
    };
    size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return reports.size();
    }
    std::mutex mutex;
    std::vector<Report> reports;
};

TEST_F(DeviceLogicFixture, DiscoveryListsTheSimulatedDevicesOnItsOwnThread)
{
    ListRecorder recorder;
    ASSERT_EQ(RegisterDeviceListUpdateListener(&recorder), DL_OK);
    const UnregisterOnExit unregister1([&] { UnRegisterDeviceListUpdateListener(&recorder); });
    // A listener can be registered once; a second registration is refused instead of doubling its
    // reports.
    EXPECT_EQ(RegisterDeviceListUpdateListener(&recorder), DL_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(RefreshCameraList(7), DL_OK);
    // Waiting for the first report before asking again ties report 0 to the first refresh and
    // report 1 to the second.
    ASSERT_TRUE(waitFor([&] { return recorder.count() == 1; }));
    ASSERT_EQ(RefreshCameraList(7), DL_OK);
    ASSERT_TRUE(waitFor([&] { return recorder.count() == 2; }));
    EXPECT_EQ(UnRegisterDeviceListUpdateListener(&recorder), DL_OK);

    // The listener has been unregistered by now, so the reports are read without the mutex.
    const auto& first = recorder.reports[0];
    EXPECT_EQ(first.source, LIST_SOURCE_CHANGED);
    EXPECT_NE(first.thread, std::this_thread::get_id());
    EXPECT_EQ(first.cards, (std::vector<std::string>{"SimNIC-0", "SimCL-0", "SimCXP-0"}));
    EXPECT_EQ(first.cameras, (std::vector<std::string>{"Sim3D-0001", "Sim3D-0002", "Sim3D-0003", "SimGigE3D-0004",
                                                       "SimCL3D-0001"}));
    // The second refresh finds the same devices. It still reports, with the full camera list, and
    // the source tells the listener that nothing changed.
    EXPECT_EQ(recorder.reports[1].source, LIST_SOURCE_UNCHANGED);
    EXPECT_EQ(recorder.reports[1].cameras, first.cameras);
}

TEST_F(DeviceLogicFixture, InformationItemsDescribeCamerasAndCards)
{
    // The items are text even where they stand for a number or a flag, so the expected values are
    // strings too.
    struct CameraCase {
        const char* id;
        const char* model;
        const char* card;
        const char* tl;
        const char* ip;
    };
    const CameraCase cameras[] = {
        {"Sim3D-0001", "Sim3D-R1", "SimNIC-0", "0", ""},
        {"SimGigE3D-0004", "SimGigE3D", "SimNIC-0", "2", "192.168.10.24"},
        {"SimCL3D-0001", "SimCL3D", "SimCL-0", "4", ""},
    };
    for (const CameraCase& c : cameras) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(GetCameraInfo(c.id, CAM_INFO_MODEL), c.model);
        EXPECT_EQ(GetCameraInfo(c.id, CAM_INFO_CARD_ID), c.card);
        EXPECT_EQ(GetCameraInfo(c.id, CAM_INFO_TL_TYPE), c.tl);
        EXPECT_EQ(GetCameraInfo(c.id, CAM_INFO_IP_ADDRESS), c.ip);
        EXPECT_EQ(GetCameraInfo(c.id, CAM_INFO_ONLINE), "1");
        EXPECT_EQ(GetCameraInfo(c.id, CAM_INFO_OPENED), "0");
        EXPECT_EQ(GetCameraInfo(c.id, CAM_INFO_GRABBING), "0");
        EXPECT_EQ(GetCameraInfo(c.id, CAM_INFO_IMAGE_BITS), "16");
    }
    EXPECT_EQ(GetCameraInfo("SimGigE3D-0004", CAM_INFO_MAC_ADDRESS), "00:11:22:33:44:55");

    EXPECT_EQ(GetCardInfo("SimNIC-0", CARD_INFO_TYPE), "1");
    EXPECT_EQ(GetCardInfo("SimCXP-0", CARD_INFO_TYPE), "3");
    EXPECT_EQ(GetCardInfo("SimCL-0", CARD_INFO_TYPE), "4");
    EXPECT_EQ(GetCardInfo("SimCL-0", CARD_INFO_CAMERA_ID), "SimCL3D-0001");
    EXPECT_EQ(GetCardInfo("SimCL-0", CARD_INFO_MODEL), "SimCLGrabber");
    EXPECT_EQ(GetCardInfo("SimCL-0", CARD_INFO_OPENED), "0");

    // An unknown device or item gives empty text, not an error. A caller can't tell this from an
    // item that is known but empty, such as the address of Sim3D-0001.
    EXPECT_EQ(GetCameraInfo("NoSuchCamera", CAM_INFO_MODEL), "");
    EXPECT_EQ(GetCardInfo("NoSuchCard", CARD_INFO_TYPE), "");
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", static_cast<CAM_INFO>(99)), "");
}

TEST_F(DeviceLogicFixture, OpenAndCloseCameras)
{
    EXPECT_EQ(OpenCamera("NoSuchCamera"), DL_ERR_UNKNOWN_DEVICE);
    EXPECT_EQ(CloseCamera("Sim3D-0002"), DL_ERR_NOT_OPEN);
    ASSERT_EQ(OpenCamera("Sim3D-0002"), DL_OK);
    EXPECT_EQ(OpenCamera("Sim3D-0002"), DL_ERR_ALREADY_OPEN);
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_OPENED), "1");
    EXPECT_EQ(GetOpenedCameraIds(), std::vector<std::string>{"Sim3D-0002"});
    // This map lasts as long as the camera is open. After the close below the same call returns
    // null, so the test fetches the map again after opening instead of keeping the old pointer.
    GenApi::INodeMap* map = GetAttrNodeMap(FOCUS_CAMERA, "Sim3D-0002", NODEMAP_DEVICE);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("DeviceSerialNumber"))->GetValue(), "Sim3D-0002");
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_FIRMWARE_VERSION), "1.0.0");

    const AttrLayoutXML* layout = GetAttrLayoutXML(FOCUS_CAMERA, "Sim3D-0002");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetSuffix(), "xml");
    EXPECT_NE(layout->GetContent().find("<RegisterDescription"), std::string::npos);
    EXPECT_NE(layout->GetContent().find("Coord3D_C16"), std::string::npos);

    ASSERT_EQ(CloseCamera("Sim3D-0002"), DL_OK);
    EXPECT_EQ(GetCameraInfo("Sim3D-0002", CAM_INFO_OPENED), "0");
    EXPECT_TRUE(GetOpenedCameraIds().empty());
    EXPECT_EQ(GetAttrNodeMap(FOCUS_CAMERA, "Sim3D-0002", NODEMAP_DEVICE), nullptr);
    EXPECT_EQ(GetAttrLayoutXML(FOCUS_CAMERA, "Sim3D-0002"), nullptr);

    // A closed camera keeps its settings while the library runs.
    ASSERT_EQ(OpenCamera("Sim3D-0002"), DL_OK);
    ASSERT_EQ(SetCameraNodeValue("Sim3D-0002", "Width", "320"), DL_OK);
    ASSERT_EQ(CloseCamera("Sim3D-0002"), DL_OK);
    ASSERT_EQ(OpenCamera("Sim3D-0002"), DL_OK);
    map = GetAttrNodeMap(FOCUS_CAMERA, "Sim3D-0002", NODEMAP_DEVICE);
    EXPECT_EQ(GenApi::CIntegerPtr(map->GetNode("Width"))->GetValue(), 320);
}

TEST_F(DeviceLogicFixture, CameraLinkCameraOpensThroughItsCard)
{
    // Three refusals with different causes: a camera behind a card needs OpenCLCamera, an ordinary
    // camera must not use it, and the right call still fails with DL_ERR_NOT_OPEN until the card
    // has been opened.
    EXPECT_EQ(OpenCamera("SimCL3D-0001"), DL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(OpenCLCamera("Sim3D-0001", "", ""), DL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(OpenCLCamera("SimCL3D-0001", "", ""), DL_ERR_NOT_OPEN);
    ASSERT_EQ(OpenCard("SimCL-0"), DL_OK);
    EXPECT_EQ(OpenCard("SimCL-0"), DL_ERR_ALREADY_OPEN);
    EXPECT_EQ(GetCardInfo("SimCL-0", CARD_INFO_OPENED), "1");
    // The baud rate is checked as text: a number that is not an offered rate and a word are both
    // invalid arguments. A protocol that does not fit is a device error instead. None of these
    // attempts may leave the camera open, or the good call after them would fail.
    EXPECT_EQ(OpenCLCamera("SimCL3D-0001", "", "12345"), DL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(OpenCLCamera("SimCL3D-0001", "", "fast"), DL_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(OpenCLCamera("SimCL3D-0001", "OtherProtocol", "9600"), DL_ERR_DEVICE);
    ASSERT_EQ(OpenCLCamera("SimCL3D-0001", "Sim3D-CLProtocol", "921600"), DL_OK);

    GenApi::INodeMap* cardMap = GetAttrNodeMap(FOCUS_CARD, "SimCL-0", NODEMAP_CARD);
    ASSERT_NE(cardMap, nullptr);
    // The rate given as 921600 when the camera was opened shows up in the card's own map as the
    // entry Baud921600.
    EXPECT_EQ(GenApi::CEnumerationPtr(cardMap->GetNode("ClBaudRate"))->ToString(), "Baud921600");
    // The card's attribute map is the camera's.
    EXPECT_EQ(GetAttrNodeMap(FOCUS_CARD, "SimCL-0", NODEMAP_DEVICE),
              GetAttrNodeMap(FOCUS_CAMERA, "SimCL3D-0001", NODEMAP_DEVICE));
    EXPECT_NE(GetAttrNodeMap(FOCUS_CARD, "SimCL-0", NODEMAP_DEVICE), nullptr);
    EXPECT_EQ(GetOpenedCardIds(), std::vector<std::string>{"SimCL-0"});

    // Closing the card closes the camera behind it, so closing that camera afterwards finds it not
    // open. The wrong kind of camera is still refused as an invalid argument.
    ASSERT_EQ(CloseCard("SimCL-0"), DL_OK);
    EXPECT_EQ(GetCameraInfo("SimCL3D-0001", CAM_INFO_OPENED), "0");
    EXPECT_EQ(GetAttrNodeMap(FOCUS_CARD, "SimCL-0", NODEMAP_CARD), nullptr);
    EXPECT_EQ(CloseCLCamera("SimCL3D-0001"), DL_ERR_NOT_OPEN);
    EXPECT_EQ(CloseCLCamera("Sim3D-0001"), DL_ERR_INVALID_ARGUMENT);
}

TEST_F(DeviceLogicFixture, CallsBeforeInitAndAfterUnInitAreRefused)
{
    // The fixture has already started the library, so it is stopped here first. A second stop is
    // refused, whereas a second Init further down is accepted while the library runs.
    DeviceLogic::UnInit();
    EXPECT_EQ(UnInit(), DL_ERR_NOT_INITIALIZED);
    EXPECT_EQ(OpenCamera("Sim3D-0001"), DL_ERR_NOT_INITIALIZED);
    EXPECT_EQ(GetCameraInfo("Sim3D-0001", CAM_INFO_MODEL), "");
    EXPECT_EQ(GetAttrNodeMap(FOCUS_CAMERA, "Sim3D-0001", NODEMAP_DEVICE), nullptr);
    EXPECT_TRUE(GetOpenedCameraIds().empty());
    ASSERT_EQ(Init(), DL_OK);
    EXPECT_EQ(Init(), DL_OK);
    // The camera is left open and grabbing on purpose, so the fixture's TearDown has to stop the
    // library in the middle of a grab.
    EXPECT_EQ(OpenCamera("Sim3D-0001"), DL_OK);
    // UnInit closes what is open.
    ASSERT_EQ(StartGrab("Sim3D-0001"), DL_OK);
}

} // namespace
