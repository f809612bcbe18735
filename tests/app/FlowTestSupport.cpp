/*
 * Finds the windows that the application shows by walking GTK's toplevels, then drives them:
 * sheets by scripts run in their web view, file choosers by GTK calls and their own buttons. The
 * small structs hold plain pointers and keep nothing alive, so they are of use only while the
 * window exists. The wait functions poll such a lookup until it yields a window or the wait gives
 * up, and then return nothing. The remaining helpers fill and read the controller's tables and
 * store directly, without going through any window.
 */
#include "tests/app/FlowTestSupport.h"

#include "platform/glib/GRef.h"
#include "store/Store.h"
#include "tests/support/LoopHarness.h"
#include "tests/support/TempDir.h"
#include "tests/web/FakeMouse.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

namespace vyr::testing {

namespace {

using nlohmann::json;

// Searches depth first and keeps the first web view in the slot that `data` points to. That slot
// must start as null, since a filled one ends the search at every further widget.
void findWebView(GtkWidget* widget, gpointer data) {
    auto** found = static_cast<WebKitWebView**>(data);
    if (*found)
        return;
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        *found = WEBKIT_WEB_VIEW(widget);
        return;
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), findWebView, data);
}

template <typename F> void forEachToplevel(F&& visit) {
    // The caller owns the list but holds no reference to the windows in it, so a visitor must not
    // destroy any of them during the walk.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        visit(GTK_WIDGET(item->data));
    g_list_free(toplevels);
}

} // namespace

std::optional<GdkPoint> screenPointOf(WebKitWebView* view, const std::string& id) {
    // Dumping the id as JSON gives a quoted and escaped literal that is also valid in JavaScript,
    // so quotes in an id can't break the script.
    const json box = evaluate(view, "const r = document.getElementById(" + json(id).dump() +
                                        ").getBoundingClientRect();"
                                        "return {x: r.left + r.width / 2, y: r.top + r.height / 2};")
                         .value_or(json());
    if (!box.is_object())
        return std::nullopt;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    int originX = 0;
    int originY = 0;
    // The box is relative to the page's viewport, so the window's origin on the screen and the
    // view's offset within the window are added. With an origin of 100, an offset of 20 and a
    // centre at 35.5, x is 100 + 20 + 35 = 155.
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &originX, &originY);
    int viewX = 0;
    int viewY = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), toplevel, 0, 0, &viewX, &viewY);
    return GdkPoint{originX + viewX + static_cast<int>(box["x"].get<double>()),
                    originY + viewY + static_cast<int>(box["y"].get<double>())};
}

void clickWithPointer(WebKitWebView* view, const std::string& id) {
    const auto point = screenPointOf(view, id);
    // A fatal assertion leaves only this helper; the calling test goes on unless it checks for the
    // failure.
    ASSERT_TRUE(point) << id;
    FakeMouse mouse;
    mouse.moveTo(point->x, point->y);
    mouse.click();
}

std::optional<ShownSheet> shownSheetOver(GtkWindow* parent) {
    std::optional<ShownSheet> sheet;
    forEachToplevel([&](GtkWidget* widget) {
        // Message dialogs and file choosers can be transient for the same parent, so dialogs are
        // passed over. A window without a web view leaves `sheet` empty and the search goes on.
        if (sheet || !gtk_widget_get_visible(widget) || GTK_IS_DIALOG(widget) ||
            gtk_window_get_transient_for(GTK_WINDOW(widget)) != parent)
            return;
        WebKitWebView* view = nullptr;
        findWebView(widget, &view);
        if (view)
            sheet = ShownSheet{GTK_WINDOW(widget), view};
    });
    return sheet;
}

std::optional<ShownAlert> waitForAlertWithin(std::chrono::milliseconds limit) {
    if (!spinUntil([] { return !shownAlerts().empty(); }, limit))
        return std::nullopt;
    return shownAlerts().front();
}

std::string ShownSheet::title() const {
    const char* text = gtk_window_get_title(window);
    return text ? text : "";
}

std::pair<int, int> ShownSheet::contentSize() const {
    return {gtk_widget_get_allocated_width(GTK_WIDGET(view)),
            gtk_widget_get_allocated_height(GTK_WIDGET(view))};
}

bool ShownSheet::isShown() const {
    return gtk_widget_get_visible(GTK_WIDGET(window));
}

std::optional<json> ShownSheet::run(const std::string& script) const {
    return evaluate(view, script);
}

bool ShownSheet::waitFor(const std::string& expression) const {
    // The parentheses make the negations apply to the whole expression, and `!!` turns any truthy
    // value into true. A script that yields no result counts as not yet true, so polling
    // continues.
    return spinUntil([&] { return run("return !!(" + expression + ");").value_or(false) == true; });
}

void ShownSheet::recordAnswers() const {
    // Call this once per page and before the action under test, because earlier answers aren't
    // seen. The page still gets the original reply; the spy only adds its own handler to it, and a
    // rejected reply is not recorded.
    run(R"(
        window.__answers = [];
        const handler = window.webkit.messageHandlers.vyr;
        // Held, so that the same wrapper, with this spy, is found by every later post.
        window.__spiedHandler = handler;
        const post = handler.postMessage.bind(handler);
        handler.postMessage = (message) => {
            const reply = post(message);
            Promise.resolve(reply).then((answer) => window.__answers.push([message.ch, answer]));
            return reply;
        };
        return true;)");
}

json ShownSheet::answers() const {
    return run("return window.__answers;").value_or(json::array());
}

void ShownSheet::type(const std::string& id, const std::string& text) const {
    // Setting `value` from a script fires no event, so the input event is dispatched by hand for
    // the page's listeners to notice the change.
    run("const field = document.getElementById(" + json(id).dump() + "); field.focus(); field.value = " +
        json(text).dump() + "; field.dispatchEvent(new Event('input', {bubbles: true})); return true;");
}

void ShownSheet::click(const std::string& id) const {
    run("document.getElementById(" + json(id).dump() + ").click(); return true;");
}

std::optional<ShownSheet> waitForSheet(GtkWindow* parent, const std::string& ready) {
    std::optional<ShownSheet> sheet;
    if (!spinUntil([&] { return (sheet = shownSheetOver(parent)).has_value(); }))
        return std::nullopt;
    // The order matters: `ready` is evaluated only once the page is complete and `vyr` exists, so
    // it may use both freely.
    if (!sheet->waitFor("document.readyState === 'complete' && typeof vyr === 'object' && (" + ready + ")"))
        return std::nullopt;
    return sheet;
}

std::string ShownFileChooser::title() const {
    const char* text = gtk_window_get_title(GTK_WINDOW(dialog));
    return text ? text : "";
}

GtkWindow* ShownFileChooser::parent() const {
    return gtk_window_get_transient_for(GTK_WINDOW(dialog));
}

bool ShownFileChooser::isModal() const {
    return gtk_window_get_modal(GTK_WINDOW(dialog));
}

GtkFileChooserAction ShownFileChooser::action() const {
    return gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog));
}

std::string ShownFileChooser::currentName() const {
    // GTK hands over a newly allocated string, which the smart pointer frees after the copy into
    // the result.
    GUnique<char> name(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog)));
    return name ? name.get() : "";
}

std::optional<std::filesystem::path> ShownFileChooser::currentFolder() const {
    GUnique<char> folder(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
    if (!folder)
        return std::nullopt;
    return std::filesystem::path(folder.get());
}

bool ShownFileChooser::confirmsOverwrite() const {
    return gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog));
}

std::vector<std::string> ShownFileChooser::filterNames() const {
    std::vector<std::string> names;
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = filters; item; item = item->next) {
        const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(item->data));
        names.push_back(name ? name : "");
    }
    // Only the list's nodes belong to the caller; the filters stay with the chooser.
    g_slist_free(filters);
    return names;
}

bool ShownFileChooser::filterAccepts(const std::string& name) const {
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
    if (!filter)
        return true;
    GtkFileFilterInfo info{};
    // `contains` tells the filter which fields are filled in. Both carry the bare name, so rules
    // on the display name and on the file name can each be tested without a real file.
    info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
    info.display_name = name.c_str();
    info.filename = name.c_str();
    return gtk_file_filter_filter(filter, &info);
}

void ShownFileChooser::choose(const std::filesystem::path& file) const {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(accept, nullptr);
    if (action() == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // The name goes in as one finished text, with the focus already on the button that accepts
        // it: left in the name field, the focus would let GTK complete the name with a file of the
        // folder while the first answer is being checked.
        gtk_widget_grab_focus(accept);
        // For /tmp/a/out.json the folder becomes /tmp/a and the suggested name out.json; the file
        // itself needn't exist when saving.
        gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, file.filename().c_str());
    } else {
        gtk_file_chooser_select_filename(chooser, file.c_str());
    }
    // The chooser loads the folder before it takes the file.
    ASSERT_TRUE(spinUntil([&] {
        // The button is pressed only once the chooser reports exactly this path. Pressed earlier,
        // it could answer with another file or none; if the wait runs out, the dialog stays open.
        GUnique<char> chosen(gtk_file_chooser_get_filename(chooser));
        return chosen && std::filesystem::path(chosen.get()) == file;
    })) << file;
    gtk_button_clicked(GTK_BUTTON(accept));
}

void ShownFileChooser::cancel() const {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
}

std::vector<ShownFileChooser> shownFileChoosers() {
    std::vector<ShownFileChooser> choosers;
    forEachToplevel([&](GtkWidget* widget) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget))
            choosers.push_back(ShownFileChooser{widget});
    });
    return choosers;
}

std::optional<ShownFileChooser> waitForFileChooser() {
    if (!spinUntil([] { return !shownFileChoosers().empty(); }))
        return std::nullopt;
    return shownFileChoosers().front();
}

void fillLiveConnections(app::AppController& controller) {
    controller.liveConns.clear();
    controller.order.clear();
    for (const auto& record : controller.store->load()) {
        // Records with the same host, username and root flag share a key, so a second one with
        // another password is skipped. `order` grows only along with the map, which keeps the two
        // in step.
        const auto key = store::Store::duplicateKey(record.host, record.username, record.useRoot);
        if (controller.liveConns.contains(key))
            continue;
        controller.liveConns[key] =
            ssh::Conn{key, record.host, record.username, decrypted(controller, record), record.useRoot};
        controller.order.push_back(key);
    }
}

store::ConnectionModel storedRecord(app::AppController& controller, std::string host, std::string username,
                                    const std::string& password, bool useRoot) {
    // Encrypting with the controller's own cipher lets both the application and decrypted() read
    // the password back.
    return store::ConnectionModel(std::move(host), std::move(username), std::nullopt,
                                  controller.store->secretCipher().encrypt(password), useRoot);
}

std::string decrypted(app::AppController& controller, const store::ConnectionModel& record) {
    return controller.store->secretCipher().decrypt(record.encrypted.value_or(""));
}

void FlowTest::SetUp() {
    // A fatal failure here makes GoogleTest skip the test body, so tests can rely on the
    // controller having started.
    ASSERT_TRUE(app.startAndShowMain());
}

std::string FlowTest::dataBytes() const {
    const auto& file = app.controller->dataFile;
    // The check keeps a missing file distinct from an empty one, and tests can compare the result
    // before and after an action to see whether the file was changed.
    return std::filesystem::exists(file) ? readFile(file) : "none";
}

} // namespace vyr::testing
