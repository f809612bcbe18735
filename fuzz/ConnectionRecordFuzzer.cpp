// A connection record from any JSON value: never fails, and its record text reads back as the
// same record.

#include "fuzz/FuzzSupport.h"
#include "store/ConnectionModel.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded())
        return 0;
    const store::ConnectionModel model(value);
    const auto text = model.recordText();
    const auto reread = nlohmann::json::parse(text, nullptr, false);
    fuzz::check(reread.is_object(), "a record text is not a JSON object");
    fuzz::check(store::ConnectionModel(reread) == model, "a record did not survive its own text");
    return 0;
}
