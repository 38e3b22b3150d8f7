/*
 * Wraps a fake Aravis device in a GObject device class that can pretend its cable was pulled.
 * Register and memory accesses first pass through answers, which looks at two registers inside the
 * fake camera itself, and are then forwarded to the fake device. The GenICam document belongs to
 * the wrapper, so feature accesses take the same gate, while streams are created on the fake
 * device directly. A mutex in each wrapper guards the countdown to the cut.
 */
#include "SimConnectedDevice.h"

#include "SimCameraDescription.h"

namespace {

// GObject casts between this struct and ArvDevice by address, so parent has to stay the first
// member. The wrapper owns a reference on both fake and genicam.
struct KivSimConnectedDevice {
    ArvDevice parent;
    ArvDevice* fake;
    ArvGc* genicam;
    // Held while an access counts down the cable's cut.
    GMutex countdown;
};

struct KivSimConnectedDeviceClass {
    ArvDeviceClass parent_class;
};

// The macro declares the init and class_init functions defined below and the parent class pointer
// used in finalize, so their names must keep this prefix.
G_DEFINE_TYPE(KivSimConnectedDevice, kiv_sim_connected_device, ARV_TYPE_DEVICE)

KivSimConnectedDevice* self(ArvDevice* device)
{
    return G_TYPE_CHECK_INSTANCE_CAST(device, kiv_sim_connected_device_get_type(), KivSimConnectedDevice);
}

ArvFakeCamera* fakeCamera(ArvDevice* device)
{
    return arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(self(device)->fake));
}

// True when the whole access lies inside the 4-byte register at reg. Two bytes at reg + 2 pass,
// but eight bytes at reg do not, so a block read that merely touches a cable register is gated
// like the rest.
bool within(guint64 address, guint32 size, guint64 reg)
{
    return address >= reg && address + size <= reg + 4;
}

// The error a lost camera's registers give, like a network camera's timeout.
// The simulator's own cable registers ("SimConnected" and its countdown)
// always answer: they are how a test pulls the cable and puts it back. Every
// other answered access counts the countdown down; the one that ends it is
// the last answered.
gboolean answers(ArvDevice* device, guint64 address, guint32 size, GError** error)
{
    using DeviceLogic::SimRegister::SimCableCutAfter;
    using DeviceLogic::SimRegister::SimConnected;
    if (within(address, size, SimConnected) || within(address, size, SimCableCutAfter))
        return TRUE;
    ArvFakeCamera* camera = fakeCamera(device);
    // Reading the state, counting down and cutting must be one step. Otherwise two threads could
    // both see 1 left and both be answered.
    g_mutex_lock(&self(device)->countdown);
    guint32 connected = 1;
    arv_fake_camera_read_register(camera, SimConnected, &connected);
    // The decision uses the value read before the cut. With a countdown of 3, three accesses are
    // answered and leave 2, 1 and 0; the third also clears SimConnected, and the fourth fails. The
    // countdown then stays at 0, so setting SimConnected again restores the link with no new cut
    // pending.
    if (connected != 0) {
        guint32 left = 0;
        arv_fake_camera_read_register(camera, SimCableCutAfter, &left);
        if (left > 0) {
            arv_fake_camera_write_register(camera, SimCableCutAfter, left - 1);
            if (left == 1)
                arv_fake_camera_write_register(camera, SimConnected, 0);
        }
    }
    g_mutex_unlock(&self(device)->countdown);
    if (connected != 0)
        return TRUE;
    g_set_error(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TIMEOUT, "%s", "the camera does not answer");
    return FALSE;
}

ArvStream* createStream(ArvDevice* device, ArvStreamCallback callback, void* data, GDestroyNotify destroy,
                        GError** error)
{
    return arv_device_create_stream_full(self(device)->fake, callback, data, destroy, error);
}

// The text belongs to the fake device, so callers may use it while this wrapper is alive and must
// not free it.
const char* genicamXml(ArvDevice* device, size_t* size)
{
    return arv_device_get_genicam_xml(self(device)->fake, size);
}

ArvGc* genicam(ArvDevice* device)
{
    return self(device)->genicam;
}

// When answers refuses, it has already filled error, and the && keeps the fake device from being
// touched. The three accessors below work the same way.
gboolean readMemory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error)
{
    return answers(device, address, size, error)
           && arv_device_read_memory(self(device)->fake, address, size, buffer, error);
}

gboolean writeMemory(ArvDevice* device, guint64 address, guint32 size, void* buffer, GError** error)
{
    return answers(device, address, size, error)
           && arv_device_write_memory(self(device)->fake, address, size, buffer, error);
}

gboolean readRegister(ArvDevice* device, guint64 address, guint32* value, GError** error)
{
    return answers(device, address, 4, error) && arv_device_read_register(self(device)->fake, address, value, error);
}

gboolean writeRegister(ArvDevice* device, guint64 address, guint32 value, GError** error)
{
    return answers(device, address, 4, error) && arv_device_write_register(self(device)->fake, address, value, error);
}

// The parent's finalize goes last because it releases the instance itself. g_clear_object accepts
// null members, so a wrapper that was never fully set up can be finalized too.
void finalize(GObject* object)
{
    KivSimConnectedDevice* device = self(ARV_DEVICE(object));
    g_clear_object(&device->genicam);
    g_clear_object(&device->fake);
    g_mutex_clear(&device->countdown);
    G_OBJECT_CLASS(kiv_sim_connected_device_parent_class)->finalize(object);
}

void kiv_sim_connected_device_init(KivSimConnectedDevice* device)
{
    device->fake = nullptr;
    device->genicam = nullptr;
    g_mutex_init(&device->countdown);
}

void kiv_sim_connected_device_class_init(KivSimConnectedDeviceClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = finalize;
    ArvDeviceClass* deviceClass = ARV_DEVICE_CLASS(klass);
    deviceClass->create_stream = createStream;
    deviceClass->get_genicam_xml = genicamXml;
    deviceClass->get_genicam = genicam;
    deviceClass->read_memory = readMemory;
    deviceClass->write_memory = writeMemory;
    deviceClass->read_register = readRegister;
    deviceClass->write_register = writeRegister;
}

} // namespace

namespace DeviceLogic {

// Sets fake before the document is built, because reads through the wrapper need it. The caller
// keeps its own reference on the fake device and must still release it.
ArvDevice* SimConnectedDevice::Create(ArvDevice* fake)
{
    auto* device = static_cast<KivSimConnectedDevice*>(g_object_new(kiv_sim_connected_device_get_type(), nullptr));
    device->fake = ARV_DEVICE(g_object_ref(fake));
    size_t size = 0;
    const char* xml = arv_device_get_genicam_xml(fake, &size);
    // The document's ports read through this device, so they share its
    // connection.
    device->genicam = arv_gc_new(ARV_DEVICE(device), xml, size);
    return ARV_DEVICE(device);
}

// Gives direct access to the registers, past the connection check and its countdown. The camera is
// borrowed and lives as long as the device does.
ArvFakeCamera* SimConnectedDevice::FakeCamera(ArvDevice* device)
{
    return fakeCamera(device);
}

} // namespace DeviceLogic
