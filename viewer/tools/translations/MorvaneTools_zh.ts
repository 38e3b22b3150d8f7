<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutWidget</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Morvane</source>
        <translation>Morvane</translation>
    </message>
    <message>
        <source>Software enterprise: </source>
        <translation>软件企业：</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>网址</translation>
    </message>
</context>
<context>
    <name>CameraResetDialog</name>
    <message>
        <source>Camera Reset</source>
        <translation>相机重置</translation>
    </message>
</context>
<context>
    <name>CameraResetWidget</name>
    <message>
        <source>Select dir</source>
        <translation>选择目录</translation>
    </message>
</context>
<context>
    <name>CameraResetWidgetClass</name>
    <message>
        <source>CameraResetWidget</source>
        <translation>CameraResetWidget</translation>
    </message>
    <message>
        <source>Camera Select</source>
        <translation>选择相机</translation>
    </message>
    <message>
        <source>Backup Parameters</source>
        <translation>备份参数</translation>
    </message>
    <message>
        <source>Backup Path</source>
        <translation>备份路径</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>DriverInstallDialog</name>
    <message>
        <source>Driver Manager</source>
        <translation>驱动管理</translation>
    </message>
</context>
<context>
    <name>DriverInstallWidget</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>GigE Driver</source>
        <translation>GigE 驱动</translation>
    </message>
    <message>
        <source>USB Driver</source>
        <translation>USB 驱动</translation>
    </message>
    <message>
        <source>CameraLink Driver</source>
        <translation>CameraLink 驱动</translation>
    </message>
    <message>
        <source>CoaxPress Driver</source>
        <translation>CoaxPress 驱动</translation>
    </message>
    <message>
        <source>Uninstalled</source>
        <translation>未安装</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Info: Select the corresponding type of camera search is enabled.</source>
        <translation>提示：打开开关即启用对应类型相机的搜索。</translation>
    </message>
    <message>
        <source>UnInstall</source>
        <translation>卸载</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>已安装</translation>
    </message>
    <message>
        <source>UnInstalled</source>
        <translation>未安装</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Can`t find the driver file.</source>
        <translation>找不到驱动文件。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Uninstalling...</source>
        <translation>正在卸载...</translation>
    </message>
    <message>
        <source>Installing...</source>
        <translation>正在安装...</translation>
    </message>
    <message>
        <source>UnInstalling...</source>
        <translation>正在卸载...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Settings could not be saved!</source>
        <translation>设置保存失败！</translation>
    </message>
</context>
<context>
    <name>FirmwareUpgradeDialog</name>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Would you like to end this upgrade session?</source>
        <translation>是否结束本次升级？</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The camera has not ended the upgrade yet; it will end in the background.</source>
        <translation>相机尚未结束升级，升级将在后台结束。</translation>
    </message>
    <message>
        <source>I know</source>
        <translation>我知道了</translation>
    </message>
</context>
<context>
    <name>FirmwareUpgradeWidget</name>
    <message>
        <source>Please Select the file that you want to upgrade</source>
        <translation>请选择要升级的文件</translation>
    </message>
    <message>
        <source>Settings could not be saved!</source>
        <translation>设置保存失败！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>The upgrade file must exist, must not be empty and may hold at most 64 MiB; a camera must be chosen.</source>
        <translation>升级文件必须存在、不能为空且不超过 64 MiB，并且必须选择相机。</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>The camera is grabbing images. Stop grabbing first, then upgrade again.</source>
        <translation>相机正在采集图像。请先停止采集，再重新升级。</translation>
    </message>
    <message>
        <source>The camera is not connected. Connect it first, then upgrade again.</source>
        <translation>相机未连接。请先连接相机，再重新升级。</translation>
    </message>
    <message>
        <source>%1 lost its connection during the upgrade: cancel this dialog, disconnect the camera in the device panel and connect it again, then upgrade again.</source>
        <translation>%1 在升级过程中失去连接：请先取消此对话框，在设备列表中断开相机并重新连接，再重新升级。</translation>
    </message>
    <message>
        <source>%1 lost its connection: cancel this dialog, then disconnect the camera in the device panel and connect it again.</source>
        <translation>%1 已断开连接：请先取消此对话框，再在设备列表中断开相机并重新连接。</translation>
    </message>
    <message>
        <source>%1 is not a firmware image for the platform %2.</source>
        <translation>%1 不是平台 %2 的固件文件。</translation>
    </message>
    <message>
        <source>%1 cannot be read.</source>
        <translation>无法读取 %1。</translation>
    </message>
    <message>
        <source>The camera refused the upgrade (code %1). Restart the camera and try again.</source>
        <translation>相机拒绝了升级（代码 %1）。请重启相机后重试。</translation>
    </message>
    <message>
        <source>Upgrade success, please restart the camera.</source>
        <translation>升级成功，请重启相机。</translation>
    </message>
</context>
<context>
    <name>FirmwareUpgradeWidgetClass</name>
    <message>
        <source>FirmwareUpgradeWidget</source>
        <translation>FirmwareUpgradeWidget</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>设备：</translation>
    </message>
    <message>
        <source>Platform:</source>
        <translation>平台：</translation>
    </message>
    <message>
        <source>ZUR-QMR</source>
        <translation>ZUR-QMR</translation>
    </message>
    <message>
        <source>ZUR-QMR2-MultiBoot</source>
        <translation>ZUR-QMR2-MultiBoot</translation>
    </message>
    <message>
        <source>Update file (*.bin)</source>
        <translation>升级文件 (*.bin)</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Please keep the camera connection, disconnect camera and restart it after upgrade completion.</source>
        <translation>请保持相机连接，升级完成后断开并重启相机。</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Firmware Upgrade</source>
        <translation>固件升级</translation>
    </message>
</context>
<context>
    <name>AttributeXmlFile</name>
    <message>
        <source>nothing to read into</source>
        <translation>没有可读入的位置</translation>
    </message>
    <message>
        <source>the file does not exist</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>文件为空</translation>
    </message>
    <message>
        <source>the file is larger than 64 MiB</source>
        <translation>文件大于 64 MiB</translation>
    </message>
    <message>
        <source>not an XML document (%1 at line %2)</source>
        <translation>不是 XML 文档（第 %2 行：%1）</translation>
    </message>
    <message>
        <source>the document has no element</source>
        <translation>文档中没有元素</translation>
    </message>
    <message>
        <source>the file holds no attribute records</source>
        <translation>文件中没有属性记录</translation>
    </message>
</context>
<context>
    <name>NetworkCardTool</name>
    <message>
        <source>Down</source>
        <translation>已断开</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Up, no link</source>
        <translation>已启用，无连接</translation>
    </message>
    <message>
        <source>NIC Property Settings</source>
        <translation>网卡属性设置</translation>
    </message>
    <message>
        <source>Network interfaces of this computer</source>
        <translation>本机的网络接口</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>MAC address</source>
        <translation>MAC 地址</translation>
    </message>
    <message>
        <source>IPv4 addresses / masks</source>
        <translation>IPv4 地址 / 掩码</translation>
    </message>
    <message>
        <source>MTU</source>
        <translation>MTU</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Shown only: change these settings with the system's network settings.</source>
        <translation>仅供查看：请在系统的网络设置中修改这些设置。</translation>
    </message>
    <message>
        <source>The card &quot;%1&quot; is not a network interface of this computer.</source>
        <translation>网卡“%1”不是本机的网络接口。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>InOutNodeMapThread</name>
    <message>
        <source>not a writable feature of this camera</source>
        <translation>不是此相机的可写属性</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not one of its values</source>
        <translation>“%1”不是它的取值之一</translation>
    </message>
    <message>
        <source>its type is not imported</source>
        <translation>其类型不在导入之列</translation>
    </message>
    <message>
        <source>the camera keeps its own value</source>
        <translation>相机保留其自身的值</translation>
    </message>
    <message>
        <source>the import was stopped</source>
        <translation>导入已被停止</translation>
    </message>
</context>
</TS>
