/*
 * Sends named requests from real pages to a started application and compares the JSON that comes
 * back. The fixture shows the main page first, and its helpers open a sheet or shell page and
 * attach the context or connection that the init requests draw on. The tests then ask through one
 * function that waits for the answer with the request's own id. Some change the page or the
 * controller between two requests, to show that the answer follows the current state.
 */
#include "app/SheetContexts.h"
#include "tests/app/AppHarness.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using nlohmann::json;
using Kind = web::WebPage::Kind;

// Host, user and flag, joined by the byte 1. The literals are split because a hex escape takes
// every hex digit after it: the "a" of "alice" or the "f" of "false" would otherwise become part
// of the escape.
const std::string kKey = std::string("srv.exemple.fr\x01") + "alice\x01" + "false";

class RequestDispatch : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no test uses a controller that did
    // not start.
    void SetUp() override { ASSERT_TRUE(app.startAndShowMain()); }

    // A missing answer becomes the string "unanswered", not null, so a case that expects null
    // cannot pass on silence.
    json ask(web::WebPage& page, const std::string& name, const json& args = json::array()) {
        const int id = app.request(page, name, args);
        auto answer = app.waitForAnswer(page, id);
        EXPECT_TRUE(answer) << name << " was never answered";
        return answer.value_or("unanswered");
    }

    std::shared_ptr<web::WebPage> managePage() {
        auto page = app.openPage(Kind::manage(), "manage.html");
        page->ctx =
            std::make_shared<app::ManageContext>(true, "srv.exemple.fr", "alice", "mot de passe", true);
        return page;
    }

    std::shared_ptr<web::WebPage> passphrasePage() {
        auto page = app.openPage(Kind::passphrase(), "passphrase.html");
        page->ctx = std::make_shared<app::PassphraseContext>("Exporter", "Choisissez une phrase.", true);
        return page;
    }

    // The connection carries the same key under which a test writes the state into the
    // controller's cache.
    std::shared_ptr<web::WebPage> shellPage() {
        auto page = app.openPage(Kind::shell(kKey), "index.html");
        page->conn = std::make_shared<ssh::Conn>(ssh::Conn{kKey, "srv.exemple.fr", "alice", "pw", true});
        return page;
    }

    AppHarness app;
};

// The table keeps JSON null, for a name with no answer to give, apart from false, the answer of a
// known request whose key fits no entry.
TEST_F(RequestDispatch, NamesMatchExactlyAndUnknownOnesAnswerNoValue) {
    auto& main = *app.controller->mainPage;
    struct Case {
        const char* name;
        json args;
        json answer;
    };
    const Case cases[] = {
        {"app:info", json::array(), {{"version", "1.0.0"}}},
        {"app:info", json::array({"ignored", 3}), {{"version", "1.0.0"}}},
        {"APP:INFO", json::array(), nullptr},
        {"app:info ", json::array(), nullptr},
        {" app:info", json::array(), nullptr},
        {"app", json::array(), nullptr},
        {"conn:nothing", json::array(), nullptr},
        {"", json::array(), nullptr},
        // A key that is not in the list (none was loaded) answers false, whatever its form.
        {"conn:open", json::array(), false},
        {"conn:open", json::array({42}), false},
        {"conn:edit", json::array(), false},
        {"conn:edit", json::array({kKey}), false},
        {"conn:remove", json::array({json::array({kKey})}), false},
        // Sheet and shell requests from the main page have nothing to answer.
        {"manage:init", json::array(), nullptr},
        {"passphrase:init", json::array(), nullptr},
        {"shell:init", json::array(), nullptr},
    };
    // The quotes in the failure message make a leading or trailing space in the name visible.
    for (const auto& c : cases)
        EXPECT_EQ(ask(main, c.name, c.args), c.answer) << '"' << c.name << "\" " << c.args;
    // "conn:edit" of an unknown key shows no sheet and no alert.
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_TRUE(app.controller->retired.empty());
}

TEST_F(RequestDispatch, ManageInitAnswersTheContextOfTheAddEditSheetOnly) {
    auto manage = managePage();
    EXPECT_EQ(ask(*manage, "manage:init"), json({{"modify", true},
                                                 {"host", "srv.exemple.fr"},
                                                 {"username", "alice"},
                                                 {"password", "mot de passe"},
                                                 {"useRoot", true}}));
    EXPECT_EQ(ask(*manage, "passphrase:init"), nullptr);
    EXPECT_EQ(ask(*manage, "shell:init"), nullptr);

    // A new context on the same page changes the next answer, and empty fields come back as empty
    // strings, not null.
    manage->ctx = std::make_shared<app::ManageContext>(false, "", "", "", false);
    EXPECT_EQ(
        ask(*manage, "manage:init"),
        json({{"modify", false}, {"host", ""}, {"username", ""}, {"password", ""}, {"useRoot", false}}));
}

// The context is built from the title, the message and the confirm flag only; the 8 is added by
// the code that answers.
TEST_F(RequestDispatch, PassphraseInitAnswersItsContextWithAMinimumOfEight) {
    auto sheet = passphrasePage();
    EXPECT_EQ(ask(*sheet, "passphrase:init"), json({{"title", "Exporter"},
                                                    {"message", "Choisissez une phrase."},
                                                    {"confirm", true},
                                                    {"minLength", 8}}));
    EXPECT_EQ(ask(*sheet, "manage:init"), nullptr);
}

TEST_F(RequestDispatch, ShellInitGivesTheStoredUserAndTheLastKnownState) {
    auto shell = shellPage();
    // Not probed yet, and the stored user name even though the connection logs in as root.
    EXPECT_EQ(ask(*shell, "shell:init"), json({{"title", "alice@srv.exemple.fr"}, {"status", "unknown"}}));
    // Written straight into the cache, so no server is contacted. Before this the key has no
    // state, which reads as "unknown".
    app.controller->statusCache[kKey] = ssh::SSHState::error;
    EXPECT_EQ(ask(*shell, "shell:init"), json({{"title", "alice@srv.exemple.fr"}, {"status", "error"}}));

    // A shell page that the controller did not open has no connection.
    shell->conn.reset();
    EXPECT_EQ(ask(*shell, "shell:init"), nullptr);
}

TEST_F(RequestDispatch, ToggleMaximizeAnswersWhetherTheWindowIsNowMaximized) {
    auto shell = shellPage();
    ASSERT_TRUE(spinUntil([&] { return shell->window().isVisible(); }));
    EXPECT_EQ(ask(*shell, "win:toggle-maximize"), true);
    // The window manager applies the change later than the answer arrives. Without this wait, the
    // second toggle could still find the window unmaximized.
    ASSERT_TRUE(spinUntil([&] { return shell->isMaximized(); }));
    EXPECT_EQ(ask(*shell, "win:toggle-maximize"), false);
}

TEST_F(RequestDispatch, ARequestIsAnsweredWhileAnotherOfTheSamePageWaits) {
    auto& main = *app.controller->mainPage;
    bool alertDone = false;
    // The coroutine gets its references as parameters, not captures: the lambda is a temporary
    // that is gone after this statement, while the coroutine stays suspended until the alert
    // closes.
    tasks::startTask([](app::AppController& controller, bool& done) -> tasks::Task<void> {
        co_await controller.showAlert(app::AlertStyle::informational, "Export", "Aucune donnée à exporter.",
                                      controller.mainPage->windowPointer());
        done = true;
    }(*app.controller, alertDone));
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(ask(main, "app:info"), json({{"version", "1.0.0"}}));
    alert->pressOk();
    EXPECT_TRUE(spinUntil([&] { return alertDone; }));
}

} // namespace
} // namespace vyr::testing
