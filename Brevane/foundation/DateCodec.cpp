/*
 * Converts dates to and from JSON as seconds since 2001 or as ISO-8601 text; text that does not
 * parse raises a DecodeError quoting it.
 */
#include "Brevane/foundation/DateCodec.hpp"

namespace brevane {

json::Json DateCodec::encodeReferenceSeconds(Date date) { return date.seconds; }

Date DateCodec::decodeReferenceSeconds(const json::Json &value) { return Date{json::asDouble(value)}; }

json::Json DateCodec::encodeIso8601(Date date) { return dates::iso8601(date); }

Date DateCodec::decodeIso8601(const json::Json &value) {
    const std::string text = json::asString(value);
    auto date = dates::parseIso8601(text);
    if (!date) throw json::DecodeError("expected an ISO-8601 date, found \"" + text + "\"");
    return *date;
}

} // namespace brevane
