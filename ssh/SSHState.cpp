#include "ssh/SSHState.h"

namespace vyr::ssh {

std::string_view textOf(SSHState state) {
    switch (state) {
    case SSHState::online:
        return "online";
    case SSHState::offline:
        return "offline";
    case SSHState::error:
        return "error";
    }
    return "offline";
}

std::optional<SSHState> sshStateFromText(std::string_view text) {
    for (SSHState state : {SSHState::online, SSHState::offline, SSHState::error})
        if (textOf(state) == text)
            return state;
    return std::nullopt;
}

} // namespace vyr::ssh
