#pragma once

#include "DriverToolRunner.h"

// Runs the tools as processes; the probes read what the stand-in tools
// beside the program keep in the settings file.
class ProcessToolRunner : public DriverToolRunner {
public:
    Run run(const QString& program, const QStringList& arguments, int timeoutMs) override;
    bool isServiceInstalled(const QString& service) override;
    bool hasRegistryValue(const QString& key, const QString& name) override;
    std::pair<int, int> windowsVersion() override;
};
