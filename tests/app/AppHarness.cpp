#include "tests/app/AppHarness.h"

#include "ssh/ShellSession.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vyr::testing {

std::shared_ptr<const web::Resources> builtResources() {
    return std::make_shared<web::Resources>(VYR_BUILT_RESOURCES);
}

void ShownAlert::pressOk() const {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
}

namespace {

// Every button inside the dialog, in widget order.
void collectButtons(GtkWidget* widget, gpointer data) {
    auto* labels = static_cast<std::vector<std::string>*>(data);
    if (GTK_IS_BUTTON(widget)) {
        const char* label = gtk_button_get_label(GTK_BUTTON(widget));
        labels->push_back(label ? label : "");
        return;
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collectButtons, data);
}

} // namespace

std::vector<ShownAlert> shownAlerts() {
    std::vector<ShownAlert> alerts;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget))
            continue;
        ShownAlert alert;
        alert.dialog = widget;
        alert.parent = gtk_window_get_transient_for(GTK_WINDOW(widget));
        char* text = nullptr;
        char* secondary = nullptr;
        g_object_get(widget, "message-type", &alert.type, "text", &text, "secondary-text", &secondary,
                     nullptr);
        alert.title = text ? text : "";
        alert.text = secondary ? secondary : "";
        g_free(text);
        g_free(secondary);
        gtk_container_forall(GTK_CONTAINER(widget), collectButtons, &alert.buttons);
        alerts.push_back(alert);
    }
    g_list_free(toplevels);
    return alerts;
}

std::optional<ShownAlert> waitForAlert() {
    if (!spinUntil([] { return !shownAlerts().empty(); }))
        return std::nullopt;
    return shownAlerts().front();
}

AppHarness::AppHarness() {
    ensureGtk();
    // Every test starts without a data file or known hosts (test servers make new host keys).
    std::filesystem::remove_all(std::filesystem::path(g_get_user_data_dir()) / "Vyr Corvenshale");
    controller = app::AppController::create();
    controller->resources = builtResources();
    controller->terminate = [this] { ++terminations; };
    controller->adoptWindow = [](GtkWindow*) {};
}

AppHarness::~AppHarness() {
    // An alert left by a failed test must not answer for the next one.
    for (const auto& alert : shownAlerts())
        gtk_widget_destroy(alert.dialog);
    controller->stopPollers();
    for (auto& [key, page] : controller->shellPages)
        if (page->session)
            page->session->close();
}

bool AppHarness::startAndShowMain() {
    controller->start();
    return spinUntil([&] {
        return controller->mainPage->window().isVisible() &&
               evaluate(*controller->mainPage,
                        "return typeof vyr === 'object' && document.readyState === 'complete';")
                       .value_or(false) == true;
    });
}

std::shared_ptr<web::WebPage> AppHarness::openPage(web::WebPage::Kind kind, const std::string& html,
                                                   double width, double height) {
    auto page = controller->makePage(std::move(kind), true, "Page", width, height);
    EXPECT_TRUE(loadAndWait(*page, html));
    return page;
}

int AppHarness::request(web::WebPage& page, const std::string& name, const nlohmann::json& args) {
    const int id = ++nextRequest;
    const std::string script = "window.__answers = window.__answers || {};"
                               "vyr.request(" +
                               nlohmann::json(name).dump() + ", ..." + args.dump() +
                               ").then(a => { window.__answers[" + std::to_string(id) +
                               "] = {value: a === undefined ? null : a}; });"
                               "return true;";
    evaluate(page, script);
    return id;
}

bool AppHarness::answered(web::WebPage& page, int id) {
    return evaluate(page, "return !!(window.__answers && window.__answers[" + std::to_string(id) + "]);")
               .value_or(false) == true;
}

nlohmann::json AppHarness::answerOf(web::WebPage& page, int id) {
    return evaluate(page, "return window.__answers[" + std::to_string(id) + "].value;").value_or(nullptr);
}

std::optional<nlohmann::json> AppHarness::waitForAnswer(web::WebPage& page, int id) {
    if (!spinUntil([&] { return answered(page, id); }, std::chrono::seconds(30)))
        return std::nullopt;
    return answerOf(page, id);
}

void AppHarness::send(web::WebPage& page, const std::string& name, const nlohmann::json& args) {
    evaluate(page, "vyr.send(" + nlohmann::json(name).dump() + ", ..." + args.dump() + "); return true;");
}

} // namespace vyr::testing
