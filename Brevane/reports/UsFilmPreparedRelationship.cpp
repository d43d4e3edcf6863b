/*
 * Converts prepared story material to and from JSON, message by message and then as a whole.
 * Writer and reader spell out the same keys separately, so a key renamed on one side must be
 * renamed on the other. One date codec is handed down to the messages, the interval and the
 * statistics, and reading back needs a codec that understands what the writer produced.
 */
#include "Brevane/reports/UsFilmPreparedRelationship.hpp"

#include <array>

#include "Brevane/foundation/EnumWords.hpp"

namespace brevane {

using namespace JsonFields;

namespace {
// Serves both directions, so a new speaker needs its row here before it can be written or parsed.
constexpr EnumWords kSpeakers{std::array{
    std::pair{UsFilmSpeaker::me, std::string_view("me")},
    std::pair{UsFilmSpeaker::them, std::string_view("them")},
}};
} // namespace

std::string_view word(UsFilmSpeaker speaker) { return kSpeakers.word(speaker); }
std::optional<UsFilmSpeaker> usFilmSpeaker(std::string_view word) { return kSpeakers.value(word); }

json::Json UsFilmMessage::toJson(const DateCodec &dates) const {
    return {
        {"id", id}, {"date", dates.encode(date)}, {"speaker", std::string(word(speaker))}, {"text", text}};
}

UsFilmMessage UsFilmMessage::fromJson(const json::Json &value, const DateCodec &dates) {
    const auto speaker = getWith(value, "speaker", [](const json::Json &v) {
        const std::string w = json::asString(v);
        const auto parsed = usFilmSpeaker(w);
        // An unknown word rejects the message instead of leaving the speaker at its default, which
        // would credit the text to me.
        if (!parsed) throw json::DecodeError("unknown word \"" + w + "\"");
        return *parsed;
    });
    // Filled by position, so the order must stay that of the struct: id, date, speaker, text.
    return {getString(value, "id"), getDate(value, "date", dates), speaker, getString(value, "text")};
}

json::Json UsFilmPreparedRelationship::toJson(const DateCodec &dates) const {
    json::Json list = json::Json::array();
    for (const UsFilmMessage &m : messages)
        list.push_back(m.toJson(dates));
    return {{"personID", personID},
            {"displayName", displayName},
            {"interval", {{"start", dates.encode(interval.start)}, {"duration", interval.duration}}},
            {"windowTitle", windowTitle},
            {"messages", std::move(list)},
            {"stats", stats.toJson(dates)},
            {"excludedMessageCount", excludedMessageCount},
            {"wasSampled", wasSampled}};
}

UsFilmPreparedRelationship UsFilmPreparedRelationship::fromJson(const json::Json &value,
                                                                const DateCodec &dates) {
    UsFilmPreparedRelationship p;
    p.personID = getString(value, "personID");
    p.displayName = getString(value, "displayName");
    // The window is stored as a start and a duration; its end is not written separately.
    p.interval = getWith(value, "interval", [&](const json::Json &v) {
        return DateInterval{getDate(v, "start", dates), getDouble(v, "duration")};
    });
    p.windowTitle = getString(value, "windowTitle");
    p.messages = getListWith(value, "messages",
                             [&](const json::Json &v) { return UsFilmMessage::fromJson(v, dates); });
    p.stats = getWith(value, "stats", [&](const json::Json &v) { return UsFilmStats::fromJson(v, dates); });
    p.excludedMessageCount = getInt(value, "excludedMessageCount");
    p.wasSampled = getWith(value, "wasSampled", [](const json::Json &v) { return json::asBool(v); });
    return p;
}

} // namespace brevane
