// Shared coding rules of the decisions-file records.
#include "LumoraKivApp/lists/records/KivRecordCoding.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

namespace lumora::KivRecordCoding {

std::string uuid(std::string_view text) {
    if (!brevane::isUUID(text)) throw brevane::json::DecodeError("not a UUID: " + std::string(text));
    return brevane::text::upper(text);
}

} // namespace lumora::KivRecordCoding
