/*
 * Runs the cameras and frame grabber cards, simulated and real, behind the calls of the device
 * library. A call finds its device by id, works on it on the caller's own thread and, where a
 * state changed, posts a report that the report thread hands to the listeners. The search for real
 * cameras and the idle check of connections run on that report thread too. m_mutex guards the
 * device lists, the focus and the last reported list, and is let go before a device is closed or a
 * listener is called. Image modes, layout, language and parameters are texts in m_settings. At the
 * end the devices close first and the report thread stops after them, since closing still logs.
 */
#include "DeviceLogicEngine.h"

#include "ArvNodeMap.h"
#include "FirmwareImage.h"
#include "KivForkLocks.h"
#include "KivFastLoggerPrivate.h"
#include "NodeValueText.h"

#include <arv.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <new>

namespace DeviceLogic {

namespace {

// Keys of the report tasks of which one waiting is enough.
enum : int { kRefreshTask = 1, kStateReportTask, kListChangedTask };

// The engine keeps no copy of these settings: each getter reads the text again and falls back to a
// default when it does not hold a usable value.
const char* const kLayoutKey = "View/ImgLayout";
const char* const kLangKey = "View/Lang";
const char* const kTLTypeKey = "Device/TLTypeList";

// The whole text has to be one decimal number. "9600" gives 9600, while "", "-1", "9600 " and
// "96k" are refused: from_chars takes no sign or leading space here, and stopping short of the end
// counts as failure. A number too large for 64 bits is refused through result.ec.
bool parseUnsigned(const std::string& text, uint64_t& value)
{
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(text.data(), last, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == last;
}

// These are the only layouts that are stored or handed back, so a settings text such as "3" counts
// as no layout at all.
bool isLayout(int value) { return value == 1 || value == 2 || value == 4 || value == 9 || value == 16; }

// Used where a camera has no stored value for the item yet, so that a reader gets a number as text
// and not an empty string.
const char* profileDefault(CAM_INFO item)
{
    return item == CAM_INFO_IMAGE_BITS ? "16" : item == CAM_INFO_SAMPLING_RATIO ? "1" : "0";
}

// A range test on the enum's order: an item placed between these two becomes a stored, writable
// one without any change here.
bool isProfileItem(CAM_INFO item) { return item >= CAM_INFO_IMAGE_BITS && item <= CAM_INFO_ZDOWN_SIZE; }

// Held while an ending instance lets go of its devices, which frees much of
// the camera library's state under that library's own locks: a fork waits
// for it, so that a child starting a library of its own finds those locks
// free. The instance's threads, which call the host, have ended by then.
std::mutex g_endingLock;

const KIVNS::KivForkLocks::Member g_endingHeldAcrossFork =
    KIVNS::holdAcrossFork<g_endingLock>(KIVNS::KivForkLocks::kDeviceEnding);

} // namespace

// The four lists are locked in one fixed order and let go in the reverse one. Another path that
// takes more than one of them has to keep this order, or it could deadlock with a fork.
void DeviceLogicEngine::Listeners::LockForFork()
{
    deviceList.LockForFork();
    focus.LockForFork();
    layout.LockForFork();
    log.LockForFork();
}

void DeviceLogicEngine::Listeners::UnlockAfterFork()
{
    log.UnlockAfterFork();
    layout.UnlockAfterFork();
    focus.UnlockAfterFork();
    deviceList.UnlockAfterFork();
}

void DeviceLogicEngine::Listeners::RenewInChild()
{
    // The thread that held this mutex in the parent does not exist in the child, so nobody there
    // could unlock it. A new mutex is built in its place instead.
    new (&delivery) std::mutex;
    log.RenewInChild();
    layout.RenewInChild();
    focus.RenewInChild();
    deviceList.RenewInChild();
}

// The report thread object is made in the initializer list, before any device, because the log
// function given to the devices posts to it. That function and the other callbacks capture this,
// so the engine has to outlive its devices and its report thread.
DeviceLogicEngine::DeviceLogicEngine(std::shared_ptr<Listeners> listeners)
    : m_listeners(std::move(listeners)), m_reports(std::make_unique<ReportThread>())
{
    // Nothing leaves the machine unless the transport-layer list asks for it.
    arv_disable_interface("GigEVision");
    arv_disable_interface("USB3Vision");
    m_sim = std::make_unique<SimDeviceSet>();
    auto logFn = [this](LOG_LEVEL level, const std::string& text) { log(level, text); };
    // A settings file that cannot be written is said once, in the log
    // window too, when that begins: not at every setting that follows.
    m_settings.SetFailureReport([this](const std::string& line) { log(LOG_ERROR, line); });
    // The lists are filled without m_mutex, as the engine has not been handed to any caller yet.
    for (const SimDeviceSet::Camera& sim : m_sim->Cameras())
        m_cameras.push_back(
            std::make_shared<CameraDevice>(sim.listing, sim.device, sim.drawing.get(), &m_settings, m_sinks, logFn));
    for (const SimDeviceSet::Card& sim : m_sim->Cards())
        m_cards.push_back(std::make_shared<CardDevice>(sim.listing, sim.description, logFn));
    // Set last: the idle task reads m_cameras from the report thread, and the loops above fill the
    // lists without the lock.
    m_reports->SetIdleTask([this] { watchConnections(); }, std::chrono::milliseconds(100));
}

DeviceLogicEngine::~DeviceLogicEngine()
{
    // Also closes what a call of another thread opened after UnInit's Shutdown.
    Shutdown();
    // Shutdown leaves the devices in the lists, so they are moved out here under the lock and can
    // then be destroyed without it.
    std::vector<std::shared_ptr<CameraDevice>> cameras;
    std::vector<std::shared_ptr<CardDevice>> cards;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        cameras.swap(m_cameras);
        cards.swap(m_cards);
    }
    // The devices end after the lock is let go (see m_mutex); Shutdown has
    // ended the report thread.
    std::lock_guard<std::mutex> ending(g_endingLock);
    // The order matters. The simulated cameras were given a bare pointer to a drawing that m_sim
    // owns, and the devices log through m_reports, so the devices go before both.
    cameras.clear();
    cards.clear();
    m_reports.reset();
    m_sim.reset();
}

// Runs twice in a normal end, once from UnInit and once from the destructor. The second run passes
// over the devices that are already closed and closes just those opened in between.
void DeviceLogicEngine::Shutdown()
{
    std::vector<std::shared_ptr<CameraDevice>> cameras;
    std::vector<std::shared_ptr<CardDevice>> cards;
    {
        // The devices are closed from copies of the lists, so m_mutex is free meanwhile and calls
        // on other threads can still look up a device.
        std::lock_guard<std::mutex> guard(m_mutex);
        cameras = m_cameras;
        cards = m_cards;
    }
    for (const auto& camera : cameras)
        if (camera->IsOpen())
            camera->Close();
    for (const auto& card : cards)
        if (card->IsOpen())
            card->Close();
    // Stopped after the devices, because closing a device writes log lines, and each of them is
    // posted to this thread.
    m_reports->Stop();
}

// The caller gets a share of the device, so a refresh that drops it from the list cannot destroy
// it in the middle of a call. An unknown id gives null. The lookup takes m_mutex, which is not
// recursive, so it must not be called with that lock held.
std::shared_ptr<CameraDevice> DeviceLogicEngine::camera(const std::string& id) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& camera : m_cameras)
        if (camera->Listing().id == id)
            return camera;
    return nullptr;
}

std::shared_ptr<CardDevice> DeviceLogicEngine::card(const std::string& id) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& card : m_cards)
        if (card->Listing().id == id)
            return card;
    return nullptr;
}

// Devices call this from whatever thread they work on. The listeners are therefore not called here
// but from the report thread, and the task carries its own copy of the text because it runs after
// this call may have returned.
void DeviceLogicEngine::log(LOG_LEVEL level, const std::string& text)
{
    // Into the library log, which outlives the program, and from there,
    // stamped once, into a log window; the listeners hear it too.
    using KIVNS::KivFastLoggerPrivate;
    KivFastLoggerPrivate::LogShownText(level == LOG_ERROR     ? KivFastLoggerPrivate::TextError
                                       : level == LOG_WARNING ? KivFastLoggerPrivate::TextWarning
                                                              : KivFastLoggerPrivate::TextInfo,
                                       "DeviceLogic", text);
    m_reports->Post([this, level, text] {
        m_listeners->log.ForEach([&](ILogUpdate* listener) { listener->OnLogUpdate(level, text); });
    });
}

// Both lists are read under one lock, so they belong to the same moment, and their order is that
// of the device lists.
void DeviceLogicEngine::listIds(std::vector<std::string>& cards, std::vector<std::string>& cameras) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    cards.clear();
    cameras.clear();
    for (const auto& card : m_cards)
        cards.push_back(card->Listing().id);
    for (const auto& camera : m_cameras)
        cameras.push_back(camera->Listing().id);
}

// Brings the real cameras in the list in line with what the camera library finds now. The search
// comes first and without m_mutex, so other calls are not held up by it. With neither layer asked
// for, found stays empty and the real cameras that are not open leave the list.
void DeviceLogicEngine::discoverRealCameras()
{
    const uint64_t layers = GetTLTypeList();
    const bool gige = layers & TL_GIGE;
    const bool usb3 = layers & TL_USB3;
    std::vector<CameraListing> found;
    if (gige || usb3) {
        // Both interfaces are set on each search, not just switched on: the setting may have
        // changed since the last one, and the library remembers what was enabled then.
        gige ? arv_enable_interface("GigEVision") : arv_disable_interface("GigEVision");
        usb3 ? arv_enable_interface("USB3Vision") : arv_disable_interface("USB3Vision");
        arv_update_device_list();
        const unsigned count = arv_get_n_devices();
        for (unsigned i = 0; i < count; ++i) {
            // The library can return null for a text it does not know, and a std::string must not
            // be built from null.
            auto text = [](const char* value) { return value ? std::string(value) : std::string(); };
            CameraListing listing;
            listing.arvId = text(arv_get_device_id(i));
            listing.id = listing.arvId;
            listing.model = text(arv_get_device_model(i));
            listing.vendor = text(arv_get_device_vendor(i));
            listing.serial = text(arv_get_device_serial_nbr(i));
            listing.ipAddress = text(arv_get_device_address(i));
            // Whatever does not report itself as USB3Vision is listed as GigE.
            listing.tlType = text(arv_get_device_protocol(i)) == "USB3Vision" ? CAMERA_TL_USB3 : CAMERA_TL_GIGE;
            // Calls find a camera by its id, so one without an id could not be reached and is left
            // out.
            if (!listing.id.empty())
                found.push_back(std::move(listing));
        }
    }
    // Declared before the lock, so that the cameras dropped from the list end
    // after it is let go (see m_mutex).
    std::vector<std::shared_ptr<CameraDevice>> gone;
    std::lock_guard<std::mutex> guard(m_mutex);
    // Real cameras that went away stay listed (off line) while they are open.
    const auto stays = [&](const std::shared_ptr<CameraDevice>& camera) {
        // The simulated cameras are not part of the search, so their absence from found says
        // nothing about them.
        if (camera->IsSimulated())
            return true;
        const bool present = std::any_of(found.begin(), found.end(),
                                         [&](const CameraListing& l) { return l.id == camera->Listing().id; });
        camera->SetPresent(present);
        return present || camera->IsOpen();
    };
    // The partition keeps the order of the cameras that stay. reportList compares the ids in
    // order, so a shuffle would be reported as a change. The test also runs exactly once for each
    // camera, which matters because it calls SetPresent.
    const auto dropped = std::stable_partition(m_cameras.begin(), m_cameras.end(), stays);
    // With S simulated and A and B real and closed, a search that finds only B leaves S and B in
    // the list and moves A into gone. The erase below then removes just the emptied places.
    gone.assign(std::make_move_iterator(dropped), std::make_move_iterator(m_cameras.end()));
    m_cameras.erase(dropped, m_cameras.end());
    // Known cameras keep their object, and with it their open state. As the list grows inside the
    // loop, an id found twice is still added once.
    for (CameraListing& listing : found) {
        const bool known = std::any_of(m_cameras.begin(), m_cameras.end(),
                                       [&](const auto& camera) { return camera->Listing().id == listing.id; });
        if (!known)
            m_cameras.push_back(std::make_shared<CameraDevice>(
                std::move(listing), nullptr, nullptr, nullptr, m_sinks,
                [this](LOG_LEVEL level, const std::string& text) { log(level, text); }));
    }
}

// The idle task of the report thread. Only simulated cameras are asked here; the presence of a
// real one is updated by discoverRealCameras. Several changes in one round give one log line each
// but a single list report.
void DeviceLogicEngine::watchConnections()
{
    std::vector<std::shared_ptr<CameraDevice>> cameras;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        cameras = m_cameras;
    }
    bool changed = false;
    for (const auto& camera : cameras) {
        bool connected = true;
        if (!camera->IsSimulated() || !camera->TakeOnlineChange(connected))
            continue;
        log(connected ? LOG_INFO : LOG_ERROR,
            "Camera " + camera->Listing().id + (connected ? " connected" : " lost its connection"));
        changed = true;
    }
    if (changed)
        reportList(LIST_SOURCE_CHANGED);
}

// LIST_SOURCE_STATE is passed on as it is. With any other source the lists are compared with those
// last reported, and the listeners are told CHANGED or UNCHANGED by the result: a refresh that
// finds the same cameras, all as on line as before, reports UNCHANGED.
void DeviceLogicEngine::reportList(int source)
{
    std::vector<std::string> cards;
    std::vector<std::string> cameras;
    listIds(cards, cameras);
    if (source != LIST_SOURCE_STATE) {
        std::vector<bool> online;
        // This has to come before the lock below, since camera() takes m_mutex itself. A camera
        // that left the list since listIds counts as off line, which keeps online in step with
        // cameras, entry by entry.
        for (const std::string& id : cameras) {
            auto device = camera(id);
            online.push_back(device && device->IsOnline());
        }
        std::lock_guard<std::mutex> guard(m_mutex);
        // The flag makes the first report CHANGED even when there are no devices, as empty lists
        // would otherwise equal the initial ones.
        source = (!m_listReported || cards != m_reportedCards || cameras != m_reportedCameras
                  || online != m_reportedOnline)
                     ? LIST_SOURCE_CHANGED
                     : LIST_SOURCE_UNCHANGED;
        m_listReported = true;
        m_reportedCards = cards;
        m_reportedCameras = cameras;
        m_reportedOnline = online;
    }
    // Called after m_mutex is let go, so a listener can call back into the engine for details of a
    // device.
    m_listeners->deviceList.ForEach(
        [&](IDeviceListUpdate* listener) { listener->OnDeviceListUpdate(source, cards, cameras); });
}

void DeviceLogicEngine::postStateReport(const std::string& deviceId)
{
    // Each list report reads the state when it runs, so one waiting is enough.
    m_reports->PostOnce(kStateReportTask, [this] { reportList(LIST_SOURCE_STATE); });
    // The change concerns the focus it was made under. Once the focus has
    // moved, its own report says what is focused; a focus read only when
    // this task runs would be reported twice, the first time ahead of its
    // own report.
    unsigned long focusChanges;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        focusChanges = m_focusChanges;
    }
    m_reports->Post([this, deviceId, focusChanges] {
        FOCUS_TYPE type;
        std::string focused;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // The count is compared and not the id. If A is focused at count 1 and opens, and the
            // focus then moves to B, the count is 2 and this task stays silent. Moving away and
            // back to A has the same effect, as A was then reported again.
            if (m_focusChanges != focusChanges)
                return;
            type = m_focusType;
            focused = m_focusId;
        }
        bool concerned = type != FOCUS_NONE && focused == deviceId;
        // A grabber in focus also stands for the camera behind it, so a change of that camera is
        // reported under the grabber's id.
        if (!concerned && type == FOCUS_CARD)
            if (auto grabber = card(focused))
                concerned = grabber->Listing().cameraId == deviceId;
        if (concerned)
            m_listeners->focus.ForEach([&](IFocusUpdate* listener) { listener->OnFocusUpdate(type, focused); });
    });
}

// DL_OK means that the search is queued, not that it ran: the result reaches the caller through
// the device list listeners.
int DeviceLogicEngine::RefreshCameraList()
{
    // A refresh asked for while one waits is that refresh.
    m_reports->PostOnce(kRefreshTask, [this] {
        discoverRealCameras();
        reportList(LIST_SOURCE_CHANGED);
    });
    return DL_OK;
}

int DeviceLogicEngine::OpenCamera(const std::string& id)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    // A Camera Link camera needs its grabber open and a baud rate set first, which is done in
    // OpenCLCamera.
    if (device->Listing().cameraLink)
        return DL_ERR_INVALID_ARGUMENT;
    const int result = device->Open(storedImageMode(id));
    if (result == DL_OK)
        postStateReport(id);
    return result;
}

int DeviceLogicEngine::CloseCamera(const std::string& id)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    // Read before Close so that the mode the camera ran in is the one its next Open gets. A
    // negative value means that there is no current mode, and the stored one is then kept.
    const int mode = device->CurrentImageMode();
    if (mode >= 0)
        storeImageMode(id, mode);
    // Taken before Close, because Close itself can bring a simulated camera back on line.
    const bool wasOnline = device->IsOnline();
    const int result = device->Close();
    if (result == DL_OK) {
        postStateReport(id);
        // A simulated camera that lost its connection is back once closed.
        if (!wasOnline && device->IsOnline())
            m_reports->PostOnce(kListChangedTask, [this] { reportList(LIST_SOURCE_CHANGED); });
    }
    return result;
}

int DeviceLogicEngine::OpenCard(const std::string& id)
{
    auto device = card(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    const int result = device->Open();
    if (result == DL_OK)
        postStateReport(id);
    return result;
}

// The camera is closed first and through CloseCamera, so that its image mode is stored and its own
// state report goes out as with any other close.
int DeviceLogicEngine::CloseCard(const std::string& id)
{
    auto device = card(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    // The camera behind a grabber goes with it.
    if (auto behind = camera(device->Listing().cameraId); behind && behind->IsOpen())
        CloseCamera(behind->Listing().id);
    const int result = device->Close();
    if (result == DL_OK)
        postStateReport(id);
    return result;
}

int DeviceLogicEngine::OpenCLCamera(const std::string& id, const std::string& protocol, const std::string& baudRate)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    if (!device->Listing().cameraLink)
        return DL_ERR_INVALID_ARGUMENT;
    auto grabber = card(device->Listing().cardId);
    if (!grabber || !grabber->IsOpen())
        return DL_ERR_NOT_OPEN;
    // An empty baudRate means this rate. Other text has to be a whole number and also one of the
    // rates listed: "fast" fails in the parse, 14400 parses and fails in the search.
    uint64_t rate = 115200;
    if (!baudRate.empty() && !parseUnsigned(baudRate, rate))
        return DL_ERR_INVALID_ARGUMENT;
    static const uint64_t rates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    if (std::find(std::begin(rates), std::end(rates), rate) == std::end(rates))
        return DL_ERR_INVALID_ARGUMENT;
    // The protocol is not set here but compared with the one the card has. An empty protocol
    // accepts whatever that is.
    const std::string cardProtocol = grabber->NodeText("ClProtocol");
    if (!protocol.empty() && protocol != cardProtocol) {
        log(LOG_ERROR, "Camera " + id + " does not answer on protocol " + protocol);
        return DL_ERR_DEVICE;
    }
    // The node takes the rate as an entry name, so 9600 becomes "Baud9600". It is set before the
    // camera opens, and if the card refuses it the camera stays closed and the caller gets the
    // card's status.
    const int baud = grabber->SetNodeValue("ClBaudRate", "Baud" + std::to_string(rate));
    if (baud != DL_OK)
        return baud;
    const int result = device->Open(storedImageMode(id));
    if (result == DL_OK)
        postStateReport(id);
    return result;
}

int DeviceLogicEngine::CloseCLCamera(const std::string& id)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    if (!device->Listing().cameraLink)
        return DL_ERR_INVALID_ARGUMENT;
    return CloseCamera(id);
}

int DeviceLogicEngine::StartGrab(const std::string& id)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    // Starting a camera that already grabs can succeed without changing anything, so a state
    // report goes out only on the step from idle to grabbing. StopGrab does the same in the other
    // direction.
    const bool wasGrabbing = device->IsGrabbing();
    const int result = device->StartGrab();
    if (result == DL_OK && !wasGrabbing)
        postStateReport(id);
    return result;
}

int DeviceLogicEngine::StopGrab(const std::string& id)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    const bool wasGrabbing = device->IsGrabbing();
    const int result = device->StopGrab();
    if (result == DL_OK && wasGrabbing)
        postStateReport(id);
    return result;
}

int DeviceLogicEngine::SetFocus(FOCUS_TYPE type, const std::string& id)
{
    // An enum can carry a value outside its names, so it is checked. The id is not: a focus on a
    // device that is not listed is accepted and reported.
    if (type != FOCUS_NONE && type != FOCUS_CARD && type != FOCUS_CAMERA)
        return DL_ERR_INVALID_ARGUMENT;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_focusType = type;
        m_focusId = id;
        // Raised under the same lock as the type and id, so that a waiting state report sees
        // either the old focus with the old count or the new with the new.
        ++m_focusChanges;
    }
    // The task carries its own type and id, so two quick changes give two reports in order, each
    // with its own values.
    m_reports->Post([this, type, id] {
        m_listeners->focus.ForEach([&](IFocusUpdate* listener) { listener->OnFocusUpdate(type, id); });
    });
    return DL_OK;
}

std::string DeviceLogicEngine::GetCameraInfo(const std::string& id, CAM_INFO item) const
{
    auto device = camera(id);
    if (!device)
        return {};
    const CameraListing& listing = device->Listing();
    switch (item) {
    case CAM_INFO_MODEL: return listing.model;
    case CAM_INFO_CARD_ID: return listing.cardId;
    case CAM_INFO_SERIAL: return listing.serial;
    case CAM_INFO_ONLINE: return device->IsOnline() ? "1" : "0";
    case CAM_INFO_OPENED: return device->IsOpen() ? "1" : "0";
    case CAM_INFO_VENDOR: return listing.vendor;
    case CAM_INFO_TL_TYPE: return std::to_string(listing.tlType);
    case CAM_INFO_IP_ADDRESS: {
        // The address the open camera reports goes before the one from the listing, which may be
        // older.
        const std::string current = device->NodeText("GevCurrentIPAddress");
        return current.empty() ? listing.ipAddress : current;
    }
    case CAM_INFO_MAC_ADDRESS: return listing.macAddress;
    case CAM_INFO_USER_ID: return device->NodeText("DeviceUserID");
    case CAM_INFO_GRABBING: return device->IsGrabbing() ? "1" : "0";
    case CAM_INFO_FIRMWARE_VERSION: return device->NodeText("DeviceFirmwareVersion");
    case CAM_INFO_STATE: return std::to_string(device->State());
    default:
        break;
    }
    // Reached only by items without a case above. The item's number is part of the settings key,
    // so renumbering the enum would cut cameras off from their stored values.
    if (isProfileItem(item))
        return m_settings.Text(DeviceSettings::DeviceKey("Camera", id, "Info" + std::to_string(item)),
                               profileDefault(item));
    return {};
}

int DeviceLogicEngine::SetCameraInfo(const std::string& id, CAM_INFO item, const std::string& value)
{
    if (!camera(id))
        return DL_ERR_UNKNOWN_DEVICE;
    // Only the stored profile items can be written; the others describe the device or its state.
    if (!isProfileItem(item))
        return DL_ERR_INVALID_ARGUMENT;
    return m_settings.SetText(DeviceSettings::DeviceKey("Camera", id, "Info" + std::to_string(item)), value)
               ? DL_OK
               : DL_ERR_SETTINGS;
}

std::string DeviceLogicEngine::GetCardInfo(const std::string& id, CARD_INFO item) const
{
    auto device = card(id);
    if (!device)
        return {};
    const CardListing& listing = device->Listing();
    switch (item) {
    case CARD_INFO_MODEL: return listing.model;
    case CARD_INFO_TYPE: return std::to_string(listing.type);
    case CARD_INFO_SERIAL: return listing.serial;
    case CARD_INFO_OPENED: return device->IsOpen() ? "1" : "0";
    case CARD_INFO_VENDOR: return listing.vendor;
    case CARD_INFO_CAMERA_ID: return listing.cameraId;
    default: return {};
    }
}

// The pointer carries no ownership. A card frees its map in Close, so the pointer must not be used
// beyond that.
GenApi::INodeMap* DeviceLogicEngine::GetAttrNodeMap(FOCUS_TYPE type, const std::string& id, NodeMapType kind) const
{
    if (type == FOCUS_CAMERA) {
        auto device = camera(id);
        return device && kind != NODEMAP_CARD ? device->NodeMap(kind) : nullptr;
    }
    if (type == FOCUS_CARD) {
        auto device = card(id);
        if (!device)
            return nullptr;
        if (kind == NODEMAP_CARD)
            return device->NodeMap();
        // With a grabber in focus, the device map is that of the camera behind it; other kinds
        // give null.
        if (kind == NODEMAP_DEVICE) {
            auto behind = camera(device->Listing().cameraId);
            return behind ? behind->NodeMap(NODEMAP_DEVICE) : nullptr;
        }
    }
    return nullptr;
}

// Like the node map, a card's layout belongs to the open card and is freed when the card closes.
const AttrLayoutXML* DeviceLogicEngine::GetAttrLayoutXML(FOCUS_TYPE type, const std::string& id) const
{
    if (type == FOCUS_CAMERA) {
        auto device = camera(id);
        return device ? device->Layout() : nullptr;
    }
    if (type == FOCUS_CARD) {
        auto device = card(id);
        return device ? device->Layout() : nullptr;
    }
    return nullptr;
}

int DeviceLogicEngine::SetCameraNodeValue(const std::string& id, const std::string& node, const std::string& value)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    if (node.empty())
        return DL_ERR_INVALID_ARGUMENT;
    return device->SetNodeValue(node, value);
}

int DeviceLogicEngine::SetCardNodeValue(const std::string& id, const std::string& node, const std::string& value,
                                        std::string* reason)
{
    auto device = card(id);
    if (!device)
        return WithReason(DL_ERR_UNKNOWN_DEVICE, "no such frame grabber", reason);
    if (node.empty())
        return WithReason(DL_ERR_INVALID_ARGUMENT, "no feature name", reason);
    return device->SetNodeValue(node, value, reason);
}

int DeviceLogicEngine::NotifyImportUpdate(const std::string& id)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    if (!device->IsOpen())
        return DL_ERR_NOT_OPEN;
    // An import can change the mode in the camera, so the stored mode is brought in line with it.
    const int mode = device->CurrentImageMode();
    if (mode >= 0)
        storeImageMode(id, mode);
    // Only the caller knows how much of the import the camera took; this
    // line must not read as a whole success.
    log(LOG_INFO, "Camera " + id + " attribute import ended");
    postStateReport(id);
    return DL_OK;
}

int DeviceLogicEngine::storedImageMode(const std::string& id) const
{
    const std::string text = m_settings.Text(DeviceSettings::DeviceKey("Camera", id, "ImageMode"), "0");
    // Only "1" selects intensity. A missing or unknown text gives range.
    return text == "1" ? IMAGE_MODE_INTENSITY : IMAGE_MODE_RANGE;
}

int DeviceLogicEngine::storeImageMode(const std::string& id, int mode)
{
    return m_settings.SetText(DeviceSettings::DeviceKey("Camera", id, "ImageMode"), std::to_string(mode))
               ? DL_OK
               : DL_ERR_SETTINGS;
}

int DeviceLogicEngine::GetCameraImageMode(const std::string& id) const
{
    auto device = camera(id);
    if (!device)
        return -1;
    // A mode read from the camera goes before the stored one, which answers while there is no
    // current mode. An unknown camera gives -1.
    const int current = device->CurrentImageMode();
    return current >= 0 ? current : storedImageMode(id);
}

int DeviceLogicEngine::SetCameraImageMode(const std::string& id, int mode, bool apply)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    if (mode != IMAGE_MODE_RANGE && mode != IMAGE_MODE_INTENSITY)
        return DL_ERR_INVALID_ARGUMENT;
    // Stored before it is applied, so a settings failure leaves the camera as it was.
    const int stored = storeImageMode(id, mode);
    if (stored != DL_OK)
        return stored;
    // A grabbing or closed camera is left alone and the call still returns DL_OK, since the mode
    // was stored.
    if (apply && device->IsOpen() && !device->IsGrabbing())
        return device->ApplyImageMode(mode);
    return DL_OK;
}

LAYOUT_TYPE DeviceLogicEngine::GetImgLayout() const
{
    uint64_t value = 0;
    if (parseUnsigned(m_settings.Text(kLayoutKey, ""), value) && isLayout(static_cast<int>(value)))
        return static_cast<LAYOUT_TYPE>(value);
    return LAYOUT_4;
}

int DeviceLogicEngine::SetImgLayout(LAYOUT_TYPE layout)
{
    if (!isLayout(layout))
        return DL_ERR_INVALID_ARGUMENT;
    // The listeners hear of a layout only once it is stored, so GetImgLayout agrees with what they
    // were told.
    if (!m_settings.SetText(kLayoutKey, std::to_string(static_cast<int>(layout))))
        return DL_ERR_SETTINGS;
    m_reports->Post([this, layout] {
        m_listeners->layout.ForEach([&](IImageLayoutUpdate* listener) { listener->OnImageLayoutUpdate(layout); });
    });
    return DL_OK;
}

std::string DeviceLogicEngine::GetLang() const
{
    const std::string lang = m_settings.Text(kLangKey, "English");
    // Any stored text other than "Chinese" reads as "English", so callers get one of these two.
    return lang == "Chinese" ? lang : "English";
}

int DeviceLogicEngine::SetLang(const std::string& lang)
{
    if (lang != "English" && lang != "Chinese")
        return DL_ERR_INVALID_ARGUMENT;
    return m_settings.SetText(kLangKey, lang) ? DL_OK : DL_ERR_SETTINGS;
}

std::string DeviceLogicEngine::GetParamterInfo(PARAMETER_INFO key) const
{
    if (key < 0 || key > PARAMETER_INFO_MAX)
        return {};
    return m_settings.Text("Parameters/" + std::to_string(static_cast<int>(key)),
                           key == PARAM_FIRMWARE_PLATFORM ? "0" : "");
}

int DeviceLogicEngine::SetParamterInfo(PARAMETER_INFO key, const std::string& value, std::string* reason)
{
    return SetParamterInfos({{key, value}}, reason);
}

// The keys and values are all checked before anything is written: a bad third pair leaves the
// first two unstored as well. A refusal by these checks leaves reason empty; text in it can come
// only from the settings.
int DeviceLogicEngine::SetParamterInfos(const std::vector<std::pair<PARAMETER_INFO, std::string>>& values,
                                        std::string* reason)
{
    if (reason)
        reason->clear();
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [key, value] : values) {
        if (key < 0 || key > PARAMETER_INFO_MAX)
            return DL_ERR_INVALID_ARGUMENT;
        if (key == PARAM_FIRMWARE_PLATFORM && value != "0" && value != "1")
            return DL_ERR_INVALID_ARGUMENT;
        texts.emplace_back("Parameters/" + std::to_string(static_cast<int>(key)), value);
    }
    return m_settings.SetTexts(texts, reason) ? DL_OK : DL_ERR_SETTINGS;
}

uint64_t DeviceLogicEngine::GetTLTypeList() const
{
    uint64_t value = 0;
    // A text that is no number counts as 0, which asks for no layer, so no search for real cameras
    // is made.
    return parseUnsigned(m_settings.Text(kTLTypeKey, "0"), value) ? value : 0;
}

// This only stores the list. The interfaces follow at the next RefreshCameraList, which reads it
// again.
int DeviceLogicEngine::SetTLTypeList(uint64_t list, std::string* reason)
{
    return m_settings.SetText(kTLTypeKey, std::to_string(list), reason) ? DL_OK : DL_ERR_SETTINGS;
}

std::vector<std::string> DeviceLogicEngine::GetOpenedCameraIds() const
{
    std::vector<std::string> ids;
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& camera : m_cameras)
        if (camera->IsOpen())
            ids.push_back(camera->Listing().id);
    return ids;
}

std::vector<std::string> DeviceLogicEngine::GetOpenedCardIds() const
{
    std::vector<std::string> ids;
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& card : m_cards)
        if (card->IsOpen())
            ids.push_back(card->Listing().id);
    return ids;
}

// Runs on the caller's thread until the write ends. Both functions have to be callable, as
// progress is called here without a test and an empty std::function would throw.
int DeviceLogicEngine::FirmwareUpgrade(const std::string& id, const std::string& path,
                                       const std::function<void(int)>& progress,
                                       const std::function<bool()>& stopRequested)
{
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    if (!device->IsOpen())
        return DL_ERR_NOT_OPEN;
    progress(0);
    FirmwareImage image;
    const int platform = GetParamterInfo(PARAM_FIRMWARE_PLATFORM) == "1" ? 1 : 0;
    // The file is loaded in full before the camera is touched, so a refused file leaves the
    // camera's firmware as it was.
    const int loaded = image.Load(path, platform);
    if (loaded != DL_OK) {
        log(LOG_ERROR, "Firmware file " + path + " refused for camera " + id);
        return loaded;
    }
    // An upgrade stopped by the caller is returned as DL_ERR_STOPPED but not logged as an error,
    // because it was asked for.
    const int written = device->WriteFirmware(image, progress, stopRequested);
    if (written == DL_ERR_BUSY)
        log(LOG_ERROR, "Firmware upgrade of camera " + id + " refused: the camera is grabbing");
    else if (written == DL_ERR_OFFLINE)
        log(LOG_ERROR, "Firmware upgrade of camera " + id + " failed: the camera lost its connection");
    else if (written != DL_OK && written != DL_ERR_STOPPED)
        log(LOG_ERROR, "Firmware upgrade of camera " + id + " failed with " + std::to_string(written));
    return written;
}

// Tells whether the calling thread is the report thread or a camera's streaming thread. UnInit
// refuses such a caller, since ending the engine joins these threads and a thread cannot join
// itself. It takes m_mutex, so the caller must not hold it.
bool DeviceLogicEngine::OnLibraryThread() const
{
    if (m_reports->IsCurrent())
        return true;
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::any_of(m_cameras.begin(), m_cameras.end(),
                       [](const std::shared_ptr<CameraDevice>& camera) { return camera->OnStreamThread(); });
}

int DeviceLogicEngine::GetGrabStatistics(const std::string& id, GrabStatistics* statistics) const
{
    if (!statistics)
        return DL_ERR_INVALID_ARGUMENT;
    auto device = camera(id);
    if (!device)
        return DL_ERR_UNKNOWN_DEVICE;
    *statistics = device->Statistics();
    return DL_OK;
}

} // namespace DeviceLogic
