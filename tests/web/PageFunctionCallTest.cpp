#include "web/PageFunctionCall.h"
#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace vyr::testing {
namespace {

using nlohmann::json;
using web::WebPage;

// The arguments of one "shell:data" event in their serialised form, over storage that counts its
// own release: it goes only when the arguments themselves go (their parts would share it).
GRef<GVariant> countedEventArguments(const std::string& payload, int* released) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string("shell:data"));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    const auto built = refSinkGRef(g_variant_builder_end(&builder));

    struct Counted {
        std::string data;
        int* released;
    };
    auto* counted = new Counted{std::string(static_cast<const char*>(g_variant_get_data(built.get())),
                                            g_variant_get_size(built.get())),
                                released};
    const auto bytes = adoptGRef(g_bytes_new_with_free_func(
        counted->data.data(), counted->data.size(),
        [](gpointer data) {
            auto* gone = static_cast<Counted*>(data);
            ++*gone->released;
            delete gone;
        },
        counted));
    return refSinkGRef(g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, bytes.get(), TRUE));
}

TEST(PageFunctionCallTest, TheArgumentsOfEveryCallAreReleasedOnceThePageHasThem) {
    ensureGtk();
    auto dispatcher = std::make_shared<RecordingDispatcher>();
    const auto page =
        WebPage::create({fixtureResources(), dispatcher}, WebPage::Kind::shell("k"), true, "Essai", 640, 400);
    ASSERT_TRUE(loadAndWait(*page, "counter.html"));

    // As many calls as 5 MB of a shell's output makes, each carrying one full slice.
    constexpr int kCalls = 100;
    const std::string slice(65536, 'A'); // the Base64 text of 49152 zero bytes
    int released = 0;
    for (int call = 0; call < kCalls; ++call)
        web::callPageFunction(page->webView(), "window.__vyrEmit&&window.__vyrEmit(name,payload);",
                              countedEventArguments(slice, &released));

    EXPECT_TRUE(spinUntil([&] {
        return evaluate(*page, "return window.shellData.total;").value_or(json(0)) == json(kCalls * 49152);
    }));
    EXPECT_EQ(released, kCalls) << "the arguments of a call are kept after the page has had them";
}

} // namespace
} // namespace vyr::testing
