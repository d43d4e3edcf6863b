// The decisions file: codec, reading, writing, handle rewrite and draft revisions.
#include "LumoraKivApp/state/KivDispositionStore.hpp"

#include <algorithm>
#include <functional>

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

namespace lumora::KivDispositionStore {

namespace json = brevane::json;
using brevane::Date;
using Json = json::Json;
using OrderedJson = json::OrderedJson;

namespace {

// The member under `key`, or nullptr when it is missing or null (both read as the default).
const Json *member(const Json &object, const char *key) {
    // The pointer leads into the parsed document, so it is good only while that document lives.
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Hands back the same reference, so a caller can check and loop in one expression; the key serves
// only the error text.
const Json &requireArray(const Json &value, const char *key) {
    if (!value.is_array()) throw json::DecodeError(std::string(key) + " is not an array");
    return value;
}

// Repeats collapse: ["a","a","b"] gives two entries.
std::set<std::string> readStringSet(const Json &value, const char *key) {
    std::set<std::string> result;
    for (const Json &element : requireArray(value, key))
        result.insert(json::asString(element));
    return result;
}

// Keeps the file's order and any repeats. Record needs a default constructor and a from_json that
// get() can find.
template <class Record> std::vector<Record> readRecords(const Json &value, const char *key) {
    std::vector<Record> result;
    for (const Json &element : requireArray(value, key))
        result.push_back(element.get<Record>());
    return result;
}

// Reads the object's values with `read`, keeping the keys.
template <class Value, class Read>
std::map<std::string, Value> readMap(const Json &value, const char *key, Read read) {
    // Checked first because items() also walks an array, with "0", "1" and so on as keys, and a
    // list would then pass for a map.
    json::requireObject(value, key);
    std::map<std::string, Value> result;
    for (const auto &[name, element] : value.items())
        result.emplace(name, read(element));
    return result;
}

// Starting from object() makes an empty map come out as {} rather than null.
OrderedJson dateMap(const std::map<std::string, Date> &dates) {
    OrderedJson out = OrderedJson::object();
    for (const auto &[key, date] : dates)
        out[key] = date.seconds;
    return out;
}

// As with dateMap, an empty list is written as [] and not null. Each record is converted by the
// to_json of its own type.
template <class Records> OrderedJson recordArray(const Records &records) {
    OrderedJson out = OrderedJson::array();
    for (const auto &record : records)
        out.push_back(record);
    return out;
}

} // namespace

// Found by argument-dependent lookup when recordArray pushes a Reminder, so it has to stay in the
// namespace of the type.
void to_json(OrderedJson &out, const Reminder &reminder) {
    out = OrderedJson::object();
    out["id"] = reminder.id;
    out["handleID"] = reminder.handleID;
    out["title"] = reminder.title;
    out["dueAt"] = reminder.dueAt.seconds;
    out["createdAt"] = reminder.createdAt.seconds;
    // An open reminder has no such key at all, which from_json reads back as open.
    if (reminder.completedAt) out["completedAt"] = reminder.completedAt->seconds;
}

void from_json(const Json &in, Reminder &reminder) {
    json::requireObject(in, "reminder");
    reminder.id = json::getUUID(in, "id");
    reminder.handleID = json::getString(in, "handleID");
    reminder.title = json::getString(in, "title");
    // Dates travel as the bare number in Date::seconds, with no conversion in either direction.
    reminder.dueAt = Date{json::getDouble(in, "dueAt")};
    reminder.createdAt = Date{json::getDouble(in, "createdAt")};
    // The target may already hold a value. Without the reset, a reminder read over a completed one
    // would keep the old completion time when the key is absent.
    reminder.completedAt.reset();
    if (auto completed = json::optDouble(in, "completedAt")) reminder.completedAt = Date{*completed};
}

// None of the six members is optional, so each key is written even when its text is empty, as a
// goal may be.
void to_json(OrderedJson &out, const DraftRevision &revision) {
    out = OrderedJson::object();
    out["id"] = revision.id;
    out["handleID"] = revision.handleID;
    out["goal"] = revision.goal;
    out["proposedText"] = revision.proposedText;
    out["editedText"] = revision.editedText;
    out["createdAt"] = revision.createdAt.seconds;
}

void from_json(const Json &in, DraftRevision &revision) {
    json::requireObject(in, "draft revision");
    revision.id = json::getUUID(in, "id");
    revision.handleID = json::getString(in, "handleID");
    revision.goal = json::getString(in, "goal");
    revision.proposedText = json::getString(in, "proposedText");
    revision.editedText = json::getString(in, "editedText");
    revision.createdAt = Date{json::getDouble(in, "createdAt")};
}

void State::remapHandles(const brevane::HandleRemap::Map &map) {
    if (map.empty()) return;
    // Looks a handle up once and does not follow chains: with a -> b and b -> c in the map, a
    // becomes b. The result refers either to the argument or into the map, so the argument must
    // not be a temporary.
    auto moved = [&](const std::string &handle) -> const std::string & {
        auto found = map.find(handle);
        return found == map.end() ? handle : found->second;
    };
    primaryGroupByHandle = brevane::HandleRemap::rekey(primaryGroupByHandle, map);
    // Built afresh because the elements of a set can't be changed in place. Handles that meet
    // become one: {a, b} with b -> a leaves {a}.
    std::set<std::string> muted;
    for (const std::string &handle : mutedHandles)
        muted.insert(moved(handle));
    mutedHandles = std::move(muted);
    // A list without memberHandleIDs stays without them; giving it an empty set of members would
    // make it a different list.
    for (KivSavedSmartList &list : savedSmartLists)
        if (list.memberHandleIDs)
            list.memberHandleIDs = brevane::HandleRemap::mapValues(*list.memberHandleIDs, map);
    for (DraftRevision &revision : draftRevisions)
        revision.handleID = moved(revision.handleID);
    for (Reminder &reminder : reminders)
        reminder.handleID = moved(reminder.handleID);
    for (brevane::KivManualTask &task : manualTasks)
        if (task.handleID) task.handleID = moved(*task.handleID);
}

std::filesystem::path fileURL(const std::filesystem::path &supportFolder) {
    return supportFolder / kFileName;
}

// OrderedJson keeps insertion order, so the order of these lines is the order in the file. A new
// member of State needs a line here and one in decode, or it is lost between sessions.
std::string encode(const State &state) {
    OrderedJson root = OrderedJson::object();
    // A set is written as a sorted array, so the order in which ids were added doesn't show in the
    // file.
    root["completedIDs"] = state.completedIDs;
    root["rejectedIDs"] = state.rejectedIDs;
    root["snoozedUntil"] = dateMap(state.snoozedUntil);
    root["reminders"] = recordArray(state.reminders);
    root["manualTasks"] = recordArray(state.manualTasks);
    root["relationshipGroups"] = recordArray(state.relationshipGroups);
    root["primaryGroupByHandle"] = state.primaryGroupByHandle;
    root["dismissedSuggestionIDs"] = state.dismissedSuggestionIDs;
    root["savedSmartLists"] = recordArray(state.savedSmartLists);
    root["draftRevisions"] = recordArray(state.draftRevisions);
    root["groupingOnboardingCompleted"] = state.groupingOnboardingCompleted;
    root["calendarEnabled"] = state.calendarEnabled;
    json::putOptional(root, "calendarSelectedIDs", state.calendarSelectedIDs);
    // The flag means something only beside a selection. Set without one, it is not written and
    // reads back as false.
    if (state.calendarSelectedIDs) root["calendarSelectionChosen"] = state.calendarSelectionChosen;
    root["dismissedMergeProposalIDs"] = state.dismissedMergeProposalIDs;
    root["mutedHandles"] = state.mutedHandles;
    root["keepInTouch"] = state.keepInTouch;
    json::putOptional(root, "userName", state.userName);
    json::putOptional(root, "userEmail", state.userEmail);
    json::putOptional(root, "userWorld", state.userWorld);
    root["onboardingCompleted"] = state.onboardingCompleted;
    root["deskCoachDismissed"] = state.deskCoachDismissed;
    if (state.morningBrief) root["morningBrief"] = *state.morningBrief;
    return json::write(root);
}

// Fills a local State that is returned only at the end, so an exception halfway leaves the caller
// with nothing half read. Keys not named here are ignored, and since encode writes only the
// members of State, they are gone after the next save.
State decode(std::string_view bytes) {
    const Json root = json::parseBounded(bytes);
    json::requireObject(root, "decisions");
    State state;
    // The base of the three helpers below: apply runs only for a key that is present and not null,
    // and otherwise the field keeps the default from State.
    auto read = [&](const char *key, const std::function<void(const Json &)> &apply) {
        if (const Json *value = member(root, key)) apply(*value);
    };
    auto readBool = [&](const char *key, bool &field) {
        read(key, [&](const Json &v) { field = json::asBool(v); });
    };
    auto readSet = [&](const char *key, std::set<std::string> &field) {
        read(key, [&](const Json &v) { field = readStringSet(v, key); });
    };
    auto readText = [&](const char *key, std::optional<std::string> &field) {
        read(key, [&](const Json &v) { field = json::asString(v); });
    };

    readSet("completedIDs", state.completedIDs);
    readSet("rejectedIDs", state.rejectedIDs);
    read("snoozedUntil", [&](const Json &v) {
        state.snoozedUntil =
            readMap<Date>(v, "snoozedUntil", [](const Json &e) { return Date{json::asDouble(e)}; });
    });
    read("reminders", [&](const Json &v) { state.reminders = readRecords<Reminder>(v, "reminders"); });
    read("manualTasks",
         [&](const Json &v) { state.manualTasks = readRecords<brevane::KivManualTask>(v, "manualTasks"); });
    read("relationshipGroups", [&](const Json &v) {
        state.relationshipGroups = readRecords<KivRelationshipGroup>(v, "relationshipGroups");
    });
    read("primaryGroupByHandle", [&](const Json &v) {
        // The group ids go through asUUID while the handles are taken as plain text. Nothing here
        // checks that a group with that id is among relationshipGroups.
        state.primaryGroupByHandle =
            readMap<std::string>(v, "primaryGroupByHandle", [](const Json &e) { return json::asUUID(e); });
    });
    readSet("dismissedSuggestionIDs", state.dismissedSuggestionIDs);
    read("savedSmartLists", [&](const Json &v) {
        state.savedSmartLists = readRecords<KivSavedSmartList>(v, "savedSmartLists");
    });
    read("draftRevisions",
         [&](const Json &v) { state.draftRevisions = readRecords<DraftRevision>(v, "draftRevisions"); });
    readBool("groupingOnboardingCompleted", state.groupingOnboardingCompleted);
    readBool("calendarEnabled", state.calendarEnabled);
    // Null and [] differ here: null leaves the selection absent, [] stores an empty one.
    read("calendarSelectedIDs",
         [&](const Json &v) { state.calendarSelectedIDs = readStringSet(v, "calendarSelectedIDs"); });
    // Files from before the flag: a stored selection was the only record of a choice ("all off"
    // included), so it is kept as one.
    state.calendarSelectionChosen = state.calendarSelectedIDs.has_value();
    // Has to follow the fallback above, which it overrides when the flag is present. A selection
    // of [] without the flag gives true, the same with a stored false gives false, and no
    // selection and no flag gives false.
    readBool("calendarSelectionChosen", state.calendarSelectionChosen);
    readSet("dismissedMergeProposalIDs", state.dismissedMergeProposalIDs);
    readSet("mutedHandles", state.mutedHandles);
    read("keepInTouch", [&](const Json &v) {
        state.keepInTouch =
            readMap<std::int64_t>(v, "keepInTouch", [](const Json &e) { return json::asInt(e); });
    });
    readText("userName", state.userName);
    readText("userEmail", state.userEmail);
    readText("userWorld", state.userWorld);
    readBool("onboardingCompleted", state.onboardingCompleted);
    readBool("deskCoachDismissed", state.deskCoachDismissed);
    read("morningBrief",
         [&](const Json &v) { state.morningBrief = v.get<brevane::KivPhoneProactive::MorningBrief>(); });
    return state;
}

// Give save() the same StoredFile: what was learned here about an undecodable file lives in that
// object and not in the returned State.
State load(brevane::StoredFile &file) { return file.load<State>(decode, State{}); }

std::optional<std::filesystem::path> save(const State &state, brevane::StoredFile &file) {
    // The text is complete before the file is touched, so an exception while encoding leaves the
    // disk as it was.
    return file.save(encode(state));
}

bool recordDraftRevision(State &state, std::string_view handleID, std::string_view goal,
                         std::string_view proposedText, std::string_view editedText, Date now,
                         std::string id) {
    // Trimmed before the comparison, so an edit that only adds space at the ends, such as "Yes" to
    // "Yes ", is not filed.
    std::string proposed = brevane::text::trim(proposedText);
    std::string edited = brevane::text::trim(editedText);
    // Only the two texts decide; a blank goal is accepted.
    if (proposed.empty() || edited.empty() || brevane::text::canonicallyEqual(proposed, edited)) return false;
    state.draftRevisions.push_back(DraftRevision{std::move(id), std::string(handleID),
                                                 brevane::text::trim(goal), std::move(proposed),
                                                 std::move(edited), now});
    auto &revisions = state.draftRevisions;
    // Up to the limit the list stays in the order of filing; it is sorted by time only once
    // something has to go.
    if (revisions.size() > maxDraftRevisions) {
        // Stable, so among revisions with the same time the one filed first comes first and is
        // dropped first.
        std::stable_sort(
            revisions.begin(), revisions.end(),
            [](const DraftRevision &a, const DraftRevision &b) { return a.createdAt < b.createdAt; });
        // Drops all but the last 200: one of 201, or 51 when a file held 250 and one was added.
        // The size check above keeps the subtraction from reaching before begin().
        revisions.erase(revisions.begin(), revisions.end() - static_cast<std::ptrdiff_t>(maxDraftRevisions));
    }
    return true;
}

} // namespace lumora::KivDispositionStore
