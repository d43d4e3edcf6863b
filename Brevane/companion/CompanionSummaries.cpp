/*
 * Converts the person and group summaries, and the small records they are built from, to JSON and
 * back. Both summaries may carry common words and a monthly trend, so the helpers at the top
 * handle these two lists for both of them and keep the keys and the absent case alike. The
 * caller's date codec is passed down to the trend points, whose month is a date; word counts,
 * laughter and group members need none. Values are handed over by position on decode, so the order
 * of the reads is part of the code's meaning.
 */
#include "Brevane/companion/CompanionSummaries.hpp"

#include <type_traits>

namespace brevane {

namespace CJ = JsonFields;

namespace {

// Writes an optional list of word counts or trend points under the given key. T is deduced from
// the list, so callers pass the codec in either case, though word counts do not use it.
template <class T>
void putOptionalList(json::Json &out, const char *key, const std::optional<std::vector<T>> &list,
                     const DateCodec &dates) {
    // Without a list the key is not written at all, while a list that is present but empty is
    // written as an empty array. The two states therefore stay distinct in the JSON.
    if (!list) return;
    out[key] = CJ::writeList(*list, [&](const T &item) {
        // The choice has to be made at compile time: CompanionWordCount::toJson takes no codec, so
        // with an ordinary if the first branch would not compile for it. Another element type with
        // dates must be added to this condition, or the caller's codec will not reach it.
        if constexpr (std::is_same_v<T, CompanionTrendPoint>)
            return item.toJson(dates);
        else
            return item.toJson();
    });
}

// Returns the optional as it is instead of turning an absent list into an empty one, so a summary
// that is decoded and encoded again does not gain a "commonLanguage" key.
std::optional<std::vector<CompanionWordCount>> optWords(const json::Json &object) {
    return CJ::optListWith(object, "commonLanguage", CompanionWordCount::fromJson);
}

// The lambda carries the codec into each point. It must be the codec that putOptionalList was
// given when the summary was written, or the months will be read wrongly.
std::optional<std::vector<CompanionTrendPoint>> optTrend(const json::Json &object, const DateCodec &dates) {
    return CJ::optListWith(object, "monthlyTrend", [&](const json::Json &point) {
        return CompanionTrendPoint::fromJson(point, dates);
    });
}

} // namespace

json::Json CompanionLaughterSummary::toJson() const {
    return {{"hahaCount", hahaCount},
            {"capsHahaCount", capsHahaCount},
            {"lolCount", lolCount},
            {"laughEmojiCount", laughEmojiCount}};
}

CompanionLaughterSummary CompanionLaughterSummary::fromJson(const json::Json &value) {
    const json::Json &object = CJ::object(value);
    return {CJ::getInt(object, "hahaCount"), CJ::getInt(object, "capsHahaCount"),
            CJ::getInt(object, "lolCount"), CJ::getInt(object, "laughEmojiCount")};
}

json::Json CompanionWordCount::toJson() const { return {{"word", word}, {"count", count}}; }

CompanionWordCount CompanionWordCount::fromJson(const json::Json &value) {
    const json::Json &object = CJ::object(value);
    return {CJ::getString(object, "word"), CJ::getInt(object, "count")};
}

json::Json CompanionTrendPoint::toJson(const DateCodec &dates) const {
    // Count and share are part of each point, but warmth is optional, so code that draws the trend
    // must cope with points that have none.
    json::Json out = {{"month", dates.encode(month)}, {"count", count}, {"myShare", myShare}};
    CJ::putOptional(out, "warmth", warmth);
    return out;
}

CompanionTrendPoint CompanionTrendPoint::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &object = CJ::object(value);
    return {CJ::getDate(object, "month", dates), CJ::getInt(object, "count"),
            CJ::getDouble(object, "myShare"), CJ::optDouble(object, "warmth")};
}

json::Json CompanionPersonSummary::toJson(const DateCodec &dates) const {
    // The values listed here are present in each summary. The medians, rates and baseline
    // comparisons below are optional, so that a missing measurement is not mistaken for a measured
    // zero.
    json::Json out = {{"id", id},
                      {"sentCount", sentCount},
                      {"receivedCount", receivedCount},
                      {"firstInteraction", dates.encode(firstInteraction)},
                      {"lastInteraction", dates.encode(lastInteraction)},
                      {"myLaughter", myLaughter.toJson()},
                      {"myHourlyHistogram", myHourlyHistogram},
                      {"balance", balance}};
    CJ::putOptional(out, "displayName", displayName);
    CJ::putOptional(out, "myMedianReplySeconds", myMedianReplySeconds);
    CJ::putOptional(out, "theirMedianReplySeconds", theirMedianReplySeconds);
    CJ::putOptional(out, "myInitiationRate", myInitiationRate);
    CJ::putOptional(out, "myDoubleTextRate", myDoubleTextRate);
    CJ::putOptional(out, "myQuestionRate", myQuestionRate);
    CJ::putOptional(out, "myEmojiRate", myEmojiRate);
    CJ::putOptional(out, "myAverageLength", myAverageLength);
    CJ::putOptional(out, "myMedianLastTextMinuteOfDay", myMedianLastTextMinuteOfDay);
    CJ::putOptional(out, "lengthVsBaseline", lengthVsBaseline);
    CJ::putOptional(out, "replyVsBaseline", replyVsBaseline);
    CJ::putOptional(out, "headline", headline);
    CJ::putOptional(out, "rank", rank);
    putOptionalList(out, "commonLanguage", commonLanguage, dates);
    putOptionalList(out, "monthlyTrend", monthlyTrend, dates);
    return out;
}

CompanionPersonSummary CompanionPersonSummary::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    // Seven optional doubles follow lastInteraction, from myMedianReplySeconds to myAverageLength.
    // They share a type, so two swapped reads would compile and silently exchange, say, the
    // question rate and the emoji rate. Add a new field at the same place here as in the struct.
    return {CJ::getString(o, "id"),
            CJ::optString(o, "displayName"),
            CJ::getInt(o, "sentCount"),
            CJ::getInt(o, "receivedCount"),
            CJ::getDate(o, "firstInteraction", dates),
            CJ::getDate(o, "lastInteraction", dates),
            CJ::optDouble(o, "myMedianReplySeconds"),
            CJ::optDouble(o, "theirMedianReplySeconds"),
            CJ::optDouble(o, "myInitiationRate"),
            CJ::optDouble(o, "myDoubleTextRate"),
            CJ::optDouble(o, "myQuestionRate"),
            CJ::optDouble(o, "myEmojiRate"),
            CJ::optDouble(o, "myAverageLength"),
            CJ::getWith(o, "myLaughter", CompanionLaughterSummary::fromJson),
            CJ::getIntList(o, "myHourlyHistogram"),
            CJ::optInt(o, "myMedianLastTextMinuteOfDay"),
            CJ::optDouble(o, "lengthVsBaseline"),
            CJ::optDouble(o, "replyVsBaseline"),
            CJ::getDouble(o, "balance"),
            CJ::optString(o, "headline"),
            CJ::optInt(o, "rank"),
            optWords(o),
            optTrend(o, dates)};
}

json::Json CompanionGroupMemberSummary::toJson() const {
    json::Json out = {{"id", id},
                      {"isMe", isMe},
                      {"count", count},
                      {"share", share},
                      {"laughs", laughs},
                      {"laughRate", laughRate},
                      {"initiations", initiations}};
    CJ::putOptional(out, "displayName", displayName);
    return out;
}

CompanionGroupMemberSummary CompanionGroupMemberSummary::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    // The reads alternate between integers and reals: count and laughs are whole numbers, while
    // share and laughRate are doubles. The rate and share are taken from the JSON as given, not
    // worked out again from the counts.
    return {CJ::getString(o, "id"),        CJ::optString(o, "displayName"), CJ::getBool(o, "isMe"),
            CJ::getInt(o, "count"),        CJ::getDouble(o, "share"),       CJ::getInt(o, "laughs"),
            CJ::getDouble(o, "laughRate"), CJ::getInt(o, "initiations")};
}

json::Json CompanionGroupSummary::toJson(const DateCodec &dates) const {
    // Role and role summary are carried as plain strings and are not checked against any list of
    // known roles here.
    json::Json out = {
        {"id", id},
        {"participantCount", participantCount},
        {"totalMessages", totalMessages},
        {"role", role},
        {"roleSummary", roleSummary},
        {"hourlyHistogram", hourlyHistogram},
        {"members", CJ::writeList(members, [](const auto &member) { return member.toJson(); })}};
    CJ::putOptional(out, "displayName", displayName);
    CJ::putOptional(out, "myRank", myRank);
    // Unlike a person's first and last interaction, the group's date is optional, so code that
    // sorts groups by it needs a rule for groups without one.
    CJ::putOptionalDate(out, "lastInteraction", lastInteraction, dates);
    putOptionalList(out, "commonLanguage", commonLanguage, dates);
    putOptionalList(out, "monthlyTrend", monthlyTrend, dates);
    return out;
}

CompanionGroupSummary CompanionGroupSummary::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    // Members are read through the required-list reader, but the two trailing lists may be absent.
    // participantCount is read on its own and is not compared with the number of members, so do
    // not use it as an index limit for that list.
    return {CJ::getString(o, "id"),
            CJ::optString(o, "displayName"),
            CJ::getInt(o, "participantCount"),
            CJ::getInt(o, "totalMessages"),
            CJ::optInt(o, "myRank"),
            CJ::getString(o, "role"),
            CJ::getString(o, "roleSummary"),
            CJ::getIntList(o, "hourlyHistogram"),
            CJ::optDate(o, "lastInteraction", dates),
            CJ::getListWith(o, "members", CompanionGroupMemberSummary::fromJson),
            optWords(o),
            optTrend(o, dates)};
}

} // namespace brevane
