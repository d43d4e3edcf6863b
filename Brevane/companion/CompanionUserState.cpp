/*
 * Keeps the circle preferences normalised by sending new states through one constructor, which
 * drops invalid entries, settles duplicates and sorts. A merge builds a candidate list from the
 * current circle and hands it to that constructor, leaving the receiver as it was. Decoding fills
 * the fields directly and so skips the normalisation.
 */
#include "Brevane/companion/CompanionUserState.hpp"

#include <algorithm>
#include <map>

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace CJ = JsonFields;

CompanionUserState::CompanionUserState(std::int64_t version, std::string stateRevision, Date updated,
                                       const std::vector<CompanionCirclePreference> &preferences)
    : schemaVersion(version), revision(std::move(stateRevision)), updatedAt(updated) {
    // Keyed by the NFC id, so canonically equal ids are one person and the map's byte order is
    // code-point order.
    std::map<std::string, CompanionCirclePreference> byPerson;
    for (const CompanionCirclePreference &preference : preferences) {
        if (!preference.isValid()) continue;
        // try_emplace leaves an existing entry alone, so the first valid preference of a person
        // stays until a later one supersedes it. The key is the NFC form, but the stored personID
        // keeps the winner's own spelling.
        auto [it, inserted] = byPerson.try_emplace(text::nfc(preference.personID), preference);
        if (!inserted && preference.supersedes(it->second)) it->second = preference;
    }
    for (auto &entry : byPerson)
        circle.push_back(std::move(entry.second));
}

CompanionUserState CompanionUserState::merging(const CompanionCirclePreference &preference, Date now) const {
    const std::string person = text::nfc(preference.personID);
    std::vector<CompanionCirclePreference> next;
    // Points into this state's circle, which the method never changes, so it stays valid while
    // next grows.
    const CompanionCirclePreference *held = nullptr;
    for (const CompanionCirclePreference &entry : circle) {
        if (text::nfc(entry.personID) != person) {
            next.push_back(entry);
        } else if (!held) {
            held = &entry;
        }
    }
    if (preference.isValid() && (!held || preference.supersedes(*held))) {
        next.push_back(preference);
    } else if (held) {
        // An invalid or outranked preference leaves the person's held entry in place.
        next.push_back(*held);
    }
    // Taken even when the preference was rejected. With modifiedAt 12:05 and now 12:00 the result
    // is 12:05, so the state is never dated before the preference it was given.
    const Date updated = std::max(preference.modifiedAt, now);
    // The braces call the normalising constructor, which puts the entry appended last into its
    // sorted place.
    return {currentSchemaVersion, makeUUID(), updated, next};
}

json::Json CompanionUserState::toJson(const DateCodec &dates) const {
    return {
        {"schemaVersion", schemaVersion},
        {"revision", CJ::writeUUID(revision)},
        {"updatedAt", dates.encode(updatedAt)},
        {"circle", CJ::writeList(circle, [&](const auto &preference) { return preference.toJson(dates); })}};
}

CompanionUserState CompanionUserState::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    CompanionUserState out;
    out.schemaVersion = CJ::getInt(o, "schemaVersion");
    out.revision = CJ::getUUID(o, "revision");
    out.updatedAt = CJ::getDate(o, "updatedAt", dates);
    out.circle = CJ::getListWith(o, "circle", [&](const json::Json &item) {
        return CompanionCirclePreference::fromJson(item, dates);
    });
    return out;
}

} // namespace brevane
