#include "CameraDevice.h"

#include "ArvNodeMap.h"
#include "DeviceSettings.h"
#include "FirmwareImage.h"
#include "FrameSinkRegistry.h"
#include "GenApi.h"
#include "IFrameSink.h"
#include "NodeValueText.h"
#include "SimCameraDescription.h"
#include "SimCardDescription.h"
#include "SimConnectedDevice.h"
#include "SimHeightMap.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace DeviceLogic {

namespace {

#ifdef __SANITIZE_THREAD__
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
extern "C" void AnnotateIgnoreSyncBegin(const char* file, int line);
extern "C" void AnnotateIgnoreSyncEnd(const char* file, int line);
#endif

// Copies a buffer that Aravis's stream thread filled and handed over
// through GLib's queue into a frame matrix that the sinks may have given
// back through OpenCV's reference count: ThreadSanitizer sees neither
// handoff inside the uninstrumented libraries, so this one copy is not
// checked there.
void copyFilledBuffer(void* to, const void* from, size_t bytes)
{
#ifdef __SANITIZE_THREAD__
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    std::memcpy(to, from, bytes);
#ifdef __SANITIZE_THREAD__
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
}

// Whether the pool holds a matrix's last reference. OpenCV counts its
// holders with atomics of its own inside the uninstrumented library, so
// ThreadSanitizer would take the last holder's release on another thread,
// which frees the count, for a race with this read: the read is not checked.
bool onlyPoolHolds(const cv::Mat& mat)
{
#ifdef __SANITIZE_THREAD__
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
    const bool only = __atomic_load_n(&mat.u->refcount, __ATOMIC_ACQUIRE) == 1;
#ifdef __SANITIZE_THREAD__
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
#endif
    return only;
}

// The matrices a stream hands to its sinks, made once and used again: new
// pages cost far more than the copy into them. A matrix goes out again only
// when the pool holds its last reference, so no sink ever sees a frame it
// keeps change; while all are held, fresh ones are made.
class FramePool {
public:
    FramePool(int rows, int cols, int type) : m_rows(rows), m_cols(cols), m_type(type) {}
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    ~FramePool()
    {
        // A matrix freed here was let go of last by a sink, through the same
        // unseen count as in onlyPoolHolds: the free is ordered after the
        // sink's reads, though ThreadSanitizer cannot see it.
#ifdef __SANITIZE_THREAD__
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
        m_mats.clear();
#ifdef __SANITIZE_THREAD__
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
    }

    cv::Mat take()
    {
        for (const cv::Mat& mat : m_mats)
            if (onlyPoolHolds(mat))
                return mat;
        cv::Mat fresh(m_rows, m_cols, m_type);
        if (m_mats.size() < kKept)
            m_mats.push_back(fresh);
        return fresh;
    }

private:
    // Enough for the frames a sink typically holds at once (one waiting,
    // one being shown, one on screen) and the one being delivered.
    static constexpr size_t kKept = 6;
    int m_rows;
    int m_cols;
    int m_type;
    std::vector<cv::Mat> m_mats;
};

using Clock = std::chrono::steady_clock;

std::string takeError(GError* error)
{
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

// While the lock is 1 the camera keeps its stream parameters fixed.
void setParamsLocked(GenApi::INodeMap& map, int64_t value)
{
    if (GenApi::CIntegerPtr locked = map.GetNode("TLParamsLocked")) {
        try {
            locked->SetValue(value);
        } catch (const GenICam::GenericException&) {
            // Cameras without the lock keep their parameters writable.
        }
    }
}

} // namespace

CameraDevice::CameraDevice(CameraListing listing, ArvDevice* simulated, SimHeightMap* drawing,
                           DeviceSettings* settings, FrameSinkRegistry& sinks, LogFn log)
    : m_listing(std::move(listing)), m_simulated(simulated ? ARV_DEVICE(g_object_ref(simulated)) : nullptr),
      m_drawing(drawing), m_settings(settings), m_sinks(sinks), m_log(std::move(log))
{
}

CameraDevice::~CameraDevice()
{
    std::lock_guard<std::mutex> guard(m_opMutex);
    closeLocked();
    if (m_simulated)
        g_object_unref(m_simulated);
}

int CameraDevice::Open(int imageMode)
{
    if (onStreamThread())
        return DL_ERR_BUSY;
    std::lock_guard<std::mutex> guard(m_opMutex);
    if (m_open)
        return DL_ERR_ALREADY_OPEN;
    if (!IsOnline())
        return DL_ERR_DEVICE;
    GError* error = nullptr;
    m_camera = m_simulated ? arv_camera_new_with_device(m_simulated, &error)
                           : arv_camera_new(m_listing.arvId.c_str(), &error);
    if (!m_camera || error) {
        if (m_camera)
            g_object_unref(m_camera);
        m_camera = nullptr;
        m_log(LOG_ERROR, "Camera " + m_listing.id + " could not be opened: " + takeError(error));
        return DL_ERR_DEVICE;
    }
    ArvDevice* device = arv_camera_get_device(m_camera);
    size_t size = 0;
    const char* xml = arv_device_get_genicam_xml(device, &size);
    const std::string transport = SimCardDescription::BuildTransport(m_listing.model);
    ArvGc* transportGc = arv_gc_new(nullptr, transport.data(), transport.size());
    // The maps take their own locks while they are built: build them before
    // taking the member lock, so the two locks are only ever taken map first.
    auto layout = std::make_unique<AttrLayoutXML>(xml ? std::string(xml, size) : std::string(), "xml");
    auto deviceMap = std::make_shared<KIVNS::ArvNodeMap>(arv_device_get_genicam(device), m_listing.id);
    auto transportMap = std::make_shared<KIVNS::ArvNodeMap>(transportGc, m_listing.id + " transport");
    {
        std::lock_guard<std::mutex> maps(m_mapMutex);
        m_layout = std::move(layout);
        m_deviceMap = std::move(deviceMap);
        m_transportMap = std::move(transportMap);
        m_open = true;
    }
    g_object_unref(transportGc);
    if (m_simulated && m_settings) {
        if (m_factorySet.empty())
            m_factorySet = userSetValues(*m_deviceMap);
        KIVNS::ArvNodeMap* map = m_deviceMap.get();
        map->SetCommandHook([this, map](const std::string& command) { userSetCommand(*map, command); });
    }
    {
        std::lock_guard<std::mutex> counts(m_connectionMutex);
        m_frames = 0;
        m_dropped = 0;
        m_recent.clear();
    }
    if (imageMode >= 0) {
        try {
            GenApi::CEnumerationPtr format = m_deviceMap->GetNode("PixelFormat");
            format->FromString(imageMode == IMAGE_MODE_INTENSITY ? "Mono8" : "Coord3D_C16");
        } catch (const GenICam::GenericException& e) {
            m_log(LOG_WARNING, "Camera " + m_listing.id + " kept its pixel format: " + e.GetDescription());
        }
    }
    m_log(LOG_INFO, "Camera " + m_listing.id + " opened");
    return DL_OK;
}

bool CameraDevice::simulatedConnection() const
{
    if (!m_simulated)
        return true;
    guint32 connected = 1;
    arv_fake_camera_read_register(SimConnectedDevice::FakeCamera(m_simulated),
                                  SimRegister::SimConnected, &connected);
    return connected != 0;
}

bool CameraDevice::IsOnline() const
{
    std::lock_guard<std::mutex> guard(m_connectionMutex);
    return onlineLocked();
}

CAMERA_STATE CameraDevice::State() const
{
    // Asked in this order, so that a loss between the questions never names
    // a camera that does not answer as grabbing.
    const bool online = IsOnline();
    return CameraStateOf(online, IsOpen(), IsGrabbing());
}

bool CameraDevice::onlineLocked() const
{
    if (m_lost)
        return false;
    const bool answers = m_simulated ? simulatedConnection() : m_present.load();
    // The close clears the loss under this lock once the camera is no longer
    // open, so a loss seen before a close never outlives it.
    if (!answers && m_open)
        m_lost = true;
    return answers;
}

bool CameraDevice::TakeOnlineChange(bool& online)
{
    std::lock_guard<std::mutex> guard(m_connectionMutex);
    online = onlineLocked();
    if (online == m_toldOnline)
        return false;
    m_toldOnline = online;
    return true;
}

int CameraDevice::Close()
{
    if (onStreamThread())
        return DL_ERR_BUSY;
    std::lock_guard<std::mutex> guard(m_opMutex);
    if (!m_open)
        return DL_ERR_NOT_OPEN;
    closeLocked();
    {
        std::lock_guard<std::mutex> connection(m_connectionMutex);
        // Once let go of, a simulated camera that lost its connection is back,
        // whether or not anyone had noticed the loss.
        if (m_simulated && (m_lost || !simulatedConnection()))
            arv_fake_camera_write_register(SimConnectedDevice::FakeCamera(m_simulated),
                                           SimRegister::SimConnected, 1);
        // A cut still waiting for its access is forgotten with the connection.
        if (m_simulated)
            arv_fake_camera_write_register(SimConnectedDevice::FakeCamera(m_simulated),
                                           SimRegister::SimCableCutAfter, 0);
        m_lost = false;
        m_toldOnline = onlineLocked();
    }
    m_log(LOG_INFO, "Camera " + m_listing.id + " closed");
    return DL_OK;
}

void CameraDevice::closeLocked()
{
    if (!m_open)
        return;
    stopGrabLocked();
    std::shared_ptr<KIVNS::ArvNodeMap> deviceMap;
    std::shared_ptr<KIVNS::ArvNodeMap> transportMap;
    {
        std::lock_guard<std::mutex> maps(m_mapMutex);
        m_open = false;
        deviceMap.swap(m_deviceMap);
        transportMap.swap(m_transportMap);
        m_layout.reset();
    }
    // Let node calls that are running end before the maps go.
    { std::lock_guard<GenApi::CLock> wait(deviceMap->GetLock()); }
    { std::lock_guard<GenApi::CLock> wait(transportMap->GetLock()); }
    deviceMap.reset();
    transportMap.reset();
    g_object_unref(m_camera);
    m_camera = nullptr;
}

int CameraDevice::StartGrab()
{
    if (onStreamThread())
        return DL_OK;
    std::lock_guard<std::mutex> guard(m_opMutex);
    if (!m_open)
        return DL_ERR_NOT_OPEN;
    if (m_grabbing)
        return DL_OK;
    Geometry geometry;
    int buffers = 8;
    try {
        geometry.width = static_cast<int>(GenApi::CIntegerPtr(m_deviceMap->GetNode("Width"))->GetValue());
        geometry.height = static_cast<int>(GenApi::CIntegerPtr(m_deviceMap->GetNode("Height"))->GetValue());
        geometry.pixelFormat =
            static_cast<uint32_t>(GenApi::CEnumerationPtr(m_deviceMap->GetNode("PixelFormat"))->GetIntValue());
        buffers = static_cast<int>(GenApi::CIntegerPtr(m_transportMap->GetNode("StreamBufferCount"))->GetValue());
    } catch (const GenICam::GenericException& e) {
        m_log(LOG_ERROR, "Camera " + m_listing.id + " has no usable image format: " + e.GetDescription());
        return DL_ERR_DEVICE;
    }
    const int bits = static_cast<int>((geometry.pixelFormat >> 16) & 0xFF);
    if ((bits != 8 && bits != 16) || geometry.width <= 0 || geometry.height <= 0) {
        m_log(LOG_ERROR, "Camera " + m_listing.id + ": pixel format or size not supported");
        return DL_ERR_DEVICE;
    }
    if (m_simulated)
        readSimScan3d(geometry);
    else
        readScan3d(geometry);

    // Aravis works the camera's nodes itself here; node calls of other
    // threads wait.
    GenApi::AutoLock nodes(m_deviceMap->GetLock());
    GError* error = nullptr;
    const guint payload = arv_camera_get_payload(m_camera, &error);
    if (error || payload < static_cast<guint>(geometry.width) * static_cast<guint>(geometry.height) * (bits / 8)) {
        m_log(LOG_ERROR, "Camera " + m_listing.id + " payload: " + takeError(error));
        return DL_ERR_DEVICE;
    }
    // The stream's thread may fill buffers as soon as it exists: decisions
    // left from the last grab go before it starts, never after.
    if (m_drawing)
        m_drawing->ResetDeliveries();
    m_stream = arv_camera_create_stream(m_camera, nullptr, nullptr, &error);
    if (!m_stream || error) {
        if (m_stream)
            g_object_unref(m_stream);
        m_stream = nullptr;
        m_log(LOG_ERROR, "Camera " + m_listing.id + " stream: " + takeError(error));
        return DL_ERR_DEVICE;
    }
    if (ARV_IS_GV_STREAM(m_stream))
        g_object_set(m_stream, "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_FIXED, "socket-buffer-size", 4 << 20,
                     nullptr);
    for (int i = 0; i < buffers; ++i)
        arv_stream_push_buffer(m_stream, arv_buffer_new_allocate(payload));
    setParamsLocked(*m_deviceMap, 1);
    arv_camera_start_acquisition(m_camera, &error);
    if (error) {
        m_log(LOG_ERROR, "Camera " + m_listing.id + " did not start: " + takeError(error));
        g_object_unref(m_stream);
        m_stream = nullptr;
        setParamsLocked(*m_deviceMap, 0);
        return DL_ERR_DEVICE;
    }
    m_stopStream = false;
    m_grabbing = true;
    // The thread knows itself before its first frame: a sink that stops the
    // grab or ends the library from there must be told it cannot wait for
    // its own thread, however early the frame comes.
    m_streamThread = std::thread([this, geometry] {
        m_streamThreadId = std::this_thread::get_id();
        streamLoop(geometry);
    });
    m_log(LOG_INFO, "Camera " + m_listing.id + " started grabbing");
    return DL_OK;
}

int CameraDevice::StopGrab()
{
    if (onStreamThread())
        return DL_ERR_BUSY;
    std::lock_guard<std::mutex> guard(m_opMutex);
    if (!m_open)
        return DL_ERR_NOT_OPEN;
    if (!m_grabbing)
        return DL_OK;
    stopGrabLocked();
    m_log(LOG_INFO, "Camera " + m_listing.id + " stopped grabbing");
    return DL_OK;
}

bool CameraDevice::onStreamThread() const
{
    // The streaming thread cannot wait for its own end.
    return m_grabbing && std::this_thread::get_id() == m_streamThreadId.load();
}

void CameraDevice::stopGrabLocked()
{
    if (!m_grabbing)
        return;
    {
        GenApi::AutoLock nodes(m_deviceMap->GetLock());
        GError* error = nullptr;
        arv_camera_stop_acquisition(m_camera, &error);
        if (error)
            m_log(LOG_WARNING, "Camera " + m_listing.id + " stop: " + takeError(error));
    }
    m_stopStream = true;
    m_streamThread.join();
    // A later thread may be given the same id.
    m_streamThreadId = std::thread::id();
    g_object_unref(m_stream);
    m_stream = nullptr;
    setParamsLocked(*m_deviceMap, 0);
    m_grabbing = false;
}

void CameraDevice::readSimScan3d(Geometry& geometry) const
{
    // Coordinate C (index 2) is the range axis.
    ArvFakeCamera* camera = SimConnectedDevice::FakeCamera(m_simulated);
    geometry.scale = SimHeightMap::ReadDouble(camera, SimRegister::CoordinateScale + 16);
    geometry.offset = SimHeightMap::ReadDouble(camera, SimRegister::CoordinateOffset + 16);
    guint32 flag = 0;
    arv_fake_camera_read_register(camera, SimRegister::InvalidDataFlag + 8, &flag);
    geometry.invalidFlag = flag != 0;
    geometry.invalidValue = SimHeightMap::ReadDouble(camera, SimRegister::InvalidDataValue + 16);
}

void CameraDevice::readScan3d(Geometry& geometry) const
{
    try {
        GenApi::AutoLock lock(m_deviceMap->GetLock());
        GenApi::CEnumerationPtr selector = m_deviceMap->GetNode("Scan3dCoordinateSelector");
        GenApi::CFloatPtr scale = m_deviceMap->GetNode("Scan3dCoordinateScale");
        if (!selector || !scale)
            return;
        const int64_t previous = selector->GetIntValue();
        if (GenApi::IEnumEntry* entry = selector->GetEntryByName("CoordinateC"))
            selector->SetIntValue(entry->GetValue());
        geometry.scale = scale->GetValue();
        if (GenApi::CFloatPtr offset = m_deviceMap->GetNode("Scan3dCoordinateOffset"))
            geometry.offset = offset->GetValue();
        if (GenApi::CBooleanPtr flag = m_deviceMap->GetNode("Scan3dInvalidDataFlag"))
            geometry.invalidFlag = flag->GetValue();
        if (GenApi::CFloatPtr value = m_deviceMap->GetNode("Scan3dInvalidDataValue"))
            geometry.invalidValue = value->GetValue();
        selector->SetIntValue(previous);
    } catch (const GenICam::GenericException& e) {
        m_log(LOG_WARNING, "Camera " + m_listing.id + " Scan3d values: " + e.GetDescription());
    }
}

void CameraDevice::streamLoop(Geometry geometry)
{
    const int bytesPerSample = static_cast<int>((geometry.pixelFormat >> 16) & 0xFF) / 8;
    const size_t bytes = static_cast<size_t>(geometry.width) * geometry.height * bytesPerSample;
    const int type = bytesPerSample == 2 ? CV_16UC1 : CV_8UC1;
    guint64 lastUnderruns = 0;
    guint64 lastId = 0;
    bool first = true;
    uint64_t frameNumber = 0;
    FramePool pool(geometry.height, geometry.width, type);
    while (!m_stopStream) {
        ArvBuffer* buffer = arv_stream_timeout_pop_buffer(m_stream, 20000);
        guint64 completed = 0;
        guint64 failures = 0;
        guint64 underruns = 0;
        arv_stream_get_statistics(m_stream, &completed, &failures, &underruns);
        // Ticks of a simulated camera waiting for triggers are not frames.
        const uint64_t underrunDelta =
            m_drawing && m_drawing->WaitsForTriggers() ? 0 : underruns - lastUnderruns;
        lastUnderruns = underruns;
        // A camera that lost its connection sends nothing, so it drops
        // nothing either: its counts stay as they were at the loss.
        if (!buffer) {
            countWhileOnline(underrunDelta, nullptr);
            continue;
        }
        const Clock::time_point now = Clock::now();
        const guint64 id = arv_buffer_get_frame_id(buffer);
        const uint64_t gap = (!first && id > lastId + 1) ? id - lastId - 1 : 0;
        first = false;
        lastId = id;
        if (!IsOnline()) {
            arv_stream_push_buffer(m_stream, buffer);
            continue;
        }
        const uint64_t missed = std::max<uint64_t>(gap, underrunDelta);
        size_t size = 0;
        const void* data = arv_buffer_get_data(buffer, &size);
        // Buffers hold at least the frame (checked at the start); Aravis's fake
        // stream reports no received size, others report what arrived.
        if (arv_buffer_get_status(buffer) != ARV_BUFFER_STATUS_SUCCESS || !data || (size != 0 && size < bytes)) {
            countWhileOnline(missed + 1, nullptr);
            arv_stream_push_buffer(m_stream, buffer);
            continue;
        }
        if (m_drawing && !m_drawing->TakeDelivery()) {
            // Untriggered ticks of a simulated camera carry no frame.
            countWhileOnline(missed, nullptr);
            arv_stream_push_buffer(m_stream, buffer);
            continue;
        }
        // The loss may have come since the check above: a frame not counted
        // before it is not passed on either.
        if (!countWhileOnline(missed, &now)) {
            arv_stream_push_buffer(m_stream, buffer);
            continue;
        }
        ++frameNumber;
        if (!m_sinks.HasSinks(m_listing.id)) {
            arv_stream_push_buffer(m_stream, buffer);
            continue;
        }
        GrabFrame frame;
        frame.cameraId = m_listing.id;
        frame.width = geometry.width;
        frame.height = geometry.height;
        frame.pixelFormat = geometry.pixelFormat;
        frame.image = pool.take();
        copyFilledBuffer(frame.image.data, data, bytes);
        // The camera may fill the buffer again while the sinks work.
        arv_stream_push_buffer(m_stream, buffer);
        if (m_simulated)
            readSimScan3d(geometry);
        frame.scale = geometry.scale;
        frame.offset = geometry.offset;
        frame.invalidFlag = geometry.invalidFlag;
        frame.invalidValue = geometry.invalidValue;
        frame.frameId = frameNumber;
        frame.timestampNs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
        m_sinks.Deliver(frame);
    }
}

bool CameraDevice::countWhileOnline(uint64_t dropped, const Clock::time_point* frameAt)
{
    std::lock_guard<std::mutex> guard(m_connectionMutex);
    if (!onlineLocked())
        return false;
    m_dropped += dropped;
    if (frameAt) {
        ++m_frames;
        m_recent.push_back(*frameAt);
        while (!m_recent.empty() && *frameAt - m_recent.front() > std::chrono::seconds(1))
            m_recent.pop_front();
    }
    return true;
}

GrabStatistics CameraDevice::Statistics() const
{
    GrabStatistics statistics;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(m_connectionMutex);
    statistics.frames = m_frames;
    statistics.dropped = m_dropped;
    statistics.frameRate = static_cast<double>(std::count_if(
        m_recent.begin(), m_recent.end(), [&](Clock::time_point t) { return now - t <= std::chrono::seconds(1); }));
    return statistics;
}

GenApi::INodeMap* CameraDevice::NodeMap(NodeMapType kind) const
{
    std::lock_guard<std::mutex> guard(m_mapMutex);
    if (!m_open)
        return nullptr;
    switch (kind) {
    case NODEMAP_DEVICE:
        return m_deviceMap.get();
    case NODEMAP_TRANSPORT:
        return m_transportMap.get();
    default:
        return nullptr;
    }
}

const AttrLayoutXML* CameraDevice::Layout() const
{
    std::lock_guard<std::mutex> guard(m_mapMutex);
    return m_open ? m_layout.get() : nullptr;
}

int CameraDevice::SetNodeValue(const std::string& node, const std::string& value)
{
    const std::shared_ptr<KIVNS::ArvNodeMap> map = deviceMap();
    return SetNodeValueText(map.get(), node, value, "Camera " + m_listing.id, m_log);
}

CameraDevice::Values CameraDevice::userSetValues(const GenApi::INodeMap& map)
{
    Values values;
    GenApi::NodeList_t nodes;
    map.GetNodes(nodes);
    for (GenApi::INode* node : nodes) {
        const GenApi::EInterfaceType type = node->GetPrincipalInterfaceType();
        const bool valueType = type == GenApi::intfIInteger || type == GenApi::intfIFloat
                               || type == GenApi::intfIBoolean || type == GenApi::intfIString
                               || type == GenApi::intfIEnumeration;
        if (!valueType || !node->IsFeature() || !node->IsStreamable() || node->GetAccessMode() != GenApi::RW)
            continue;
        try {
            values.emplace_back(node->GetName(), GenApi::CValuePtr(node)->ToString());
        } catch (const GenICam::GenericException&) {
            // A value that cannot be read is not part of the set.
        }
    }
    return values;
}

void CameraDevice::userSetCommand(GenApi::INodeMap& map, const std::string& command)
{
    if (command != "UserSetSave" && command != "UserSetLoad")
        return;
    const std::string set = GenApi::CEnumerationPtr(map.GetNode("UserSetSelector"))->ToString();
    const std::string prefix = "UserSet/" + set + "/";
    if (command == "UserSetSave") {
        if (set == "Default")
            throw GenICam::AccessException("The user set Default cannot be overwritten", __FILE__, __LINE__);
        Values stored;
        for (const auto& value : userSetValues(map))
            stored.emplace_back(DeviceSettings::DeviceKey("Camera", m_listing.id, prefix + value.first), value.second);
        if (!m_settings->SetTexts(stored))
            throw GenICam::RuntimeException("The user set " + set + " could not be stored", __FILE__, __LINE__);
        m_log(LOG_INFO, "Camera " + m_listing.id + " saved user set " + set);
        return;
    }
    Values load = m_factorySet;
    if (set != "Default") {
        load.clear();
        for (const auto& value : userSetValues(map)) {
            const std::string key = DeviceSettings::DeviceKey("Camera", m_listing.id, prefix + value.first);
            const std::string text = m_settings->Text(key, std::string(1, '\0'));
            if (text != std::string(1, '\0'))
                load.emplace_back(value.first, text);
        }
        if (load.empty())
            throw GenICam::RuntimeException("The user set " + set + " holds nothing yet", __FILE__, __LINE__);
    }
    // Twice, so that values bounded by others (an offset by the width) fit.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& value : load) {
            try {
                GenApi::CValuePtr(map.GetNode(value.first))->FromString(value.second, true);
            } catch (const GenICam::GenericException&) {
                // Locked while grabbing, or waiting for the second pass.
            }
        }
    }
    m_log(LOG_INFO, "Camera " + m_listing.id + " loaded user set " + set);
}

int CameraDevice::CurrentImageMode() const
{
    const std::string format = NodeText("PixelFormat");
    if (format.empty())
        return -1;
    return format == "Mono8" ? IMAGE_MODE_INTENSITY : IMAGE_MODE_RANGE;
}

int CameraDevice::ApplyImageMode(int mode)
{
    if (onStreamThread())
        return DL_ERR_BUSY;
    std::lock_guard<std::mutex> guard(m_opMutex);
    if (!m_open)
        return DL_ERR_NOT_OPEN;
    if (m_grabbing)
        return DL_ERR_BUSY;
    try {
        GenApi::CEnumerationPtr format = m_deviceMap->GetNode("PixelFormat");
        format->FromString(mode == IMAGE_MODE_INTENSITY ? "Mono8" : "Coord3D_C16");
    } catch (const GenICam::GenericException& e) {
        m_log(LOG_WARNING, "Camera " + m_listing.id + " image mode: " + e.GetDescription());
        return DL_ERR_NODE;
    }
    return DL_OK;
}

std::string CameraDevice::NodeText(const char* node) const
{
    const std::shared_ptr<KIVNS::ArvNodeMap> map = deviceMap();
    if (!map)
        return {};
    try {
        GenApi::CValuePtr value = map->GetNode(node);
        return value ? value->ToString() : std::string();
    } catch (const GenICam::GenericException&) {
        return {};
    }
}

std::shared_ptr<KIVNS::ArvNodeMap> CameraDevice::deviceMap() const
{
    std::lock_guard<std::mutex> guard(m_mapMutex);
    return m_deviceMap;
}

int CameraDevice::WriteFirmware(const FirmwareImage& image, const std::function<void(int)>& progress,
                                const std::function<bool()>& stopRequested)
{
    std::lock_guard<std::mutex> guard(m_opMutex);
    if (!m_open)
        return DL_ERR_NOT_OPEN;
    if (m_grabbing)
        return DL_ERR_BUSY;
    if (!m_simulated) {
        m_log(LOG_ERROR, "Camera " + m_listing.id + " takes no firmware through this library");
        return DL_ERR_DEVICE;
    }
    // The simulated flash takes the image in 50 blocks, one write of its
    // window each, 2 ms apart whatever the image size; then the version. A
    // camera that stops answering gets nothing more: the upgrade fails there.
    constexpr int kSteps = 50;
    constexpr size_t kWindow = 64;
    const std::vector<uint8_t>& bytes = image.Image();
    const auto written = [this](uint32_t address, void* data, size_t size) {
        if (!IsOnline())
            return false;
        GError* error = nullptr;
        if (arv_device_write_memory(m_simulated, address, static_cast<guint32>(size), data, &error))
            return true;
        g_clear_error(&error);
        return false;
    };
    const auto failed = [this] {
        // Asked again, so that a camera that did not answer is offline from
        // now on, to every caller.
        if (!IsOnline())
            return DL_ERR_OFFLINE;
        m_log(LOG_ERROR, "Camera " + m_listing.id + " refused a block of the firmware");
        return DL_ERR_DEVICE;
    };
    for (int step = 1; step <= kSteps; ++step) {
        if (stopRequested()) {
            m_log(LOG_WARNING, "Camera " + m_listing.id + " firmware upgrade stopped");
            return DL_ERR_STOPPED;
        }
        const size_t begin = bytes.size() * (step - 1) / kSteps;
        const size_t end = bytes.size() * step / kSteps;
        uint8_t block[kWindow] = {};
        std::memcpy(block, bytes.data() + begin, std::min(kWindow, end - begin));
        if (!written(SimRegister::FlashWindow, block, sizeof block))
            return failed();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        progress(step * 100 / kSteps - (step == kSteps ? 0 : 1));
    }
    char version[32] = {};
    std::memcpy(version, image.Version().data(), std::min<size_t>(image.Version().size(), sizeof version - 1));
    if (!written(SimRegister::FirmwareVersion, version, sizeof version))
        return failed();
    progress(100);
    m_log(LOG_INFO, "Camera " + m_listing.id + " firmware " + image.Version() + " written ("
                        + std::to_string(image.Image().size()) + " bytes)");
    return DL_OK;
}

} // namespace DeviceLogic
