#pragma once

#include "KivExport.h"

#include <cerrno>
#include <cstddef>

#include <sys/types.h>
#include <unistd.h>

namespace KIVNS {

// Writes all n bytes at offset, or at the descriptor's position when offset
// is negative, going on after interruptions; false when the file takes no
// more. Only system calls, so a signal handler may call it.
inline bool writeAll(int fd, const void* data, size_t n, off_t offset = -1)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t done = 0; done < n;) {
        const ssize_t w = offset < 0 ? ::write(fd, p + done, n - done)
                                     : ::pwrite(fd, p + done, n - done, offset + static_cast<off_t>(done));
        if (w > 0)
            done += static_cast<size_t>(w);
        else if (!(w < 0 && errno == EINTR))
            return false;
    }
    return true;
}

} // namespace KIVNS
