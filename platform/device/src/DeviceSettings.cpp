/*
 * Keeps text settings in an INI file and in a copy in memory. The constructor picks the path and
 * loads the file; Text answers from the copy, while SetText passes its one value on to SetTexts,
 * which writes the file and hands over the copy to be updated in the same locked step. One lock,
 * shared by all instances, guards the file, the copy and the failure flag. A failed write is
 * reported after that lock is released.
 */
#include "DeviceSettings.h"

#include "KivFastLoggerPrivate.h"
#include "KivForkLocks.h"
#include "KivSaveFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>
#include <mutex>

namespace DeviceLogic {

namespace {

QString settingsPath()
{
    // A variable that is set and not empty wins over the standard location. The path is fixed at
    // construction, so a later change of the variable does not move the file of an existing
    // object.
    if (const char* file = std::getenv("KIV_DEVICELOGIC_SETTINGS"); file && *file)
        return QString::fromUtf8(file);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Morvane/DeviceLogic.ini";
}

// Every use of the settings file holds this lock, and so does a fork: Qt
// keeps the settings files it reads under a lock of its own, which a child
// forked while another thread was inside a call would find taken for ever.
std::mutex g_settingsLock;

const KIVNS::KivForkLocks::Member g_heldAcrossFork = KIVNS::holdAcrossFork<g_settingsLock>(KIVNS::KivForkLocks::kDeviceSettings);

} // namespace

DeviceSettings::DeviceSettings() : m_path(settingsPath())
{
    std::lock_guard<std::mutex> guard(g_settingsLock);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_values = KIVNS::KivSaveFile::readSettings(m_path);
}

DeviceSettings::~DeviceSettings() = default;

std::string DeviceSettings::FilePath() const { return m_path.toStdString(); }

std::string DeviceSettings::Text(const std::string& key, const std::string& fallback) const
{
    std::lock_guard<std::mutex> guard(g_settingsLock);
    const QVariant value = m_values.value(QString::fromUtf8(key.c_str()));
    // The fallback stands in only for an absent key; a text stored as empty comes back empty.
    return value.isValid() ? value.toString().toUtf8().toStdString() : fallback;
}

bool DeviceSettings::SetText(const std::string& key, const std::string& value, std::string* why)
{
    return SetTexts({{key, value}}, why);
}

bool DeviceSettings::SetTexts(const std::vector<std::pair<std::string, std::string>>& values, std::string* why)
{
    QString failed;
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(g_settingsLock);
        failed = KIVNS::KivSaveFile::writeSettings(
            m_path,
            [&values](QSettings& settings) {
                for (const auto& entry : values)
                    settings.setValue(QString::fromUtf8(entry.first.c_str()),
                                      QString::fromUtf8(entry.second.data(), static_cast<int>(entry.second.size())));
            },
            &m_values);
        // True only where a run of failures begins: for writes that end failed, failed, written,
        // failed it is true, false, false, true. It must be worked out before m_failing takes the
        // new result.
        first = !failed.isEmpty() && !m_failing;
        m_failing = !failed.isEmpty();
    }
    if (failed.isEmpty()) {
        if (why)
            why->clear();
        return true;
    }
    const QString reason = QCoreApplication::translate("DeviceSettings", "%1 cannot be written: %2")
                               .arg(QDir::toNativeSeparators(m_path), failed);
    if (why)
        *why = reason.toUtf8().toStdString();
    const QString said = QCoreApplication::translate("DeviceSettings", "Settings could not be saved: %1").arg(reason);
    const std::string line = said.toUtf8().toStdString();
    // The lock is free again here, so the handler may itself read or write settings; a std::mutex
    // cannot be taken twice by one thread. Without a handler the first failure goes to the log
    // like the later ones.
    if (first && m_report)
        m_report(line);
    else
        KIVNS::KivFastLoggerPrivate::LogText(KIVNS::KivFastLoggerPrivate::TextError, "DeviceLogic", line);
    return false;
}

void DeviceSettings::SetFailureReport(FailureReport report)
{
    m_report = std::move(report);
}

std::string DeviceSettings::DeviceKey(const std::string& group, const std::string& id, const std::string& item)
{
    // A slash separates the parts of a key, so none may remain inside the id: group "Cam", id
    // "a/b" and item "Mode" give "Cam/a%2Fb/Mode".
    const QByteArray escaped = QByteArray::fromStdString(id).toPercentEncoding();
    return group + "/" + escaped.toStdString() + "/" + item;
}

} // namespace DeviceLogic
