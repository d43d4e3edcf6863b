#pragma once
// A group chat as the analysis layers read it: identifier, title, participants, text messages
// oldest first and the laugh reactions each member's messages drew. The user never carries a
// handle: a message without a sender handle is the user's, and member maps key the user as
// "me". Plain values; thread-safe to read.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/NamelessNames.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brevane {

struct GroupMessage {
    Date date;
    std::optional<std::string> senderHandle; // as the source gave it; absent for the user
    std::string text;

    bool operator==(const GroupMessage &) const = default;
};

struct GroupThread {
    // Display names by handle, as the application keeps them for every known handle.
    using Names = std::unordered_map<std::string, std::string>;

    static constexpr const char *meKey = "me";

    std::string guid; // also the thread's id
    std::optional<std::string> name;
    std::vector<std::string> participants;
    std::vector<GroupMessage> messages;                 // oldest first
    std::map<std::string, std::int64_t> laughReactions; // member key -> laugh reactions drawn

    const std::string &id() const { return guid; }

    // What groups are labelled with, as the application names people: `names` first, then each
    // of `people` (everyone known, without messages) by their own name; the nameless over
    // `direct` and `people` (`earlier`, when made of the same people and names, is shared).
    struct Naming {
        Names names;
        NamelessNames nameless;
    };
    static Naming naming(const std::map<std::string, std::string> &names,
                         const std::vector<ContactThread> &direct, const std::vector<ContactThread> &people,
                         const NamelessNames *earlier = nullptr);

    // The title when it has one, else the first two member labels ("Ann, Bob & 3 others"),
    // else "Group chat".
    std::string displayName(const Names &names, const NamelessNames &nameless) const;
    // The first word of the member's name that shows; a member whose name draws nothing, or who
    // has none, goes by their name in `nameless` (the one every page shows). "someone" for a
    // message without a sender handle.
    static std::string senderLabel(const std::string &handle, const Names &names,
                                   const NamelessNames &nameless);
    // The group as a one-to-one thread under its guid: the user's messages as they are, every
    // other message prefixed "Label: "; every message read.
    ContactThread asContactThread(const Names &names, const NamelessNames &nameless) const;
    // "Ann, Bob, Cy & 2 more" from the first words of the first three participants' names.
    std::string fallbackName(const std::function<std::string(const std::string &)> &resolve) const;
    // Newest first: messages containing any term (case-insensitive), from start (inclusive) up
    // to the end of the day that `end` names.
    std::vector<GroupMessage> search(const std::vector<std::string> &terms, std::optional<Date> start,
                                     std::optional<Date> end, std::int64_t limit) const;
    // The `limit` messages nearest to `around`, oldest first.
    std::vector<GroupMessage> window(Date around, std::int64_t limit) const;
    // The last `limit` messages, oldest first.
    std::vector<GroupMessage> recent(std::int64_t limit) const;

    bool operator==(const GroupThread &) const = default;
};

} // namespace brevane
