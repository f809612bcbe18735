/*
 * Loads the stored connections, probes them all, then keeps one polling task per key that reports
 * later changes of state. loadConnections rebuilds the shared tables (order, liveConns,
 * statusCache) and starts the pollers last. A poller looks its connection up again in liveConns on
 * each round, records a new state in statusCache and passes it to emitStatus. Pollers must be
 * stopped before the tables are cleared.
 */
#include "app/AppController.h"
#include "app/ConnectionKey.h"
#include "app/ErrorText.h"
#include "app/ProbeGroup.h"

#include "platform/tasks/Sleep.h"
#include "ssh/Probe.h"

#include <chrono>
#include <exception>

namespace vyr::app {

namespace {

// The pause between the end of one probe and the start of the next: a probe that takes 3 seconds
// makes the round 8 seconds long.
constexpr auto kPollInterval = std::chrono::seconds(5);

// Probes one connection every few seconds and reports its changes. Holds the controller weakly;
// a cancellation (a reload, the main window's close) ends it at the next check, and the result of
// a probe that was under way then is dropped.
tasks::Task<void> poll(std::weak_ptr<AppController> weakController, std::string key) {
    const auto cancellation = co_await tasks::currentCancellation();
    while (!cancellation.isCancelled()) {
        // The pause comes first because loadConnections has just probed every connection.
        co_await tasks::sleepFor(kPollInterval);
        if (cancellation.isCancelled())
            co_return;
        // Copies, so that the probe needs neither the controller nor its table. The block below
        // drops the strong reference before the wait; otherwise a slow probe would keep the
        // controller alive.
        std::optional<ssh::Conn> conn;
        std::optional<ssh::HostKeyStore> hostKeys;
        {
            auto controller = weakController.lock();
            if (!controller || !controller->hostKeys)
                co_return;
            auto found = controller->liveConns.find(key);
            if (found == controller->liveConns.end())
                co_return;
            conn = found->second;
            hostKeys = controller->hostKeys;
        }
        const auto state = co_await ssh::probe(std::move(*conn), std::move(*hostKeys));
        // Checked again because a reload may have emptied statusCache during the probe; an old
        // result must not land in the new table.
        if (cancellation.isCancelled())
            co_return;
        auto controller = weakController.lock();
        if (!controller)
            co_return;
        // A key without a cached state counts as changed; an equal state is not sent again.
        auto cached = controller->statusCache.find(key);
        if (cached == controller->statusCache.end() || cached->second != state) {
            controller->statusCache[key] = state;
            controller->emitStatus(key, state);
        }
    }
}

} // namespace

tasks::Task<nlohmann::json> AppController::loadConnections(std::shared_ptr<web::WebPage> page) {
    // Cancelled before the tables are emptied, so that a probe still under way drops its result
    // instead of writing it to the new cache.
    stopPollers();
    order.clear();
    liveConns.clear();
    statusCache.clear();

    // The store's entries carry the passwords as the list wants them: the decrypted cipher text
    // when there is one (empty when it cannot be decrypted; the legacy text is then not used),
    // else the legacy plain text.
    std::vector<store::ConnectionEntry> entries;
    // Kept for later because C++ allows no co_await inside a catch handler. After the alert the
    // load goes on, and with no entries read the page gets an empty array.
    std::exception_ptr failure;
    try {
        co_await store->secretCipher().withKey([&] { entries = store->entries(); });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await showAlert(AlertStyle::critical, "Erreur",
                           "Lecture des connexions impossible :\n" + localizedDescription(failure),
                           page->windowPointer());

    for (auto& entry : entries) {
        // Computed before the fields are moved out below.
        auto key = connectionKey(entry.host, entry.username, entry.useRoot);
        // The first record with a key wins.
        if (liveConns.contains(key))
            continue;
        liveConns.emplace(key, ssh::Conn{key, std::move(entry.host), std::move(entry.username),
                                         std::move(entry.password), entry.useRoot});
        // Moved last, since the emplace above still copies the key.
        order.push_back(std::move(key));
    }

    std::vector<ssh::Conn> conns;
    conns.reserve(order.size());
    // Following order gives conns, states and the items one common index.
    for (const auto& key : order)
        conns.push_back(liveConns.at(key));
    const auto states = co_await probeAll(conns, *hostKeys);
    for (std::size_t i = 0; i < conns.size(); ++i)
        statusCache[conns[i].key] = states[i];
    // Started once the cache holds the states that the list is about to show, so the first round
    // reports only differences from them.
    startPollers();

    auto items = nlohmann::json::array();
    for (std::size_t i = 0; i < conns.size(); ++i)
        items.push_back(connectionItem(i, conns[i], states));
    co_return items;
}

// Gives a copy, which stays valid when a reload clears the table, or none for an unknown key.
std::optional<ssh::Conn> AppController::liveConn(std::string_view key) const {
    auto found = liveConns.find(canonicalConnectionKey(key));
    if (found == liveConns.end())
        return std::nullopt;
    return found->second;
}

void AppController::startPollers() {
    stopPollers();
    for (const auto& key : order)
        pollers[key] = tasks::startTask(poll(weak_from_this(), key));
}

// Cancelling does not wait: a task ends at its next check, even though its handle is dropped here.
void AppController::stopPollers() {
    for (auto& [key, poller] : pollers)
        poller.cancel();
    pollers.clear();
}

// The main page hears of every key, a shell page only of its own.
void AppController::emitStatus(const std::string& key, ssh::SSHState state) {
    const nlohmann::json payload{{"key", key}, {"state", std::string(ssh::textOf(state))}};
    if (mainPage)
        mainPage->emit("status:update", payload);
    if (auto shell = shellPages.find(key); shell != shellPages.end())
        shell->second->emit("status:update", payload);
}

// The index must be below the size of statuses, else at() throws. The password is left out of what
// the page receives.
nlohmann::json AppController::connectionItem(std::size_t index, const ssh::Conn& conn,
                                             const std::vector<ssh::SSHState>& statuses) {
    return nlohmann::json{{"key", conn.key},
                          {"host", conn.host},
                          {"username", conn.username},
                          {"useRoot", conn.useRoot},
                          {"status", std::string(ssh::textOf(statuses.at(index)))}};
}

} // namespace vyr::app
