/*
 * Composes the GenICam description of a simulated camera, category by category, with register
 * addresses taken from SimRegister. Plain features go through the writer's methods; formulas,
 * converters and commands sharing a register are written as raw XML. Nodes refer to each other by
 * name, so a renamed feature must be changed in its category, in formulas and in selector lists as
 * well. gigeFeatures adds the transport layer category and its network registers; the other nodes
 * are the same for both kinds of camera.
 */
#include "SimCameraDescription.h"

#include "GenICamXmlWriter.h"

namespace DeviceLogic {

namespace R = SimRegister;

std::string SimCameraDescription::Build(const std::string& model, bool gigeFeatures)
{
    using Options = GenICamXmlWriter::Options;
    GenICamXmlWriter xml(model, "Kiv");
    // The option sets below are copied from one another, so a change to one also reaches the sets
    // derived from it: streamed feeds lockedStreamed and guru, and guru later feeds the
    // simulator's options.
    Options rw;
    Options ro;
    ro.access = "RO";
    Options streamed;
    // Streamable features are the ones GenApi includes when the settings of a camera are saved and
    // loaded again.
    streamed.streamable = true;
    Options lockedStreamed = streamed;
    // While the node TLParamsLocked is not 0, features with this option cannot be written. It is
    // used for settings that define the image or the acquisition mode.
    lockedStreamed.locked = "TLParamsLocked";
    Options guru = streamed;
    guru.visibility = "Guru";
    Options invisible;
    invisible.visibility = "Invisible";

    // The same flag guards the nodes of TransportLayerControl further down. Both places must
    // agree, or Root would refer to a category that does not exist.
    if (gigeFeatures)
        xml.Category("Root", {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "AnalogControl",
                              "Scan3dControl", "UserSetControl", "TransportLayerControl", "SimulatorControl"});
    else
        xml.Category("Root", {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "AnalogControl",
                              "Scan3dControl", "UserSetControl", "SimulatorControl"});

    xml.Category("DeviceControl", {"DeviceVendorName", "DeviceModelName", "DeviceVersion", "DeviceSerialNumber",
                                   "DeviceFirmwareVersion", "DeviceUserID", "DeviceTemperature", "DeviceReset"});
    xml.StringRegFeature("DeviceVendorName", R::VendorName, 32, ro);
    xml.StringRegFeature("DeviceModelName", R::ModelName, 32, ro);
    xml.StringRegFeature("DeviceVersion", R::DeviceVersion, 32, ro);
    xml.StringRegFeature("DeviceSerialNumber", R::SerialNumber, 16, ro);
    xml.StringRegFeature("DeviceFirmwareVersion", R::FirmwareVersion, 32, ro);
    // The one string here that a client may write: streamed keeps the default RW access, and the
    // name is saved with the settings. The register is 16 bytes long, which limits the name.
    xml.StringRegFeature("DeviceUserID", R::DeviceUserID, 16, streamed);
    Options temperature = ro;
    temperature.unit = "C";
    xml.FloatRegFeature("DeviceTemperature", R::DeviceTemperature, -40.0, 120.0, temperature);
    xml.CommandReg("DeviceReset", R::DeviceReset, rw);

    xml.Category("ImageFormatControl",
                 {"SensorWidth", "SensorHeight", "Width", "Height", "OffsetX", "OffsetY", "PixelFormat"});
    xml.IntRegFeature("SensorWidth", R::SensorWidth, 4, "1", "65535", ro);
    xml.IntRegFeature("SensorHeight", R::SensorHeight, 4, "1", "65535", ro);
    // The upper limits are nodes, not numbers, because size and offset restrict each other. With a
    // sensor width of 2048 and OffsetX at 48, Width may go up to 2000; with Width at 2000, OffsetX
    // may go up to 48. At full width the offset limit is 0, so a client has to reduce the width
    // before it can move the region, and the offset before it can widen it.
    xml.IntRegFeature("Width", R::Width, 4, "16", "WidthMax", lockedStreamed);
    xml.IntRegFeature("Height", R::Height, 4, "1", "HeightMax", lockedStreamed);
    xml.IntRegFeature("OffsetX", R::OffsetX, 4, "0", "OffsetXMax", lockedStreamed);
    xml.IntRegFeature("OffsetY", R::OffsetY, 4, "0", "OffsetYMax", lockedStreamed);
    // These four nodes are calculated from the current registers whenever a limit is needed, which
    // keeps offset plus size within the sensor in both directions.
    xml.Raw("<IntSwissKnife Name=\"WidthMax\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility>"
            "<pVariable Name=\"S\">SensorWidth</pVariable><pVariable Name=\"O\">OffsetX</pVariable>"
            "<Formula>S-O</Formula></IntSwissKnife>");
    xml.Raw("<IntSwissKnife Name=\"HeightMax\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility>"
            "<pVariable Name=\"S\">SensorHeight</pVariable><pVariable Name=\"O\">OffsetY</pVariable>"
            "<Formula>S-O</Formula></IntSwissKnife>");
    xml.Raw("<IntSwissKnife Name=\"OffsetXMax\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility>"
            "<pVariable Name=\"S\">SensorWidth</pVariable><pVariable Name=\"W\">Width</pVariable>"
            "<Formula>S-W</Formula></IntSwissKnife>");
    xml.Raw("<IntSwissKnife Name=\"OffsetYMax\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility>"
            "<pVariable Name=\"S\">SensorHeight</pVariable><pVariable Name=\"H\">Height</pVariable>"
            "<Formula>S-H</Formula></IntSwissKnife>");
    // The values are pixel format codes whose bits 16 to 23 give the bits per pixel: 17301505 is
    // 0x01080001, so 8, and 17825976 is 0x011000B8, so 16. PayloadSize relies on this, so a
    // further format needs a code built the same way.
    xml.EnumRegFeature("PixelFormat", R::PixelFormat, {"Mono8=17301505", "Coord3D_C16=17825976"}, lockedStreamed);

    xml.Category("AcquisitionControl",
                 {"AcquisitionMode", "AcquisitionStart", "AcquisitionStop", "AcquisitionFrameRate", "ExposureTime",
                  "TriggerSelector", "TriggerMode", "TriggerSource", "TriggerSoftware"});
    xml.EnumRegFeature("AcquisitionMode", R::AcquisitionMode, {"Continuous=0", "SingleFrame=1", "MultiFrame=2"},
                       lockedStreamed);
    // Start and stop write 1 and 0 to the same register. CommandReg would give each its own
    // register and always write 1, hence the raw nodes.
    xml.Raw("<Command Name=\"AcquisitionStart\" NameSpace=\"Standard\"><pValue>AcquisitionCommandReg</pValue>"
            "<CommandValue>1</CommandValue></Command>");
    xml.Raw("<Command Name=\"AcquisitionStop\" NameSpace=\"Standard\"><pValue>AcquisitionCommandReg</pValue>"
            "<CommandValue>0</CommandValue></Command>");
    // The address is a literal here, not a SimRegister constant, so it must be changed by hand if
    // the register moves. WO means the command cannot be read back.
    xml.Raw("<IntReg Name=\"AcquisitionCommandReg\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility>"
            "<Address>0x124</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>"
            "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>");
    // Clients see a rate in Hz while the register holds a period, with the converter in between.
    xml.Raw("<Float Name=\"AcquisitionFrameRate\" NameSpace=\"Standard\"><Streamable>Yes</Streamable>"
            "<pValue>AcquisitionFrameRateConverter</pValue><Min>1</Min><Max>1000</Max><Unit>Hz</Unit></Float>");
    // FormulaTo applies when writing, FormulaFrom when reading. 50 Hz is stored as 1000000 / 50 =
    // 20000 and reads back as 50. The register holds whole numbers, so 30 Hz is stored as 33333
    // and reads back as about 30.0003.
    xml.Raw("<Converter Name=\"AcquisitionFrameRateConverter\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility>"
            "<FormulaTo>(1000000 / FROM)</FormulaTo><FormulaFrom>(1000000 / TO)</FormulaFrom>"
            "<pValue>AcquisitionFramePeriod</pValue></Converter>");
    // The limits mirror those of the rate, exchanged by the division: 1000 Hz is a period of 1000,
    // and 1 Hz is 1000000. The node is not streamable, so saved settings contain the rate alone
    // and not the same value twice.
    xml.IntRegFeature("AcquisitionFramePeriod", R::FramePeriod, 4, "1000", "1000000", invisible);
    xml.Raw("<Float Name=\"ExposureTime\" NameSpace=\"Standard\"><Streamable>Yes</Streamable>"
            "<pValue>ExposureTimeConverter</pValue><Min>10</Min><Max>100000</Max><Unit>us</Unit></Float>");
    // The formulas change nothing; the converter merely lets a Float feature stand on an integer
    // register. The limits of both nodes, 10 to 100000, have to stay the same.
    xml.Raw("<Converter Name=\"ExposureTimeConverter\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility>"
            "<FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>ExposureTimeRaw</pValue></Converter>");
    xml.IntRegFeature("ExposureTimeRaw", R::ExposureTime, 4, "10", "100000", invisible);
    // There is a single trigger to select, so the selector needs no register and is held in the
    // description for clients that set it first.
    xml.EnumValueFeature("TriggerSelector", 0, {"FrameStart=0"}, streamed);
    xml.EnumRegFeature("TriggerMode", R::TriggerMode, {"Off=0", "On=1"}, streamed);
    xml.EnumRegFeature("TriggerSource", R::TriggerSource, {"Line0=0", "Software=1"}, streamed);
    xml.CommandReg("TriggerSoftware", R::TriggerSoftware, rw);

    xml.Category("AnalogControl", {"Gain"});
    xml.Raw("<Float Name=\"Gain\" NameSpace=\"Standard\"><Streamable>Yes</Streamable>"
            "<pValue>GainConverter</pValue><Min>0</Min><Max>48</Max><Unit>dB</Unit></Float>");
    // The register counts tenths of a dB: 12.3 dB is stored as 123, and the limit of 48 dB matches
    // the 480 of GainRaw. A Converter calculates in floating point, so TO/10 keeps the decimal.
    xml.Raw("<Converter Name=\"GainConverter\" NameSpace=\"Custom\"><Visibility>Invisible</Visibility>"
            "<FormulaTo>FROM*10</FormulaTo><FormulaFrom>TO/10</FormulaFrom><pValue>GainRaw</pValue></Converter>");
    xml.IntRegFeature("GainRaw", R::Gain, 4, "0", "480", invisible);

    xml.Category("Scan3dControl", {"DeviceScanType", "Scan3dDistanceUnit", "Scan3dOutputMode",
                                   "Scan3dCoordinateSelector", "Scan3dCoordinateScale", "Scan3dCoordinateOffset",
                                   "Scan3dInvalidDataFlag", "Scan3dInvalidDataValue"});
    // These three are fixed properties of the camera: values in the description, made read-only,
    // with no register behind them.
    Options constant = ro;
    xml.EnumValueFeature("DeviceScanType", 1, {"Areascan=0", "Areascan3D=1"}, constant);
    xml.EnumValueFeature("Scan3dDistanceUnit", 0, {"Millimeter=0"}, constant);
    xml.EnumValueFeature("Scan3dOutputMode", 0, {"RectifiedC=0"}, constant);
    // The selector's value is also the index into the registers of the four features listed, so
    // its entries must be numbered from 0 without gaps.
    xml.EnumRegFeature("Scan3dCoordinateSelector", R::CoordinateSelector,
                       {"CoordinateA=0", "CoordinateB=1", "CoordinateC=2"}, rw,
                       {"Scan3dCoordinateScale", "Scan3dCoordinateOffset", "Scan3dInvalidDataFlag",
                        "Scan3dInvalidDataValue"});
    Options scan = streamed;
    scan.unit = "mm";
    // Each coordinate has its own 8-byte double, so CoordinateB lies 8 bytes and CoordinateC 16
    // bytes after the base address.
    xml.FloatRegFeature("Scan3dCoordinateScale", R::CoordinateScale, -1000.0, 1000.0, scan,
                        "Scan3dCoordinateSelector", 8);
    xml.FloatRegFeature("Scan3dCoordinateOffset", R::CoordinateOffset, -100000.0, 100000.0, scan,
                        "Scan3dCoordinateSelector", 8);
    // The flags are 4-byte registers, so the step is 4 here and CoordinateC lies 8 bytes after the
    // base.
    xml.BoolRegFeature("Scan3dInvalidDataFlag", R::InvalidDataFlag, streamed, "Scan3dCoordinateSelector", 4);
    xml.FloatRegFeature("Scan3dInvalidDataValue", R::InvalidDataValue, -100000.0, 100000.0, streamed,
                        "Scan3dCoordinateSelector", 8);

    xml.Category("UserSetControl", {"UserSetSelector", "UserSetLoad", "UserSetSave", "UserSetDefault"});
    // Load and save act on the set chosen here, so a client writes the selector first.
    // UserSetDefault is not listed, as it names a set by its own value.
    xml.EnumRegFeature("UserSetSelector", R::UserSetSelector, {"Default=0", "UserSet1=1", "UserSet2=2"}, rw,
                       {"UserSetLoad", "UserSetSave"});
    xml.CommandReg("UserSetLoad", R::UserSetLoad, rw);
    xml.CommandReg("UserSetSave", R::UserSetSave, rw);
    xml.EnumRegFeature("UserSetDefault", R::UserSetDefault, {"Default=0", "UserSet1=1", "UserSet2=2"}, rw);

    if (gigeFeatures) {
        xml.Category("TransportLayerControl",
                     {"PayloadSize", "GevCurrentIPAddress", "GevCurrentSubnetMask", "GevCurrentDefaultGateway",
                      "GevCurrentIPConfigurationPersistentIP", "GevPersistentIPAddress", "GevPersistentSubnetMask",
                      "GevPersistentDefaultGateway", "GevMACAddress"});
        // The limit 4294967295 is the full range of an unsigned 4-byte register; the
        // representation merely tells clients how to display the number.
        Options ipv4 = ro;
        ipv4.representation = "IPV4Address";
        xml.IntRegFeature("GevCurrentIPAddress", R::CurrentIPAddress, 4, "0", "4294967295", ipv4);
        xml.IntRegFeature("GevCurrentSubnetMask", R::CurrentSubnetMask, 4, "0", "4294967295", ipv4);
        xml.IntRegFeature("GevCurrentDefaultGateway", R::CurrentDefaultGateway, 4, "0", "4294967295", ipv4);
        xml.BoolRegFeature("GevCurrentIPConfigurationPersistentIP", R::PersistentIPEnable, rw);
        // Writable but not streamable, so settings saved from one camera do not carry its network
        // address to another.
        Options persistent = rw;
        persistent.representation = "HexNumber";
        xml.IntRegFeature("GevPersistentIPAddress", R::PersistentIPAddress, 4, "0", "4294967295", persistent);
        xml.IntRegFeature("GevPersistentSubnetMask", R::PersistentSubnetMask, 4, "0", "4294967295", persistent);
        xml.IntRegFeature("GevPersistentDefaultGateway", R::PersistentDefaultGateway, 4, "0", "4294967295",
                          persistent);
        Options mac = ro;
        mac.representation = "MACAddress";
        // A MAC address has 48 bits, so the largest value is 2^48 - 1 = 281474976710655, held in
        // an 8-byte register.
        xml.IntRegFeature("GevMACAddress", R::MACAddress, 8, "0", "281474976710655", mac);
    }
    // Bytes per image, from the bits per pixel in the format code: 640 x 480 in Coord3D_C16 gives
    // 640 * 480 * 16 / 8 = 614400. The node is outside the condition above and so exists for every
    // camera, though only the transport layer category lists it. The operators are written as
    // entities because Raw does not escape.
    xml.Raw("<IntSwissKnife Name=\"PayloadSize\" NameSpace=\"Standard\"><pVariable Name=\"W\">Width</pVariable>"
            "<pVariable Name=\"H\">Height</pVariable><pVariable Name=\"P\">PixelFormat</pVariable>"
            "<Formula>W * H * ((P&gt;&gt;16)&amp;0xFF) / 8</Formula></IntSwissKnife>");
    // Held in the description, starting unlocked. The client sets it to 1 around an acquisition,
    // and GenApi then refuses changes to the features that name it in pIsLocked; the camera sees
    // no register access for it.
    xml.Raw("<Integer Name=\"TLParamsLocked\" NameSpace=\"Standard\"><Visibility>Invisible</Visibility>"
            "<Value>0</Value><Min>0</Min><Max>1</Max></Integer>");

    xml.Category("SimulatorControl", {"SimMotionSpeed", "SimInvalidBand", "SimConnected"}, "Guru");
    xml.IntRegFeature("SimMotionSpeed", R::SimMotionSpeed, 4, "0", "64", guru);
    Options band = guru;
    band.unit = "%";
    xml.IntRegFeature("SimInvalidBand", R::SimInvalidBand, 4, "0", "100", band);
    Options connection = guru;
    // Loading saved settings must not disconnect the camera, so this is taken out of what guru
    // inherited from streamed. cutAfter copies it and stays out as well.
    connection.streamable = false;
    connection.description = "Cleared, the camera acts as if its cable were pulled until it is closed.";
    xml.BoolRegFeature("SimConnected", R::SimConnected, connection);
    // A pulled cable at a chosen point of a long operation; no panel shows it.
    Options cutAfter = connection;
    cutAfter.visibility = "Invisible";
    cutAfter.description = "Set to n, the camera answers n more register accesses, then acts as if its cable were "
                           "pulled; 0 leaves the cable alone.";
    // Not listed in SimulatorControl, so it is reached by its name. The largest count is 2^31 - 1.
    xml.IntRegFeature("SimCableCutAfter", R::SimCableCutAfter, 4, "0", "2147483647", cutAfter);
    // Must stay last: it adds the port that the registers refer to and closes the root element, so
    // nodes added later would be missing from the returned text.
    return xml.Finish();
}

} // namespace DeviceLogic
