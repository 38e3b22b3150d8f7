#include "DriverStandinState.h"

#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>

namespace {

QString settingsPath()
{
    if (const char* file = std::getenv("KIV_DEVICELOGIC_SETTINGS"); file && *file)
        return QString::fromUtf8(file);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Morvane/DeviceLogic.ini";
}

QString registryKey(const QString& key, const QString& name)
{
    // Backslashes are QSettings' own separators; keep the key readable.
    QString k = key;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QStringLiteral("DriverTools/Registry/") + k + QLatin1Char('/') + name;
}

} // namespace

const char* const DriverStandinState::kU3VProvider = "https://kiv.example.com";

DriverStandinState::DriverStandinState() : m_file(settingsPath()) {}

QString DriverStandinState::u3vPackage() const
{
    return QSettings(m_file, QSettings::IniFormat).value("DriverTools/U3VPackage").toString();
}

void DriverStandinState::setU3VPackage(const QString& publishedName)
{
    QSettings(m_file, QSettings::IniFormat).setValue("DriverTools/U3VPackage", publishedName);
}

QStringList DriverStandinState::u3vDevices() const
{
    return QSettings(m_file, QSettings::IniFormat).value("DriverTools/U3VDevices").toStringList();
}

void DriverStandinState::setU3VDevices(const QStringList& ids)
{
    QSettings(m_file, QSettings::IniFormat).setValue("DriverTools/U3VDevices", ids);
}

bool DriverStandinState::isServiceInstalled(const QString& service) const
{
    return QSettings(m_file, QSettings::IniFormat).value("DriverTools/Services/" + service, false).toBool();
}

void DriverStandinState::setServiceInstalled(const QString& service, bool installed)
{
    QSettings(m_file, QSettings::IniFormat).setValue("DriverTools/Services/" + service, installed);
}

bool DriverStandinState::hasRegistryValue(const QString& key, const QString& name) const
{
    return QSettings(m_file, QSettings::IniFormat).contains(registryKey(key, name));
}

void DriverStandinState::setRegistryValue(const QString& key, const QString& name, bool present)
{
    QSettings settings(m_file, QSettings::IniFormat);
    if (present)
        settings.setValue(registryKey(key, name), 1);
    else
        settings.remove(registryKey(key, name));
}

std::pair<int, int> DriverStandinState::windowsVersion() const
{
    QSettings settings(m_file, QSettings::IniFormat);
    return {settings.value("DriverTools/WindowsMajor", 10).toInt(),
            settings.value("DriverTools/WindowsMinor", 0).toInt()};
}

void DriverStandinState::setWindowsVersion(int major, int minor)
{
    QSettings settings(m_file, QSettings::IniFormat);
    settings.setValue("DriverTools/WindowsMajor", major);
    settings.setValue("DriverTools/WindowsMinor", minor);
}
