#pragma once
// The shared spam-handle rule and the ranked list of people waiting for the user's reply.
// Stateless; pure functions, thread-safe.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane::PriorityInbox {

// One person who wrote last and waits for a reply.
struct Item {
    std::string handleID;
    std::optional<std::string> displayName;
    RawMessage lastMessage; // the thread's newest message, always a received one
    double waitingHours = 0;
    std::int64_t unreadCount = 0; // unread received messages since the user's last sent message
    std::int64_t totalMessages = 0;
    double score = 0;

    bool operator==(const Item &) const = default;
};

// A short code, a sender name or a no-reply address.
bool isLikelySpamHandle(std::string_view handle);

// Best first; `limit` below 1 gives nothing.
std::vector<Item> candidates(const std::vector<ContactThread> &threads, Date now, int limit);

bool hasObservableReplyCue(const Item &item);

// Asks a model to pick the conversations that deserve a reply; names are keyed by handle and
// never expose a raw handle.
std::string selectPrompt(const std::vector<Item> &items, const std::map<std::string, std::string> &names,
                         int pick);

} // namespace brevane::PriorityInbox
