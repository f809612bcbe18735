#include "ssh/ReconnectBanners.h"

namespace vyr::ssh {

std::string waitingBanner(std::int64_t pauseSeconds, std::int64_t attempt) {
    return "\r\n\x1b[33m[Connexion perdue. Reconnexion dans " + std::to_string(pauseSeconds) +
           "s... (tentative " + std::to_string(attempt) + "/" + std::to_string(kReconnectAttemptLimit) +
           ")]\x1b[0m\r\n";
}

std::string successBanner() {
    return "\r\n\x1b[32m[Reconnect\u00e9 avec succ\u00e8s]\x1b[0m\r\n";
}

std::string failureBanner() {
    return "\r\n\x1b[31m[\u00c9chec des tentatives de reconnexion. Appuyez sur une touche pour "
           "r\u00e9essayer.]\x1b[0m\r\n";
}

} // namespace vyr::ssh
