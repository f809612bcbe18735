// How many MB/s of terminal output reach a page through WebPage::enqueueShellOutput: a producer
// feeds chunks as a busy shell session would, and the page decodes and counts every byte.
// Run under a display (scripts/sandbox build/bench/web/shell_output_benchmark).

#include "platform/glib/GRef.h"
#include "web/WebPage.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vyr::web::WebPage;

void spinUntil(const std::function<bool()>& done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

class Probe {
  public:
    explicit Probe(WebPage& page) : page(page) {}

    // The page's byte count, read back by script.
    std::int64_t received() {
        bool done = false;
        std::int64_t value = -1;
        struct Reply {
            bool* done;
            std::int64_t* value;
        } reply{&done, &value};
        webkit_web_view_evaluate_javascript(
            page.webView(), "window.shellData.total", -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reply*>(data);
                auto v = vyr::adoptGRef(
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
                if (v)
                    *r->value = static_cast<std::int64_t>(jsc_value_to_double(v.get()));
                *r->done = true;
            },
            &reply);
        spinUntil([&] { return done; });
        return value;
    }

  private:
    WebPage& page;
};

double run(WebPage& page, std::size_t total, std::size_t chunkSize) {
    Probe probe(page);
    const std::int64_t before = probe.received();
    std::vector<std::uint8_t> chunk(chunkSize);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<std::uint8_t>(i % 64 == 63 ? '\n' : 'a' + i % 26);

    const auto start = Clock::now();
    std::size_t fed = 0;
    // Feed in bursts between loop turns, as output arrives from the I/O thread.
    while (fed < total) {
        for (int burst = 0; burst < 16 && fed < total; ++burst) {
            page.enqueueShellOutput(chunk);
            fed += chunk.size();
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    while (probe.received() - before < static_cast<std::int64_t>(fed))
        g_main_context_iteration(nullptr, FALSE);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(fed) / 1e6 / seconds;
}

} // namespace

int main() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "shell_output_benchmark: no display\n");
        return 1;
    }
    auto resources = std::make_shared<vyr::web::Resources>(VYR_BENCH_FIXTURES);
    auto page = WebPage::create({resources, {}}, WebPage::Kind::shell("bench"), true, "Débit", 900, 560);
    bool loaded = false;
    g_signal_connect(page->webView(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    page->load("counter.html");
    spinUntil([&] { return loaded; });

    run(*page, 4u << 20, 4096); // warm-up
    for (std::size_t chunk : {512u, 4096u, 65536u}) {
        const std::size_t total = 64u << 20;
        const double rate = run(*page, total, chunk);
        std::printf("shell output to page: %zu MB in chunks of %zu bytes: %.1f MB/s\n", total >> 20, chunk,
                    rate);
    }
    return 0;
}
