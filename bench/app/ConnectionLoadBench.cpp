// How long "conn:load" takes for a list of connections whose server accepts TCP connections and
// never answers, beside the probe deadline (the probes run at once, so about one deadline is the
// goal), and how long the main loop stalls meanwhile.

#include "app/AppController.h"
#include "platform/tasks/Spawn.h"
#include "ssh/Probe.h"
#include "store/KeychainCipher.h"
#include "store/Store.h"
#include "tests/ssh/support/TestSshServer.h"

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

// The longest time between two turns of the main loop, sampled by a 1 ms timer.
struct StallMeter {
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    Clock::time_point longestEnded;

    static gboolean tick(gpointer data) {
        auto* meter = static_cast<StallMeter*>(data);
        const auto now = Clock::now();
        if (now - meter->last > meter->longest) {
            meter->longest = now - meter->last;
            meter->longestEnded = now;
        }
        meter->last = now;
        return G_SOURCE_CONTINUE;
    }
};

tasks::Task<void> load(std::shared_ptr<app::AppController> controller, nlohmann::json& answer, bool& done) {
    answer = co_await controller->loadConnections(controller->mainPage);
    done = true;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    gtk_init(nullptr, nullptr);

    testing::TestSshServerConfig config;
    config.delayBeforeBanner = std::nullopt;
    testing::TestSshServer server(config);

    auto controller = app::AppController::create();
    controller->resources = std::make_shared<web::Resources>(VYR_BUILT_RESOURCES);
    controller->terminate = [] {};
    controller->adoptWindow = [](GtkWindow*) {};
    controller->start();
    // The main page asks for the (still empty) list once it has loaded.
    spinUntil([&] { return controller->mainPage->window().isVisible(); });

    std::vector<store::ConnectionModel> records;
    for (int i = 0; i < count; ++i)
        records.emplace_back("127.0.0.1", "user" + std::to_string(i), std::nullopt, "", false);
    store::Store(controller->dataFile,
                 std::make_shared<store::KeychainCipher>("Vyr Corvenshale", "data-encryption-key"))
        .save(records);

    StallMeter meter;
    const guint timer = g_timeout_add(1, &StallMeter::tick, &meter);
    nlohmann::json answer;
    bool done = false;
    const auto start = Clock::now();
    tasks::startTask(load(controller, answer, done));
    spinUntil([&] { return done; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_source_remove(timer);
    controller->stopPollers();

    int offline = 0;
    for (const auto& item : answer)
        offline += item["status"] == "offline" ? 1 : 0;
    std::printf(
        "conn:load of %d connections to a silent server: %.2f s (probe deadline %.1f s, %.2f deadlines), "
        "%d offline; longest main-loop stall %.1f ms, ending %.2f s after the request\n",
        count, seconds, ssh::kTestDeadline, seconds / ssh::kTestDeadline, offline,
        std::chrono::duration<double, std::milli>(meter.longest).count(),
        std::chrono::duration<double>(meter.longestEnded - start).count());
    return 0;
}
