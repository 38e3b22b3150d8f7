#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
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
    // false when the file could not be written; why then receives why, for
    // the operator, in the language of the program's translators ("<file>
    // cannot be written: No space left on device"). Each failure is a line
    // of the library log.
    bool SetText(const std::string& key, const std::string& value, std::string* why = nullptr);
    // Several values, written to the file once: all of them or none.
    bool SetTexts(const std::vector<std::pair<std::string, std::string>>& values, std::string* why = nullptr);

    // Hears, in place of the library log, the first failure of a time the
    // file cannot be written (the first ever, or the first after a write
    // that succeeded): the line that tells the operator so. Set before the
    // settings are used from other threads; called on the writing thread,
    // outside the settings' lock.
    using FailureReport = std::function<void(const std::string& line)>;
    void SetFailureReport(FailureReport report);

    // Key of a per-device value; the id is escaped so that any id is one key.
    static std::string DeviceKey(const std::string& group, const std::string& id, const std::string& item);

private:
    QString m_path;
    // The file's values as last read or written.
    QVariantMap m_values;
    // Whether the last write failed.
    bool m_failing = false;
    FailureReport m_report;
};

} // namespace DeviceLogic
