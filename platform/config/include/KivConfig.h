#pragma once

#include "KivExport.h"

#include <string>

// Static processing settings, read from "KivConfig.ini" in the user's config
// folder, or from the file that KIV_CONFIG_FILE names (section "Static":
// GPU, Efficiency, TBB). The variables
// KIV_STATIC_GPU, KIV_STATIC_EFFICIENCY and KIV_STATIC_TBB override the file,
// so a test can fix them before a library that reads them at load time.
//
// Section "Log" holds the log's settings: Level (trace, debug, info,
// warning, error or off, or 0 to 5), MaxFileBytes (size of one log file)
// and Files (files kept, the current one included); KIV_LOG_LEVEL,
// KIV_LOG_MAX_FILE_BYTES and KIV_LOG_FILES override them.
namespace KIVNS {

KIV_EXPORT long KivGetStaticGPU(bool* value);
KIV_EXPORT long KivGetStaticEfficiency(int* value);
KIV_EXPORT long KivGetStaticTBB(int* value);

// Each writes its setting, or its default when the setting is missing or
// unreadable: level 2 (info), 2 MiB, 4 files.
KIV_EXPORT long KivGetLogLevel(int* value);
KIV_EXPORT long KivGetLogMaxFileBytes(long* value);
KIV_EXPORT long KivGetLogFiles(int* value);

// Path of the settings file.
KIV_EXPORT std::string KivConfigFilePath();

} // namespace KIVNS
