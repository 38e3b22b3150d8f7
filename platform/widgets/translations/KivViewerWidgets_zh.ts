<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KIVNS::CNoticePopup</name>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>KIVNS::DeviceFinderPanel</name>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>Grabbing</source>
        <translation>采集中</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>已打开</translation>
    </message>
    <message>
        <source>Closed</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Network Card Property Setting</source>
        <translation>网卡属性设置</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>Export Config File</source>
        <translation>导出配置文件</translation>
    </message>
    <message>
        <source>Import Config File</source>
        <translation>导入配置文件</translation>
    </message>
    <message>
        <source>Baud Rate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Start Grab</source>
        <translation>开始采集</translation>
    </message>
    <message>
        <source>Stop Grab</source>
        <translation>停止采集</translation>
    </message>
    <message>
        <source>Save GenICam XML</source>
        <translation>保存GenICam XML</translation>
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
        <source>IP Config</source>
        <translation>IP配置</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>编号</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation>厂商</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>接口</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>相机</translation>
    </message>
    <message>
        <source>Card</source>
        <translation>采集卡</translation>
    </message>
    <message>
        <source>IP address</source>
        <translation>IP地址</translation>
    </message>
    <message>
        <source>MAC address</source>
        <translation>MAC地址</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>KIVNS::FooterStrip</name>
    <message>
        <source>Cameras: %1 (open %2, grabbing %3, offline %4)    Frame grabbers: %5 (open %6)</source>
        <translation>相机：%1（已打开 %2，采集中 %3，离线 %4）    采集卡：%5（已打开 %6）</translation>
    </message>
</context>
<context>
    <name>KIVNS::GeneralSetupPanel</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <source>Image folder</source>
        <translation>图像文件夹</translation>
    </message>
    <message>
        <source>Range image format</source>
        <translation>深度图格式</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Frame buffers</source>
        <translation>帧缓存数</translation>
    </message>
    <message>
        <source>2D common config</source>
        <translation>2D通用配置</translation>
    </message>
    <message>
        <source>Save the intensity image with the range image</source>
        <translation>与深度图一起保存亮度图</translation>
    </message>
    <message>
        <source>Intensity image format</source>
        <translation>亮度图格式</translation>
    </message>
    <message>
        <source>Video / Cache</source>
        <translation>视频 / 缓存</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>The image folder &quot;%1&quot; does not exist. Choose an existing folder.</source>
        <translation>图像文件夹“%1”不存在。请选择一个存在的文件夹。</translation>
    </message>
    <message>
        <source>Settings could not be saved!</source>
        <translation>设置保存失败！</translation>
    </message>
</context>
<context>
    <name>KIVNS::HostWatch</name>
    <message>
        <source>Monitor</source>
        <translation>监视</translation>
    </message>
    <message>
        <source>Processor</source>
        <translation>处理器</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>内存</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>接口</translation>
    </message>
    <message>
        <source>Receive</source>
        <translation>接收</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>%1 MiB of %2 MiB in use</source>
        <translation>已用 %1 MiB，共 %2 MiB</translation>
    </message>
    <message>
        <source>not available</source>
        <translation>不可用</translation>
    </message>
</context>
<context>
    <name>KIVNS::JournalPanel</name>
    <message>
        <source>Log</source>
        <translation>日志</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
</context>
<context>
    <name>KIVNS::KivViewerImageWnd</name>
    <message>
        <source>Cell %1</source>
        <translation>画面 %1</translation>
    </message>
    <message>
        <source>No camera</source>
        <translation>无相机</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>Closed</source>
        <translation>已关闭</translation>
    </message>
    <message>
        <source>No image</source>
        <translation>无图像</translation>
    </message>
    <message>
        <source>Z: no height</source>
        <translation>Z: 无高度</translation>
    </message>
    <message>
        <source>Grey:%1</source>
        <translation>灰度:%1</translation>
    </message>
    <message>
        <source>Grey: none</source>
        <translation>灰度: 无</translation>
    </message>
    <message>
        <source>%1 grabs outside the current layout: the %2-cell layout shows it.</source>
        <translation>%1 在当前布局之外采集：%2 画面布局可显示它。</translation>
    </message>
    <message>
        <source>%1 grab outside the current layout: the %2-cell layout shows them.</source>
        <translation>%1 在当前布局之外采集：%2 画面布局可显示它们。</translation>
    </message>
    <message>
        <source>%1 grabs outside the current layout: Layout &gt; %2 shows it.</source>
        <translation>%1 在当前布局之外采集：布局 &gt; %2 可显示它。</translation>
    </message>
    <message>
        <source>%1 grab outside the current layout: Layout &gt; %2 shows them.</source>
        <translation>%1 在当前布局之外采集：布局 &gt; %2 可显示它们。</translation>
    </message>
    <message>
        <source>The Layout menu does not offer it: set ImgLayout in the group View of Morvane/DeviceLogic.ini to %1 while Morvane is closed.</source>
        <translation>“布局”菜单不提供该布局：请在 Morvane 关闭时将 Morvane/DeviceLogic.ini 中 View 组的 ImgLayout 设为 %1。</translation>
    </message>
    <message>
        <source>Two Layout</source>
        <translation>二画面</translation>
    </message>
    <message>
        <source>Four Layout</source>
        <translation>四画面</translation>
    </message>
</context>
<context>
    <name>KIVNS::PropertyGridPane</name>
    <message>
        <source>Beginner</source>
        <translation>初级</translation>
    </message>
    <message>
        <source>Expert</source>
        <translation>专家</translation>
    </message>
    <message>
        <source>Guru</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Visibility</source>
        <translation>可见级别</translation>
    </message>
    <message>
        <source>Feature</source>
        <translation>特征</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Execute</source>
        <translation>执行</translation>
    </message>
    <message>
        <source>%1 is offline: the values shown are the last ones read and are not current.</source>
        <translation>%1 已离线：显示的值是最后读取的值，并非当前值。</translation>
    </message>
    <message>
        <source>Some values could not be read: their names are greyed, and they show the last value read, which is not current.</source>
        <translation>部分值无法读取：其名称显示为灰色，显示的是最后读取的值，并非当前值。</translation>
    </message>
    <message>
        <source>No node %1</source>
        <translation>没有节点 %1</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a value of %2</source>
        <translation>“%1”不是 %2 的取值</translation>
    </message>
    <message>
        <source>%1 holds no value</source>
        <translation>%1 没有值</translation>
    </message>
    <message>
        <source>%1 is not a command</source>
        <translation>%1 不是命令</translation>
    </message>
    <message>
        <source>%1 was not set to &quot;%2&quot;: %3</source>
        <translation>%1 未能设为“%2”：%3</translation>
    </message>
    <message>
        <source>%1 was not executed: %2</source>
        <translation>%1 未能执行：%2</translation>
    </message>
    <message>
        <source>Name: %1</source>
        <translation>名称：%1</translation>
    </message>
    <message>
        <source>Display name: %1</source>
        <translation>显示名称：%1</translation>
    </message>
    <message>
        <source>Type: %1</source>
        <translation>类型：%1</translation>
    </message>
    <message>
        <source>Access: %1</source>
        <translation>访问：%1</translation>
    </message>
    <message>
        <source>Range: %1 to %2, step %3</source>
        <translation>范围：%1 至 %2，步长 %3</translation>
    </message>
    <message>
        <source>Unit: %1</source>
        <translation>单位：%1</translation>
    </message>
    <message>
        <source>Range: %1 to %2</source>
        <translation>范围：%1 至 %2</translation>
    </message>
    <message>
        <source>not implemented</source>
        <translation>未实现</translation>
    </message>
    <message>
        <source>not available</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>write only</source>
        <translation>只写</translation>
    </message>
    <message>
        <source>read only</source>
        <translation>只读</translation>
    </message>
    <message>
        <source>read and write</source>
        <translation>读写</translation>
    </message>
    <message>
        <source>undefined</source>
        <translation>未定义</translation>
    </message>
    <message>
        <source>Integer</source>
        <translation>整数</translation>
    </message>
    <message>
        <source>Boolean</source>
        <translation>布尔</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>命令</translation>
    </message>
    <message>
        <source>Float</source>
        <translation>浮点数</translation>
    </message>
    <message>
        <source>String</source>
        <translation>字符串</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>寄存器</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>类别</translation>
    </message>
    <message>
        <source>Enumeration</source>
        <translation>枚举</translation>
    </message>
    <message>
        <source>Enumeration entry</source>
        <translation>枚举项</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
</context>
<context>
    <name>KIVNS::Statistics</name>
    <message>
        <source>Statistics</source>
        <translation>统计</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>相机</translation>
    </message>
    <message>
        <source>Frames</source>
        <translation>帧数</translation>
    </message>
    <message>
        <source>Frame rate</source>
        <translation>帧率</translation>
    </message>
    <message>
        <source>Dropped</source>
        <translation>丢帧</translation>
    </message>
</context>
<context>
    <name>DeviceSettings</name>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>Settings could not be saved: %1</source>
        <translation>设置保存失败：%1</translation>
    </message>
</context>
<context>
    <name>KivSaveFile</name>
    <message>
        <source>another program holds the settings file</source>
        <translation>另一个程序正占用设置文件</translation>
    </message>
    <message>
        <source>its lock file cannot be made</source>
        <translation>无法创建其锁文件</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>the settings could not be written</source>
        <translation>设置无法写入</translation>
    </message>
    <message>
        <source>the settings could not be written in full</source>
        <translation>设置未能完整写入</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>磁盘空间不足</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>超出磁盘配额</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>只读文件系统</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>不允许的操作</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>没有那个文件或目录</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>不是目录</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>是一个目录</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>输入/输出错误</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>文件过大</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>打开的文件过多</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>文件名过长</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>符号链接层数过多</translation>
    </message>
    <message>
        <source>Too many links</source>
        <translation>链接过多</translation>
    </message>
</context>
</TS>
