<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>KivResampleDlgIm</name>
    <message>
        <source>KivResampleDlgIm</source>
        <translation>重采样</translation>
    </message>
    <message>
        <source>ResampleType</source>
        <translation>重采样类型</translation>
    </message>
    <message>
        <source>X Resolution</source>
        <translation>X 分辨率</translation>
    </message>
    <message>
        <source>Keep Image Ratio</source>
        <translation>保持图像比例</translation>
    </message>
    <message>
        <source>Y Resolution</source>
        <translation>Y 分辨率</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
</context>
</TS>
