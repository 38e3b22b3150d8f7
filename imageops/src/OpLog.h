#pragma once

#include "KivFastLoggerPrivate.h"

namespace kivops {

// Start and end records of one operation (or one shared body) under its
// name, which must be a string literal of this library: the records keep
// its address until the library unloads.
class OpLog {
public:
    explicit OpLog(const char* name) : m_name(name) {}

    void start(int line);
    void end(int line);

private:
    KIVNS::KivFastLoggerPrivate m_logger;
    const char* m_name;
};

} // namespace kivops
