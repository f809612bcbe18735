#pragma once

#include "platform/glib/GRef.h"
#include "web/ClickKeys.h"
#include "web/HeldKeys.h"
#include "web/PageContext.h"
#include "web/PageDispatcher.h"
#include "web/Rect.h"
#include "web/Resources.h"
#include "web/ShellOutputFlow.h"
#include "web/VyrWindow.h"

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::ssh {
struct Conn;
class ShellSession;
} // namespace vyr::ssh

namespace vyr::web {

class ReplyHandler;
class SendHandler;

// One window showing one of the application's pages, with its web view, its "app" scheme handler,
// its two script channels and the events it receives. Main thread only.
class WebPage : public std::enable_shared_from_this<WebPage>, public VyrWindowDelegate {
  public:
    class Kind {
      public:
        enum class Case { shell, main, manage, passphrase };

        static Kind shell(std::string connectionKey) { return Kind(Case::shell, std::move(connectionKey)); }
        static Kind main() { return Kind(Case::main, {}); }
        static Kind manage() { return Kind(Case::manage, {}); }
        static Kind passphrase() { return Kind(Case::passphrase, {}); }

        Case value() const { return kase; }
        // The connection key of a shell page; empty for the other kinds.
        const std::string& connectionKey() const { return key; }
        bool isSheet() const { return kase == Case::manage || kase == Case::passphrase; }
        bool operator==(const Kind&) const = default;

      private:
        Kind(Case kase, std::string key) : kase(kase), key(std::move(key)) {}
        Case kase;
        std::string key;
    };

    // What every page is made with: where its files come from and who answers its channels.
    struct Environment {
        std::shared_ptr<const Resources> resources;
        std::weak_ptr<PageDispatcher> dispatcher;
    };

    static constexpr auto kFlushDelay = std::chrono::milliseconds(12);
    static constexpr size_t kSliceSize = 49152;

    // A page whose window exists but is hidden and whose web view has loaded nothing.
    static std::shared_ptr<WebPage> create(const Environment& environment, Kind kind, bool resizable,
                                           const std::string& title, double width, double height);
    ~WebPage() override;
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    const Kind kind;
    VyrWindow& window() const { return *windowHolder; }
    const std::shared_ptr<VyrWindow>& windowPointer() const { return windowHolder; }
    WebKitWebView* webView() const { return WEBKIT_WEB_VIEW(webViewHolder.get()); }
    const std::weak_ptr<PageDispatcher>& dispatcher() const { return environment.dispatcher; }

    // Set and read by the controller.
    std::shared_ptr<PageContext> ctx;
    std::shared_ptr<const ssh::Conn> conn;
    std::shared_ptr<ssh::ShellSession> session;
    std::weak_ptr<VyrWindow> sheetParent;

    std::optional<Rect> restoreFrame;
    bool lastMaximized = false;
    double desiredHeight = 0;

    // Loads "app://local/renderer/<fileName>".
    void load(const std::string& fileName);
    // Run after each finished navigation whose file was served.
    void presentAfterLoad();
    // Only the schemes "app" and "about" may be navigated to, compared case-sensitively.
    static bool allowsNavigation(std::string_view uri);
    // Cuts the page off: no more delegate calls, channel messages or navigation callbacks.
    void detach();
    // A sheet's window keeps the keys typed into it until its page has put the focus in its first
    // field; this hands them to the page, in order. Other pages take keys from the start.
    void takeKeys();
    // The main page has run a click's handlers: keys typed since the press go on to it.
    void clickHandled();
    // Keys typed at once after this page asked for `sheet` reached this page before the sheet's
    // window existed. This page keeps them and hands them on when the end-of-keys key, sent now,
    // reaches it; the sheet puts them before its own.
    void passEarlyKeysTo(WebPage& sheet);
    // The keys this page kept, in the page's words (see keyEventsFor), for the oldest sheet waiting.
    void handOnEarlyKeys(const nlohmann::json& keys);

    // Runs window.__vyrEmit(name, payload) in the page; a payload that is not valid JSON text
    // (invalid UTF-8) sends nothing.
    void emit(const std::string& name, const nlohmann::json& payload);
    // Batches terminal output: one flush 12 ms after the first byte, 49152 bytes per event.
    void enqueueShellOutput(std::span<const std::uint8_t> bytes);
    void flushPending();
    bool flushScheduled() const { return flushIsScheduled; }
    size_t pendingSize() const { return pending.size(); }
    // The page's terminal has written `bytes` more of the output. While too much output is
    // unacknowledged, the page's session does not read its shell.
    void acknowledgeShellOutput(std::uint64_t bytes);
    ShellOutputFlow shellOutputFlow;

    // Window geometry: the frame against the visible frame of the window's screen.
    bool isMaximized() const;
    bool toggleMaximize() override;
    void fitHeight(double height);
    void noteMaximizedChange();

    // Dragging the window with the left mouse button. The monitor samples the pointer until the
    // button is released; each sample goes to handleDrag.
    struct PointerSample {
        bool leftButtonDown = false;
        double x = 0;
        double y = 0;
    };
    void beginDrag();
    void stopDrag();
    void handleDrag(const PointerSample& sample, double originX, double originY, double mouseX,
                    double mouseY);
    bool isDragging() const { return dragMonitor != 0; }

    void windowWillClose() override;
    void windowDidResize() override;
    void windowDidChangeScreen() override;

  private:
    WebPage(const Environment& environment, Kind kind);
    void build(bool resizable, const std::string& title, double width, double height);
    void giveContentSize(int width, int height);
    void connectNavigation();
    void applyOutputFlow();

    Environment environment;
    std::shared_ptr<ReplyHandler> replyHandler;
    std::shared_ptr<SendHandler> sendHandler;
    GRef<WebKitUserContentManager> contentManager;
    GRef<GtkWidget> webViewHolder;
    std::shared_ptr<VyrWindow> windowHolder;
    std::shared_ptr<HeldKeys> heldKeys;               // sheets only, until their page takes keys
    std::shared_ptr<ClickKeys> clickKeys;             // the main page only
    std::deque<std::weak_ptr<HeldKeys>> earlyKeysFor; // one per end-of-keys key sent, oldest first
    std::vector<gulong> channelHandlers;
    std::vector<gulong> navigationHandlers;
    bool loadFailed = false;

    std::vector<std::uint8_t> pending;
    bool flushIsScheduled = false;
    guint dragMonitor = 0;
};

} // namespace vyr::web
