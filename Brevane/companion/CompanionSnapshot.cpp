/*
 * Encodes the snapshot record and its overview as JSON and reads them back. The snapshot is the
 * root: it passes the caller's date codec down to the parts that hold dates, and its lists are
 * converted element by element. The small count records serve the overview, while the person,
 * group, nudge, circle, privacy and corpus types bring their own conversions from other headers.
 * Decoding fills the structs by position, so each brace list must keep the member order of the
 * header, which often differs from the order in which toJson writes the keys.
 */
#include "Brevane/companion/CompanionSnapshot.hpp"

namespace brevane {

namespace CJ = JsonFields;

namespace {

// Reads a list that may be absent and turns "no list" into an empty one, so callers get a plain
// vector. T cannot be deduced from the arguments and has to be named at the call. The difference
// between absent and empty is lost here: a snapshot read without "groups" is written again with an
// empty "groups" array.
template <class T, class F>
std::vector<T> listOrEmpty(const json::Json &object, std::string_view key, F &&read) {
    return CJ::optListWith(object, key, read).value_or(std::vector<T>{});
}

} // namespace

json::Json CompanionRankedPerson::toJson() const {
    json::Json out = {{"id", id}, {"rank", rank}, {"count", count}, {"sent", sent}, {"received", received}};
    CJ::putOptional(out, "displayName", displayName);
    return out;
}

CompanionRankedPerson CompanionRankedPerson::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    // Position decides the field: displayName comes second here although toJson adds it last. The
    // four integers at the end share a type, so the compiler would accept them in a wrong order.
    return {CJ::getString(o, "id"), CJ::optString(o, "displayName"), CJ::getInt(o, "rank"),
            CJ::getInt(o, "count"), CJ::getInt(o, "sent"),           CJ::getInt(o, "received")};
}

json::Json CompanionDatedCount::toJson(const DateCodec &dates) const {
    return {{"date", dates.encode(date)}, {"count", count}};
}

CompanionDatedCount CompanionDatedCount::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    return {CJ::getDate(o, "date", dates), CJ::getInt(o, "count")};
}

json::Json CompanionRankedCount::toJson() const {
    json::Json out = {{"id", id}, {"count", count}};
    CJ::putOptional(out, "displayName", displayName);
    return out;
}

CompanionRankedCount CompanionRankedCount::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    // Used for both longestStreak and doubleTextChampion; what the count measures depends on the
    // key under which the overview stores the record.
    return {CJ::getString(o, "id"), CJ::optString(o, "displayName"), CJ::getInt(o, "count")};
}

json::Json CompanionEmojiCount::toJson() const { return {{"emoji", emoji}, {"count", count}}; }

CompanionEmojiCount CompanionEmojiCount::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    return {CJ::getString(o, "emoji"), CJ::getInt(o, "count")};
}

json::Json CompanionOverview::toJson(const DateCodec &dates) const {
    // The interval is built in place because CompanionDateInterval has no toJson of its own;
    // fromJson below reads the same two keys in a lambda, so a change to one needs the same change
    // in the other.
    json::Json out = {
        {"interval", {{"start", dates.encode(interval.start)}, {"duration", interval.duration}}},
        {"peopleCount", peopleCount},
        {"totalMessages", totalMessages},
        {"sentCount", sentCount},
        {"receivedCount", receivedCount},
        {"topPeople", CJ::writeList(topPeople, [](const auto &person) { return person.toJson(); })},
        {"laughter", laughter.toJson()},
        {"myHourlyHistogram", myHourlyHistogram},
        {"myTopEmojis", CJ::writeList(myTopEmojis, [](const auto &emoji) { return emoji.toJson(); })}};
    // These three records are optional, and their keys are left out when there is no value, so a
    // reader must not expect them for a period without such a record.
    if (busiestDay) out["busiestDay"] = busiestDay->toJson(dates);
    if (longestStreak) out["longestStreak"] = longestStreak->toJson();
    if (doubleTextChampion) out["doubleTextChampion"] = doubleTextChampion->toJson();
    CJ::putOptional(out, "myMedianReplySeconds", myMedianReplySeconds);
    CJ::putOptional(out, "myInitiationRate", myInitiationRate);
    CJ::putOptional(out, "medianLastTextMinute", medianLastTextMinute);
    CJ::putOptional(out, "myMedianLength", myMedianLength);
    CJ::putOptional(out, "myQuestionRate", myQuestionRate);
    CJ::putOptional(out, "myEmojiRate", myEmojiRate);
    CJ::putOptional(out, "peakHour", peakHour);
    return out;
}

CompanionOverview CompanionOverview::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    // Brace lists are evaluated left to right, so fields are read in member order and the first
    // bad one in that order stops the decode, not the first one in the JSON text. The histogram is
    // read as a plain list of integers with no expected length given, so code that indexes it by
    // hour must check its size.
    return {
        CJ::getWith(
            o, "interval",
            [&](const json::Json &interval) {
                const json::Json &i = CJ::object(interval);
                return CompanionDateInterval{CJ::getDate(i, "start", dates), CJ::getDouble(i, "duration")};
            }),
        CJ::getInt(o, "peopleCount"),
        CJ::getInt(o, "totalMessages"),
        CJ::getInt(o, "sentCount"),
        CJ::getInt(o, "receivedCount"),
        CJ::getListWith(o, "topPeople", CompanionRankedPerson::fromJson),
        CJ::optWith(o, "busiestDay",
                    [&](const json::Json &day) { return CompanionDatedCount::fromJson(day, dates); }),
        CJ::optWith(o, "longestStreak", CompanionRankedCount::fromJson),
        CJ::optWith(o, "doubleTextChampion", CompanionRankedCount::fromJson),
        CJ::optDouble(o, "myMedianReplySeconds"),
        CJ::optDouble(o, "myInitiationRate"),
        CJ::optInt(o, "medianLastTextMinute"),
        CJ::getWith(o, "laughter", CompanionLaughterSummary::fromJson),
        CJ::optInt(o, "myMedianLength"),
        CJ::optDouble(o, "myQuestionRate"),
        CJ::optDouble(o, "myEmojiRate"),
        CJ::optInt(o, "peakHour"),
        CJ::getIntList(o, "myHourlyHistogram"),
        CJ::getListWith(o, "myTopEmojis", CompanionEmojiCount::fromJson)};
}

json::Json CompanionSnapshot::toJson(const DateCodec &dates) const {
    // The lists are written even when empty. The lambdas that capture by reference need the codec
    // for dates inside their elements; nudges take none.
    json::Json out = {
        {"schemaVersion", schemaVersion},
        {"revision", CJ::writeUUID(revision)},
        {"generatedAt", dates.encode(generatedAt)},
        {"privacy", privacy.toJson(dates)},
        {"overview", overview.toJson(dates)},
        {"people", CJ::writeList(people, [&](const auto &person) { return person.toJson(dates); })},
        {"groups", CJ::writeList(groups, [&](const auto &group) { return group.toJson(dates); })},
        {"nudges", CJ::writeList(nudges, [](const auto &nudge) { return nudge.toJson(); })},
        {"circle", CJ::writeList(circle, [&](const auto &person) { return person.toJson(dates); })}};
    CJ::putOptional(out, "sourceResponderDeviceID", sourceResponderDeviceID);
    CJ::putOptionalDate(out, "sourceModifiedAt", sourceModifiedAt, dates);
    // Archetype, corpus and relay access appear only when set, so a phone can tell "not offered"
    // from an empty value by the missing key.
    if (archetype) out["archetype"] = archetype->toJson();
    if (corpus) out["corpus"] = corpus->toJson(dates);
    if (relayAccess) out["relayAccess"] = relayAccess->toJson(dates);
    return out;
}

CompanionSnapshot CompanionSnapshot::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    // Readers that need the codec are wrapped in lambdas: the helpers call a reader with the JSON
    // value alone, and a default argument does not survive in a function pointer, so passing
    // CompanionOverview::fromJson directly would not compile. "people" goes through the
    // required-list reader, unlike groups, nudges and circle, which use listOrEmpty.
    return {
        CJ::getInt(o, "schemaVersion"),
        CJ::getUUID(o, "revision"),
        CJ::optString(o, "sourceResponderDeviceID"),
        CJ::getDate(o, "generatedAt", dates),
        CJ::optDate(o, "sourceModifiedAt", dates),
        CJ::getWith(
            o, "privacy",
            [&](const json::Json &privacy) { return CompanionPrivacyStatus::fromJson(privacy, dates); }),
        CJ::getWith(o, "overview",
                    [&](const json::Json &overview) { return CompanionOverview::fromJson(overview, dates); }),
        CJ::getListWith(
            o, "people",
            [&](const json::Json &person) { return CompanionPersonSummary::fromJson(person, dates); }),
        listOrEmpty<CompanionGroupSummary>(
            o, "groups",
            [&](const json::Json &group) { return CompanionGroupSummary::fromJson(group, dates); }),
        listOrEmpty<CompanionNudge>(o, "nudges", CompanionNudge::fromJson),
        listOrEmpty<CompanionCirclePerson>(
            o, "circle",
            [&](const json::Json &person) { return CompanionCirclePerson::fromJson(person, dates); }),
        CJ::optWith(o, "archetype", CompanionArchetype::fromJson),
        CJ::optWith(
            o, "corpus",
            [&](const json::Json &corpus) { return CompanionCorpusReference::fromJson(corpus, dates); }),
        CJ::optWith(o, "relayAccess",
                    [&](const json::Json &access) { return CompanionRelayAccess::fromJson(access, dates); })};
}

} // namespace brevane
