#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class DriverToolRunner;
class ThreadPool;

// The installed state of the drivers, written by the tasks on the pool's
// workers and read by the panel on the GUI thread.
struct DriverFlags {
    std::atomic<bool> usbInstalled{false};
    std::atomic<bool> gigeInstalled{false};
    std::atomic<bool> clInstalled{false};
};

// The driver runs of the driver manager. Every driver file is looked up in
// the "Drivers" folder beside the program and started by its absolute path.
// The tasks run on the pool's workers and report only through the flags.
class DriverTasks {
public:
    static constexpr int kToolTimeoutMs = 30000;
    static const char* const kGigeService;
    static const char* const kCLRegistryKey;

    DriverTasks(std::shared_ptr<DriverToolRunner> runner, QString programDir, DriverFlags& flags);

    // Paths beside the program.
    QString programDir() const { return m_dir; }
    QString pnpUtil() const;
    QString devcon() const;
    QString u3vInf() const;
    QString gigeInstaller(bool windows10) const;
    QString clInstallScript() const;
    QString clUninstallScript() const;

    bool isWindows10() const;
    bool isCLDriverInstalled() const;
    bool isGigeDriverInstalled() const;
    bool copyToCurrentDir(const QString& source, const QString& fileName) const;
    bool runCommand(const QString& program, const QStringList& arguments, QByteArray* output) const;
    // Finds the package whose provider line is followed by the class text;
    // publishedName receives the line before the provider line, cut to
    // start at its first "o".
    bool findDriverPackage(const QString& provider, const QString& classText, QString* publishedName) const;
    bool installInfPackage(const QString& infPath) const;
    void devconRescan() const;

    void usbDetect();
    void usbInstall(ThreadPool& pool);
    void usbRemove();
    void gigeInstall(bool windows10);
    void gigeUninstall(bool windows10);
    void clInstall();
    void clUninstall();

private:
    bool findU3VPackage(QString* publishedName) const;
    void runScript(const QString& script);

    std::shared_ptr<DriverToolRunner> m_runner;
    QString m_dir;
    DriverFlags& m_flags;
};
