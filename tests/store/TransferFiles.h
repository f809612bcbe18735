#pragma once

// Transfer files for tests: built here with parameters a test chooses (a cheap iteration count, a
// fixed salt and nonce, any payload), sealed like the export seals them; and the import's outcome
// as one comparable value.

#include "platform/tasks/Spawn.h"
#include "platform/tasks/Task.h"
#include "store/ConnectionEntry.h"
#include "store/InvalidDataError.h"
#include "store/StrictBase64.h"
#include "store/TransferCrypto.h"
#include "store/TransferFailure.h"
#include "store/TransferImport.h"
#include "tests/support/LoopHarness.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vyr::testing {

struct TransferFileRecipe {
    std::string passphrase = "phrase de test";
    std::uint32_t iterations = 100000; // the smallest count a file may carry
    std::string salt = std::string(16, '\x5A');
    std::string nonce = std::string(12, '\xA5');
    std::string payload =
        R"({"exportedAt":"2025-03-04T05:06:07.8910000Z","sourceApp":"Vyr Corvenshale",)"
        R"("appVersion":"1.0.0","connections":[{"host":"h\u00f4te.example","username":"alice",)"
        R"("password":"s\u00e9same","useRoot":false},{"host":"10.0.0.2","username":"bob",)"
        R"("password":"","useRoot":true}]})";
};

// The entries of the recipe's default payload.
inline std::vector<store::ConnectionEntry> recipeEntries() {
    return {{"h\u00f4te.example", "alice", "s\u00e9same", false, false},
            {"10.0.0.2", "bob", "", true, false}};
}

// The nine header members in the writer's order, as JSON values a test may change before writing.
inline nlohmann::ordered_json sealedHeader(const TransferFileRecipe& recipe) {
    const auto key = store::deriveKey(recipe.passphrase, recipe.salt, recipe.iterations);
    const auto sealed =
        store::sealPayload(key, recipe.nonce, store::transferAssociatedData(1), recipe.payload);
    return {
        {"format", "Vyr Corvenshale Data"},
        {"version", 1},
        {"kdf", "PBKDF2-HMAC-SHA256"},
        {"iterations", recipe.iterations},
        {"salt", store::strictBase64Encode(recipe.salt)},
        {"cipher", "AES-256-GCM"},
        {"nonce", store::strictBase64Encode(recipe.nonce)},
        {"tag", store::strictBase64Encode(sealed.tag)},
        {"data", store::strictBase64Encode(sealed.ciphertext)},
    };
}

// What an import gave: the entries, or the refusal's text. A refusal of any kind other than
// InvalidDataError is marked so that it never equals an expected text.
struct ImportOutcome {
    std::vector<store::ConnectionEntry> entries;
    std::string error;
};

inline tasks::Task<void> importInto(ImportOutcome& outcome, std::filesystem::path file,
                                    std::string passphrase) {
    try {
        outcome.entries = co_await store::importConnections(std::move(file), std::move(passphrase));
    } catch (const store::InvalidDataError& e) {
        outcome.error = e.message();
    } catch (const store::TransferFailure& e) {
        outcome.error = "TransferFailure: " + e.message();
    } catch (const std::exception& e) {
        outcome.error = std::string("unexpected exception: ") + e.what();
    }
}

inline ImportOutcome importOutcome(const std::filesystem::path& file, const std::string& passphrase) {
    ImportOutcome outcome;
    runTask(importInto(outcome, file, passphrase));
    return outcome;
}

// Imports every file at once (each on a worker thread of its own) and gives the outcomes in order.
inline std::vector<ImportOutcome>
importAll(const std::vector<std::pair<std::filesystem::path, std::string>>& filesAndPassphrases) {
    std::vector<ImportOutcome> outcomes(filesAndPassphrases.size());
    std::vector<tasks::TaskHandle> handles;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        handles.push_back(tasks::startTask(
            importInto(outcomes[i], filesAndPassphrases[i].first, filesAndPassphrases[i].second)));
    const auto allFinished = [&] {
        return std::all_of(handles.begin(), handles.end(), [](const auto& h) { return h.isFinished(); });
    };
    if (!spinUntil(allFinished, std::chrono::minutes(2))) {
        // The imports still write into `outcomes`: nothing can safely go on.
        std::fprintf(stderr, "imports still running after two minutes\n");
        std::abort();
    }
    return outcomes;
}

} // namespace vyr::testing
