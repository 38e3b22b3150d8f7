#pragma once

#include <QString>
#include <QVariantMap>

#include <string>
#include <utility>
#include <vector>

namespace DeviceLogic {

// The INI file that keeps DeviceLogic's settings across runs. Every write
// reaches the disk at once, whole or not at all. Safe to use from several
// threads.
class DeviceSettings {
public:
    DeviceSettings();
    ~DeviceSettings();
    DeviceSettings(const DeviceSettings&) = delete;
    DeviceSettings& operator=(const DeviceSettings&) = delete;

    // Path of the file in use.
    std::string FilePath() const;

    std::string Text(const std::string& key, const std::string& fallback) const;
    // false when the file could not be written.
    bool SetText(const std::string& key, const std::string& value);
    // Several values, written to the file once.
    bool SetTexts(const std::vector<std::pair<std::string, std::string>>& values);

    // Key of a per-device value; the id is escaped so that any id is one key.
    static std::string DeviceKey(const std::string& group, const std::string& id, const std::string& item);

private:
    QString m_path;
    // The file's values as last read or written.
    QVariantMap m_values;
};

} // namespace DeviceLogic
