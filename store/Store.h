#pragma once

#include "store/ConnectionEntry.h"
#include "store/ConnectionModel.h"
#include "store/ImportCounts.h"
#include "store/SecretCipher.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::store {

// Owns the data file. Keeps no copy of the list: every operation reads the file afresh and every
// change rewrites it whole. Main thread only.
// On the main loop, run the operations inside secretCipher().withKey(): a cipher that had to
// ask the keyring for its key would otherwise hold the loop until the keyring answers.
class Store {
  public:
    Store(std::filesystem::path dataFile, std::shared_ptr<SecretCipher> cipher);

    // The whole data-file text: "[]" for no record, else one record text per record.
    static std::string encode(const std::vector<ConnectionModel>& models);

    // The records in file order. Never fails: a damaged file is copied aside ("corrompu-<ms>")
    // and reads as an empty list.
    std::vector<ConnectionModel> readModels() const;

    // Replaces the data file with encode(models); throws files::FileError and then leaves it as it was.
    void save(const std::vector<ConnectionModel>& models) const;

    // The records with every legacy plain-text password encrypted, saved when that changed them.
    std::vector<ConnectionModel> load();

    // Drops every record with exactly this host, user name and flag (canonical equivalence).
    void remove(std::string_view host, std::string_view username, bool useRoot);

    // The connections with their passwords decrypted.
    std::vector<ConnectionEntry> entries();

    // Appends the entries not already present, after replacing "<file>.bak" with a copy of the
    // data file.
    ImportCounts importEntries(const std::vector<ConnectionEntry>& imported);

    // Host trimmed and lower-cased, U+0001, user name trimmed, U+0001, "true" or "false".
    static std::string duplicateKey(std::string_view host, std::string_view username, bool useRoot);

    // The cipher of the stored passwords, for callers that build records themselves.
    SecretCipher& secretCipher() const { return *cipher; }

  private:
    std::filesystem::path siblingNamed(const std::string& extension) const;
    void quarantine() const;

    std::filesystem::path dataFile;
    std::shared_ptr<SecretCipher> cipher;
};

} // namespace vyr::store
