/*
 * Makes a folder that refuses new entries, by mounting a tmpfs on it or, where the mount fails, by
 * taking away write permission bits. The constructor fills the folder while it is still writable
 * and closes it last through setReadOnly, which follows m_mounted to choose remount or chmod.
 * runTestOver works apart from any object: it forks, gives the child a mount namespace and
 * executes this same program there. The role travels to that run in an environment variable, which
 * role() reads back.
 */
#include "ReadOnlyFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kivtest {

namespace {

constexpr char kRoleVariable[] = "KIV_TEST_READ_ONLY_ROLE";
constexpr unsigned long kMountFlags = MS_NOSUID | MS_NODEV;

// The kernel takes an id map in a single write only, so a short write counts as a failure.
bool writeWhole(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const std::vector<std::string>& folders, const std::map<std::string, std::string>& files)
    : m_path(m_parent.file("readonly"))
{
    ::mkdir(m_path.c_str(), 0755);
    m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", kMountFlags, "size=1m,mode=0755") == 0;
    for (const std::string& folder : folders) {
        // mkdir makes one level, so a nested folder must be listed after its parent.
        m_folders.push_back(file(folder));
        ::mkdir(m_folders.back().c_str(), 0755);
    }
    for (const auto& [name, bytes] : files)
        writeFileBytes(file(name), bytes);
    setReadOnly(true);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // m_parent is destroyed after this body and removes the tree, so by then the mount must be
    // detached or the folders writable again.
    if (m_mounted)
        ::umount2(m_path.c_str(), MNT_DETACH);
    else
        setReadOnly(false);
}

int ReadOnlyFolder::error() const
{
    if (m_mounted)
        return EROFS;
    // Permission bits do not hold root back, so without the mount nothing is refused to it.
    return ::geteuid() != 0 ? EACCES : 0;
}

void ReadOnlyFolder::makeWritable()
{
    setReadOnly(false);
}

void ReadOnlyFolder::makeReadOnly()
{
    setReadOnly(true);
}

void ReadOnlyFolder::setReadOnly(bool readOnly)
{
    // A remount replaces the mount's flags, so kMountFlags is given again to keep them.
    if (m_mounted) {
        ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | kMountFlags | (readOnly ? MS_RDONLY : 0), nullptr);
        return;
    }
    ::chmod(m_path.c_str(), readOnly ? 0555 : 0755);
    for (const std::string& folder : m_folders)
        ::chmod(folder.c_str(), readOnly ? 0555 : 0755);
}

int ReadOnlyFolder::runTestOver(const std::string& folder, const std::string& test, const std::string& role)
{
    // Everything the child needs is made before the fork: after it, in a
    // copy of a process with other threads, only system calls.
    std::vector<std::string> environment;
    // With the "=" included, a variable whose name merely begins the same is kept.
    const std::string roleEntry = std::string(kRoleVariable) + "=";
    for (char** entry = environ; *entry; ++entry) {
        // The run writes no report over this one's.
        if (std::strncmp(*entry, "GTEST_OUTPUT=", 13) != 0
            && std::strncmp(*entry, roleEntry.c_str(), roleEntry.size()) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back(roleEntry + role);
    ::mkdir(folder.c_str(), 0755);
    std::vector<char*> envp;
    // These pointers lead into the strings' own buffers, so environment must not grow or change
    // from here on.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    char* const argv[] = {program.data(), filter.data(), nullptr};
    const bool root = ::geteuid() == 0;
    // For user 1000 this is "0 1000 1": one id, 1000 outside and 0 inside. It is read before
    // unshare, after which an unmapped user would see the overflow id instead.
    const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1\n";
    const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1\n";
    const std::string deny = "deny";

    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Without privileges the kernel accepts gid_map only once setgroups is denied, so the
        // order of these writes matters.
        const bool ownSpace = root ? ::unshare(CLONE_NEWNS) == 0
                                   : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0
                                         && writeWhole("/proc/self/setgroups", deny)
                                         && writeWhole("/proc/self/uid_map", uidMap)
                                         && writeWhole("/proc/self/gid_map", gidMap);
        // Nothing mounted here reaches the namespace it came from.
        if (!ownSpace || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", folder.c_str(), "tmpfs", kMountFlags | MS_RDONLY, "size=1m,mode=0755") != 0)
            ::_exit(kForbidden);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    // A child ended by a signal gives -1, while a failed execve arrives as exit code 127.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string ReadOnlyFolder::role()
{
    const char* role = std::getenv(kRoleVariable);
    return role ? role : "";
}

} // namespace kivtest
