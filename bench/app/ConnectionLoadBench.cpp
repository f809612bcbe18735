// The connection list's work on the main loop: how long the first "conn:load" after start-up takes
// for connections whose server accepts TCP connections and never answers, beside the probe
// deadline (the probes run at once, so about one deadline is the goal), and how long the main
// loop stalls meanwhile; then the same connections on the OpenSSH sshd, loaded and polled for a
// while, with the main loop's longest stall and how often it went more than 100 ms without a turn.
//   scripts/sandbox build/bench/app/connection_load_bench [connections] [poll seconds]

#include "app/AppController.h"
#include "bench/app/StallMeter.h"
#include "platform/process/CryptoAtExit.h"
#include "platform/tasks/Spawn.h"
#include "ssh/Probe.h"
#include "store/KeychainCipher.h"
#include "store/Store.h"
#include "tests/ssh/support/OpenSshServer.h"
#include "tests/ssh/support/SilentListener.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vyr;
using Clock = std::chrono::steady_clock;

namespace {

void spinUntil(const std::function<bool()>& done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

tasks::Task<void> load(std::shared_ptr<app::AppController> controller, nlohmann::json& answer, bool& done) {
    answer = co_await controller->loadConnections(controller->mainPage);
    done = true;
}

void save(app::AppController& controller, const std::vector<store::ConnectionModel>& records) {
    store::Store(controller.dataFile,
                 std::make_shared<store::KeychainCipher>("Vyr Corvenshale", "data-encryption-key"))
        .save(records);
}

Clock::time_point lastStart;

// Runs one "conn:load"; gives its answer and how long it took.
std::pair<nlohmann::json, double> loadList(const std::shared_ptr<app::AppController>& controller) {
    nlohmann::json answer;
    bool done = false;
    const auto start = lastStart = Clock::now();
    tasks::startTask(load(controller, answer, done));
    spinUntil([&] { return done; });
    return {answer, std::chrono::duration<double>(Clock::now() - start).count()};
}

int countState(const nlohmann::json& answer, const char* state) {
    int count = 0;
    for (const auto& item : answer)
        count += item["status"] == state ? 1 : 0;
    return count;
}

} // namespace

int main(int argc, char** argv) {
    keepCryptoUntilExit();
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int pollSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    gtk_init(nullptr, nullptr);

    auto controller = app::AppController::create();
    controller->resources = std::make_shared<web::Resources>(VYR_BUILT_RESOURCES);
    controller->terminate = [] {};
    controller->adoptWindow = [](GtkWindow*) {};
    controller->start();
    // The main page asks for the (still empty) list once it has loaded.
    spinUntil([&] { return controller->mainPage->window().isVisible(); });

    bench::StallMeter meter;
    {
        // The window's first paint holds the main loop by itself: WebKit waits there for the web
        // process's first frame (up to 40 ms seen, with nothing else to do). It is over within a
        // tenth of a second; the load is measured after it, so that its figure is the load's own.
        const auto shown = Clock::now();
        spinUntil([&] { return Clock::now() - shown > std::chrono::seconds(1); });
        std::printf("first second of the main window: longest main-loop stall %.1f ms (main thread running "
                    "%.1f ms of it, waiting for a processor %.1f ms), ending %.2f s after it was shown\n",
                    meter.longestMs(), meter.longestRunningMs(), meter.longestWaitingMs(),
                    std::chrono::duration<double>(meter.longestEnded() - shown).count());
    }
    {
        // A server that never speaks, and no server thread of this process beside the one measured.
        std::string whyNotSilent;
        const auto silent = testing::listenSilently(whyNotSilent);
        if (!silent) {
            std::fprintf(stderr, "connection load: %s\n", whyNotSilent.c_str());
            return 2;
        }
        // Distinct user names, so that no record is a duplicate.
        std::vector<store::ConnectionModel> records;
        for (int i = 0; i < count; ++i)
            records.emplace_back("127.0.0.1", "user" + std::to_string(i), std::nullopt, "", false);
        save(*controller, records);
        meter.restart();
        const auto [answer, seconds] = loadList(controller);
        controller->stopPollers();
        std::printf(
            "first conn:load of %d connections to a silent server: %.2f s (probe deadline %.1f s, "
            "%.2f deadlines), %d offline; longest main-loop stall %.1f ms (main thread running %.1f ms of "
            "it, waiting for a processor %.1f ms), ending %.2f s after the request\n",
            count, seconds, ssh::kTestDeadline, seconds / ssh::kTestDeadline, countState(answer, "offline"),
            meter.longestMs(), meter.longestRunningMs(), meter.longestWaitingMs(),
            std::chrono::duration<double>(meter.longestEnded() - lastStart).count());
        std::fflush(stdout);
    }

    std::string whyNot;
    auto sshd = testing::OpenSshServer::start(whyNot);
    if (!sshd) {
        std::printf("polling: %s\n", whyNot.c_str());
        return 0;
    }
    // Distinct keys on the one address: "127.0.0.1", "127.00.0.1", "127.000.0.1"... (leading
    // zeros read as octal, still zero), each as the account and as root (refused: "error").
    std::vector<store::ConnectionModel> records;
    for (int i = 0; i < count; ++i)
        records.emplace_back("127." + std::string(static_cast<std::size_t>(i / 2 + 1), '0') + ".0.1",
                             testing::OpenSshServer::kUser, testing::OpenSshServer::kPassword, "",
                             i % 2 == 1);
    save(*controller, records);
    meter.restart();
    const auto [answer, seconds] = loadList(controller);
    const double loadStall = meter.longestMs();
    const double loadStallRunning = meter.longestRunningMs();
    const double loadStallWaiting = meter.longestWaitingMs();
    meter.restart();
    const auto pollStart = Clock::now();
    spinUntil([&] { return Clock::now() - pollStart > std::chrono::seconds(pollSeconds); });
    controller->stopPollers();
    std::printf(
        "conn:load of %d connections on the OpenSSH sshd: %.2f s, %d online, %d error; longest "
        "main-loop stall %.1f ms (running %.1f ms, waiting for a processor %.1f ms). Then polled for %d s: "
        "longest stall %.1f ms (running %.1f ms, waiting %.1f ms), %d stalls over 100 ms\n",
        count, seconds, countState(answer, "online"), countState(answer, "error"), loadStall, loadStallRunning,
        loadStallWaiting, pollSeconds, meter.longestMs(), meter.longestRunningMs(), meter.longestWaitingMs(),
        meter.gapsOver100Ms());
    return 0;
}
