#pragma once
// The messaging coach's system prompts (one person, the whole texting life, a question from the
// paired phone) and the coach conversation as chat messages for the model. Lives with the
// reports because it reads their records, which the companion layer cannot see. Pure
// functions; thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Brevane/agent/Agent.hpp"
#include "Brevane/companion/MemoryEntry.hpp"
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/reports/PersonInsights.hpp"
#include "Brevane/reports/WrappedStats.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane::CoachPrompt {

struct Turn {
    enum class Role { user, coach };
    Role role = Role::user;
    std::string text;

    bool operator==(const Turn &) const = default;
};

struct TopPerson {
    std::string name;
    std::int64_t count = 0;
};

// The last recentCount messages of the thread are quoted as untrusted evidence, dated "MMM d"
// in the process's locale and zone.
std::string personSystem(const std::string &name, const ContactThread &thread, const PersonInsights &insights,
                         int recentCount, const std::vector<MemoryEntry> &memory,
                         const std::optional<std::string> &insight,
                         const std::optional<std::string> &focusGuidance, const Calendar &calendar,
                         bool includeTextTools);

// Only the first five top people are named.
std::string generalSystem(const WrappedStats &stats, const std::vector<TopPerson> &topPeople,
                          const std::vector<MemoryEntry> &memory, const std::optional<std::string> &insight,
                          const std::optional<std::string> &focusGuidance, const Calendar &calendar,
                          bool includeTextTools);

// Aggregate figures only; tools only when message lookups are allowed.
std::string remoteSystem(const WrappedStats &stats, const std::optional<std::string> &personName,
                         const std::optional<PersonInsights> &person, const std::vector<TopPerson> &topPeople,
                         const std::optional<std::string> &focusGuidance, bool allowsMessageLookups,
                         bool includeTextTools);

std::vector<Agent::ChatMessage> messages(const std::vector<Turn> &transcript);

} // namespace brevane::CoachPrompt
