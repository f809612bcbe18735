#include "tests/pages/PageHarness.h"
#include "tests/support/LoopHarness.h"

#include <gtest/gtest.h>

namespace vyr::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const char* const kFitsTheWindow = "document.documentElement.scrollHeight <= window.innerHeight && "
                                   "document.documentElement.scrollWidth <= window.innerWidth";

std::string setValue(const std::string& id, const std::string& value) {
    return "(document.getElementById('" + id + "').value = " + json(value).dump() + ", 0)";
}

TEST(ManagePage, EditFillsTheFormAndSubmitsItsFourKeys) {
    PageHarness page(800, 369);
    page.answer("manage:init", {{"modify", true},
                                {"host", "prod.exemple.fr"},
                                {"username", "deploy"},
                                {"password", "s3cret"},
                                {"useRoot", false}});
    ASSERT_TRUE(page.load("manage.html"));
    ASSERT_TRUE(page.waitForPost("vyr", "manage:init"));
    ASSERT_TRUE(page.waitFor("document.getElementById('host').value === 'prod.exemple.fr'"));
    EXPECT_EQ(page.evaluate("document.getElementById('title').textContent"), "Modifier une connexion SSH");
    EXPECT_EQ(page.evaluate("document.getElementById('username').value"), "deploy");
    EXPECT_EQ(page.evaluate("document.getElementById('password').value"), "s3cret");
    EXPECT_EQ(page.evaluate("document.getElementById('useRoot').checked"), false);
    EXPECT_EQ(page.evaluate("document.querySelector('.switch-title').textContent"), "Utiliser root");
    EXPECT_TRUE(page.evaluate(kFitsTheWindow));
    page.screenshot("manage-edit");

    // A refused submission leaves the form usable for another try.
    page.answer("manage:submit", {{"ok", false}});
    page.evaluate(setValue("host", " nouveau.exemple.fr "));
    page.evaluate("(document.getElementById('useRoot').click(), 0)");
    page.evaluate("(document.getElementById('submit').click(), 0)");
    const auto submit = page.waitForPost("vyr", "manage:submit");
    ASSERT_TRUE(submit);
    EXPECT_EQ(submit->args, json::array({{{"host", " nouveau.exemple.fr "},
                                          {"username", "deploy"},
                                          {"password", "s3cret"},
                                          {"useRoot", true}}}));
    EXPECT_TRUE(page.waitFor("!document.getElementById('submit').disabled"));

    // An accepted one keeps the form locked until the native side ends the sheet.
    page.answer("manage:submit", {{"ok", true}});
    const size_t before = page.posts().size();
    page.evaluate("(document.getElementById('submit').click(), 0)");
    ASSERT_TRUE(page.waitForPost("vyr", "manage:submit", before));
    ASSERT_TRUE(page.settle());
    EXPECT_TRUE(page.evaluate("document.getElementById('submit').disabled"));
    EXPECT_EQ(page.pageErrors(), json::array());
}

TEST(ManagePage, AddStartsEmptyAndCancelClosesTheSheet) {
    PageHarness page(800, 369);
    page.answer("manage:init",
                {{"modify", false}, {"host", ""}, {"username", ""}, {"password", ""}, {"useRoot", false}});
    ASSERT_TRUE(page.load("manage.html"));
    ASSERT_TRUE(page.waitForPost("vyr", "manage:init"));
    ASSERT_TRUE(page.waitFor("document.activeElement === document.getElementById('host')"));
    EXPECT_EQ(page.evaluate("document.getElementById('title').textContent"), "Ajouter une connexion SSH");
    EXPECT_TRUE(page.evaluate(kFitsTheWindow));
    page.screenshot("manage-add");

    page.evaluate("(document.getElementById('cancel').click(), 0)");
    EXPECT_TRUE(page.waitForPost("vyrSend", "win:close"));
    EXPECT_EQ(page.countPosts("vyr", "manage:submit"), 0u);
    EXPECT_EQ(page.pageErrors(), json::array());
}

// A save that completed after a cancel would go unseen: the main page reloads its list only when
// "conn:add" or "conn:edit" answers true.
TEST(ManagePage, CancelDoesNothingWhileASubmissionIsChecked) {
    for (const char* how : {"document.getElementById('cancel').click()",
                            "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))"}) {
        SCOPED_TRACE(how);
        PageHarness page(800, 369);
        page.answer("manage:init", {{"modify", false},
                                    {"host", "prod.exemple.fr"},
                                    {"username", "deploy"},
                                    {"password", "s3cret"},
                                    {"useRoot", false}});
        page.hold("manage:submit");
        ASSERT_TRUE(page.load("manage.html"));
        ASSERT_TRUE(page.waitFor("document.getElementById('host').value === 'prod.exemple.fr'"));
        page.evaluate("(document.getElementById('submit').click(), 0)");
        ASSERT_TRUE(page.waitForPost("vyr", "manage:submit"));
        EXPECT_EQ(page.evaluate("document.getElementById('status').hidden"), false);
        EXPECT_EQ(page.evaluate("document.getElementById('cancel').disabled"), true);
        page.screenshot("manage-checking");

        page.evaluate(std::string("(") + how + ", 0)");
        ASSERT_TRUE(page.settle());
        EXPECT_EQ(page.countPosts("vyrSend", "win:close"), 0u);

        // Once the check has failed, the sheet can be cancelled again.
        page.answerHeld("manage:submit", {{"ok", false}});
        ASSERT_TRUE(page.waitFor("!document.getElementById('cancel').disabled"));
        EXPECT_EQ(page.evaluate("document.getElementById('status').hidden"), true);
        page.evaluate(std::string("(") + how + ", 0)");
        EXPECT_TRUE(page.waitForPost("vyrSend", "win:close"));
        EXPECT_EQ(page.countPosts("vyr", "manage:submit"), 1u);
        EXPECT_EQ(page.pageErrors(), json::array());
    }
}

struct PassphraseCase {
    const char* name;
    int height;
    bool confirm;
    const char* title;
    const char* message;
};

class PassphrasePage : public ::testing::TestWithParam<PassphraseCase> {};

TEST_P(PassphrasePage, AppliesTheMinimumLengthAndTheConfirmation) {
    const auto& c = GetParam();
    PageHarness page(420, c.height);
    page.answer("passphrase:init",
                {{"title", c.title}, {"message", c.message}, {"confirm", c.confirm}, {"minLength", 10}});
    ASSERT_TRUE(page.load("passphrase.html"));
    ASSERT_TRUE(page.waitFor("document.getElementById('message').textContent.length > 0"));
    EXPECT_EQ(page.evaluate("document.getElementById('title').textContent"), c.title);
    EXPECT_EQ(page.evaluate("document.getElementById('confirmation').hidden"), !c.confirm);
    EXPECT_TRUE(page.evaluate(kFitsTheWindow));
    page.screenshot(std::string("passphrase-") + c.name);

    const auto submit = [&] { page.evaluate("(document.getElementById('submit').click(), 0)"); };
    // Nine characters (one of them a combined accent) are below the asked minimum of ten.
    page.evaluate(setValue("passphrase", "ete\u0301 2024!"));
    page.evaluate(setValue("confirmation", "ete\u0301 2024!"));
    submit();
    EXPECT_EQ(page.evaluate("document.getElementById('hint').textContent"),
              "La phrase secrète doit contenir au moins 10 caractères.");
    if (c.confirm) {
        page.evaluate(setValue("passphrase", "correct horse battery"));
        page.evaluate(setValue("confirmation", "correct horse batterie"));
        submit();
        EXPECT_EQ(page.evaluate("document.getElementById('hint').textContent"),
                  "Les deux phrases secrètes ne correspondent pas.");
        page.screenshot(std::string("passphrase-") + c.name + "-error");
    }
    ASSERT_TRUE(page.settle());
    EXPECT_EQ(page.countPosts("vyrSend", "passphrase:submit"), 0u);

    page.evaluate(setValue("passphrase", "correct horse battery"));
    page.evaluate(setValue("confirmation", "correct horse battery"));
    submit();
    const auto sent = page.waitForPost("vyrSend", "passphrase:submit");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->args, json::array({"correct horse battery"}));
    // The sheet is ending: nothing more is sent.
    page.evaluate("(document.getElementById('cancel').click(), 0)");
    ASSERT_TRUE(page.settle());
    EXPECT_EQ(page.countPosts("vyrSend", "passphrase:cancel"), 0u);
    EXPECT_EQ(page.pageErrors(), json::array());
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, PassphrasePage,
    ::testing::Values(
        PassphraseCase{
            "export", 262, true, "Exporter les données",
            "Choisissez une phrase secrète. Elle protège le fichier exporté et sera redemandée lors de "
            "l'import."},
        PassphraseCase{"import", 214, false, "Importer les données",
                       "Saisissez la phrase secrète choisie lors de l'export."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PassphrasePageCancel, CancelAndEscapeEndTheSheetWithoutAPhrase) {
    for (const char* how : {"document.getElementById('cancel').click()",
                            "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}))"}) {
        SCOPED_TRACE(how);
        PageHarness page(420, 214);
        page.answer(
            "passphrase:init",
            {{"title", "Importer les données"}, {"message", "…"}, {"confirm", false}, {"minLength", 8}});
        ASSERT_TRUE(page.load("passphrase.html"));
        ASSERT_TRUE(page.waitForPost("vyr", "passphrase:init"));
        page.evaluate(std::string("(") + how + ", 0)");
        const auto cancel = page.waitForPost("vyrSend", "passphrase:cancel");
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->args, json::array());
        EXPECT_EQ(page.countPosts("vyrSend", "passphrase:submit"), 0u);
    }
}

} // namespace
} // namespace vyr::testing
