#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

// The one way the driver manager reaches outside tools and system facts:
// tool runs (by absolute path, with an argument list, never through a
// shell), the driver-service and registry probes and the Windows version.
class DriverToolRunner {
public:
    struct Run {
        bool started = false;
        // Ended by itself within the time limit.
        bool finished = false;
        int exitCode = -1;
        QByteArray output;
        QByteArray error;

        bool succeeded() const { return started && finished && exitCode == 0; }
    };

    virtual ~DriverToolRunner();

    // A tool still running at the limit is killed.
    virtual Run run(const QString& program, const QStringList& arguments, int timeoutMs) = 0;
    virtual bool isServiceInstalled(const QString& service) = 0;
    virtual bool hasRegistryValue(const QString& key, const QString& name) = 0;
    virtual std::pair<int, int> windowsVersion() = 0;
};
