// A connection record from any JSON value: never fails, and its record text reads back as the
// same record.

#include "fuzz/FuzzSupport.h"
#include "platform/text/JsonDocument.h"
#include "store/ConnectionModel.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Parsed as the readers of outside files parse: the whole input, a NUL byte anywhere refused.
    const auto value = text::parseJsonDocument(std::string_view(reinterpret_cast<const char*>(data), size));
    if (value.is_discarded())
        return 0;
    const store::ConnectionModel model(value);
    const auto recordText = model.recordText();
    const auto reread = text::parseJsonDocument(recordText);
    fuzz::check(reread.is_object(), "a record text is not a JSON object");
    fuzz::check(store::ConnectionModel(reread) == model, "a record did not survive its own text");
    return 0;
}
