#include "Brevane/intelligence/KivRelationshipIntelligence.hpp"

#include <memory>
#include <optional>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace brevane::KivRelationshipIntelligence {
namespace {

// "XXX" writes "Z" at offset zero and "+hh:mm" otherwise; the POSIX locale keeps the weekday
// English and the digits ASCII whatever the user's locale.
std::string formatTimestamp(Date now, std::unique_ptr<icu::TimeZone> zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"EEEE yyyy-MM-dd'T'HH:mm:ssXXX"),
                                 icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return {};
    format.adoptTimeZone(zone.release());
    icu::UnicodeString out;
    format.format(now.unixSeconds() * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

} // namespace

std::string currentTimestamp(Date now, std::string_view timeZoneID) {
    auto id = icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZoneID.data(), static_cast<std::int32_t>(timeZoneID.size())));
    return formatTimestamp(now, std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(id)));
}

std::string currentTimestamp(Date now) {
    return formatTimestamp(now, std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault()));
}

} // namespace brevane::KivRelationshipIntelligence
