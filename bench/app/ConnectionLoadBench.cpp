// The connection list's work on the main loop. First a cold start-up as the program makes it: the
// saved list holds connections whose server accepts TCP connections and never answers, the main
// page asks for the list as soon as it has loaded, and its "conn:load" overlaps the window's first
// paint; it prints when the window was shown, how long the probes took beside the probe deadline
// (they run at once, so about one deadline is the goal), and the main loop's longest stall from
// start() to the answer. Then the same number of connections on the OpenSSH sshd, loaded and
// polled for a while, with the main loop's longest stall and how often it went more than 100 ms
// without a turn.
//   scripts/sandbox build/bench/app/connection_load_bench [connections] [poll seconds]

#include "app/AppController.h"
#include "bench/app/StallMeter.h"
#include "platform/files/PrivateFolder.h"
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
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

void save(const std::filesystem::path& dataFile, const std::vector<store::ConnectionModel>& records) {
    store::Store(dataFile, std::make_shared<store::KeychainCipher>("Vyr Corvenshale", "data-encryption-key"))
        .save(records);
}

// Where start() finds the list that the program's last run saved.
std::filesystem::path savedDataFile() {
    return std::filesystem::path(g_get_user_data_dir()) / "Vyr Corvenshale" / "data.VYR";
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Runs one "conn:load"; gives its answer and how long it took.
std::pair<nlohmann::json, double> loadList(const std::shared_ptr<app::AppController>& controller) {
    nlohmann::json answer;
    bool done = false;
    const auto start = Clock::now();
    tasks::startTask(load(controller, answer, done));
    spinUntil([&] { return done; });
    return {answer, std::chrono::duration<double>(Clock::now() - start).count()};
}

int countOffline(const app::AppController& controller) {
    int count = 0;
    for (const auto& [key, state] : controller.statusCache)
        count += state == ssh::SSHState::offline ? 1 : 0;
    return count;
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
    const auto expected = static_cast<std::size_t>(count);
    {
        // A server that never speaks, and no server thread of this process beside the one measured.
        std::string whyNotSilent;
        const auto silent = testing::listenSilently(whyNotSilent);
        if (!silent) {
            std::fprintf(stderr, "connection load: %s\n", whyNotSilent.c_str());
            return 2;
        }
        // Distinct user names, so that no record is a duplicate.
        std::vector<store::ConnectionModel> silentRecords;
        for (int i = 0; i < count; ++i)
            silentRecords.emplace_back("127.0.0.1", "user" + std::to_string(i), std::nullopt, "", false);
        const auto dataFile = savedDataFile();
        files::createPrivateFolder(dataFile.parent_path());
        save(dataFile, silentRecords);

        // The program runs start() on its main loop, where it holds the loop by itself (it makes the
        // window and its web view): it is timed apart, and the meter takes everything after it, the
        // window's first paint and the page's load of the list included.
        const auto started = Clock::now();
        controller->start();
        const auto startReturned = Clock::now();
        bench::StallMeter meter;
        if (controller->dataFile != dataFile) {
            std::fprintf(stderr, "connection load: the program reads %s, not %s\n",
                         controller->dataFile.c_str(), dataFile.c_str());
            return 2;
        }
        // The page's own "conn:load" reads the list (the order fills), probes every connection,
        // starts the pollers and answers in the same turn.
        std::optional<Clock::time_point> shown, read;
        spinUntil([&] {
            const auto now = Clock::now();
            if (!shown && controller->mainPage->window().isVisible())
                shown = now;
            if (!read && controller->order.size() == expected)
                read = now;
            return controller->pollers.size() == expected;
        });
        const auto answered = Clock::now();
        controller->stopPollers();
        const double probes = secondsBetween(read.value_or(started), answered);
        std::printf("cold start-up with %d connections to a silent server: start() %.0f ms, window shown at "
                    "%.2f s, list read at %.2f s, answered at %.2f s: probes %.2f s (probe deadline %.1f s, "
                    "%.2f deadlines), %d offline\n",
                    count, secondsBetween(started, startReturned) * 1e3,
                    secondsBetween(started, shown.value_or(answered)),
                    secondsBetween(started, read.value_or(started)), secondsBetween(started, answered),
                    probes, ssh::kTestDeadline, probes / ssh::kTestDeadline, countOffline(*controller));
        std::printf("  longest main-loop stall after start() returned, to the answer: %.1f ms (main thread "
                    "running %.1f ms of it, waiting for a processor %.1f ms), ending at %.2f s\n",
                    meter.longestMs(), meter.longestRunningMs(), meter.longestWaitingMs(),
                    secondsBetween(started, meter.longestEnded()));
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
    save(controller->dataFile, records);
    bench::StallMeter meter;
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
        count, seconds, countState(answer, "online"), countState(answer, "error"), loadStall,
        loadStallRunning, loadStallWaiting, pollSeconds, meter.longestMs(), meter.longestRunningMs(),
        meter.longestWaitingMs(), meter.gapsOver100Ms());
    return 0;
}
