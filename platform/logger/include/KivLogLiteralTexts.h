#pragma once

#include "KivFastLoggerPrivate.h"

namespace KIVNS {

// Held as a static object by a library that logs texts of its own with
// LogLiteral: as the library unloads (or the process exits), its
// destruction has the records still waiting for the writer copy those
// texts, so that no record keeps an address into the library's memory.
// Not exported: each library holds its own, run by its own unloading.
class KivLogLiteralTexts {
public:
    KivLogLiteralTexts() = default;
    ~KivLogLiteralTexts() { KivFastLoggerPrivate::CopyLiteralTexts(); }
    KivLogLiteralTexts(const KivLogLiteralTexts&) = delete;
    KivLogLiteralTexts& operator=(const KivLogLiteralTexts&) = delete;
};

} // namespace KIVNS
