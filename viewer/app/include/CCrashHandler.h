#pragma once

#include <QString>

// Writes a crash report when Morvane dies of a fault. The fatal signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and std::terminate write, with
// async-signal-safe calls only, a text report (signal, fault address,
// thread, backtrace) into "ErrorLog" beside the program; the process then
// ends with the signal's default action. SIGINT and SIGTERM are no crash and
// are left alone here (the program closes on them, see CloseSignalHandler).
// The user learns of the report at the next start, since nothing may be
// shown from a dying process.
class CCrashHandler {
public:
    CCrashHandler() = default;
    CCrashHandler(const CCrashHandler&) = delete;
    CCrashHandler& operator=(const CCrashHandler&) = delete;
    virtual ~CCrashHandler();

    // Handlers for the whole process. Stay in force until the process ends.
    void installProcessHandlers();
    // An alternate signal stack for the calling thread, so that a stack
    // overflow on it is still reported.
    void installThreadHandlers();

    // "ErrorLog" beside the module "ZURGeniCam", or beside the executable
    // when no such module is loaded.
    static QString reportFolder();
    // Report name for the current local time: product, version, the date
    // and time to the millisecond, and the process id.
    static QString dumpFileName();
    // The report that a crash of an earlier run left in folder, forgotten
    // once taken; empty when there is none.
    static QString takePendingReport(const QString& folder);
    // Tells the user, in a message box, about a report an earlier run left.
    static void announcePendingReport();
};
