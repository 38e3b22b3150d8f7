#pragma once

#include "KivExport.h"

#include <string>

// Static processing settings, read from "KivConfig.ini" in the user's config
// folder, or from the file that KIV_CONFIG_FILE names (section "Static":
// GPU, Efficiency, TBB). The variables
// KIV_STATIC_GPU, KIV_STATIC_EFFICIENCY and KIV_STATIC_TBB override the file,
// so a test can fix them before a library that reads them at load time.
namespace KIVNS {

KIV_EXPORT long KivGetStaticGPU(bool* value);
KIV_EXPORT long KivGetStaticEfficiency(int* value);
KIV_EXPORT long KivGetStaticTBB(int* value);

// Path of the settings file.
KIV_EXPORT std::string KivConfigFilePath();

} // namespace KIVNS
