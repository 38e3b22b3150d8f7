/*
 * Looks up each setting in a fixed order: environment variable, then the INI file, then a default.
 * The exported getters reject a null pointer, let readSetting do the lookup, and convert the
 * result to the caller's type. The log getters also replace unusable values with their defaults,
 * whereas the numeric Static ones yield 0 for text that is no number.
 */
#include "KivConfig.h"

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <string>

namespace KIVNS {

namespace {

constexpr long kBadPointer = 1;

// A variable that is set but empty counts as unset, here and in the other lookups.
std::string configFolder()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config";
    return "/tmp";
}

// Environment first, then the file, then the default.
QVariant readSetting(const char* envName, const QString& key, const QVariant& fallback)
{
    if (const char* env = std::getenv(envName); env && *env)
        return QString::fromUtf8(env);
    QSettings settings(QString::fromStdString(KivConfigFilePath()), QSettings::IniFormat);
    return settings.value(key, fallback);
}

// Chosen when the key is a plain literal: "GPU" becomes "Static/GPU". Log getters pass a QString
// to reach the overload above, which adds no section.
QVariant readSetting(const char* envName, const char* key, const QVariant& fallback)
{
    return readSetting(envName, QStringLiteral("Static/") + key, fallback);
}

} // namespace

std::string KivConfigFilePath()
{
    if (const char* file = std::getenv("KIV_CONFIG_FILE"); file && *file)
        return file;
    return configFolder() + "/Kiv/KivConfig.ini";
}

long KivGetStaticGPU(bool* value)
{
    if (!value)
        return kBadPointer;
    // Only "1" or "true", in either case, turns this on; "yes" gives false.
    const QString text = readSetting("KIV_STATIC_GPU", "GPU", false).toString().toLower();
    *value = text == "1" || text == "true";
    return 0;
}

long KivGetStaticEfficiency(int* value)
{
    if (!value)
        return kBadPointer;
    *value = readSetting("KIV_STATIC_EFFICIENCY", "Efficiency", 0).toInt();
    return 0;
}

long KivGetStaticTBB(int* value)
{
    if (!value)
        return kBadPointer;
    *value = readSetting("KIV_STATIC_TBB", "TBB", 0).toInt();
    return 0;
}

long KivGetLogLevel(int* value)
{
    if (!value)
        return kBadPointer;
    constexpr int kInfo = 2;
    static const char* const kNames[] = {"trace", "debug", "info", "warning", "error", "off"};
    const QString text = readSetting("KIV_LOG_LEVEL", QStringLiteral("Log/Level"), "info").toString().trimmed().toLower();
    *value = kInfo;
    // The index is the level, so " Warning" and "3" both give 3. Unmatched text such as "6" leaves
    // info.
    for (int level = 0; level < 6; ++level) {
        if (text == kNames[level] || text == QString::number(level))
            *value = level;
    }
    return 0;
}

long KivGetLogMaxFileBytes(long* value)
{
    if (!value)
        return kBadPointer;
    constexpr long kDefault = 2L << 20;
    bool ok = false;
    // Text such as "5MB" clears ok, so it falls back to the default just as zero or a negative
    // number does.
    const long bytes = readSetting("KIV_LOG_MAX_FILE_BYTES", QStringLiteral("Log/MaxFileBytes"), static_cast<qlonglong>(kDefault)).toLongLong(&ok);
    *value = ok && bytes > 0 ? bytes : kDefault;
    return 0;
}

long KivGetLogFiles(int* value)
{
    if (!value)
        return kBadPointer;
    constexpr int kDefault = 4;
    bool ok = false;
    const int files = readSetting("KIV_LOG_FILES", QStringLiteral("Log/Files"), kDefault).toInt(&ok);
    *value = ok && files > 0 ? files : kDefault;
    return 0;
}

} // namespace KIVNS
