#pragma once
// The unprompted waiting insight: one of the user's top people has waited a day or more on an
// answer to a question. Uses the priority inbox's selection and order. Pure; the naming
// function runs on the caller's thread, at most once.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane::Proactive {

struct Insight {
    enum class Kind { waiting };
    Kind kind = Kind::waiting;
    std::string handleID;
    std::string text;    // "<name> has been waiting <age> on a reply."
    std::string starter; // "Help me reply to <name>", for the coach
    bool operator==(const Insight &) const = default;
};

std::string_view kindWord(Insight::Kind kind);
std::optional<Insight::Kind> kindFromWord(std::string_view word);

inline constexpr std::size_t kTopPeople = 15;
inline constexpr int kCandidates = 5;
inline constexpr double kMinimumWaitHours = 20;

// None or one insight. The calendar is not consulted.
std::vector<Insight> detect(const std::vector<ContactThread> &threads,
                            const std::vector<std::string> &topHandles,
                            const std::function<std::string(const std::string &)> &resolveName,
                            const Calendar &calendar, Date now);
// "47 hours" under 48 hours, whole days from then on ("2 days").
std::string age(double hours);

} // namespace brevane::Proactive
