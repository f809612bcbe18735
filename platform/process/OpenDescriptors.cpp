#include "platform/process/OpenDescriptors.h"

#include <dirent.h>
#include <sys/resource.h>

#include <limits>

namespace vyr {

std::optional<std::size_t> countOpenDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return std::nullopt;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(folder);
    // The folder's own descriptor is not the program's.
    return count - 1;
}

std::size_t openDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > std::numeric_limits<std::size_t>::max())
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace vyr
