#include "tests/support/LoopHarness.h"
#include "tests/web/PageHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace vyr::testing {
namespace {

using nlohmann::json;
using web::WebPage;

std::uint32_t adler32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> patternBytes(size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

class OutputBatchingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureGtk();
        dispatcher = std::make_shared<RecordingDispatcher>();
        page = WebPage::create({fixtureResources(), dispatcher}, WebPage::Kind::shell("k"), true, "Essai",
                               640, 400);
        ASSERT_TRUE(loadAndWait(*page, "counter.html"));
    }

    json shellData() { return evaluate(*page, "return window.shellData;").value_or(json()); }
    std::uint32_t pageChecksum() {
        return evaluate(*page, "return window.adler32();").value_or(0).get<std::uint32_t>();
    }

    bool waitForTotal(size_t total) {
        return spinUntil([&] { return shellData().value("total", size_t(0)) >= total; });
    }

    // Queues one byte after `total` bytes and waits until the page has it. It goes out in a later
    // flush than everything queued before it, and events reach the page in order, so every slice
    // that those flushes sent has been counted once it is in.
    bool passMarker(size_t total) {
        page->enqueueShellOutput(std::span(&kMarker, 1));
        return waitForTotal(total + 1);
    }

    static constexpr std::uint8_t kMarker = 0x5a;

    std::shared_ptr<RecordingDispatcher> dispatcher;
    std::shared_ptr<WebPage> page;
};

TEST_F(OutputBatchingTest, OneFlushCutsAHundredThousandBytesIntoThreeSlicesInOrder) {
    const auto bytes = patternBytes(100000, 7);
    page->enqueueShellOutput(bytes);
    EXPECT_TRUE(page->flushScheduled());
    ASSERT_TRUE(waitForTotal(bytes.size()));
    EXPECT_FALSE(page->flushScheduled());
    EXPECT_EQ(page->pendingSize(), 0u);
    ASSERT_TRUE(passMarker(bytes.size()));
    EXPECT_EQ(shellData()["sizes"], json::array({49152, 49152, 1696, 1}));
    auto withMarker = bytes;
    withMarker.push_back(kMarker);
    EXPECT_EQ(pageChecksum(), adler32(withMarker));
}

TEST_F(OutputBatchingTest, ChunksFiveMillisecondsApartGoInOneFlush) {
    const auto first = patternBytes(1000, 1);
    const auto second = patternBytes(2000, 2);
    page->enqueueShellOutput(first);
    // The main thread is busy for 5 ms, as when the session delivers two chunks in a row.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    page->enqueueShellOutput(second);
    ASSERT_TRUE(waitForTotal(3000));
    ASSERT_TRUE(passMarker(3000));
    EXPECT_EQ(shellData()["sizes"], json::array({3000, 1}));
    std::vector<std::uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    both.push_back(kMarker);
    EXPECT_EQ(pageChecksum(), adler32(both));
}

TEST_F(OutputBatchingTest, ManySmallChunksArriveExactlyAndInOrder) {
    std::vector<std::uint8_t> all;
    for (std::uint32_t i = 0; i < 400; ++i) {
        const auto chunk = patternBytes(1 + (i * 37) % 4000, i);
        all.insert(all.end(), chunk.begin(), chunk.end());
        page->enqueueShellOutput(chunk);
        if (i % 50 == 0)
            spinFor(std::chrono::milliseconds(15));
    }
    ASSERT_TRUE(waitForTotal(all.size()));
    ASSERT_TRUE(passMarker(all.size()));
    all.push_back(kMarker);
    EXPECT_EQ(shellData()["total"], all.size());
    EXPECT_EQ(pageChecksum(), adler32(all));
    const json data = shellData();
    for (const auto& size : data["sizes"])
        EXPECT_LE(size.get<size_t>(), WebPage::kSliceSize);
}

TEST_F(OutputBatchingTest, AnEmptyChunkSchedulesAFlushThatSendsNothing) {
    page->enqueueShellOutput({});
    EXPECT_TRUE(page->flushScheduled());
    ASSERT_TRUE(spinUntil([&] { return !page->flushScheduled(); }));
    ASSERT_TRUE(passMarker(0));
    EXPECT_EQ(shellData()["sizes"], json::array({1}));
}

TEST_F(OutputBatchingTest, AFlushScheduledBeforeThePageIsReleasedDoesNothing) {
    page->enqueueShellOutput(patternBytes(10, 3));
    std::weak_ptr<WebPage> weak = page;
    page.reset();
    EXPECT_TRUE(weak.expired());
    // The flush finds no page and must not crash: its timer, added first and due first, has run
    // once a later one of the same delay and a lower priority has.
    EXPECT_TRUE(spinPastPendingWork(WebPage::kFlushDelay));
}

} // namespace
} // namespace vyr::testing
