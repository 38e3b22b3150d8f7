#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>

class QSettings;

// What the stand-in driver tools remember between runs, kept in the settings
// file of the device library (group "DriverTools"): the driver packages in
// the store, the USB3 devices, the GigE filter service, the CameraLink
// driver's registry value and the Windows version the tools report.
class DriverStandinState {
public:
    // The provider name of the USB3 driver package: the maker's web address.
    static const char* const kU3VProvider;

    DriverStandinState();

    QString settingsFile() const { return m_file; }

    // Published names ("oemN.inf") of the USB3 package; empty when not installed.
    QString u3vPackage() const;
    void setU3VPackage(const QString& publishedName);
    // Instance ids of the USB3 cameras on the bus.
    QStringList u3vDevices() const;
    void setU3VDevices(const QStringList& ids);
    bool isServiceInstalled(const QString& service) const;
    void setServiceInstalled(const QString& service, bool installed);
    bool hasRegistryValue(const QString& key, const QString& name) const;
    void setRegistryValue(const QString& key, const QString& name, bool present);
    // Major and minor number; 10.0 until set.
    std::pair<int, int> windowsVersion() const;
    void setWindowsVersion(int major, int minor);

    // Why the first change that could not be written was not, empty while
    // every change was.
    QString writeFailure() const { return m_failure; }

private:
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    // A change is written whole or not at all: the file stays as it was.
    void change(const std::function<void(QSettings&)>& how);

    QString m_file;
    QString m_failure;
};
