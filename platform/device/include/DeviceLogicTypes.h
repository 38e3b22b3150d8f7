#pragma once

#include <cstdint>

// Codes that cross the DeviceLogic interface. Unscoped enumerations over int,
// so callers may pass any number and DeviceLogic refuses the ones it does not
// know.
namespace DeviceLogic {

// What has the focus.
enum FOCUS_TYPE : int {
    FOCUS_NONE = 0,
    FOCUS_CARD = 2,
    FOCUS_CAMERA = 3
};

// Which node map of a device GetAttrNodeMap returns.
enum NodeMapType : int {
    // A card's own map.
    NODEMAP_CARD = 2,
    // A camera's attributes; for a CameraLink card, those of its camera.
    NODEMAP_DEVICE = 3,
    // The host side of a camera's connection (holds "EnableFilterDriver").
    NODEMAP_TRANSPORT = 4
};

// View cells of the image window.
enum LAYOUT_TYPE : int {
    LAYOUT_1 = 1,
    LAYOUT_2 = 2,
    LAYOUT_4 = 4,
    LAYOUT_9 = 9,
    LAYOUT_16 = 16
};

// Camera information items (texts). Items 50 to 56 are the camera's profile
// parameters: kept per camera id in the settings file and settable.
enum CAM_INFO : int {
    CAM_INFO_MODEL = 0,
    CAM_INFO_CARD_ID = 1,            // the card the camera hangs on
    CAM_INFO_SERIAL = 2,
    CAM_INFO_ONLINE = 3,             // "1" while the camera answers (a real one: found by the last
                                     // search), else "0"; an open camera that stopped answering
                                     // stays "0" until it is closed
    CAM_INFO_OPENED = 4,             // "1" while open, else "0"
    CAM_INFO_VENDOR = 5,
    CAM_INFO_TL_TYPE = 6,            // see CAMERA_TL_TYPE, as decimal text
    CAM_INFO_IP_ADDRESS = 7,         // dotted text, empty without one
    CAM_INFO_MAC_ADDRESS = 8,        // six hex pairs ("00:11:22:33:44:55"), empty without one
    CAM_INFO_USER_ID = 9,            // DeviceUserID of an open camera
    CAM_INFO_GRABBING = 10,          // "1" while grabbing, else "0"
    CAM_INFO_FIRMWARE_VERSION = 11,
    CAM_INFO_STATE = 12,             // see CAMERA_STATE, as decimal text: the one state that every
                                     // view names
    CAM_INFO_IMAGE_BITS = 50,
    CAM_INFO_SAMPLING_RATIO = 51,
    CAM_INFO_CONTOUR_SPACER = 52,
    CAM_INFO_REAL_COLOR = 53,
    CAM_INFO_ZSIZE_ENABLE = 54,
    CAM_INFO_ZUP_SIZE = 55,
    CAM_INFO_ZDOWN_SIZE = 56
};

// Values of CAM_INFO_TL_TYPE.
enum CAMERA_TL_TYPE : int {
    CAMERA_TL_SIMULATED = 0,
    CAMERA_TL_GIGE = 2,              // GigE Vision, also the simulated GigE camera
    CAMERA_TL_USB3 = 3,
    CAMERA_TL_CAMERALINK = 4
};

// Values of CAM_INFO_STATE, made of items 3, 4 and 10 in this order: a camera
// that does not answer is offline whatever else holds (a lost camera may
// still be grabbing, so that it can be stopped), then closed, grabbing or
// open.
enum CAMERA_STATE : int {
    CAMERA_STATE_CLOSED = 0,
    CAMERA_STATE_OPEN = 1,
    CAMERA_STATE_GRABBING = 2,
    CAMERA_STATE_OFFLINE = 3
};

// The state of a camera of those items.
constexpr CAMERA_STATE CameraStateOf(bool online, bool open, bool grabbing)
{
    return !online ? CAMERA_STATE_OFFLINE
           : !open ? CAMERA_STATE_CLOSED
           : grabbing ? CAMERA_STATE_GRABBING
                      : CAMERA_STATE_OPEN;
}

// Card information items (texts).
enum CARD_INFO : int {
    CARD_INFO_MODEL = 0,
    CARD_INFO_TYPE = 1,              // see CARD_TYPE, as decimal text
    CARD_INFO_SERIAL = 2,
    CARD_INFO_OPENED = 3,            // "1" while open, else "0"
    CARD_INFO_VENDOR = 4,
    CARD_INFO_CAMERA_ID = 19         // the camera behind the card, empty if none
};

// Values of CARD_INFO_TYPE.
enum CARD_TYPE : int {
    CARD_TYPE_GIGE = 1,              // network card of GigE cameras
    CARD_TYPE_USB3 = 2,
    CARD_TYPE_COAXPRESS = 3,
    CARD_TYPE_CAMERALINK = 4
};

// Keys of the stored parameters (GetParamterInfo); any key from 0 to
// PARAMETER_INFO_MAX may be used.
enum PARAMETER_INFO : int {
    PARAM_FIRMWARE_PLATFORM = 34,    // "0" or "1"
    PARAMETER_INFO_MAX = 1023
};

// Bits of the transport-layer list. The simulated devices are always listed;
// the GigE and USB3 bits also search real networks and buses.
constexpr uint64_t TL_GIGE = 0x1;
constexpr uint64_t TL_USB3 = 0x2;
constexpr uint64_t TL_CAMERALINK = 0x4;
constexpr uint64_t TL_COAXPRESS = 0x8;

// Camera image modes (GetCameraImageMode).
enum CAMERA_IMAGE_MODE : int {
    IMAGE_MODE_RANGE = 0,            // 16-bit heights, PixelFormat Coord3D_C16
    IMAGE_MODE_INTENSITY = 1         // 8-bit intensity, PixelFormat Mono8
};

// Sources of a device-list report.
enum DEVICE_LIST_SOURCE : int {
    LIST_SOURCE_UNCHANGED = 0,       // asked for, nothing changed
    LIST_SOURCE_CHANGED = 1,         // devices came or went, or a camera lost or regained its
                                     // connection (or the first list)
    LIST_SOURCE_STATE = 2            // a device was opened, closed, or started or stopped grabbing
};

// Results of the operations that return int.
enum DL_STATUS : int {
    DL_OK = 0,
    DL_ERR_NOT_INITIALIZED = 10001,
    DL_ERR_UNKNOWN_DEVICE = 10002,
    DL_ERR_ALREADY_OPEN = 10003,
    DL_ERR_NOT_OPEN = 10004,
    DL_ERR_INVALID_ARGUMENT = 10005,
    DL_ERR_BUSY = 10006,             // grabbing, or the operation needs it stopped
    DL_ERR_DEVICE = 10007,           // the device refused or failed
    DL_ERR_NODE = 10008,             // no such node, or the value was refused
    DL_ERR_FILE = 10009,             // missing, empty, too large or unreadable file
    DL_ERR_FILE_FORMAT = 10010,      // not a firmware file of ours, or for another platform
    DL_ERR_STOPPED = 10011,          // ended by the caller's stop request
    DL_ERR_SETTINGS = 10012,         // the settings file could not be written
    DL_ERR_OFFLINE = 10013           // the camera stopped answering (lost its connection)
};

} // namespace DeviceLogic
