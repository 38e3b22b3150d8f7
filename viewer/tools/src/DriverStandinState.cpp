/*
 * Keeps a stored picture of the driver state (USB package and devices, services, registry values,
 * Windows version) in a settings file. Nothing is cached: each getter reads through KivSaveFile
 * again, and each setter hands its edit to change(), which writes it and remembers the first
 * failure. The path is settled once, in the constructor.
 */
#include "DriverStandinState.h"

#include "KivSaveFile.h"

#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>

namespace {

QString settingsPath()
{
    // An empty variable counts as unset and leads to the default path.
    if (const char* file = std::getenv("KIV_DEVICELOGIC_SETTINGS"); file && *file)
        return QString::fromUtf8(file);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Morvane/DeviceLogic.ini";
}

// The key A\B with the name MSG_MODE becomes DriverTools/Registry/A/B/MSG_MODE.
QString registryKey(const QString& key, const QString& name)
{
    // Backslashes are QSettings' own separators; keep the key readable.
    QString k = key;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QStringLiteral("DriverTools/Registry/") + k + QLatin1Char('/') + name;
}

} // namespace

// DriverTasks searches the package listing for this text, so it has to match the provider shown
// there.
const char* const DriverStandinState::kU3VProvider = "https://kiv.example.com";

DriverStandinState::DriverStandinState() : m_file(settingsPath()) {}

QString DriverStandinState::u3vPackage() const
{
    return value("DriverTools/U3VPackage").toString();
}

void DriverStandinState::setU3VPackage(const QString& publishedName)
{
    change([&](QSettings& settings) { settings.setValue("DriverTools/U3VPackage", publishedName); });
}

QStringList DriverStandinState::u3vDevices() const
{
    return value("DriverTools/U3VDevices").toStringList();
}

void DriverStandinState::setU3VDevices(const QStringList& ids)
{
    change([&](QSettings& settings) { settings.setValue("DriverTools/U3VDevices", ids); });
}

bool DriverStandinState::isServiceInstalled(const QString& service) const
{
    return value("DriverTools/Services/" + service, false).toBool();
}

void DriverStandinState::setServiceInstalled(const QString& service, bool installed)
{
    change([&](QSettings& settings) { settings.setValue("DriverTools/Services/" + service, installed); });
}

bool DriverStandinState::hasRegistryValue(const QString& key, const QString& name) const
{
    return KIVNS::KivSaveFile::readSettings(m_file).contains(registryKey(key, name));
}

void DriverStandinState::setRegistryValue(const QString& key, const QString& name, bool present)
{
    change([&](QSettings& settings) {
        // hasRegistryValue tests only whether the entry exists, so absence means removing it; a
        // stored 0 would still count as present.
        if (present)
            settings.setValue(registryKey(key, name), 1);
        else
            settings.remove(registryKey(key, name));
    });
}

std::pair<int, int> DriverStandinState::windowsVersion() const
{
    // Both numbers come from one read, so they belong together. Without entries the version is
    // 10.0.
    const QVariantMap values = KIVNS::KivSaveFile::readSettings(m_file);
    return {values.value("DriverTools/WindowsMajor", 10).toInt(), values.value("DriverTools/WindowsMinor", 0).toInt()};
}

void DriverStandinState::setWindowsVersion(int major, int minor)
{
    change([&](QSettings& settings) {
        settings.setValue("DriverTools/WindowsMajor", major);
        settings.setValue("DriverTools/WindowsMinor", minor);
    });
}

QVariant DriverStandinState::value(const QString& key, const QVariant& fallback) const
{
    return KIVNS::KivSaveFile::readSettings(m_file).value(key, fallback);
}

void DriverStandinState::change(const std::function<void(QSettings&)>& how)
{
    const QString failed = KIVNS::KivSaveFile::writeSettings(m_file, how);
    // A later failure does not replace the first, and a later success does not clear it.
    if (m_failure.isEmpty())
        m_failure = failed;
}
