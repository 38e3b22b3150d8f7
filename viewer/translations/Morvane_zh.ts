<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en_US">
<context>
    <name>CCrashHandler</name>
    <message>
        <source>Morvane</source>
        <translation>Morvane</translation>
    </message>
    <message>
        <source>Runtime error, please submit *.dmp file in directory &quot;ErrorLog&quot; to developers, thank you!</source>
        <translation>运行时错误，请将目录“ErrorLog”中的*.dmp文件提交给开发人员，谢谢！</translation>
    </message>
</context>
<context>
    <name>CameraWnd</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
</context>
<context>
    <name>CommandTool</name>
    <message>
        <source>Menu</source>
        <translation>菜单</translation>
    </message>
    <message>
        <source>Import Attribute</source>
        <translation>导入属性</translation>
    </message>
    <message>
        <source>Export Attribute</source>
        <translation>导出属性</translation>
    </message>
    <message>
        <source>Export XML</source>
        <translation>导出XML</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>布局</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>日志</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>统计</translation>
    </message>
    <message>
        <source>Save Setting</source>
        <translation>保存设置</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>监视</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Export GenICam XML</source>
        <translation>导出GenICam XML</translation>
    </message>
    <message>
        <source>Device List</source>
        <translation>设备列表</translation>
    </message>
    <message>
        <source>Device Detail</source>
        <translation>设备详情</translation>
    </message>
    <message>
        <source>Param Setting</source>
        <translation>参数设置</translation>
    </message>
    <message>
        <source>All Attribute</source>
        <translation>全部属性</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Cache Option</source>
        <translation>缓存选项</translation>
    </message>
    <message>
        <source>Project Setting</source>
        <translation>工程设置</translation>
    </message>
    <message>
        <source>Driver Manager</source>
        <translation>驱动管理</translation>
    </message>
    <message>
        <source>Bandwidth Manage</source>
        <translation>带宽管理</translation>
    </message>
    <message>
        <source>NIC Property Settings</source>
        <translation>网卡属性设置</translation>
    </message>
    <message>
        <source>Firmware Upgrade</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>IP Config</source>
        <translation>IP配置</translation>
    </message>
    <message>
        <source>Single Layout</source>
        <translation>单画面</translation>
    </message>
    <message>
        <source>Two Layout</source>
        <translation>二画面</translation>
    </message>
    <message>
        <source>Four Layout</source>
        <translation>四画面</translation>
    </message>
    <message>
        <source>Nine Layout</source>
        <translation>九画面</translation>
    </message>
    <message>
        <source>Sixteen Layout</source>
        <translation>十六画面</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Help Document</source>
        <translation>帮助文档</translation>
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
        <translation>错误</translation>
    </message>
    <message>
        <source>Operator failed!</source>
        <translation>操作失败！</translation>
    </message>
    <message>
        <source>%1 is not connected: connect it first.</source>
        <translation>%1 未连接：请先连接它。</translation>
    </message>
    <message>
        <source>%1 lost its connection: disconnect it and connect it again.</source>
        <translation>%1 已断开连接：请断开后重新连接。</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Connecting Camera...</source>
        <translation>正在连接相机...</translation>
    </message>
    <message>
        <source>Disconnecting Camera...</source>
        <translation>正在断开相机...</translation>
    </message>
    <message>
        <source>Connecting Card...</source>
        <translation>正在连接采集卡...</translation>
    </message>
    <message>
        <source>Disconnecting Card...</source>
        <translation>正在断开采集卡...</translation>
    </message>
    <message>
        <source>Start Grabbing...</source>
        <translation>正在开始采集...</translation>
    </message>
    <message>
        <source>Stop Grabbing...</source>
        <translation>正在停止采集...</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Diver not install</source>
        <translation>驱动未安装</translation>
    </message>
    <message>
        <source>The camera is disconnected!</source>
        <translation>相机已断开！</translation>
    </message>
    <message>
        <source>View</source>
        <translation>查看</translation>
    </message>
    <message>
        <source>Save GeniCam config file</source>
        <translation>保存GeniCam配置文件</translation>
    </message>
    <message>
        <source>Save XML successfully!</source>
        <translation>保存XML成功！</translation>
    </message>
    <message>
        <source>Save XML failed!</source>
        <translation>保存XML失败！</translation>
    </message>
    <message>
        <source>save path</source>
        <translation>保存路径</translation>
    </message>
    <message>
        <source>import path</source>
        <translation>导入路径</translation>
    </message>
    <message>
        <source>Exporting grabber config file...</source>
        <translation>正在导出采集卡配置文件...</translation>
    </message>
    <message>
        <source>Importing grabber config file...</source>
        <translation>正在导入采集卡配置文件...</translation>
    </message>
    <message>
        <source>Config file exported successfully!</source>
        <translation>配置文件导出成功！</translation>
    </message>
    <message>
        <source>Config file imported successfully!</source>
        <translation>配置文件导入成功！</translation>
    </message>
    <message>
        <source>Config file export failed!</source>
        <translation>配置文件导出失败！</translation>
    </message>
    <message>
        <source>Config file import failed!</source>
        <translation>配置文件导入失败！</translation>
    </message>
    <message>
        <source>The network card tool could not be started!</source>
        <translation>无法启动网卡配置工具！</translation>
    </message>
    <message>
        <source>select file</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Exporting attribute...</source>
        <translation>正在导出属性...</translation>
    </message>
    <message>
        <source>Importing attribute...</source>
        <translation>正在导入属性...</translation>
    </message>
    <message>
        <source>Attribute exported successfully!</source>
        <translation>属性导出成功！</translation>
    </message>
    <message>
        <source>Attribute imported successfully!</source>
        <translation>属性导入成功！</translation>
    </message>
    <message>
        <source>Valid nodes not exist.</source>
        <translation>不存在有效节点。</translation>
    </message>
    <message>
        <source>Attribute export failed!</source>
        <translation>属性导出失败！</translation>
    </message>
    <message>
        <source>Attribute import failed!</source>
        <translation>属性导入失败！</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>the device did not answer</source>
        <translation>设备没有响应</translation>
    </message>
    <message>
        <source>%1 holds no &quot;name = value;&quot; setting of a frame grabber.</source>
        <translation>%1 中没有采集卡的“name = value;”设置。</translation>
    </message>
    <message>
        <source>%1: %2 lines are not settings and were skipped (the first is line %3).</source>
        <translation>%1：%2 行不是设置，已跳过（第一行为第 %3 行）。</translation>
    </message>
    <message>
        <source>No program to show PDF files was found. The document is here:</source>
        <translation>未找到可显示 PDF 文件的程序。文档位于：</translation>
    </message>
    <message>
        <source>%1: line %2 is not a setting and was skipped.</source>
        <translation>%1：第 %2 行不是设置，已跳过。</translation>
    </message>
    <message>
        <source>Config file %1 imported into %2</source>
        <translation>配置文件 %1 已导入 %2</translation>
    </message>
    <message>
        <source>GenICam XML of %1 saved to %2</source>
        <translation>%1 的 GenICam XML 已保存到 %2</translation>
    </message>
    <message>
        <source>Attributes of %1 exported to %2</source>
        <translation>%1 的属性已导出到 %2</translation>
    </message>
    <message>
        <source>%1: %2 executed</source>
        <translation>%1：已执行 %2</translation>
    </message>
    <message>
        <source>%1: %2 set to %3</source>
        <translation>%1：%2 已设为 %3</translation>
    </message>
    <message>
        <source>Help Document</source>
        <translation>帮助文档</translation>
    </message>
    <message>
        <source>No program to show this file was found. The file is here:</source>
        <translation>未找到可显示此文件的程序。文件位于：</translation>
    </message>
    <message>
        <source>The desktop did not find the file. It should be here:</source>
        <translation>桌面未找到该文件。它应位于：</translation>
    </message>
    <message>
        <source>The program for this file could not show it. The file is here:</source>
        <translation>用于此文件的程序未能显示它。文件位于：</translation>
    </message>
    <message>
        <source>The desktop&apos;s opener did not accept its command line. The file is here:</source>
        <translation>桌面的打开程序不接受其命令行。文件位于：</translation>
    </message>
    <message>
        <source>The desktop&apos;s opener ended abnormally. The file is here:</source>
        <translation>桌面的打开程序异常结束。文件位于：</translation>
    </message>
    <message>
        <source>The desktop&apos;s opener failed with exit status %1. The file is here:</source>
        <translation>桌面的打开程序失败，退出状态为 %1。文件位于：</translation>
    </message>
    <message>
        <source>Attributes of %1 imported from %2: %3 settings applied</source>
        <translation>%1 的属性已从 %2 导入：已应用 %3 项设置</translation>
    </message>
    <message>
        <source>%1 refused %2</source>
        <translation>%1 拒绝了 %2</translation>
    </message>
    <message>
        <source>%1 of %2 settings applied</source>
        <translation>%2 项设置中已应用 %1 项</translation>
    </message>
    <message>
        <source>No camera is connected to %1.</source>
        <translation>%1 未连接任何相机。</translation>
    </message>
    <message>
        <source>%1 refused:</source>
        <translation>%1 项被拒绝：</translation>
    </message>
    <message>
        <source>refused with status %1</source>
        <translation>被拒绝，状态码 %1</translation>
    </message>
    <message>
        <source>Config file import incomplete!</source>
        <translation>配置文件导入不完整！</translation>
    </message>
    <message>
        <source>Config file %1 not wholly imported into %2: %3 of %4 settings applied</source>
        <translation>配置文件 %1 未能完整导入 %2：%4 项设置中已应用 %3 项</translation>
    </message>
    <message>
        <source>Config file of %1 exported to %2</source>
        <translation>%1 的配置文件已导出到 %2</translation>
    </message>
    <message>
        <source>%1 not tried: %2</source>
        <translation>%1 项未尝试：%2</translation>
    </message>
    <message>
        <source>the import was stopped</source>
        <translation>导入已被停止</translation>
    </message>
    <message>
        <source>The user set was not saved: %1</source>
        <translation>用户集未保存：%1</translation>
    </message>
    <message>
        <source>Attributes of %1 not wholly imported from %2: %3 of %4 settings applied</source>
        <translation>%1 的属性未能从 %2 完整导入：%4 项设置中已应用 %3 项</translation>
    </message>
    <message>
        <source>Attribute import incomplete!</source>
        <translation>属性导入不完整！</translation>
    </message>
</context>
<context>
    <name>GrabberConfigFile</name>
    <message>
        <source>the file is larger than 16 MiB</source>
        <translation>文件大于 16 MiB</translation>
    </message>
</context>
</TS>
