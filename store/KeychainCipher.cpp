#include "store/KeychainCipher.h"

#include "platform/glib/GRef.h"
#include "platform/tasks/Continuation.h"
#include "platform/tasks/MainLoop.h"
#include "platform/tasks/WorkerPool.h"
#include "platform/text/Text.h"
#include "store/CipherError.h"
#include "store/KeyringDeadline.h"
#include "store/KeyringItem.h"
#include "store/StrictBase64.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vyr::store {

namespace {

constexpr std::string_view kPrefix = "mac1:";

// The key as the keyring gave it, or the status of its failure; wiped when dropped.
struct FetchedKey {
    std::int32_t status = kStatusSuccess;
    AesKey key{};

    explicit FetchedKey(std::int32_t status) : status(status) {}
    FetchedKey(const FetchedKey&) = delete;
    FetchedKey& operator=(const FetchedKey&) = delete;
    ~FetchedKey() { OPENSSL_cleanse(key.data(), key.size()); }
};
using Fetched = std::shared_ptr<const FetchedKey>;

// Reads the item, or adds a fresh key when there is none; blocks until the keyring answers, and
// until the user answers its unlock prompt when it is locked.
Fetched readOrCreateKey(const std::string& service, const std::string& account, const KeyringWait& wait) {
    // One access at a time, so that two fetches never both find no item and both add one.
    static std::mutex oneAtATime;
    std::lock_guard lock(oneAtATime);

    KeyringLookup found = keyringCopyMatching(service, account, wait);
    auto fetched = std::make_shared<FetchedKey>(found.status);
    if (found.status == kStatusSuccess && found.data && found.data->size() == fetched->key.size()) {
        std::copy(found.data->begin(), found.data->end(), fetched->key.begin());
        OPENSSL_cleanse(found.data->data(), found.data->size());
        return fetched;
    }
    if (found.data)
        OPENSSL_cleanse(found.data->data(), found.data->size());
    if (found.status != kStatusSuccess && found.status != kStatusItemNotFound)
        return fetched;

    // Not found, or an item without 32 bytes: that item is never replaced, so the add then
    // reports it as a duplicate.
    if (RAND_bytes(fetched->key.data(), static_cast<int>(fetched->key.size())) != 1)
        return std::make_shared<FetchedKey>(kStatusParameter);
    const auto* bytes = reinterpret_cast<const char*>(fetched->key.data());
    fetched->status = keyringAdd(service, account, std::string_view(bytes, fetched->key.size()), wait);
    return fetched;
}

// readOrCreateKey() on a worker thread. The keyring is unavailable once its answers have taken
// longer than the time limit, and the worker's own wait is then cancelled; the time the user
// takes to answer the unlock prompt does not count.
tasks::Task<Fetched> fetchWithinLimit(const std::string& service, const std::string& account) {
    auto cancellable = adoptGRef(g_cancellable_new());
    co_return co_await tasks::withContinuation<Fetched>([&](tasks::Continuation<Fetched> done) {
        auto loop = adoptGRef(tasks::refCurrentLoop());
        auto deadline = std::make_shared<KeyringDeadline>(loop.get(), kKeyringTimeLimit, [done, cancellable] {
            if (done.resume(std::make_shared<const FetchedKey>(kStatusNotAvailable)))
                g_cancellable_cancel(cancellable.get());
        });
        deadline->start();
        tasks::runOnWorker([done, service, account, cancellable, deadline] {
            const KeyringWait wait{cancellable.get(), [&deadline] { return deadline->hold(); },
                                   [&deadline] { deadline->restart(); }};
            done.resume(readOrCreateKey(service, account, wait));
        });
    });
}

// Thrown by key() when work that withKey() first runs without the keyring comes to need the key.
// Not a std::exception, so that the work's own handlers let it through.
struct KeyNeeded {};

// Gives `slot` a value for one scope, whatever way the scope ends.
template <typename T> class Temporarily {
  public:
    Temporarily(T& slot, T value) : slot(slot), saved(std::exchange(slot, std::move(value))) {}
    Temporarily(const Temporarily&) = delete;
    Temporarily& operator=(const Temporarily&) = delete;
    ~Temporarily() { slot = std::move(saved); }

  private:
    T& slot;
    T saved;
};

} // namespace

// A fetch under way, and the operations that came to need the key meanwhile.
struct KeyFetch {
    std::vector<tasks::Continuation<Fetched>> joined;
};

namespace {

// The outcome of the fetch under way, or of a new one: operations that need the key at the same
// time share one fetch, so that the user answers one unlock prompt for all of them.
tasks::Task<Fetched> fetchOrJoin(std::shared_ptr<KeyFetch>& fetching, const std::string& service,
                                 const std::string& account) {
    if (fetching) {
        auto joining = fetching;
        co_return co_await tasks::withContinuation<Fetched>(
            [joining](tasks::Continuation<Fetched> done) { joining->joined.push_back(done); });
    }
    auto own = std::make_shared<KeyFetch>();
    fetching = own;
    Fetched fetched = co_await fetchWithinLimit(service, account);
    fetching.reset();
    for (const auto& done : own->joined)
        done.resume(fetched);
    co_return fetched;
}

} // namespace

KeychainCipher::KeychainCipher(std::string service, std::string account)
    : service(std::move(service)), account(std::move(account)) {}

KeychainCipher::~KeychainCipher() {
    if (cached)
        OPENSSL_cleanse(cached->data(), cached->size());
}

AesKey KeychainCipher::key() {
    if (cached)
        return *cached;
    if (keyringDeferred)
        throw KeyNeeded();
    if (failedFetch)
        throw CipherError::keychain(*failedFetch);
    const Fetched fetched = readOrCreateKey(service, account, {});
    if (fetched->status != kStatusSuccess)
        throw CipherError::keychain(fetched->status);
    cached = fetched->key;
    return *cached;
}

tasks::Task<void> KeychainCipher::withKey(std::function<void()> work) {
    // Most work finds the key cached or needs none (no stored password): it runs at once.
    bool needed = false;
    try {
        Temporarily<bool> deferred(keyringDeferred, true);
        work();
    } catch (const KeyNeeded&) {
        needed = true;
    }
    if (!needed)
        co_return;

    // The work stopped at its first use of the key, before it sealed anything; it runs again from
    // the start once the fetch has ended.
    std::optional<std::int32_t> failure;
    const Fetched fetched = co_await fetchOrJoin(fetching, service, account);
    // Another operation's fetch may have ended first: its key stays.
    if (fetched->status != kStatusSuccess)
        failure = fetched->status;
    else if (!cached)
        cached = fetched->key;
    Temporarily<std::optional<std::int32_t>> kept(failedFetch, cached ? std::nullopt : failure);
    work();
}

std::string KeychainCipher::encrypt(std::string_view plain) {
    if (plain.empty())
        return {};
    AesKey sealingKey = key();
    std::string box = sealAesGcm(sealingKey, plain);
    OPENSSL_cleanse(sealingKey.data(), sealingKey.size());
    return std::string(kPrefix) + strictBase64Encode(box);
}

std::string KeychainCipher::decrypt(std::string_view stored) {
    if (!stored.starts_with(kPrefix))
        return {};
    auto box = strictBase64Decode(stored.substr(kPrefix.size()));
    if (!box)
        return {};
    // The key is fetched even for a box too short to open, so that the item gets created.
    AesKey openingKey;
    try {
        openingKey = key();
    } catch (const CipherError&) {
        return {};
    }
    auto plain = openAesGcm(openingKey, *box);
    OPENSSL_cleanse(openingKey.data(), openingKey.size());
    if (!plain)
        return {};
    return text::decodeUtf8Lossy(*plain);
}

} // namespace vyr::store
