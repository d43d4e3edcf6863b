// Keep-in-touch rhythms: stored per person, group or saved list, turned into rules, and lapsed
// ones turned into Desk items a few at a time.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Visible.hpp"

#include <algorithm>

namespace KivKeepInTouch = brevane::KivKeepInTouch;
using Item = brevane::KivWorkQueue::Item;

namespace {

// A stored key is one of these prefixes followed by a handle for a person, or by a UUID for a
// group or a saved list.
constexpr std::string_view kPersonPrefix = "person:";
constexpr std::string_view kGroupPrefix = "group:";
constexpr std::string_view kListPrefix = "list:";
constexpr double kTouchScore = 3;
constexpr std::size_t kTouchContext = 3;

// The stored id's form (upper-case) of a UUID written in either case; none for other text.
std::optional<std::string> uuidKey(std::string_view text) {
    // Only a to f need changing, since a valid UUID has no other letters: 'c' becomes 'C', while
    // digits and hyphens pass through.
    if (!brevane::isUUID(text)) return std::nullopt;
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c; });
    return upper;
}

template <class Relationships> std::vector<std::string> handlesOf(const Relationships &relationships) {
    std::vector<std::string> handles;
    handles.reserve(relationships.size());
    for (const auto &r : relationships)
        handles.push_back(r.handleID);
    return handles;
}

} // namespace

// No value removes the rhythm, and removing one that isn't stored does nothing to the map.
void KivAppState::setKeepInTouch(const std::string &key, std::optional<std::int64_t> days) {
    if (days)
        m_dispositions.keepInTouch.insert_or_assign(key, *days);
    else
        m_dispositions.keepInTouch.erase(key);
    dispositionsDidChange();
    saveDispositions();
}

// Each stored rhythm gives at most one rule. Groups and lists are resolved to handles on every
// call, so a rule follows the membership of the moment.
std::vector<KivKeepInTouch::Rule> KivAppState::keepInTouchRules() const {
    std::vector<KivKeepInTouch::Rule> rules;
    const auto &d = m_dispositions;
    for (const auto &[key, days] : d.keepInTouch) {
        const std::string_view k(key);
        if (k.starts_with(kPersonPrefix)) {
            // "person:abc" gives the handle "abc". The empty name marks a personal rhythm, which
            // runKeepInTouchPass words differently.
            rules.push_back({key, "", days, {std::string(k.substr(kPersonPrefix.size()))}});
        } else if (k.starts_with(kGroupPrefix)) {
            // Text that is no UUID leaves the id empty, the search then matches no group, and the
            // rhythm stays stored without giving a rule. A group that no longer exists ends the
            // same way; lists below work alike.
            const auto id = uuidKey(k.substr(kGroupPrefix.size()));
            const auto group = std::find_if(d.relationshipGroups.begin(), d.relationshipGroups.end(),
                                            [&id](const auto &g) { return id && g.id == *id; });
            if (group != d.relationshipGroups.end())
                rules.push_back({key, group->name, days, handlesOf(members(*group))});
        } else if (k.starts_with(kListPrefix)) {
            const auto id = uuidKey(k.substr(kListPrefix.size()));
            const auto list = std::find_if(d.savedSmartLists.begin(), d.savedSmartLists.end(),
                                           [&id](const auto &l) { return id && l.id == *id; });
            if (list != d.savedSmartLists.end())
                rules.push_back({key, list->name, days, handlesOf(contacts(*list))});
        }
    }
    return rules;
}

void KivAppState::runKeepInTouchPass(brevane::Date now) {
    const auto rules = keepInTouchRules();
    if (rules.empty()) return;
    // Gathers the ids already completed, rejected or in the work list. They compare directly with
    // touches because a touch's id becomes its item's id below.
    std::set<std::string> known = m_dispositions.completedIDs;
    known.insert(m_dispositions.rejectedIDs.begin(), m_dispositions.rejectedIDs.end());
    for (const auto &i : m_allWorkItems)
        known.insert(i.id);
    const auto touches = KivKeepInTouch::dueTouches(rules, threads(), m_dispositions.mutedHandles, known, now,
                                                    KivKeepInTouch::sweepCap);
    std::vector<Item> items;
    for (const auto &touch : touches) {
        const auto thread = std::find_if(threads().begin(), threads().end(),
                                         [&touch](const auto &t) { return t.handleID == touch.handleID; });
        // The check for messages also protects the back() call below, which is undefined on an
        // empty thread.
        if (thread == threads().end() || thread->messages.empty()) continue;
        const auto named = m_names->find(touch.handleID);
        // A nameless person's item keeps no name, so it reads as their nameless name wherever shown.
        const std::optional<std::string> own = named != m_names->end() ? named->second : thread->displayName;
        // This name is for the title and the reason only; the item's own name field is filled from
        // the value above, or left empty when that would draw nothing.
        const std::string name = displayName(touch.handleID, thread->displayName);
        // A list named "Mentors" after 45 quiet days reads: No contact in 45 days — your “Mentors”
        // keep-in-touch rhythm.
        std::string reason = "No contact in ";
        reason.append(std::to_string(touch.daysQuiet)).append(" days \u2014 your ");
        if (touch.listName.empty())
            reason.append("personal rhythm with ").append(name).append(".");
        else
            reason.append("\u201c").append(touch.listName).append("\u201d keep-in-touch rhythm.");
        const auto &messages = thread->messages;
        // Of 5 messages the 3rd to the 5th go along as context; a thread of 3 or fewer goes whole.
        const auto contextStart =
            messages.size() > kTouchContext ? messages.end() - kTouchContext : messages.begin();
        // The age is given in hours, as promote also does, so 45 quiet days become 1080.
        items.emplace_back(touch.id, brevane::KivWorkQueue::Kind::promise, touch.handleID,
                           own && !brevane::text::drawsNothing(*own) ? own : std::nullopt,
                           "Touch base with " + name, reason, messages.back(),
                           static_cast<double>(touch.daysQuiet) * 24, kTouchScore,
                           std::vector<brevane::RawMessage>(contextStart, messages.end()));
    }
    if (items.empty()) return;
    // Counts the touches offered; appendWorkItems may still hold some back after checking them
    // against the ledger and the decisions.
    if (m_services.agentLog)
        m_services.agentLog->note("keep_in_touch", std::to_string(items.size()) + " touches due");
    appendWorkItems(items);
}
