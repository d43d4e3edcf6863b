/*
 * Converts single threads to JSON and sorts whole lists of them in place. A caller sorts first and
 * then converts element by element, because the conversion keeps messages in the order it finds
 * them. Optional fields that are absent become null instead of being left out, so every object of
 * a kind has the same keys, in the order they are assigned here.
 */
#pragma once
// JSON forms of projected threads for the developer tool, with the ties that the library
// leaves open broken here (count, then handle), so that output is byte-stable.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/GroupThread.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace brevane::tool {

inline nlohmann::ordered_json contactThreadJson(const ContactThread &thread) {
    nlohmann::ordered_json out;
    out["handleID"] = thread.handleID;
    // A name that is present but empty stays an empty string; only an absent one becomes null.
    out["displayName"] = thread.displayName ? nlohmann::ordered_json(*thread.displayName) : nullptr;
    out["personID"] = thread.personID ? nlohmann::ordered_json(*thread.personID) : nullptr;
    // Starting from array() makes a thread without messages print as [], where a
    // default-constructed value would print as null.
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    // Every inner pair begins with a string, so the library builds an object from the list and not
    // an array of arrays.
    for (const auto &m : thread.messages)
        messages.push_back(
            {{"date", dates::iso8601(m.date)}, {"fromMe", m.isFromMe}, {"read", m.isRead}, {"text", m.text}});
    out["messages"] = std::move(messages);
    return out;
}

inline nlohmann::ordered_json groupThreadJson(const GroupThread &group) {
    nlohmann::ordered_json out;
    out["guid"] = group.guid;
    out["name"] = group.name ? nlohmann::ordered_json(*group.name) : nullptr;
    out["participants"] = group.participants;
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const auto &m : group.messages)
        messages.push_back({{"date", dates::iso8601(m.date)},
                            {"sender", m.senderHandle ? nlohmann::ordered_json(*m.senderHandle) : nullptr},
                            {"text", m.text}});
    out["messages"] = std::move(messages);
    nlohmann::ordered_json laughs = nlohmann::ordered_json::object();
    for (const auto &[key, count] : group.laughReactions)
        laughs[key] = count;
    out["laughReactions"] = std::move(laughs);
    return out;
}

inline void sortContactThreads(std::vector<ContactThread> &threads) {
    std::sort(threads.begin(), threads.end(), [](const ContactThread &a, const ContactThread &b) {
        // Longest thread first: handles b, a and c with 5, 5 and 9 messages come out as c, a, b.
        if (a.messages.size() != b.messages.size()) return a.messages.size() > b.messages.size();
        return a.handleID < b.handleID;
    });
}

inline void sortGroupThreads(std::vector<GroupThread> &groups) {
    std::sort(groups.begin(), groups.end(), [](const GroupThread &a, const GroupThread &b) {
        if (a.messages.size() != b.messages.size()) return a.messages.size() > b.messages.size();
        return a.guid < b.guid;
    });
}

} // namespace brevane::tool
