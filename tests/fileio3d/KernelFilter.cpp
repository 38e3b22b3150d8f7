/*
 * Builds a seccomp program from a set-up's name and loads it on request, so that chosen system
 * calls fail with a chosen error. The constructor does all the string work and fills the members;
 * install() then only makes system calls on them. An unknown name leaves the object invalid, and
 * "full" leaves it valid with nothing to load.
 */
#include "KernelFilter.h"

#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kivtest {

KernelFilter::KernelFilter(const std::string& how)
{
    constexpr unsigned kPidfdWait = 3; // waitid's P_PIDFD
    // The call refused when its first argument's low word has `operand`'s
    // bits (clone's flags), equals it (waitid's kind of id) or is at least
    // it (close_range's first descriptor, from 0: always).
    unsigned call = 0, test = 0, operand = 0, error = 0;
    if (how == "clone-eperm" || how == "clone-enosys") {
        call = __NR_clone;
        test = BPF_JSET;
        operand = CLONE_PIDFD;
        error = how == "clone-eperm" ? EPERM : ENOSYS;
        m_lacks = "The kernel lacks clone with CLONE_PIDFD (Linux 5.2) (" + std::string(std::strerror(error)) + ")";
    } else if (how == "waitid-einval") {
        call = __NR_waitid;
        test = BPF_JEQ;
        operand = kPidfdWait;
        error = EINVAL;
        m_lacks = "The kernel lacks waits on process descriptors (waitid with P_PIDFD, Linux 5.4) (Invalid argument)";
    } else if (how == "close_range-enosys") {
        call = __NR_close_range;
        test = BPF_JGE;
        error = ENOSYS;
    } else {
        m_valid = how == "full";
        return;
    }
    constexpr unsigned kFirstArgument = offsetof(seccomp_data, args);
    // A jump's last two numbers are the instructions skipped on true and on false: a call other
    // than `call` skips three, landing on the final allow.
    const sock_filter program[kInstructions] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFirstArgument),
        BPF_JUMP(BPF_JMP | test | BPF_K, operand, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    std::memcpy(m_program, program, sizeof program);
    m_filter.len = kInstructions;
    // Points into this object's own array, so a copied object would refer to the wrong one.
    m_filter.filter = m_program;
    m_valid = m_refuses = true;
}

bool KernelFilter::install() const
{
    if (!m_refuses)
        return m_valid;
    // Without privileges the kernel takes a filter only after no_new_privs is set. With TSYNC a
    // failure may be a positive thread id, so only 0 is success.
    return ::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &m_filter) == 0;
}

} // namespace kivtest
