#include "web/WebPage.h"

#include "platform/tasks/MainLoop.h"
#include "web/PageBackground.h"
#include "web/ReplyHandler.h"
#include "web/SendHandler.h"
#include "web/TypedKeys.h"
#include "web/WebContext.h"

namespace vyr {
template <> struct GRefTraits<WebKitUserScript> {
    static WebKitUserScript* ref(WebKitUserScript* p) { return webkit_user_script_ref(p); }
    static void unref(WebKitUserScript* p) { webkit_user_script_unref(p); }
};
template <> struct GRefTraits<WebKitUserStyleSheet> {
    static WebKitUserStyleSheet* ref(WebKitUserStyleSheet* p) { return webkit_user_style_sheet_ref(p); }
    static void unref(WebKitUserStyleSheet* p) { webkit_user_style_sheet_unref(p); }
};
} // namespace vyr

namespace vyr::web {

namespace {

constexpr const char* kReplyChannel = "vyr";
constexpr const char* kSendChannel = "vyrSend";

template <typename T> void freeWeak(gpointer data, GClosure*) {
    delete static_cast<std::weak_ptr<T>*>(data);
}

template <typename T> std::shared_ptr<T> lockWeak(gpointer data) {
    return static_cast<std::weak_ptr<T>*>(data)->lock();
}

template <typename T> gpointer weakData(const std::shared_ptr<T>& target) {
    return new std::weak_ptr<T>(target);
}

// The decision does not depend on the page, so it stays in force after the page is detached: a
// detached web view never navigates away from the private scheme either.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const bool allowed = uri && WebPage::allowsNavigation(uri);
    // Decided on a later turn of the main loop, exactly once.
    GRef<WebKitPolicyDecision> held(decision);
    GRef<GMainContext> loop = adoptGRef(tasks::refCurrentLoop());
    tasks::post(loop.get(), [held, allowed] {
        if (allowed)
            webkit_policy_decision_use(held.get());
        else
            webkit_policy_decision_ignore(held.get());
    });
    return TRUE;
}

// The heights of the main and shell pages' own headers, which serve as their windows' title
// areas. The pages read them back from --title-area-height, so the two cannot drift apart.
constexpr int kMainTitleAreaHeight = 54;
constexpr int kShellTitleAreaHeight = 38;

VyrWindow::Style styleFor(const WebPage::Kind& kind, bool resizable) {
    const int titleArea = kind.value() == WebPage::Kind::Case::main    ? kMainTitleAreaHeight
                          : kind.value() == WebPage::Kind::Case::shell ? kShellTitleAreaHeight
                                                                       : 0;
    return VyrWindow::Style{.titled = !kind.isSheet(), .resizable = resizable, .titleAreaHeight = titleArea};
}

// What the page's header needs to know of the window around it: its height, the room the window's
// buttons take at each side, and whether the window draws a maximise button of its own (then the
// page shows none).
std::string titleAreaStyleSheet(const VyrWindow& window) {
    const auto insets = window.titleAreaInsets();
    std::string css = ":root { --title-area-height: " + std::to_string(window.windowStyle().titleAreaHeight) +
                      "px; --window-controls-start: " + std::to_string(insets.start) +
                      "px; --window-controls-end: " + std::to_string(insets.end) + "px;";
    if (window.hasMaximizeButton())
        css += " --page-maximize-button: none;";
    return css + " }";
}

} // namespace

std::shared_ptr<WebPage> WebPage::create(const Environment& environment, Kind kind, bool resizable,
                                         const std::string& title, double width, double height) {
    std::shared_ptr<WebPage> page(new WebPage(environment, std::move(kind)));
    page->build(resizable, title, width, height);
    return page;
}

WebPage::WebPage(const Environment& environment, Kind kind)
    : kind(std::move(kind)), environment(environment) {}

void WebPage::build(bool resizable, const std::string& title, double width, double height) {
    replyHandler = std::make_shared<ReplyHandler>();
    sendHandler = std::make_shared<SendHandler>();
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    contentManager = adoptGRef(webkit_user_content_manager_new());
    const std::string& bridge =
        environment.resources ? environment.resources->bridgeScriptSource() : std::string();
    auto script =
        adoptGRef(webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(contentManager.get(), script.get());

    webViewHolder =
        refSinkGRef(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedWebContext(),
                                            "user-content-manager", contentManager.get(), nullptr)));
    attachSchemeHandler(webView(), std::make_shared<AppSchemeHandler>(environment.resources));
    webkit_web_view_set_background_color(webView(), &pageBackgroundColor());

    const int contentWidth = static_cast<int>(width);
    const int contentHeight = static_cast<int>(height);
    windowHolder = VyrWindow::create(styleFor(kind, resizable), title, contentWidth, contentHeight);
    if (windowHolder->windowStyle().titled) {
        auto sheet = adoptGRef(webkit_user_style_sheet_new(titleAreaStyleSheet(*windowHolder).c_str(),
                                                           WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
        webkit_user_content_manager_add_style_sheet(contentManager.get(), sheet.get());
    }

    replyHandler->page = weak_from_this();
    sendHandler->page = weak_from_this();
    channelHandlers.push_back(
        g_signal_connect_data(contentManager.get(), "script-message-with-reply-received::vyr",
                              G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* body,
                                             WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                                  auto handler = lockWeak<ReplyHandler>(data);
                                  if (!handler || !body)
                                      return FALSE; // WebKit then answers with no value
                                  handler->received(body, reply);
                                  return TRUE;
                              }),
                              weakData(replyHandler), freeWeak<ReplyHandler>, GConnectFlags(0)));
    channelHandlers.push_back(g_signal_connect_data(
        contentManager.get(), "script-message-received::vyrSend",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            if (auto handler = lockWeak<SendHandler>(data))
                handler->received(webkit_javascript_result_get_js_value(result));
        }),
        weakData(sendHandler), freeWeak<SendHandler>, GConnectFlags(0)));
    webkit_user_content_manager_register_script_message_handler_with_reply(contentManager.get(),
                                                                           kReplyChannel, nullptr);
    webkit_user_content_manager_register_script_message_handler(contentManager.get(), kSendChannel);

    windowHolder->page = weak_from_this();
    windowHolder->delegate = std::static_pointer_cast<VyrWindowDelegate>(shared_from_this());
    windowHolder->setContent(webViewHolder.get());
    // A sheet is shown, and typed into, while its page still loads: the keys wait for the page.
    if (kind.isSheet())
        heldKeys = HeldKeys::create(windowHolder->gtkWindow());
    // Its clicks ask for sheets, which the keys typed at once after the click are meant for.
    if (kind.value() == Kind::Case::main)
        clickKeys = ClickKeys::create(windowHolder->gtkWindow(), webViewHolder.get());
    giveContentSize(contentWidth, contentHeight);
    connectNavigation();
}

// A hidden window allocates nothing, so without this the page would load and lay out its first
// screen at 0 × 0 and learn its size only when shown.
void WebPage::giveContentSize(int width, int height) {
    GtkWidget* view = webViewHolder.get();
    gtk_widget_show(view);
    gtk_widget_get_preferred_size(view, nullptr, nullptr); // GTK allocates only measured widgets
    GtkAllocation frame{0, 0, width, height};
    gtk_widget_size_allocate(view, &frame);
}

void WebPage::connectNavigation() {
    g_signal_connect(webViewHolder.get(), "decide-policy", G_CALLBACK(decidePolicy), nullptr);
    navigationHandlers.push_back(
        g_signal_connect_data(webViewHolder.get(), "load-changed",
                              G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                  auto page = lockWeak<WebPage>(data);
                                  if (!page)
                                      return;
                                  if (event == WEBKIT_LOAD_STARTED)
                                      page->loadFailed = false;
                                  else if (event == WEBKIT_LOAD_FINISHED && !page->loadFailed)
                                      page->presentAfterLoad();
                              }),
                              weakData(shared_from_this()), freeWeak<WebPage>, GConnectFlags(0)));
    navigationHandlers.push_back(g_signal_connect_data(
        webViewHolder.get(), "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) -> gboolean {
            if (auto page = lockWeak<WebPage>(data))
                page->loadFailed = true;
            return TRUE; // no error page: a page whose file failed is never shown
        }),
        weakData(shared_from_this()), freeWeak<WebPage>, GConnectFlags(0)));
}

WebPage::~WebPage() {
    // Disconnect handlers to avoid callbacks invoked during destruction.
    stopDrag();
    for (gulong id : channelHandlers)
        g_signal_handler_disconnect(contentManager.get(), id);
    for (gulong id : navigationHandlers)
        g_signal_handler_disconnect(webViewHolder.get(), id);
}

void WebPage::load(const std::string& fileName) {
    const std::string uri = "app://local/renderer/" + fileName;
    webkit_web_view_load_uri(webView(), uri.c_str());
}

void WebPage::presentAfterLoad() {
    switch (kind.value()) {
    case Kind::Case::main:
        windowHolder->center();
        windowHolder->makeKeyAndOrderFront();
        break;
    case Kind::Case::shell:
        windowHolder->makeKeyAndOrderFront();
        break;
    case Kind::Case::manage:
    case Kind::Case::passphrase:
        break;
    }
}

void WebPage::takeKeys() {
    if (auto hold = std::exchange(heldKeys, nullptr))
        hold->release();
}

void WebPage::clickHandled() {
    if (clickKeys)
        clickKeys->clickHandled();
}

void WebPage::passEarlyKeysTo(WebPage& sheet) {
    if (!sheet.heldKeys)
        return;
    // The click that asked for the sheet has been handled: keys kept since go first.
    clickHandled();
    sheet.heldKeys->waitForEarlierKeys();
    earlyKeysFor.push_back(sheet.heldKeys);
    sendEndOfKeys(webViewHolder.get());
}

void WebPage::handOnEarlyKeys(const nlohmann::json& keys) {
    if (earlyKeysFor.empty())
        return;
    auto hold = earlyKeysFor.front().lock();
    earlyKeysFor.pop_front();
    if (hold)
        hold->takeEarlierKeys(keyEventsFor(keys));
}

bool WebPage::allowsNavigation(std::string_view uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const std::string_view scheme = uri.substr(0, colon);
    return scheme == "app" || scheme == "about";
}

void WebPage::detach() {
    stopDrag();
    for (gulong id : navigationHandlers)
        g_signal_handler_disconnect(webViewHolder.get(), id);
    navigationHandlers.clear();
    webkit_user_content_manager_unregister_script_message_handler(contentManager.get(), kReplyChannel);
    webkit_user_content_manager_unregister_script_message_handler(contentManager.get(), kSendChannel);
    for (gulong id : channelHandlers)
        g_signal_handler_disconnect(contentManager.get(), id);
    channelHandlers.clear();
    webkit_user_content_manager_remove_all_scripts(contentManager.get());
    webkit_web_view_stop_loading(webView());
    windowHolder->delegate.reset();
    windowHolder->page.reset();
    // Keys still kept belonged to a page that is gone; nothing else may receive them.
    heldKeys.reset();
    clickKeys.reset();
    // Nothing acknowledges output any more: a session still attached must not stay held back.
    if (shellOutputFlow.forget())
        applyOutputFlow();
}

void WebPage::windowWillClose() {
    if (auto controller = environment.dispatcher.lock())
        controller->pageWillClose(shared_from_this());
}

void WebPage::windowDidResize() {
    noteMaximizedChange();
}

void WebPage::windowDidChangeScreen() {
    if (kind.value() == Kind::Case::main && desiredHeight > 0)
        fitHeight(desiredHeight);
}

} // namespace vyr::web
