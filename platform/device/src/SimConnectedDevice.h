#pragma once

#include <arv.h>

namespace DeviceLogic {

// An Aravis device in front of a fake one, answering for it only while the
// fake camera's "SimConnected" register is set: a simulated camera that lost
// its connection then fails every other register read and write, as a real
// one does, until the register is set again; "SimCableCutAfter" clears it
// after as many more answered accesses. Streams are the fake device's own.
class SimConnectedDevice {
public:
    // A new device holding its own reference on `fake`; the caller owns the
    // result (g_object_unref).
    static ArvDevice* Create(ArvDevice* fake);
    // The fake camera behind a device made by Create.
    static ArvFakeCamera* FakeCamera(ArvDevice* device);
};

} // namespace DeviceLogic
