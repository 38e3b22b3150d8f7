/*
 * Leaves a text report when the process dies and tells the user about it on a later run.
 * installProcessHandlers() does beforehand what a signal handler may not do: it stores the folder
 * and the UTC offset in globals, loads the unwinder and then registers the handlers. A fatal
 * signal or std::terminate leads to writeReport(), which reads those globals, writes the report
 * and leaves a marker file holding its name. On a later start announcePendingReport() takes the
 * marker and shows the message. installThreadHandlers() has to run on each thread whose stack
 * overflow is to be reported.
 */
#include "CCrashHandler.h"

#include "KivFastLoggerPrivate.h"
#include "KivWriteAll.h"
#include "MorvaneVersion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Marker file in the report folder; its content is the file name of the latest report.
// writeReport() puts it there and takePendingReport() removes it.
constexpr char kPendingName[] = ".pending";

// What the handlers need, prepared while it is still safe to prepare it.
char g_folder[PATH_MAX];
// Seconds to add to UTC for local time, 7200 for two hours ahead.
long g_utcOffset = 0;
// Set by the first report and not cleared again, so a process writes one report at most.
std::atomic<bool> g_reporting{false};

struct CivilTime {
    long year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    int millisecond;
};

// Calendar date of a day count since 1970-01-01 (proleptic Gregorian).
CivilTime civilFromSeconds(long long seconds, int millisecond)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need correcting: -1 gives day 0 and rest
    // -1, which become day -1 and 86399, the last second of that day.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Moves the start of the count to 1 March of year 0, so that a leap day ends its counted year.
    // Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1
    // and, as January belongs to the next calendar year, 369 + 1600 + 1 = 1970.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const long year = static_cast<long>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60),
            static_cast<int>(rest % 60), millisecond};
}

// Fixed-size text assembled without allocation, for the signal handler.
class SafeText {
public:
    // Text that does not fit is cut off silently; one byte stays reserved, so data() remains a
    // terminated string.
    void add(const char* text)
    {
        while (*text && m_size + 1 < sizeof m_data)
            m_data[m_size++] = *text++;
        m_data[m_size] = '\0';
    }
    // Digits are found lowest first and turned round at the end. The loop runs at least once, so 0
    // gives "0"; 5 with minDigits 2 gives "05", and 255 in base 16 gives "ff".
    void number(unsigned long long value, unsigned base = 10, int minDigits = 1)
    {
        char digits[32];
        int n = 0;
        do {
            const unsigned d = static_cast<unsigned>(value % base);
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            value /= base;
        } while (value != 0 && n < 32);
        while (n < minDigits && n < 32)
            digits[n++] = '0';
        char out[33];
        for (int i = 0; i < n; ++i)
            out[i] = digits[n - 1 - i];
        out[n] = '\0';
        add(out);
    }
    void signedNumber(long long value)
    {
        if (value < 0) {
            add("-");
            // Subtracting as unsigned gives the magnitude even of the lowest long long, whose
            // plain negation would overflow; -5 becomes 5.
            number(0ULL - static_cast<unsigned long long>(value));
        } else {
            number(static_cast<unsigned long long>(value));
        }
    }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    void clear()
    {
        m_size = 0;
        m_data[0] = '\0';
    }

private:
    // Holds the longest folder that fits g_folder together with a slash and a report name.
    char m_data[PATH_MAX + 512] = {};
    size_t m_size = 0;
};

// Shared by writeReport() and dumpFileName(), so both build names alike. Numbers are not padded:
// hour 9, minute 5, second 7 and millisecond 42 give "-9-5-7-42". takePendingReport() relies on
// the ".dmp" ending.
void appendDumpName(SafeText& out, const CivilTime& t, long long pid)
{
    out.add("Morvane-v");
    out.add(kMorvaneVersion);
    out.add("_x64-");
    out.signedNumber(t.year);
    out.add(" ");
    out.number(static_cast<unsigned>(t.month));
    out.add(" ");
    out.number(static_cast<unsigned>(t.day));
    for (const int part : {t.hour, t.minute, t.second, t.millisecond}) {
        out.add("-");
        out.number(static_cast<unsigned>(part));
    }
    out.add("-");
    out.signedNumber(pid);
    out.add(".dmp");
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void writeText(int fd, const SafeText& text)
{
    KIVNS::writeAll(fd, text.data(), text.size());
}

// Async-signal-safe: only system calls and our own formatting.
void writeReport(int sig, int code, const void* address, long long sender, const char* reason, const char* detail)
{
    // Without a prepared folder nothing is written. The exchange lets one caller through, so a
    // crash in a second thread, or one during the report, does not start another.
    if (g_folder[0] == '\0' || g_reporting.exchange(true))
        return;
    // The records just before the crash go to the log first.
    KIVNS::KivFastLoggerPrivate::FlushFromSignal();
    mkdir(g_folder, 0755);

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Converting through the C library's local time functions is not async-signal-safe, hence the
    // stored offset and our own calendar arithmetic.
    const CivilTime t = civilFromSeconds(static_cast<long long>(now.tv_sec) + g_utcOffset,
                                         static_cast<int>(now.tv_nsec / 1000000));
    const long long pid = getpid();
    SafeText name;
    appendDumpName(name, t, pid);
    SafeText path;
    path.add(g_folder);
    path.add("/");
    path.add(name.data());
    const int fd = open(path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;

    SafeText line;
    line.add("Morvane crash report\nversion: ");
    line.add(kMorvaneVersion);
    line.add("\nsignal: ");
    line.number(static_cast<unsigned>(sig));
    line.add(" (");
    line.add(signalName(sig));
    line.add(")\ncode: ");
    line.signedNumber(code);
    line.add("\naddress: 0x");
    line.number(reinterpret_cast<uintptr_t>(address), 16);
    line.add("\n");
    if (sender > 0) {
        line.add("sender: ");
        line.signedNumber(sender);
        line.add("\n");
    }
    writeText(fd, line);
    if (reason) {
        line.clear();
        line.add("reason: ");
        line.add(reason);
        line.add("\n");
        writeText(fd, line);
    }
    if (detail && detail[0]) {
        line.clear();
        line.add("exception: ");
        line.add(detail);
        line.add("\n");
        writeText(fd, line);
    }
    line.clear();
    line.add("process: ");
    line.signedNumber(pid);
    line.add("\nthread: ");
    line.signedNumber(static_cast<long long>(syscall(SYS_gettid)));
    line.add("\ntime: ");
    line.signedNumber(t.year);
    line.add("-");
    line.number(static_cast<unsigned>(t.month), 10, 2);
    line.add("-");
    line.number(static_cast<unsigned>(t.day), 10, 2);
    line.add(" ");
    line.number(static_cast<unsigned>(t.hour), 10, 2);
    line.add(":");
    line.number(static_cast<unsigned>(t.minute), 10, 2);
    line.add(":");
    line.number(static_cast<unsigned>(t.second), 10, 2);
    line.add(".");
    line.number(static_cast<unsigned>(t.millisecond), 10, 3);
    line.add("\nbacktrace:\n");
    // Everything known so far goes out before the stack is walked, the step most likely to fail on
    // a damaged stack.
    writeText(fd, line);
    void* frames[64];
    const int count = backtrace(frames, 64);
    // Writes straight to the file; backtrace_symbols() would allocate memory, which may deadlock
    // if the crash happened inside the allocator.
    backtrace_symbols_fd(frames, count, fd);
    close(fd);

    // The user is told at the next start. The marker is written aside and
    // renamed: on a full disk the one of an earlier crash stays whole.
    SafeText pending;
    pending.add(g_folder);
    pending.add("/");
    pending.add(kPendingName);
    SafeText written;
    written.add(pending.data());
    written.add(".new");
    const int marker = open(written.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (marker >= 0) {
        name.add("\n");
        // The content must reach the disk before the rename makes it the marker; if any step
        // fails, the half-made file is removed and the old marker stays.
        const bool whole = KIVNS::writeAll(marker, name.data(), name.size()) && fsync(marker) == 0;
        const bool closed = close(marker) == 0;
        if (!(whole && closed && rename(written.data(), pending.data()) == 0))
            unlink(written.data());
    }
}

// onTerminate() needs this before std::abort(), whose SIGABRT would otherwise enter
// onFatalSignal().
void restoreDefault(int sig)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// Reading through a null pointer gives a positive code and address 0; a kill from another process
// gives code 0, so its process id is reported and the address stays null.
void onFatalSignal(int sig, siginfo_t* info, void*)
{
    // A fault (positive code) has an address; a signal sent by a process
    // (kill, raise, abort) has a sender instead.
    const bool fault = info && info->si_code > 0;
    writeReport(sig, info ? info->si_code : 0, fault ? info->si_addr : nullptr,
                info && !fault ? static_cast<long long>(info->si_pid) : 0, nullptr, nullptr);
    restoreDefault(sig);
    // A sent signal ends the process here once the handler returns; a fault
    // would also end it by running the faulting instruction again.
    raise(sig);
}

// Rethrowing the current exception is the way to reach its text. When terminate was called with no
// exception active, detail stays empty and the report has no "exception" line.
[[noreturn]] void onTerminate()
{
    char detail[512] = "";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            // The array starts zero-filled and its last byte is not written, so a longer text is
            // cut to 511 characters and stays terminated.
            std::strncpy(detail, e.what(), sizeof detail - 1);
        } catch (...) {
            std::strncpy(detail, "unknown exception", sizeof detail - 1);
        }
    }
    writeReport(SIGABRT, 0, nullptr, 0, "std::terminate", detail);
    restoreDefault(SIGABRT);
    std::abort();
}

// The alternate signal stack of one thread, released when the thread ends.
class AltStack {
public:
    AltStack() : m_memory(stackSize())
    {
        stack_t stack{};
        stack.ss_sp = m_memory.data();
        stack.ss_size = m_memory.size();
        m_installed = sigaltstack(&stack, nullptr) == 0;
    }
    // The stack is switched off here, before m_memory is freed after this body; otherwise a late
    // signal would run on released memory.
    ~AltStack()
    {
        if (!m_installed)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;

private:
    static size_t stackSize()
    {
        // Room for the report and the unwinder, even under sanitizers.
        const long minimum = sysconf(_SC_SIGSTKSZ);
        // sysconf() returns -1 when it knows no value; then, as for any smaller minimum, the size
        // is 262144 bytes.
        return std::max<size_t>(256 * 1024, minimum > 0 ? static_cast<size_t>(minimum) : 0);
    }

    std::vector<char> m_memory;
    bool m_installed = false;
};

// Called for each loaded module until it returns non-zero. Entries without a name, such as the
// main program, are passed over, and only the file name is compared, so a matching directory does
// not count.
int findModule(dl_phdr_info* info, size_t, void* data)
{
    if (!info->dlpi_name || !info->dlpi_name[0])
        return 0;
    const QString name = QFileInfo(QString::fromLocal8Bit(info->dlpi_name)).fileName();
    if (!name.contains(QLatin1String("ZURGeniCam")))
        return 0;
    *static_cast<QString*>(data) = QString::fromLocal8Bit(info->dlpi_name);
    return 1;
}

} // namespace

CCrashHandler::~CCrashHandler() = default;

QString CCrashHandler::reportFolder()
{
    QString module;
    dl_iterate_phdr(findModule, &module);
    if (module.isEmpty()) {
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return QString();
        // readlink() does not terminate the text, so its length has to be passed along.
        module = QString::fromLocal8Bit(exe, static_cast<int>(n));
    }
    return QFileInfo(module).absolutePath() + QStringLiteral("/ErrorLog");
}

QString CCrashHandler::dumpFileName()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    SafeText name;
    appendDumpName(name, {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()},
                   QCoreApplication::applicationPid());
    return QString::fromLatin1(name.data());
}

void CCrashHandler::installProcessHandlers()
{
    const QByteArray folder = QFile::encodeName(reportFolder());
    // The size test leaves room for the terminator that is copied too. A folder that is unknown or
    // too long leaves g_folder empty, which turns reports off.
    if (!folder.isEmpty() && static_cast<size_t>(folder.size()) < sizeof g_folder)
        std::memcpy(g_folder, folder.constData(), static_cast<size_t>(folder.size()) + 1);
    tzset();
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        g_utcOffset = local.tm_gmtoff;
    // The unwinder loads on its first use; that must not happen in a handler.
    void* frames[4];
    backtrace(frames, 4);

    for (const int sig : kFatalSignals) {
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        // SA_ONSTACK uses the stack set by installThreadHandlers(), where the thread has one;
        // SA_RESETHAND restores the default action as the handler is entered.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    std::set_terminate(onTerminate);
}

void CCrashHandler::installThreadHandlers()
{
    // Built when a thread first gets here and kept until that thread ends; further calls on the
    // same thread change nothing.
    thread_local AltStack stack;
}

QString CCrashHandler::takePendingReport(const QString& folder)
{
    QFile marker(folder + QLatin1Char('/') + QLatin1String(kPendingName));
    if (!marker.open(QIODevice::ReadOnly))
        return QString();
    const QString name = QString::fromUtf8(marker.read(4096)).trimmed();
    marker.close();
    // Removed before the name is checked, so an unusable marker is not met again at each start.
    marker.remove();
    // Only a bare report name is accepted; a slash could lead out of the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !name.endsWith(QLatin1String(".dmp")))
        return QString();
    const QString report = folder + QLatin1Char('/') + name;
    return QFileInfo(report).isFile() ? report : QString();
}

void CCrashHandler::announcePendingReport()
{
    // This already uses up the marker, so the message appears once per marker, even if the program
    // ends while the box is open.
    if (takePendingReport(reportFolder()).isEmpty())
        return;
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::translate("CCrashHandler", "Morvane"));
    box.setWindowIcon(QIcon(QStringLiteral(":/Resources/icons/ZUR3DLogo.ico")));
    box.setIcon(QMessageBox::Critical);
    box.setText(QCoreApplication::translate(
        "CCrashHandler", "Runtime error, please submit *.dmp file in directory \"ErrorLog\" to developers, thank you!"));
    box.exec();
}
