#pragma once

#include "KivROIDataConvert.h"

namespace kivops {

struct ModuleSettings {
    bool gpu = false;
    int efficiency = 0;
    int rowSplit = 0;
};

// What the library reads and builds once, when it is loaded.
class ModuleState {
public:
    static const ModuleSettings& settings();
    // Stateless, so every object on every thread may share it.
    static const KIVNS::KivROIDataConvert& converter();
};

} // namespace kivops
