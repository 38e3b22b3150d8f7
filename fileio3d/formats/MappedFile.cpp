#include "MappedFile.h"

#include "PathText.h"

#include "KivInputFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace kiv3dio {

namespace {

constexpr size_t kCopyPieceBytes = size_t(2) << 20;

// Found when the library loads, for the signal handler too: a static
// local's guard, held by another thread when a host forks, would stop the
// child for ever.
const uintptr_t g_page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));

size_t wholePages(size_t bytes)
{
    return (bytes + g_page - 1) / g_page * g_page;
}

// The maps being read, each with the flag its owner checks. A bus error
// inside one is a page its file no longer holds: the handler puts zero
// pages there, from that page to the end of the map, and raises the flag,
// so the read runs on and its owner finds out. A signal handler may only
// read what it finds, so the table is fixed and process-wide; a file that
// finds no free entry is copied instead of mapped.
struct Watch {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<std::atomic<bool>*> changed{nullptr};
};

constexpr int kWatches = 64;
Watch g_watches[kWatches];
struct sigaction g_previous {};
// Set once a previous handler installed with SA_RESETHAND was called: the
// kernel would have put the default action back before calling it.
std::atomic<bool> g_previousSpent{false};
// A handler that returns from a fault has the access run again. Returns in
// a row on this thread from faults at one address, each leaving its page as
// unreadable as it found it, are a loop the handler cannot end: the kernel
// would call it for ever. A few such returns may be a mend by another party
// still under way, so only a long row of them ends the process.
constexpr int kLoopReturns = 1000;
thread_local uintptr_t t_loopAt __attribute__((tls_model("initial-exec"))) = 0;
thread_local int t_loopReturns __attribute__((tls_model("initial-exec"))) = 0;
// Set when the kernel could not tell whether the page of the last return
// reads; the row then goes on only while this thread takes no page in.
// Where neither can be told, the process is left to its handler, as it
// would be without this one.
thread_local bool t_loopUnsure __attribute__((tls_model("initial-exec"))) = false;
thread_local long t_loopPagesIn __attribute__((tls_model("initial-exec"))) = 0;

// The default action ends the process with this signal once the handler
// returns and the signal is no longer blocked.
void endByDefault(int signal)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

enum class PageRead { Reads, Faults, Unknown };

// Whether the byte of a fault for a missing page reads now: the file behind
// it grown back or another page put in its place. The kernel copies it into
// a pipe on the process's behalf and answers EFAULT instead of a bus error
// where the access would fault, on every kernel; a process out of
// descriptors, or a sandbox refusing the calls, leaves it unknown. A fault
// of any other kind is never taken for mended. System calls themselves, as
// for the zero pages below.
PageRead faultReadsNow(const siginfo_t* info)
{
    if (info->si_code != BUS_ADRERR)
        return PageRead::Faults;
    // A pipe of its own for each test: a descriptor kept for later could
    // have been closed and its number given to a file of the program's.
    int ends[2];
    if (::syscall(SYS_pipe2, ends, O_CLOEXEC) != 0)
        return PageRead::Unknown;
    const long copied = ::syscall(SYS_write, ends[1], info->si_addr, 1);
    const int why = errno;
    ::syscall(SYS_close, ends[0]);
    ::syscall(SYS_close, ends[1]);
    if (copied == 1)
        return PageRead::Reads;
    return why == EFAULT ? PageRead::Faults : PageRead::Unknown;
}

// Pages this thread has had mapped in, by its own accesses or on its
// behalf; a fault that ends in a bus error counts none. An access that runs
// again after a mend takes its page in unless the mend itself did; -1 when
// the kernel does not say.
long pagesTakenIn()
{
    struct rusage use {};
    if (::syscall(SYS_getrusage, RUSAGE_THREAD, &use) != 0)
        return -1;
    return use.ru_minflt + use.ru_majflt;
}

// A signal that the maps did not cause goes where it would have gone
// without this handler, which stays in place for later reads, and meets
// the previous handler as the kernel would have called it.
void passOn(int signal, siginfo_t* info, void* context, bool fault)
{
    const struct sigaction& previous = g_previous;
    // The two handler fields share their place: the plain one holds the
    // default and ignore marks whatever the flags.
    const bool ignored = previous.sa_handler == SIG_IGN;
    // Ignored, a sent signal is dropped; a fault cannot be ignored and ends
    // the process as the default does.
    if (ignored && !fault)
        return;
    const auto at = fault ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    if (fault) {
        // Where the kernel could not tell, a page taken in since the last
        // fault shows that its access ran on.
        const long pagesIn = pagesTakenIn();
        if (at != t_loopAt || (t_loopUnsure && (pagesIn < 0 || pagesIn != t_loopPagesIn)))
            t_loopReturns = 0;
        t_loopPagesIn = pagesIn;
    }
    const bool looping = fault && t_loopReturns >= kLoopReturns;
    // A one-shot handler is called once; the default action takes the
    // signals after it, our own handler still taking the faults in the maps.
    const bool spent = (previous.sa_flags & SA_RESETHAND) != 0 && g_previousSpent.exchange(true);
    if (ignored || previous.sa_handler == SIG_DFL || looping || spent) {
        endByDefault(signal);
        return;
    }
    // The mask the kernel would have run it under: the interrupted code's
    // and the handler's own, with the signal itself unless SA_NODEFER.
    sigset_t mask;
    if (context != nullptr)
        mask = static_cast<const ucontext_t*>(context)->uc_sigmask;
    else
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigorset(&mask, &mask, &previous.sa_mask);
    if ((previous.sa_flags & SA_NODEFER) == 0)
        sigaddset(&mask, signal);
    sigset_t blocked;
    ::pthread_sigmask(SIG_SETMASK, &mask, &blocked);
    if ((previous.sa_flags & SA_SIGINFO) != 0)
        previous.sa_sigaction(signal, info, context);
    else
        previous.sa_handler(signal);
    ::pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
    if (!fault)
        return;
    t_loopAt = at;
    const PageRead page = faultReadsNow(info);
    t_loopUnsure = page == PageRead::Unknown;
    t_loopReturns = page == PageRead::Reads ? 0 : t_loopReturns + 1;
}

// Puts zero pages from the faulting page to the end of the watched map
// that holds it; false when no watched map holds it.
bool coverMissingPages(uintptr_t at)
{
    for (Watch& w : g_watches) {
        const uintptr_t begin = w.begin.load(std::memory_order_acquire);
        const uintptr_t end = w.end.load(std::memory_order_relaxed);
        std::atomic<bool>* changed = w.changed.load(std::memory_order_relaxed);
        if (begin == 0 || at < begin || at >= end || changed == nullptr)
            continue;
        const uintptr_t page = at / g_page * g_page;
        // The system call itself: a sanitizer's wrapper of mmap is not made
        // for a signal handler.
        const long placed = ::syscall(SYS_mmap, page, end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                                      -1, 0);
        if (placed == -1)
            return false;
        changed->store(true);
        return true;
    }
    return false;
}

// The interrupted code finds errno as it left it. Kept by hand: a previous
// handler may jump out, past any destructor.
void onBusError(int signal, siginfo_t* info, void* context)
{
    const int interrupted = errno;
    // Only a fault has an address; kill, raise and sigqueue give a code of
    // zero or less.
    const bool fault = info != nullptr && info->si_code > 0;
    if (fault && coverMissingPages(reinterpret_cast<uintptr_t>(info->si_addr))) {
        t_loopReturns = 0;
        errno = interrupted;
        return;
    }
    errno = interrupted;
    passOn(signal, info, context, fault);
    errno = interrupted;
}

// On the alternate stack where a thread has one, as the crash handler that
// may come before it is; on the thread's own stack otherwise. A once that a
// fork interrupted is begun again in the child, which may then find the
// handler already in place: it is not taken for the previous one.
void watchBusErrors()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        if (::sigaction(SIGBUS, &action, &previous) == 0 && previous.sa_sigaction != onBusError)
            g_previous = previous;
    });
}

// The handler is this library's code: as the library unloads, the previous
// one goes back, so that a later bus error never calls into memory no longer
// mapped. Unless another handler was put in place since (it keeps the
// signal), or a map is still watched: at an exit beside a read under way
// the read keeps its handler.
struct HandlerReturned {
    ~HandlerReturned()
    {
        for (const Watch& w : g_watches)
            if (w.changed.load(std::memory_order_acquire) != nullptr)
                return;
        struct sigaction current {};
        if (::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0
            && current.sa_sigaction == onBusError)
            ::sigaction(SIGBUS, &g_previous, nullptr);
    }
} g_handlerReturned;

int startWatch(const void* block, size_t bytes, std::atomic<bool>* changed)
{
    watchBusErrors();
    for (int i = 0; i < kWatches; ++i) {
        std::atomic<bool>* none = nullptr;
        Watch& w = g_watches[i];
        if (!w.changed.compare_exchange_strong(none, changed))
            continue;
        const auto begin = reinterpret_cast<uintptr_t>(block);
        w.end.store(begin + bytes, std::memory_order_relaxed);
        w.begin.store(begin, std::memory_order_release);
        return i;
    }
    return -1;
}

void endWatch(int i)
{
    Watch& w = g_watches[i];
    w.begin.store(0, std::memory_order_release);
    w.end.store(0, std::memory_order_relaxed);
    w.changed.store(nullptr, std::memory_order_release);
}

} // namespace

MappedFile::~MappedFile()
{
    // A copy holds the bytes of its opening whatever came after; a map
    // may have taken pages in at any time until now. Either way the load
    // learns of a change seen by now, so that it fails as a changed file.
    if (m_load != nullptr && m_file.isOpen() && (m_changed.load() || !m_file.unchanged())) {
        if (m_mapped)
            m_load->markChanged();
        else
            m_load->noticeChange();
    }
    if (m_watch >= 0)
        endWatch(m_watch);
    if (m_block != nullptr)
        ::munmap(m_block, m_blockBytes);
}

bool MappedFile::open(const std::wstring& path, bool populate)
{
    bool complete = false;
    const std::string name = utf8FromWide(path, &complete);
    return complete && open(name, populate);
}

bool MappedFile::open(const std::string& utf8Path, bool populate)
{
    if (!m_file.open(utf8Path))
        return false;
    m_size = static_cast<size_t>(m_file.size());
    m_load = FileLoad::current();
    if (m_size == 0)
        return true;
    if (!populate && mapLazily())
        return true;
    copyIn();
    return true;
}

bool MappedFile::mapLazily()
{
    const size_t bytes = wholePages(m_size);
    void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, m_file.descriptor(), 0);
    if (map == MAP_FAILED)
        return false;
    const int watch = startWatch(map, bytes, &m_changed);
    if (watch < 0) {
        ::munmap(map, bytes);
        return false;
    }
    ::madvise(map, bytes, MADV_SEQUENTIAL);
    m_watch = watch;
    m_block = map;
    m_blockBytes = bytes;
    m_mapped = true;
    m_data = static_cast<const char*>(map);
    return true;
}

// Copied by read calls on all cores into fresh memory on huge pages, which
// costs less than the page-table work of a populated map.
void MappedFile::copyIn()
{
    const size_t bytes = wholePages(m_size);
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    m_block = block;
    m_blockBytes = bytes;
    m_data = static_cast<const char*>(block);
    adviseHugePages(block, bytes);
    if (!readInPieces(0, static_cast<char*>(block), m_size, kCopyPieceBytes))
        throw FileChanged();
}

void MappedFile::checkWhole() const
{
    if (m_changed.load())
        throw FileChanged();
    if (!m_mapped)
        return;
    // A cut inside a page the file still holds takes no page away: the
    // zeros it leaves behind read as data, as do the new bytes of a file
    // rewritten in place. Either changes what the file looks like before
    // its bytes, so a file that still looks as at its opening was whole for
    // every read before this.
    if (!m_file.unchanged()) {
        m_changed = true;
        throw FileChanged();
    }
}

bool MappedFile::readAt(uint64_t offset, void* out, size_t length) const
{
    if (m_file.readAt(offset, out, length) != length)
        return false;
    // A read that meets a cut made meanwhile can copy the zeros the cut
    // puts in the page it falls in, and still count them as read; one that
    // meets a rewrite copies new bytes beside old ones. Either changes what
    // the file looks like before its bytes, so a file that still looks as
    // at its opening was whole while it was read.
    return m_file.unchanged();
}

bool MappedFile::readInPieces(uint64_t offset, char* out, size_t length, size_t pieceBytes) const
{
    std::atomic<bool> failed{false};
    kiv::parallelFor(tbb::blocked_range<size_t>(0, length, pieceBytes), [&](const tbb::blocked_range<size_t>& r) {
        if (!failed && !readAt(offset + r.begin(), out + r.begin(), r.size()))
            failed = true;
    });
    return !failed;
}

bool ByteReader::take(void* out, size_t n)
{
    if (remaining() < n)
        return false;
    std::memcpy(out, pos, n);
    pos += n;
    return true;
}

const char* ByteReader::skip(size_t n)
{
    if (remaining() < n)
        return nullptr;
    const char* at = pos;
    pos += n;
    return at;
}

bool ByteReader::takeU32(unsigned int* value)
{
    unsigned char b[4];
    if (!take(b, 4))
        return false;
    *value = unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24;
    return true;
}

void MappedFile::readIn(const char* begin, const char* end) const
{
    if (!m_mapped)
        return;
#ifdef MADV_POPULATE_READ
    const uintptr_t page = g_page;
    const auto from = std::max(reinterpret_cast<uintptr_t>(begin), reinterpret_cast<uintptr_t>(m_data));
    const auto to = std::min(reinterpret_cast<uintptr_t>(end), reinterpret_cast<uintptr_t>(m_data + m_size));
    const uintptr_t first = from / page * page;
    // Refused where a read would raise a bus error: the file was cut.
    if (from < to && ::madvise(reinterpret_cast<void*>(first), to - first, MADV_POPULATE_READ) != 0
        && errno == EFAULT)
        m_changed = true;
#else
    (void)begin;
    (void)end;
#endif
    checkWhole();
}

void MappedFile::dropPages(const char* begin, const char* end) const
{
    // A copy has nothing to read in again from.
    if (!m_mapped)
        return;
    checkWhole();
    const uintptr_t page = g_page;
    const auto from = std::max(reinterpret_cast<uintptr_t>(begin), reinterpret_cast<uintptr_t>(m_data));
    const auto to = std::min(reinterpret_cast<uintptr_t>(end), reinterpret_cast<uintptr_t>(m_data + m_size));
    const uintptr_t first = (from + page - 1) / page * page;
    const uintptr_t last = to / page * page;
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void adviseHugePages(void* block, size_t bytes)
{
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const auto from = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (from + kHuge - 1) / kHuge * kHuge;
    const uintptr_t last = (from + bytes) / kHuge * kHuge;
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace kiv3dio
