#include "DeviceSettings.h"

#include "KivForkLocks.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>
#include <mutex>

namespace DeviceLogic {

namespace {

QString settingsPath()
{
    if (const char* file = std::getenv("KIV_DEVICELOGIC_SETTINGS"); file && *file)
        return QString::fromUtf8(file);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Morvane/DeviceLogic.ini";
}

// Every use of the settings file holds this lock, and so does a fork: Qt
// keeps the settings files it has open under a lock of its own, which a
// child forked while another thread was inside a call would find taken for
// ever.
std::mutex g_settingsLock;

[[maybe_unused]] const bool g_heldAcrossFork = KIVNS::holdAcrossFork<g_settingsLock>(KIVNS::KivForkLocks::kDeviceSettings);

} // namespace

DeviceSettings::DeviceSettings()
{
    const QString path = settingsPath();
    std::lock_guard<std::mutex> guard(g_settingsLock);
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

DeviceSettings::~DeviceSettings()
{
    std::lock_guard<std::mutex> guard(g_settingsLock);
    m_settings.reset();
}

std::string DeviceSettings::FilePath() const { return m_settings->fileName().toStdString(); }

std::string DeviceSettings::Text(const std::string& key, const std::string& fallback) const
{
    std::lock_guard<std::mutex> guard(g_settingsLock);
    const QVariant value = m_settings->value(QString::fromUtf8(key.c_str()));
    return value.isValid() ? value.toString().toUtf8().toStdString() : fallback;
}

bool DeviceSettings::SetText(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> guard(g_settingsLock);
    m_settings->setValue(QString::fromUtf8(key.c_str()), QString::fromUtf8(value.data(), static_cast<int>(value.size())));
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool DeviceSettings::SetTexts(const std::vector<std::pair<std::string, std::string>>& values)
{
    std::lock_guard<std::mutex> guard(g_settingsLock);
    for (const auto& entry : values)
        m_settings->setValue(QString::fromUtf8(entry.first.c_str()),
                             QString::fromUtf8(entry.second.data(), static_cast<int>(entry.second.size())));
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::string DeviceSettings::DeviceKey(const std::string& group, const std::string& id, const std::string& item)
{
    const QByteArray escaped = QByteArray::fromStdString(id).toPercentEncoding();
    return group + "/" + escaped.toStdString() + "/" + item;
}

} // namespace DeviceLogic
