#include "ModuleState.h"

#include "KivConfig.h"

namespace kivops {

namespace {

// A getter that fails leaves its setting at the initial value.
ModuleSettings loadSettings()
{
    ModuleSettings s;
    KIVNS::KivGetStaticGPU(&s.gpu);
    KIVNS::KivGetStaticEfficiency(&s.efficiency);
    KIVNS::KivGetStaticTBB(&s.rowSplit);
    return s;
}

const ModuleSettings g_settings = loadSettings();
const KIVNS::KivROIDataConvert g_converter;

} // namespace

const ModuleSettings& ModuleState::settings()
{
    return g_settings;
}

const KIVNS::KivROIDataConvert& ModuleState::converter()
{
    return g_converter;
}

} // namespace kivops
