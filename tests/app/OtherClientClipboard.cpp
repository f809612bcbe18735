#include "tests/app/OtherClientClipboard.h"

#include "platform/glib/GRef.h"
#include "tests/support/LoopHarness.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vyr::testing {

namespace {

struct Finished {
    bool done = false;
    bool succeeded = false;
    std::string output;
};

// Runs xclip with `arguments`, feeding it `input`, and waits for it while the main loop runs: when
// this process owns the clipboard, it must answer xclip's request. Its output is read only when
// asked: a child that xclip leaves behind to serve the clipboard would hold the pipe open.
Finished runXclip(std::vector<const char*> arguments, const std::string& input, bool readOutput) {
    arguments.insert(arguments.begin(), "xclip");
    arguments.push_back(nullptr);
    auto finished = std::make_shared<Finished>();
    GErrorOut error;
    auto process = adoptGRef(g_subprocess_newv(
        arguments.data(),
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE |
                         (readOutput ? G_SUBPROCESS_FLAGS_STDOUT_PIPE : G_SUBPROCESS_FLAGS_STDOUT_SILENCE)),
        error.out()));
    if (!process) {
        ADD_FAILURE_AT(__FILE__, __LINE__) << "xclip could not start: " << error.message();
        return {};
    }
    g_subprocess_communicate_utf8_async(
        process.get(), input.c_str(), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::shared_ptr<Finished>> held(
                static_cast<std::shared_ptr<Finished>*>(data));
            Finished* finished = held->get();
            char* output = nullptr;
            const bool read =
                g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &output, nullptr, nullptr);
            GUnique<char> owned(output);
            finished->succeeded = read && g_subprocess_get_successful(G_SUBPROCESS(source));
            finished->output = owned ? owned.get() : "";
            finished->done = true;
        },
        new std::shared_ptr<Finished>(finished));
    // Only a guard against a hang. The answer is shared with the callback, which may come later.
    if (!spinUntil([&] { return finished->done; }, std::chrono::seconds(60))) {
        ADD_FAILURE_AT(__FILE__, __LINE__) << "xclip did not finish";
        g_subprocess_force_exit(process.get());
    }
    return *finished;
}

} // namespace

bool setClipboardFromOtherClient(const std::string& text) {
    // Without -quiet, xclip serves the clipboard from a child of its own and its first process
    // ends at once.
    if (!runXclip({"-selection", "clipboard", "-i"}, text, false).succeeded)
        return false;
    return spinUntil([&] { return clipboardSeenByOtherClient() == text; });
}

std::optional<std::string> clipboardSeenByOtherClient() {
    Finished finished = runXclip({"-selection", "clipboard", "-o"}, "", true);
    if (!finished.succeeded)
        return std::nullopt;
    return finished.output;
}

} // namespace vyr::testing
