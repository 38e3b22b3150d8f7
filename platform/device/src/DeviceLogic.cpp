#include "DeviceLogic.h"

#include "DeviceLogicEngine.h"
#include "KivForkLocks.h"
#include "NodeValueText.h"

#include <QtGlobal>
#include <opencv2/core.hpp>

#include <memory>
#include <mutex>
#include <new>
#include <thread>


namespace DeviceLogic {

namespace {

// The running instance; calls hold a reference so that UnInit on another
// thread cannot pull it away under them.
std::mutex g_engineMutex;
std::shared_ptr<DeviceLogicEngine> g_engine;
// Registrations do not wait for Init: a listener made before the library
// starts (a log window built first) misses none of its reports.
const auto g_listeners = std::make_shared<DeviceLogicEngine::Listeners>();

// A forked child has none of the engine's threads: its calls find no
// engine (DL_ERR_NOT_INITIALIZED at once) until it starts one of its own
// with Init. The parent's engine is set aside here and never ended, as
// ending it would wait for threads the child does not have.
using EngineHold = std::shared_ptr<DeviceLogicEngine>;
alignas(EngineHold) unsigned char g_parentEnginePlace[sizeof(EngineHold)];

void lockEngine()
{
    g_engineMutex.lock();
}

void unlockEngine()
{
    g_engineMutex.unlock();
}

void setEngineAsideInChild()
{
    new (g_parentEnginePlace) EngineHold(std::move(g_engine));
    g_engineMutex.unlock();
}

// OpenCV makes what its matrices are allocated with on first use, behind
// a static's guard: made as the library loads, so that a child forked
// while a camera thread made the first frame does not wait for it. The
// frames use OpenCV for nothing else.
[[maybe_unused]] const bool g_matricesReady = !cv::Mat(1, 1, CV_16UC1).empty();

// In place from the library's load on, before any call can take the lock.
const KIVNS::KivForkLocks::Member g_engineHeldAcrossFork(KIVNS::KivForkLocks::kDeviceEngine, lockEngine, unlockEngine,
                                                         setEngineAsideInChild);

std::shared_ptr<DeviceLogicEngine> engine()
{
    std::lock_guard<std::mutex> guard(g_engineMutex);
    return g_engine;
}

// The engine ends with its last holder, and ending joins its report and
// streaming threads. UnInit ends those threads before it lets go; should one
// of them still be the last holder, it cannot join itself: the engine then
// ends on a thread of its own, and says so.
void endEngine(DeviceLogicEngine* engine)
{
    std::unique_ptr<DeviceLogicEngine> owned(engine);
    if (!owned->OnLibraryThread())
        return;
    qCritical("DeviceLogic: the library was let go of last on one of its own threads; it ends on another one");
    std::thread([ending = std::move(owned)]() mutable { ending.reset(); }).detach();
}

template <class Call>
int withEngine(Call call)
{
    auto current = engine();
    return current ? call(*current) : DL_ERR_NOT_INITIALIZED;
}

} // namespace

int Init()
{
    std::lock_guard<std::mutex> guard(g_engineMutex);
    if (!g_engine)
        g_engine = std::shared_ptr<DeviceLogicEngine>(new DeviceLogicEngine(g_listeners), endEngine);
    return DL_OK;
}

int UnInit()
{
    std::shared_ptr<DeviceLogicEngine> ending;
    {
        std::lock_guard<std::mutex> guard(g_engineMutex);
        // The report thread of a library still ending counts too: it may
        // hold a report that the running library's report thread waits to
        // deliver, and UnInit would wait for that thread.
        if (ReportThread::OnAnyReportThread() || (g_engine && g_engine->OnLibraryThread()))
            return DL_ERR_BUSY;
        ending.swap(g_engine);
    }
    if (!ending)
        return DL_ERR_NOT_INITIALIZED;
    // A report or a stream still inside a call holds the engine too, and the
    // engine ends with its last holder. Were that one of the engine's own
    // threads, it would have to join itself: so they are ended here, before
    // this hold goes. Any holder left runs on a thread of the caller's side,
    // which the engine may join from.
    ending->Shutdown();
    return DL_OK;
}

int RefreshCameraList(int)
{
    return withEngine([](DeviceLogicEngine& e) { return e.RefreshCameraList(); });
}

int OpenCamera(const std::string& cameraId)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.OpenCamera(cameraId); });
}

int CloseCamera(const std::string& cameraId)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.CloseCamera(cameraId); });
}

int OpenCard(const std::string& cardId)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.OpenCard(cardId); });
}

int CloseCard(const std::string& cardId)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.CloseCard(cardId); });
}

int OpenCLCamera(const std::string& cameraId, const std::string& protocol, const std::string& baudRate)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.OpenCLCamera(cameraId, protocol, baudRate); });
}

int CloseCLCamera(const std::string& cameraId)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.CloseCLCamera(cameraId); });
}

int StartGrab(const std::string& cameraId)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.StartGrab(cameraId); });
}

int StopGrab(const std::string& cameraId)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.StopGrab(cameraId); });
}

int SetFocus(FOCUS_TYPE type, const std::string& id)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.SetFocus(type, id); });
}

std::string GetCameraInfo(const std::string& cameraId, CAM_INFO item)
{
    auto current = engine();
    return current ? current->GetCameraInfo(cameraId, item) : std::string();
}

int SetCameraInfo(const std::string& cameraId, CAM_INFO item, const std::string& value)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.SetCameraInfo(cameraId, item, value); });
}

std::string GetCardInfo(const std::string& cardId, CARD_INFO item)
{
    auto current = engine();
    return current ? current->GetCardInfo(cardId, item) : std::string();
}

GenApi::INodeMap* GetAttrNodeMap(FOCUS_TYPE type, const std::string& id, NodeMapType kind)
{
    auto current = engine();
    return current ? current->GetAttrNodeMap(type, id, kind) : nullptr;
}

const AttrLayoutXML* GetAttrLayoutXML(FOCUS_TYPE type, const std::string& id)
{
    auto current = engine();
    return current ? current->GetAttrLayoutXML(type, id) : nullptr;
}

int SetCameraNodeValue(const std::string& cameraId, const std::string& node, const std::string& value)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.SetCameraNodeValue(cameraId, node, value); });
}

int SetCardNodeValue(const std::string& cardId, const std::string& node, const std::string& value,
                     std::string* reason)
{
    const int status =
        withEngine([&](DeviceLogicEngine& e) { return e.SetCardNodeValue(cardId, node, value, reason); });
    return status == DL_ERR_NOT_INITIALIZED ? WithReason(status, "the device library is not started", reason) : status;
}

int NotifyImportUpdate(const std::string& cameraId)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.NotifyImportUpdate(cameraId); });
}

int GetCameraImageMode(const std::string& cameraId)
{
    auto current = engine();
    return current ? current->GetCameraImageMode(cameraId) : -1;
}

int SetCameraImageMode(const std::string& cameraId, int mode, bool apply)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.SetCameraImageMode(cameraId, mode, apply); });
}

LAYOUT_TYPE GetImgLayout()
{
    auto current = engine();
    return current ? current->GetImgLayout() : LAYOUT_4;
}

int SetImgLayout(LAYOUT_TYPE layout)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.SetImgLayout(layout); });
}

std::string GetLang()
{
    auto current = engine();
    return current ? current->GetLang() : std::string("English");
}

int SetLang(const std::string& lang)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.SetLang(lang); });
}

std::string GetParamterInfo(PARAMETER_INFO key)
{
    auto current = engine();
    return current ? current->GetParamterInfo(key) : std::string();
}

int SetParamterInfo(PARAMETER_INFO key, const std::string& value, std::string* reason)
{
    if (reason)
        reason->clear();
    return withEngine([&](DeviceLogicEngine& e) { return e.SetParamterInfo(key, value, reason); });
}

int SetParamterInfos(const std::vector<std::pair<PARAMETER_INFO, std::string>>& values, std::string* reason)
{
    if (reason)
        reason->clear();
    return withEngine([&](DeviceLogicEngine& e) { return e.SetParamterInfos(values, reason); });
}

uint64_t GetTLTypeList()
{
    auto current = engine();
    return current ? current->GetTLTypeList() : 0;
}

int SetTLTypeList(uint64_t list, std::string* reason)
{
    if (reason)
        reason->clear();
    return withEngine([&](DeviceLogicEngine& e) { return e.SetTLTypeList(list, reason); });
}

std::vector<std::string> GetOpenedCameraIds()
{
    auto current = engine();
    return current ? current->GetOpenedCameraIds() : std::vector<std::string>();
}

std::vector<std::string> GetOpenedCardIds()
{
    auto current = engine();
    return current ? current->GetOpenedCardIds() : std::vector<std::string>();
}

int FirmwareUpgrade(const std::string& cameraId, const std::string& filePath, std::atomic<int>* progress,
                    std::atomic<bool>* stop)
{
    return withEngine([&](DeviceLogicEngine& e) {
        return e.FirmwareUpgrade(
            cameraId, filePath,
            [progress](int percent) {
                if (progress)
                    progress->store(percent);
            },
            [stop] { return stop && stop->load(); });
    });
}

int FirmwareUpgrade(const std::string& cameraId, const std::string& filePath, int* progress, bool* stop)
{
    return withEngine([&](DeviceLogicEngine& e) {
        return e.FirmwareUpgrade(
            cameraId, filePath,
            [progress](int percent) {
                if (progress)
                    __atomic_store_n(progress, percent, __ATOMIC_RELEASE);
            },
            [stop] { return stop && __atomic_load_n(stop, __ATOMIC_ACQUIRE); });
    });
}

namespace {

void lockListenersForFork() { g_listeners->LockForFork(); }
void unlockListenersAfterFork() { g_listeners->UnlockAfterFork(); }
void renewListenersInChild() { g_listeners->RenewInChild(); }

// In place from the library's load on, before any registration.
const KIVNS::KivForkLocks::Member g_listenersHeldAcrossFork(KIVNS::KivForkLocks::kDeviceListeners, lockListenersForFork,
                                                            unlockListenersAfterFork, renewListenersInChild);

} // namespace

int RegisterDeviceListUpdateListener(IDeviceListUpdate* listener)
{
    return g_listeners->deviceList.Add(listener);
}

int UnRegisterDeviceListUpdateListener(IDeviceListUpdate* listener)
{
    return g_listeners->deviceList.Remove(listener);
}

int RegisterFocusUpdateListener(IFocusUpdate* listener)
{
    return g_listeners->focus.Add(listener);
}

int UnRegisterFocusUpdateListener(IFocusUpdate* listener)
{
    return g_listeners->focus.Remove(listener);
}

int RegisterImageLayoutListener(IImageLayoutUpdate* listener)
{
    return g_listeners->layout.Add(listener);
}

int UnRegisterImageLayoutListener(IImageLayoutUpdate* listener)
{
    return g_listeners->layout.Remove(listener);
}

int RegisterLogListener(ILogUpdate* listener)
{
    return g_listeners->log.Add(listener);
}

int UnRegisterLogListener(ILogUpdate* listener)
{
    return g_listeners->log.Remove(listener);
}

int RegisterFrameSink(const std::string& cameraId, IFrameSink* sink)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.FrameSinks().Add(cameraId, sink); });
}

int UnRegisterFrameSink(const std::string& cameraId, IFrameSink* sink)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.FrameSinks().Remove(cameraId, sink); });
}

int GetGrabStatistics(const std::string& cameraId, GrabStatistics* statistics)
{
    return withEngine([&](DeviceLogicEngine& e) { return e.GetGrabStatistics(cameraId, statistics); });
}

} // namespace DeviceLogic
