#pragma once
// The work item row's rule-chosen texts and dates: the due chip, the age, the cleaned reason,
// the message bubble, whether a reply can be drafted, the snooze-until-tomorrow time and the
// prompt handed to the agent. Pure functions; any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Line.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

#include <optional>
#include <string>

namespace lumora::KivWorkItemRowText {

struct DueChip {
    std::string text;
    bool urgent = false;
};

// From the brief's "yyyy-MM-dd" deadline; none without one or when it does not parse.
std::optional<DueChip> dueChip(const std::optional<std::string> &dueBy, brevane::Date now,
                               const brevane::Calendar &calendar, const std::string &locale);
// "5h ago" under a day, else "2d ago"; never below 1.
std::string ageLabel(double ageHours);
// Drops the model's "(message index 3)"-style references with the white space before them.
std::string cleanReason(const std::string &reason);
// Line feeds read as spaces; a message with no text is an attachment.
std::string bubbleText(const std::string &text);
bool canDraftReply(bool isGroupChat, bool hasConversation);
std::string accessibilityLabel(brevane::KivWorkQueue::Kind kind, const std::string &displayName);
// 09:00 on the day 24 hours from now; a skipped 09:00 moves forward, a repeated one is its first.
brevane::Date tomorrowMorning(brevane::Date now, const brevane::Calendar &calendar);
inline constexpr double kSnoozeWeek = 604'800;
// The question the agent gets for an item: name, title and reason quoted as the outside text
// they are (a title and a reason are written from someone's message).
brevane::text::Line agentPrompt(const std::string &displayName, const std::string &title,
                                const std::string &reason);

} // namespace lumora::KivWorkItemRowText
