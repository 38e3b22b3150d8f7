#pragma once

#include "KivExport.h"

#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace KIVNS {

class DeviceLogicBridge;

// Device panel: a tree of interfaces, frame grabbers and cameras from
// DeviceLogic's device list, with each device's state, and a detail table of
// the selected device. Selecting a device gives it DeviceLogic's focus; the
// context menu and a double click ask for device commands through the
// signals, which carry the device id.
class KIV_EXPORT DeviceFinderPanel : public QWidget {
    Q_OBJECT
public:
    enum ItemKind { InterfaceItem = 0, CardItem = 1, CameraItem = 2 };
    enum Column { DeviceColumn = 0, StateColumn = 1 };

    // What the panel knows of one device, read from DeviceLogic.
    struct DeviceInfo {
        QString id;
        bool card = false;
        QString model;
        QString vendor;
        QString serial;
        QString cardId;      // camera: the card it hangs on
        QString cameraId;    // card: the camera behind it
        int type = -1;       // camera: transport layer; card: card type
        QString ip;
        QString mac;
        bool online = true;
        bool open = false;
        bool grabbing = false;
    };

    // Chooses the menu action in tests instead of the user (null: none).
    using MenuHook = std::function<QAction*(QMenu&)>;

    explicit DeviceFinderPanel(QWidget* parent = nullptr);
    ~DeviceFinderPanel() override;

    // Rebuilds the tree, keeping the selection and the folded branches.
    void setDevices(const QVector<DeviceInfo>& devices);
    QVector<DeviceInfo> devices() const;
    // Reads the devices' information from DeviceLogic (any thread).
    static QVector<DeviceInfo> readDevices(const QStringList& cardIds, const QStringList& cameraIds);

    QTreeWidgetItem* itemOf(const QString& id) const;
    QTreeWidget* deviceTree() const;
    // Opens the context menu of a device, as a right click on it does.
    void popupMenu(const QString& id, const QPoint& globalPos);

    void setCamWigVisiable(bool visible);
    bool isCamWigVisible() const;
    void setDetilWigVisiable(bool visible);
    bool isDetilWigVisible() const;
    // Detail rows (name, value) of the selected device.
    QVector<QStringList> detailRows() const;

    // Baud rate offered to a CameraLink camera when it is connected.
    void setCLBaudRate(const QString& rate);
    QString clBaudRate() const;
    static QStringList clBaudRates();

    // Shows the address settings of a camera.
    void showCameraIpConfigDlg(const QString& id);

    static void setMenuTestHook(MenuHook hook);

signals:
    void Card_Connect(QString cardId);
    void Card_Disconnect(QString cardId);
    void Card_ExportConfigFile(QString cardId);
    void Card_ImportConfigFile(QString cardId);
    void Card_NetworkCardPropertySetting(QString cardId);
    void CLCam_Connect(QString cameraId, QString protocol, QString baudRate);
    void CLCam_Disconnect(QString cameraId);
    void Cam_Connect(QString cameraId);
    void Cam_Disconnect(QString cameraId);
    void Cam_StartGrab(QString cameraId);
    void Cam_StopGrab(QString cameraId);
    void Cam_SaveGenICamXML(QString cameraId);
    void Cam_ImportAttribute(QString cameraId);
    void Cam_ExportAttribute(QString cameraId);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    const DeviceInfo* infoOf(const QString& id) const;
    void fillMenu(QMenu& menu, const DeviceInfo& d);
    void onDoubleClicked(QTreeWidgetItem* item);
    void onCurrentChanged(QTreeWidgetItem* item);
    void showDetail(const DeviceInfo* d);

    QTreeWidget* m_tree = nullptr;
    QTableWidget* m_detail = nullptr;
    QVector<DeviceInfo> m_devices;
    QString m_baudRate;
    bool m_rebuilding = false;
    std::unique_ptr<DeviceLogicBridge> m_bridge;
};

} // namespace KIVNS
