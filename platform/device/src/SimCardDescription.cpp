/*
 * Builds the GenICam XML text for three kinds of simulated card and for the host side of a camera
 * link. Both builders go the same way: they set up the categories, define the features those
 * categories list, and return the text that Finish gives. A category entry and its feature are
 * tied together by spelling alone, so renaming or removing one means changing the other. The
 * builders share no state, since each call makes its own writer, and the values given here are
 * what the features start with.
 */
#include "SimCardDescription.h"

#include "GenICamXmlWriter.h"

namespace DeviceLogic {

// The switch adds what differs between the kinds. The identity features come after it, because the
// categories of all three kinds list them. The model names both the document and DeviceModelName,
// while the serial goes into DeviceSerialNumber alone.
std::string SimCardDescription::BuildCard(Kind kind, const std::string& model, const std::string& serial)
{
    using Options = GenICamXmlWriter::Options;
    GenICamXmlWriter xml(model, "Kiv");
    // This set keeps the writer's defaults, and the three below change one field each. A feature
    // that needs a unit or a representation takes a copy first, so the shared sets stay unchanged
    // for the features that follow.
    Options rw;
    Options ro;
    ro.access = "RO";
    Options expert;
    expert.visibility = "Expert";
    // Visibility is separate from access: DebugLevel, which uses this set, is hidden from ordinary
    // views but keeps the default access.
    Options invisible;
    invisible.visibility = "Invisible";

    // There is no default branch. A new Kind needs its own case with a Root category, or its
    // document would hold the identity features with no category listing them.
    switch (kind) {
    case Kind::NetworkCard: {
        xml.Category("Root", {"InterfaceInformation", "InterfaceSettings"});
        xml.Category("InterfaceInformation", {"DeviceVendorName", "DeviceModelName", "DeviceSerialNumber",
                                              "GevInterfaceSubnetIPAddress", "GevInterfaceSubnetMask",
                                              "GevInterfaceMACAddress", "GevLinkSpeed"});
        xml.Category("InterfaceSettings", {"JumboFrame", "ReceiveBuffers", "InterruptModeration",
                                           "InterfaceLabel", "ResetInterface"});
        Options ipv4 = ro;
        ipv4.representation = "IPV4Address";
        Options mac = ro;
        mac.representation = "MACAddress";
        Options speed = ro;
        speed.unit = "Mbps";
        // The address is one 32-bit number with its first octet in the top byte, so 0xC0 shows as
        // 192. The representation tells a viewer how to print it and leaves the integer as it is.
        // SimDeviceSet computes this same number as the gateway of its GigE camera, so the two
        // should change together.
        xml.IntValueFeature("GevInterfaceSubnetIPAddress", 0xC0A80A01LL, 0, 0xFFFFFFFFLL, ipv4);
        xml.IntValueFeature("GevInterfaceSubnetMask", 0xFFFFFF00LL, 0, 0xFFFFFFFFLL, ipv4);
        // The upper bound is twelve hex digits, the 48 bits of a MAC address.
        xml.IntValueFeature("GevInterfaceMACAddress", 0x001122AABB01LL, 0, 0xFFFFFFFFFFFFLL, mac);
        xml.IntValueFeature("GevLinkSpeed", 10000, 0, 100000, speed);
        xml.BoolValueFeature("JumboFrame", true, rw);
        xml.IntValueFeature("ReceiveBuffers", 2048, 64, 4096, rw);
        xml.EnumValueFeature("InterruptModeration", 1, {"Off=0", "Adaptive=1", "Extreme=2"}, expert);
        xml.StringValueFeature("InterfaceLabel", "Simulated GigE", rw);
        xml.CommandValue("ResetInterface", rw);
        break;
    }
    case Kind::CameraLinkGrabber: {
        xml.Category("Root", {"DeviceInformation", "CameraLinkSettings", "ImageFormat", "Acquisition", "Buffering"});
        xml.Category("DeviceInformation", {"DeviceVendorName", "DeviceModelName", "DeviceSerialNumber",
                                           "DeviceFirmwareVersion", "DeviceTemperature"});
        xml.Category("CameraLinkSettings", {"ClConfiguration", "ClPixelClock", "ClBaudRate", "ClProtocol",
                                         "ClCameraPresent"});
        xml.Category("ImageFormat", {"Width", "Height", "OffsetX", "PixelFormat", "TapGeometry", "LineScan"});
        xml.Category("Acquisition", {"TriggerMode", "FrameTimeout", "ExposureOutput", "StatFramesReceived",
                                     "ResetStatistics"});
        xml.Category("Buffering", {"BufferCount", "MemoryLimit", "EnableDMA", "DebugLevel"});
        Options temperature = ro;
        temperature.unit = "C";
        xml.FloatValueFeature("DeviceTemperature", 41.5, -40.0, 120.0, temperature);
        xml.EnumValueFeature("ClConfiguration", 3, {"Base=1", "Medium=2", "Full=3", "Deca=4"}, rw);
        Options clock = rw;
        clock.unit = "MHz";
        xml.FloatValueFeature("ClPixelClock", 85.0, 20.0, 85.0, clock);
        // The enum values are the rates themselves, so the integer behind the selected entry is
        // the baud rate and needs no lookup table.
        xml.EnumValueFeature("ClBaudRate", 115200,
                             {"Baud9600=9600", "Baud19200=19200", "Baud38400=38400", "Baud57600=57600",
                              "Baud115200=115200", "Baud230400=230400", "Baud460800=460800",
                              "Baud921600=921600"},
                             rw);
        xml.StringValueFeature("ClProtocol", "Sim3D-CLProtocol", rw);
        xml.BoolValueFeature("ClCameraPresent", true, ro);
        xml.IntValueFeature("Width", 2048, 16, 16384, rw);
        xml.IntValueFeature("Height", 1000, 1, 16384, rw);
        xml.IntValueFeature("OffsetX", 0, 0, 16384, rw);
        // 17825976 is 0x011000B8, the value SimDeviceSet writes to the PixelFormat register of its
        // cameras, so grabber and camera start in the same format.
        xml.EnumValueFeature("PixelFormat", 17825976, {"Mono8=17301505", "Mono16=17825799", "Coord3D_C16=17825976"},
                             rw);
        xml.EnumValueFeature("TapGeometry", 0, {"Geometry_1X_1Y=0", "Geometry_1X2_1Y=1", "Geometry_2X_1Y=2"}, rw);
        xml.BoolValueFeature("LineScan", false, rw);
        xml.EnumValueFeature("TriggerMode", 0, {"Off=0", "On=1"}, rw);
        Options timeout = rw;
        timeout.unit = "ms";
        // The range reaches below zero and the starting value is -1, so code that reads this
        // feature must keep it signed.
        xml.IntValueFeature("FrameTimeout", -1, -1, 600000, timeout);
        xml.FloatValueFeature("ExposureOutput", 0.5, 0.0, 1000000.0, rw);
        xml.IntValueFeature("StatFramesReceived", 0, 0, 0x7FFFFFFFFFFFFFFFLL, ro);
        xml.CommandValue("ResetStatistics", rw);
        xml.IntValueFeature("BufferCount", 8, 2, 256, rw);
        // The starting value is 2^32 + 5 and needs a 64-bit integer: cut to 32 bits it would read
        // as 5.
        xml.IntValueFeature("MemoryLimit", 4294967301LL, 0, 0x7FFFFFFFFFFFFFFFLL, rw);
        xml.BoolValueFeature("EnableDMA", true, rw);
        xml.IntValueFeature("DebugLevel", 0, 0, 9, invisible);
        break;
    }
    case Kind::CoaXPressGrabber: {
        xml.Category("Root", {"DeviceInformation", "CxpConfiguration", "Acquisition"});
        xml.Category("DeviceInformation", {"DeviceVendorName", "DeviceModelName", "DeviceSerialNumber",
                                           "DeviceFirmwareVersion", "DeviceTemperature"});
        xml.Category("CxpConfiguration", {"CxpLinkConfiguration", "CxpConnectionCount", "PoCXPEnable",
                                          "CxpConnectionTest", "CxpLinkLabel"});
        xml.Category("Acquisition", {"BufferCount", "FrameTimeout", "LineRate", "StatFramesReceived",
                                     "ResetStatistics"});
        Options temperature = ro;
        temperature.unit = "C";
        xml.FloatValueFeature("DeviceTemperature", 38.0, -40.0, 120.0, temperature);
        // 0x48 is 72, so the link starts as CXP6_X4; a starting value has to equal one of the
        // listed numbers. The read-only connection count of 4 below agrees with that X4.
        xml.EnumValueFeature("CxpLinkConfiguration", 0x48,
                             {"CXP3_X1=49", "CXP6_X1=65", "CXP6_X2=66", "CXP6_X4=72", "CXP12_X4=88"}, rw);
        xml.IntValueFeature("CxpConnectionCount", 4, 1, 4, ro);
        xml.BoolValueFeature("PoCXPEnable", true, rw);
        xml.CommandValue("CxpConnectionTest", rw);
        xml.StringValueFeature("CxpLinkLabel", "Link A", rw);
        xml.IntValueFeature("BufferCount", 16, 2, 256, rw);
        Options timeout = rw;
        timeout.unit = "ms";
        xml.IntValueFeature("FrameTimeout", 5000, -1, 600000, timeout);
        Options rate = rw;
        rate.unit = "Hz";
        xml.FloatValueFeature("LineRate", 20000.0, 1.0, 200000.0, rate);
        xml.IntValueFeature("StatFramesReceived", 0, 0, 0x7FFFFFFFFFFFFFFFLL, ro);
        xml.CommandValue("ResetStatistics", rw);
        break;
    }
    }
    xml.StringValueFeature("DeviceVendorName", "Kiv", ro);
    xml.StringValueFeature("DeviceModelName", model, ro);
    xml.StringValueFeature("DeviceSerialNumber", serial, ro);
    // The two grabber kinds list this feature under DeviceInformation; the network card has no
    // category entry for it.
    if (kind != Kind::NetworkCard)
        xml.StringValueFeature("DeviceFirmwareVersion", "2.4.1", ro);
    return xml.Finish();
}

// The suffix keeps this document's name apart from the camera's own: "Sim3D-R1" gives
// "Sim3D-R1-Transport". No identity features are added, so Root leads to the one TransportControl
// category.
std::string SimCardDescription::BuildTransport(const std::string& model)
{
    using Options = GenICamXmlWriter::Options;
    GenICamXmlWriter xml(model + "-Transport", "Kiv");
    Options rw;
    Options expert;
    expert.visibility = "Expert";
    xml.Category("Root", {"TransportControl"});
    xml.Category("TransportControl",
                 {"EnableFilterDriver", "StreamPacketSize", "StreamBufferCount", "StreamBufferHandlingMode"});
    xml.BoolValueFeature("EnableFilterDriver", true, rw);
    xml.IntValueFeature("StreamPacketSize", 8192, 576, 16384, expert);
    xml.IntValueFeature("StreamBufferCount", 8, 2, 64, rw);
    xml.EnumValueFeature("StreamBufferHandlingMode", 0, {"OldestFirst=0", "NewestOnly=1"}, rw);
    return xml.Finish();
}

} // namespace DeviceLogic
