// The data-file reader on any bytes: it never fails, leaves the file as it was, and either reads
// records that a save writes back and reads again unchanged, or sets the file aside (always when
// it holds a NUL byte).

#include "fuzz/FuzzSupport.h"
#include "store/Store.h"

#include <cstddef>
#include <cstdint>

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzz::scratch() / "data";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto dataFile = folder / "data.VYR";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzz::writeFile(dataFile, bytes);

    // Reading and saving never use the cipher.
    store::Store store(dataFile, nullptr);
    const auto models = store.readModels();
    fuzz::check(fuzz::readFile(dataFile) == bytes, "the reader changed the data file");

    std::size_t copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("data.VYR.corrompu-")) {
            ++copies;
            fuzz::check(fuzz::readFile(entry.path()) == bytes, "the quarantine copy differs from the file");
        }
    }
    fuzz::check(copies <= 1, "more than one quarantine copy");
    // JSON has no place for a NUL byte: a file holding one is never read as records.
    fuzz::check(bytes.find('\0') == std::string::npos || copies == 1, "a file with a NUL byte was read");
    if (copies == 1) {
        fuzz::check(models.empty(), "a damaged file gave records");
        return 0;
    }
    store.save(models);
    fuzz::check(store.readModels() == models, "records did not survive a save and a read");
    return 0;
}
