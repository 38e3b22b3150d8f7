#pragma once

#include "AttrLayoutXML.h"
#include "DeviceLogicTypes.h"
#include "GrabStatistics.h"
#include "IDeviceListUpdate.h"
#include "IFocusUpdate.h"
#include "IFrameSink.h"
#include "IImageLayoutUpdate.h"
#include "ILogUpdate.h"
#include "KivExport.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GenApi {
class INodeMap;
}

// The device library: cameras and frame grabbers, their node maps, frames and
// stored settings. Ids are UTF-8 byte strings; int results are DL_STATUS
// codes, 0 for success. Every function may be called from any thread; the
// blocking ones (open, close, grab, firmware) are meant for worker threads.
//
// Devices: a set of simulated devices is always listed (3D cameras on a
// simulated GigE network card, a CameraLink frame grabber with a camera
// behind it, a CoaXPress frame grabber). Real GigE Vision and USB3 Vision
// cameras are searched only when the transport-layer list (SetTLTypeList)
// holds TL_GIGE or TL_USB3.
//
// Settings (layout, language, parameters, transport layers, the cameras'
// profile parameters) live in an INI file: the file named by the variable
// KIV_DEVICELOGIC_SETTINGS, else "Morvane/DeviceLogic.ini" in the user's
// config folder.
namespace DeviceLogic {

// Starts the library; a second Init without UnInit does nothing.
KIV_EXPORT int Init();
// Stops every grab, closes every device, stops the report thread after the
// reports already posted, and waits for all of it on the calling thread: a
// listener or frame sink must not wait for that thread meanwhile. From a
// listener or a frame sink (a thread of the library, or of one still ending
// on another thread) it returns DL_ERR_BUSY.
KIV_EXPORT int UnInit();

// Asks for the device list; it arrives through IDeviceListUpdate, with
// LIST_SOURCE_CHANGED when it differs from the last list reported (the first
// one always does), else LIST_SOURCE_UNCHANGED. The flags are not examined
// (callers pass 7). Returns at once. Opening, closing, starting and stopping
// are reported with LIST_SOURCE_STATE; a simulated camera that loses its
// connection (its "SimConnected" feature cleared) with LIST_SOURCE_CHANGED.
KIV_EXPORT int RefreshCameraList(int flags);

KIV_EXPORT int OpenCamera(const std::string& cameraId);
KIV_EXPORT int CloseCamera(const std::string& cameraId);
KIV_EXPORT int OpenCard(const std::string& cardId);
KIV_EXPORT int CloseCard(const std::string& cardId);
// Opens the CameraLink camera behind an open card. protocol: the name of the
// camera's serial protocol, empty for the card's default; baudRate: decimal
// text of a CameraLink rate (9600 to 921600), empty for 115200.
KIV_EXPORT int OpenCLCamera(const std::string& cameraId, const std::string& protocol,
                            const std::string& baudRate);
KIV_EXPORT int CloseCLCamera(const std::string& cameraId);
KIV_EXPORT int StartGrab(const std::string& cameraId);
KIV_EXPORT int StopGrab(const std::string& cameraId);

// Records the focus and reports it to the IFocusUpdate listeners.
KIV_EXPORT int SetFocus(FOCUS_TYPE type, const std::string& id);

// Empty text for an unknown id or item.
KIV_EXPORT std::string GetCameraInfo(const std::string& cameraId, CAM_INFO item);
// Only the profile items (50 to 56) can be set.
KIV_EXPORT int SetCameraInfo(const std::string& cameraId, CAM_INFO item, const std::string& value);
KIV_EXPORT std::string GetCardInfo(const std::string& cardId, CARD_INFO item);

// The node map of an open device, null when there is none; valid until the
// device is closed.
KIV_EXPORT GenApi::INodeMap* GetAttrNodeMap(FOCUS_TYPE type, const std::string& id, NodeMapType kind);
// The GenICam description of an open device, null when there is none; valid
// until the device is closed.
KIV_EXPORT const AttrLayoutXML* GetAttrLayoutXML(FOCUS_TYPE type, const std::string& id);

// Sets one node from text (a command node is executed whatever the text);
// DL_ERR_NODE for a missing node or a refused value. Simulated cameras keep
// their user sets ("UserSetSave", "UserSetLoad" of "UserSetSelector") in the
// settings file; "Default" is the values of the first opening and read-only.
KIV_EXPORT int SetCameraNodeValue(const std::string& cameraId, const std::string& node, const std::string& value);
// reason, when given, receives why the node was not set (the device's own
// words for a refused value), or is cleared when it was.
KIV_EXPORT int SetCardNodeValue(const std::string& cardId, const std::string& node, const std::string& value,
                                std::string* reason = nullptr);
// Values were written into the camera from outside: reread what DeviceLogic
// keeps of them and report the camera's state.
KIV_EXPORT int NotifyImportUpdate(const std::string& cameraId);

// CAMERA_IMAGE_MODE of a camera: that of its pixel format while it is open,
// else the stored one (range until one is stored); -1 for an unknown id.
KIV_EXPORT int GetCameraImageMode(const std::string& cameraId);
// Stores the mode; with apply set and the camera open and not grabbing, also
// sets its pixel format now (otherwise at its next opening).
KIV_EXPORT int SetCameraImageMode(const std::string& cameraId, int mode, bool apply);

// Stored view layout (LAYOUT_4 until one is stored); reports a change to the
// IImageLayoutUpdate listeners.
KIV_EXPORT LAYOUT_TYPE GetImgLayout();
KIV_EXPORT int SetImgLayout(LAYOUT_TYPE layout);
// Stored language: "English" (the default) or "Chinese".
KIV_EXPORT std::string GetLang();
KIV_EXPORT int SetLang(const std::string& lang);
// Stored parameters by key; "0" for PARAM_FIRMWARE_PLATFORM until stored,
// empty for other keys.
//
// The setters below return DL_ERR_SETTINGS when the settings file could not
// be written, and nothing is stored then; reason, when given, receives why,
// for the operator, in the language of the program's translators ("<file>
// cannot be written: No space left on device"), and is cleared otherwise.
// Every failure is an error line of the library log; the first of a time
// the file cannot be written (the first ever, or the first after a write
// that succeeded) is also reported to the ILogUpdate listeners, once, so
// that a log window says so once and not at every setting.
KIV_EXPORT std::string GetParamterInfo(PARAMETER_INFO key);
KIV_EXPORT int SetParamterInfo(PARAMETER_INFO key, const std::string& value, std::string* reason = nullptr);
// Several parameters, written to the file at once: all of them or none.
KIV_EXPORT int SetParamterInfos(const std::vector<std::pair<PARAMETER_INFO, std::string>>& values,
                                std::string* reason = nullptr);
// Transport layers to search, TL_* bits; 0 until stored.
KIV_EXPORT uint64_t GetTLTypeList();
KIV_EXPORT int SetTLTypeList(uint64_t list, std::string* reason = nullptr);

KIV_EXPORT std::vector<std::string> GetOpenedCameraIds();
KIV_EXPORT std::vector<std::string> GetOpenedCardIds();

// Writes a firmware file into an open camera. The file must exist, be
// non-empty, hold at most 64 MiB and carry our firmware header for the stored
// platform (PARAM_FIRMWARE_PLATFORM). progress receives 0 to 100 while it
// runs; a true *stop ends it with DL_ERR_STOPPED, a camera that stops
// answering with DL_ERR_OFFLINE, and nothing more is written to it. Both
// pointers may be null.
// The int/bool form reads and writes through atomic operations.
KIV_EXPORT int FirmwareUpgrade(const std::string& cameraId, const std::string& filePath,
                               std::atomic<int>* progress, std::atomic<bool>* stop);
KIV_EXPORT int FirmwareUpgrade(const std::string& cameraId, const std::string& filePath,
                               int* progress, bool* stop);

// Listeners. A listener may be registered once; after UnRegister returns, the
// listener is not called any more and no call to it is running (unless
// UnRegister is called from inside that very call: it then returns without
// waiting for it). Registrations do not depend on Init: a listener registered
// before Init, or before a restart (UnInit, then Init), hears every report
// from the library's first moment. Reports are delivered one at a time, also
// while a library ending on one thread and one started on another both
// report: no two calls to listeners run at once, every listener hears the
// reports in the same order, and each library's in the order it made them.
KIV_EXPORT int RegisterDeviceListUpdateListener(IDeviceListUpdate* listener);
KIV_EXPORT int UnRegisterDeviceListUpdateListener(IDeviceListUpdate* listener);
KIV_EXPORT int RegisterFocusUpdateListener(IFocusUpdate* listener);
KIV_EXPORT int UnRegisterFocusUpdateListener(IFocusUpdate* listener);
KIV_EXPORT int RegisterImageLayoutListener(IImageLayoutUpdate* listener);
KIV_EXPORT int UnRegisterImageLayoutListener(IImageLayoutUpdate* listener);
KIV_EXPORT int RegisterLogListener(ILogUpdate* listener);
KIV_EXPORT int UnRegisterLogListener(ILogUpdate* listener);

// Frame sinks of a camera id; an empty id receives the frames of every
// camera. A sink may be registered before the camera is open and stays
// registered across grabs. After UnRegisterFrameSink returns, no OnFrame call
// to the sink is running or will start (unless called from inside OnFrame).
KIV_EXPORT int RegisterFrameSink(const std::string& cameraId, IFrameSink* sink);
KIV_EXPORT int UnRegisterFrameSink(const std::string& cameraId, IFrameSink* sink);

// Frame counters of a camera since it was opened.
KIV_EXPORT int GetGrabStatistics(const std::string& cameraId, GrabStatistics* statistics);

} // namespace DeviceLogic

using DeviceLogic::CAM_INFO;
using DeviceLogic::CARD_INFO;
using DeviceLogic::FOCUS_TYPE;
using DeviceLogic::LAYOUT_TYPE;
using DeviceLogic::NodeMapType;
using DeviceLogic::PARAMETER_INFO;
