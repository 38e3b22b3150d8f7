<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>CCrashHandler</name>
    <message>
        <source>Morvane</source>
        <translation>Morvane</translation>
    </message>
    <message>
        <source>Runtime error, please submit *.dmp file in directory &quot;ErrorLog&quot; to developers, thank you!</source>
        <translation>Runtime error, please submit *.dmp file in directory &quot;ErrorLog&quot; to developers, thank you!</translation>
    </message>
</context>
<context>
    <name>CameraWnd</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>CommandTool</name>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Import Attribute</source>
        <translation>Import Attribute</translation>
    </message>
    <message>
        <source>Export Attribute</source>
        <translation>Export Attribute</translation>
    </message>
    <message>
        <source>Export XML</source>
        <translation>Export XML</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>Layout</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Full Screen</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>Save Setting</source>
        <translation>Save Setting</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>Export GenICam XML</source>
        <translation>Export GenICam XML</translation>
    </message>
    <message>
        <source>Device List</source>
        <translation>Device List</translation>
    </message>
    <message>
        <source>Device Detail</source>
        <translation>Device Detail</translation>
    </message>
    <message>
        <source>Param Setting</source>
        <translation>Param Setting</translation>
    </message>
    <message>
        <source>All Attribute</source>
        <translation>All Attribute</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Cache Option</source>
        <translation>Cache Option</translation>
    </message>
    <message>
        <source>Project Setting</source>
        <translation>Project Setting</translation>
    </message>
    <message>
        <source>Driver Manager</source>
        <translation>Driver Manager</translation>
    </message>
    <message>
        <source>Bandwidth Manage</source>
        <translation>Bandwidth Manage</translation>
    </message>
    <message>
        <source>NIC Property Settings</source>
        <translation>NIC Property Settings</translation>
    </message>
    <message>
        <source>Firmware Upgrade</source>
        <translation>Firmware Upgrade</translation>
    </message>
    <message>
        <source>IP Config</source>
        <translation>IP Config</translation>
    </message>
    <message>
        <source>Single Layout</source>
        <translation>Single Layout</translation>
    </message>
    <message>
        <source>Two Layout</source>
        <translation>Two Layout</translation>
    </message>
    <message>
        <source>Four Layout</source>
        <translation>Four Layout</translation>
    </message>
    <message>
        <source>Nine Layout</source>
        <translation>Nine Layout</translation>
    </message>
    <message>
        <source>Sixteen Layout</source>
        <translation>Sixteen Layout</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Help Document</source>
        <translation>Help Document</translation>
    </message>
</context>
<context>
    <name>MorvaneMain</name>
    <message>
        <source>MorvaneMain</source>
        <translation>MorvaneMain</translation>
    </message>
    <message>
        <source> Morvane</source>
        <translation> Morvane</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Operator failed!</source>
        <translation>Operator failed!</translation>
    </message>
    <message>
        <source>%1 is not connected: connect it first.</source>
        <translation>%1 is not connected: connect it first.</translation>
    </message>
    <message>
        <source>%1 lost its connection: disconnect it and connect it again.</source>
        <translation>%1 lost its connection: disconnect it and connect it again.</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Connecting Camera...</source>
        <translation>Connecting Camera...</translation>
    </message>
    <message>
        <source>Disconnecting Camera...</source>
        <translation>Disconnecting Camera...</translation>
    </message>
    <message>
        <source>Connecting Card...</source>
        <translation>Connecting Card...</translation>
    </message>
    <message>
        <source>Disconnecting Card...</source>
        <translation>Disconnecting Card...</translation>
    </message>
    <message>
        <source>Start Grabbing...</source>
        <translation>Start Grabbing...</translation>
    </message>
    <message>
        <source>Stop Grabbing...</source>
        <translation>Stop Grabbing...</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Diver not install</source>
        <translation>Diver not install</translation>
    </message>
    <message>
        <source>The camera is disconnected!</source>
        <translation>The camera is disconnected!</translation>
    </message>
    <message>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Save GeniCam config file</source>
        <translation>Save GeniCam config file</translation>
    </message>
    <message>
        <source>Save XML successfully!</source>
        <translation>Save XML successfully!</translation>
    </message>
    <message>
        <source>Save XML failed!</source>
        <translation>Save XML failed!</translation>
    </message>
    <message>
        <source>save path</source>
        <translation>save path</translation>
    </message>
    <message>
        <source>import path</source>
        <translation>import path</translation>
    </message>
    <message>
        <source>Exporting grabber config file...</source>
        <translation>Exporting grabber config file...</translation>
    </message>
    <message>
        <source>Importing grabber config file...</source>
        <translation>Importing grabber config file...</translation>
    </message>
    <message>
        <source>Config file exported successfully!</source>
        <translation>Config file exported successfully!</translation>
    </message>
    <message>
        <source>Config file imported successfully!</source>
        <translation>Config file imported successfully!</translation>
    </message>
    <message>
        <source>Config file export failed!</source>
        <translation>Config file export failed!</translation>
    </message>
    <message>
        <source>Config file import failed!</source>
        <translation>Config file import failed!</translation>
    </message>
    <message>
        <source>The network card tool could not be started!</source>
        <translation>The network card tool could not be started!</translation>
    </message>
    <message>
        <source>select file</source>
        <translation>select file</translation>
    </message>
    <message>
        <source>Exporting attribute...</source>
        <translation>Exporting attribute...</translation>
    </message>
    <message>
        <source>Importing attribute...</source>
        <translation>Importing attribute...</translation>
    </message>
    <message>
        <source>Attribute exported successfully!</source>
        <translation>Attribute exported successfully!</translation>
    </message>
    <message>
        <source>Attribute imported successfully!</source>
        <translation>Attribute imported successfully!</translation>
    </message>
    <message>
        <source>Valid nodes not exist.</source>
        <translation>Valid nodes not exist.</translation>
    </message>
    <message>
        <source>Attribute export failed!</source>
        <translation>Attribute export failed!</translation>
    </message>
    <message>
        <source>Attribute import failed!</source>
        <translation>Attribute import failed!</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 cannot be written: %2</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>the device did not answer</source>
        <translation>the device did not answer</translation>
    </message>
    <message>
        <source>%1 holds no &quot;name = value;&quot; setting of a frame grabber.</source>
        <translation>%1 holds no &quot;name = value;&quot; setting of a frame grabber.</translation>
    </message>
    <message>
        <source>%1: %2 lines are not settings and were skipped (the first is line %3).</source>
        <translation>%1: %2 lines are not settings and were skipped (the first is line %3).</translation>
    </message>
    <message>
        <source>No program to show PDF files was found. The document is here:</source>
        <translation>No program to show PDF files was found. The document is here:</translation>
    </message>
    <message>
        <source>%1: line %2 is not a setting and was skipped.</source>
        <translation>%1: line %2 is not a setting and was skipped.</translation>
    </message>
    <message>
        <source>Config file %1 imported into %2</source>
        <translation>Config file %1 imported into %2</translation>
    </message>
    <message>
        <source>GenICam XML of %1 saved to %2</source>
        <translation>GenICam XML of %1 saved to %2</translation>
    </message>
    <message>
        <source>Attributes of %1 exported to %2</source>
        <translation>Attributes of %1 exported to %2</translation>
    </message>
    <message>
        <source>%1: %2 executed</source>
        <translation>%1: %2 executed</translation>
    </message>
    <message>
        <source>%1: %2 set to %3</source>
        <translation>%1: %2 set to %3</translation>
    </message>
    <message>
        <source>Help Document</source>
        <translation>Help Document</translation>
    </message>
    <message>
        <source>No program to show this file was found. The file is here:</source>
        <translation>No program to show this file was found. The file is here:</translation>
    </message>
    <message>
        <source>The desktop did not find the file. It should be here:</source>
        <translation>The desktop did not find the file. It should be here:</translation>
    </message>
    <message>
        <source>The program for this file could not show it. The file is here:</source>
        <translation>The program for this file could not show it. The file is here:</translation>
    </message>
    <message>
        <source>The desktop&apos;s opener did not accept its command line. The file is here:</source>
        <translation>The desktop&apos;s opener did not accept its command line. The file is here:</translation>
    </message>
    <message>
        <source>The desktop&apos;s opener ended abnormally. The file is here:</source>
        <translation>The desktop&apos;s opener ended abnormally. The file is here:</translation>
    </message>
    <message>
        <source>The desktop&apos;s opener failed with exit status %1. The file is here:</source>
        <translation>The desktop&apos;s opener failed with exit status %1. The file is here:</translation>
    </message>
    <message>
        <source>Attributes of %1 imported from %2: %3 settings applied</source>
        <translation>Attributes of %1 imported from %2: %3 settings applied</translation>
    </message>
    <message>
        <source>%1 refused %2</source>
        <translation>%1 refused %2</translation>
    </message>
    <message>
        <source>%1 of %2 settings applied</source>
        <translation>%1 of %2 settings applied</translation>
    </message>
    <message>
        <source>No camera is connected to %1.</source>
        <translation>No camera is connected to %1.</translation>
    </message>
    <message>
        <source>%1 refused:</source>
        <translation>%1 refused:</translation>
    </message>
    <message>
        <source>refused with status %1</source>
        <translation>refused with status %1</translation>
    </message>
    <message>
        <source>Config file import incomplete!</source>
        <translation>Config file import incomplete!</translation>
    </message>
    <message>
        <source>Config file %1 not wholly imported into %2: %3 of %4 settings applied</source>
        <translation>Config file %1 not wholly imported into %2: %3 of %4 settings applied</translation>
    </message>
    <message>
        <source>Config file of %1 exported to %2</source>
        <translation>Config file of %1 exported to %2</translation>
    </message>
    <message>
        <source>%1 not tried: %2</source>
        <translation>%1 not tried: %2</translation>
    </message>
    <message>
        <source>the import was stopped</source>
        <translation>the import was stopped</translation>
    </message>
    <message>
        <source>The user set was not saved: %1</source>
        <translation>The user set was not saved: %1</translation>
    </message>
    <message>
        <source>Attributes of %1 not wholly imported from %2: %3 of %4 settings applied</source>
        <translation>Attributes of %1 not wholly imported from %2: %3 of %4 settings applied</translation>
    </message>
    <message>
        <source>Attribute import incomplete!</source>
        <translation>Attribute import incomplete!</translation>
    </message>
</context>
<context>
    <name>GrabberConfigFile</name>
    <message>
        <source>the file is larger than 16 MiB</source>
        <translation>the file is larger than 16 MiB</translation>
    </message>
</context>
</TS>
