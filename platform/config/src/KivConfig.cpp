#include "KivConfig.h"

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <string>

namespace KIVNS {

namespace {

constexpr long kBadPointer = 1;

std::string configFolder()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config";
    return "/tmp";
}

// Environment first, then the file, then the default.
QVariant readSetting(const char* envName, const char* key, const QVariant& fallback)
{
    if (const char* env = std::getenv(envName); env && *env)
        return QString::fromUtf8(env);
    QSettings settings(QString::fromStdString(KivConfigFilePath()), QSettings::IniFormat);
    return settings.value(QStringLiteral("Static/") + key, fallback);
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

} // namespace KIVNS
