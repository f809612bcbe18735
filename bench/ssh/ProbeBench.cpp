// How long many probes take against a server that accepts TCP connections and never answers:
// the probes run at once, so together they should take about one deadline, not one each.

#include "platform/process/CryptoAtExit.h"
#include "platform/tasks/Spawn.h"
#include "ssh/Probe.h"
#include "tests/ssh/support/TestSshServer.h"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

using namespace vyr;

namespace {

// The connection and the key store are taken by value, so the coroutine's frame owns them while
// the probe is suspended; `state` is a reference and must outlive the task.
tasks::Task<void> probeInto(ssh::Conn conn, ssh::HostKeyStore hostKeys, std::optional<ssh::SSHState>& state) {
    state = co_await ssh::probe(std::move(conn), std::move(hostKeys));
}

} // namespace

int main(int argc, char** argv) {
    keepCryptoUntilExit();
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    testing::TestSshServerConfig config;
    config.delayBeforeBanner = std::nullopt;
    testing::TestSshServer server(config);

    char folder[] = "/tmp/vyr-probe-bench-XXXXXX";
    // mkdtemp writes the final name into `folder` itself, which is why the clean-up at the end can
    // use the same array.
    ssh::HostKeyStore hostKeys(std::filesystem::path(mkdtemp(folder)) / "known_hosts");
    ssh::Conn conn{"", "127.0.0.1", "bench", "bench", false};

    // Sized once and not resized afterwards, since each task keeps a reference to its element. An
    // empty element means that its probe is still running.
    std::vector<std::optional<ssh::SSHState>> states(static_cast<std::size_t>(count));
    const auto start = std::chrono::steady_clock::now();
    // Every probe is started before the loop below is first turned, so their waits overlap instead
    // of adding up.
    for (auto& state : states)
        tasks::startTask(probeInto(conn, hostKeys, state));
    auto finished = [&] {
        for (const auto& state : states)
            if (!state)
                return false;
        return true;
    };
    // TRUE lets the thread sleep until an event is ready instead of spinning.
    while (!finished())
        g_main_context_iteration(nullptr, TRUE);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int offline = 0;
    // Reading through each optional is valid here because the loop above ends only once all of
    // them hold a value.
    for (const auto& state : states)
        offline += *state == ssh::SSHState::offline ? 1 : 0;
    std::printf("%d probes against a silent server: %.2f s in all (deadline %.1f s), %d offline\n", count,
                seconds, ssh::kTestDeadline, offline);
    std::filesystem::remove_all(folder);
    return 0;
}
