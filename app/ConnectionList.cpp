#include "app/AppController.h"

namespace vyr::app {

tasks::Task<nlohmann::json> AppController::loadConnections(std::shared_ptr<web::WebPage> page) {
    (void)page;
    co_return nlohmann::json::array();
}

void AppController::startPollers() {
    stopPollers();
}

void AppController::stopPollers() {
    for (auto& [key, poller] : pollers)
        poller.cancel();
    pollers.clear();
}

void AppController::emitStatus(const std::string& key, ssh::SSHState state) {
    const nlohmann::json payload{{"key", key}, {"state", std::string(ssh::textOf(state))}};
    if (mainPage)
        mainPage->emit("status:update", payload);
    if (auto shell = shellPages.find(key); shell != shellPages.end())
        shell->second->emit("status:update", payload);
}

nlohmann::json AppController::connectionItem(std::size_t index, const ssh::Conn& conn,
                                             const std::vector<ssh::SSHState>& statuses) {
    return nlohmann::json{{"key", conn.key},
                          {"host", conn.host},
                          {"username", conn.username},
                          {"useRoot", conn.useRoot},
                          {"status", std::string(ssh::textOf(statuses.at(index)))}};
}

} // namespace vyr::app
