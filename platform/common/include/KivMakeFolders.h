#pragma once

#include "KivExport.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace KIVNS {

// Makes the folder at path and every folder above it that is missing, each
// with mode (less the umask). 0 when they are all there; otherwise the errno
// of the first one that could not be made (EROFS, EACCES, ENOSPC, ENOTDIR,
// ...): the true reason a file cannot be created inside, where opening it
// would only say ENOENT.
inline int makeFolders(const std::string& path, mode_t mode)
{
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        const std::string folder = path.substr(0, end);
        if (::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST)
            continue;
        const int error = errno;
        // A folder that is there, whatever refused to make it again.
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return error;
    }
    return 0;
}

} // namespace KIVNS
