#include "ssh/SessionTeardown.h"

#include <sys/stat.h>

namespace vyr::ssh {

void freeSession(ssh_session session, int duplicate, const UniqueFd& socket) {
    ssh_disconnect(session);
    ssh_free(session);
    struct stat left, ours;
    if (::fstat(duplicate, &left) == 0 && ::fstat(socket.get(), &ours) == 0 && left.st_dev == ours.st_dev &&
        left.st_ino == ours.st_ino)
        ::close(duplicate);
}

} // namespace vyr::ssh
