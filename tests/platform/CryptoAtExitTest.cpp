#include "platform/process/CryptoAtExit.h"
#include "platform/tasks/WorkerPool.h"
#include "tests/support/ChildTest.h"
#include "tests/support/HangGuard.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vyr::testing {
namespace {

constexpr const char* kRole = "crypto-at-exit";
constexpr int kWorkers = 8;

// The process ends while its workers are still inside OpenSSL, as probes and connections being
// closed are when the user quits. Runs in a child process, whose exit is what is tested.
TEST(CryptoAtExitChild, EndsWhileWorkersAreInsideOpenSsl) {
    if (!inChild(kRole))
        GTEST_SKIP() << "runs in a child process";
    keepCryptoUntilExit();
    static std::atomic<int> working{0};
    for (int i = 0; i < kWorkers; ++i)
        tasks::runOnWorker([] {
            ++working;
            unsigned char bytes[32];
            unsigned char digest[EVP_MAX_MD_SIZE];
            for (;;) {
                RAND_bytes(bytes, sizeof bytes);
                EVP_Digest(bytes, sizeof bytes, digest, nullptr, EVP_sha256(), nullptr);
            }
        });
    const auto end = std::chrono::steady_clock::now() + vyr::testing::hangGuard(std::chrono::seconds(30));
    while (working < kWorkers && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(working, kWorkers);
}

TEST(CryptoAtExit, AProcessEndingWhileWorkersAreInsideOpenSslExitsCleanly) {
    // Without it, OpenSSL's exit handler frees the locks the workers are taking: a crash.
    expectChildPassed(runChild("CryptoAtExitChild.EndsWhileWorkersAreInsideOpenSsl", kRole, {}));
}

} // namespace
} // namespace vyr::testing
