#pragma once

// A seccomp filter that makes the kernel lack what starts the JPEG XR
// decoder with a process descriptor, or what closes its descriptors at
// once, as containers' filters and older kernels do. Named by one of:
//   "full"               nothing refused
//   "clone-eperm"        clone with CLONE_PIDFD refused with EPERM
//   "clone-enosys"       the same with ENOSYS
//   "waitid-einval"      waitid on a process descriptor refused with
//                        EINVAL, as kernels before 5.4 do
//   "close_range-enosys" close_range refused, as kernels before 5.9 lack it
// Each refuses clone3 too, whose flags a filter cannot read, with ENOSYS,
// so the C library falls back to clone.

#include <linux/filter.h>

#include <string>

namespace kivtest {

class KernelFilter {
public:
    explicit KernelFilter(const std::string& how);
    KernelFilter(const KernelFilter&) = delete;
    KernelFilter& operator=(const KernelFilter&) = delete;

    // Whether `how` names a set-up.
    bool valid() const { return m_valid; }
    // The start of the warning the library logs once under the filter
    // ("": none).
    const std::string& lacks() const { return m_lacks; }
    // Installs the filter on every thread of this process, for good and
    // for the programs it runs. System calls only, so it may run between
    // fork and exec; true when nothing is to be refused.
    bool install() const;

private:
    static constexpr unsigned kInstructions = 8;
    sock_filter m_program[kInstructions] {};
    sock_fprog m_filter {};
    bool m_valid = false;
    bool m_refuses = false;
    std::string m_lacks;
};

} // namespace kivtest
