#pragma once
// One group chat summed up from the user's point of view: who writes how much, whose messages
// draw laughs, who restarts the conversation after a silence, the group's hours, and the role
// the user plays, with one line that says so. In memory, no database; never fails. Plain
// values; thread-safe.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/GroupThread.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevane {

struct GroupStats {
    enum class Role { comedian, engine, instigator, lurker, regular };

    struct Member {
        std::string key; // sender handle, or "me"
        std::int64_t count = 0;
        double share = 0; // count / total
        std::int64_t laughs = 0;
        double laughRate = 0; // laughs per 100 messages
        std::int64_t initiations = 0;

        bool isMe() const { return key == GroupThread::meKey; }
        bool operator==(const Member &) const = default;
    };

    // A message more than this long after the previous one restarts the conversation.
    static constexpr double sessionGap = 10800;

    std::int64_t total = 0;
    std::vector<Member> members;        // most messages first
    std::optional<std::int64_t> myRank; // 1-based; absent when the user wrote nothing
    Role role = Role::lurker;
    std::string roleLine;
    std::array<std::int64_t, 24> hourly{};
    std::optional<Date> lastMessage;

    // Hours of the day in the given IANA time zone, or the process's local zone when absent.
    static GroupStats compute(const GroupThread &group,
                              const std::optional<std::string> &timeZoneID = std::nullopt);
    // The text, lower-cased, holds a laugh marker anywhere ("lollipop" counts).
    static bool isLaugh(std::string_view text);
    // The user's role and its line from the sorted member list compute builds.
    static std::pair<Role, std::string> myRole(const std::vector<Member> &members);

    const Member *me() const;
    const Member *topTalker() const;
    const Member *topLaughGetter() const; // >= 15 messages and >= 3 laughs, best rate
    const Member *topInitiator() const;   // >= 3 initiations, most

    bool operator==(const GroupStats &) const = default;
};

std::string_view toString(GroupStats::Role role); // "The Comedian", ...
std::optional<GroupStats::Role> groupRoleFromString(std::string_view text);

} // namespace brevane
