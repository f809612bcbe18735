#include "store/TransferRecord.h"

namespace vyr::store {

namespace {

std::string textMember(const nlohmann::json& record, const char* name) {
    const auto found = record.find(name);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool useRootOf(const nlohmann::json& record) {
    const auto found = record.find("useRoot");
    if (found == record.end())
        return false;
    if (found->is_boolean())
        return found->get<bool>();
    if (found->is_number())
        return found->get<double>() == 1;
    return false;
}

} // namespace

ConnectionEntry connectionEntryFromTransferRecord(const nlohmann::json& record) {
    ConnectionEntry entry;
    if (!record.is_object())
        return entry;
    entry.host = textMember(record, "host");
    entry.username = textMember(record, "username");
    entry.password = textMember(record, "password");
    entry.useRoot = useRootOf(record);
    return entry;
}

nlohmann::json transferRecordOf(const ConnectionEntry& entry) {
    return {
        {"host", entry.host},
        {"username", entry.username},
        {"password", entry.password},
        {"useRoot", entry.useRoot},
    };
}

} // namespace vyr::store
