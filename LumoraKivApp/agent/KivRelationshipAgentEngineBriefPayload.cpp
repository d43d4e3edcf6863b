// The desk brief's user message and the fingerprint of its inputs.
#include "LumoraKivApp/agent/KivRelationshipAgentEngineInternal.hpp"

#include "LumoraKivApp/agent/KivAgentTimestamp.hpp"

#include "Brevane/foundation/Text.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

using Engine = KivRelationshipAgentEngine;

namespace {

constexpr std::size_t kMaxItems = 40;
constexpr std::size_t kMaxTasks = 30;
constexpr std::size_t kMaxReminders = 20;
constexpr std::size_t kMaxRelationships = 10;
constexpr std::size_t kEvidenceMessages = 3;
constexpr std::size_t kEvidenceCharacters = 300;
constexpr const char *kSeparator = " · ";

// "yyyy-MM-dd" in the default locale, its calendar and the default zone.
std::string localeDay(brevane::Date date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd"), icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return brevane::dates::dayString(date);
    icu::UnicodeString out;
    format.format(date.unixSeconds() * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string evidence(const Engine::WorkItem &item, const std::string &name) {
    const auto context = item.focusedContext();
    const std::size_t first = context.size() > kEvidenceMessages ? context.size() - kEvidenceMessages : 0;
    std::vector<std::string> parts;
    for (std::size_t i = first; i < context.size(); ++i) {
        const auto &message = context[i];
        parts.push_back(
            brevane::text::Line::speaker(message.isFromMe, name).text() + ": " +
            brevane::text::prefix(brevane::text::untrustedLine(message.text), kEvidenceCharacters));
    }
    return brevane::text::join(parts, " | ");
}

} // namespace

std::string Engine::briefPayload(const std::vector<WorkItem> &items,
                                 const std::vector<brevane::KivManualTask> &manualTasks,
                                 const std::vector<Reminder> &reminders, const KivAppState &state) const {
    using brevane::text::untrustedLine;
    std::vector<std::string> lines{"OPEN WORK ITEMS"};
    for (std::size_t i = 0; i < std::min(items.size(), kMaxItems); ++i) {
        const auto &item = items[i];
        const std::string name = untrustedLine(state.displayName(item.handleID, item.displayName));
        lines.push_back("id=" + item.id + kSeparator + name + kSeparator +
                        std::string(brevane::KivWorkQueue::rawValue(item.kind)) + kSeparator +
                        untrustedLine(item.title) + " · why: " + untrustedLine(item.reason) + kSeparator +
                        "age: " + std::to_string(static_cast<std::int64_t>(std::trunc(item.ageHours))) +
                        "h · evidence: " + evidence(item, name));
    }
    if (!manualTasks.empty()) {
        lines.emplace_back();
        lines.emplace_back("USER-ADDED TASKS");
        for (std::size_t i = 0; i < std::min(manualTasks.size(), kMaxTasks); ++i) {
            const auto &task = manualTasks[i];
            std::vector<std::string> parts;
            if (task.personName && !task.personName->empty())
                parts.push_back("person: " + untrustedLine(*task.personName));
            if (task.dueAt) parts.push_back("due: " + KivAgentTimestamp::wording(*task.dueAt));
            const std::string title = untrustedLine(task.title);
            // Each line starts with our own text, never with a title or a name.
            lines.push_back(
                "- " + (parts.empty() ? title : title + kSeparator + brevane::text::join(parts, kSeparator)));
        }
    }
    if (!reminders.empty()) {
        lines.emplace_back();
        lines.emplace_back("ACTIVE REMINDERS");
        for (std::size_t i = 0; i < std::min(reminders.size(), kMaxReminders); ++i) {
            const auto &reminder = reminders[i];
            const auto thread = state.thread(reminder.handleID);
            const std::string name = untrustedLine(
                state.displayName(reminder.handleID, thread ? thread->displayName : std::nullopt));
            lines.push_back("“" + name + "” · due " + localeDay(reminder.dueAt) + ": " +
                            untrustedLine(reminder.title));
        }
    }
    lines.emplace_back();
    lines.emplace_back("RECENT RELATIONSHIP ACTIVITY");
    const auto relationships = state.allRelationships();
    for (std::size_t i = 0; i < std::min(relationships.size(), kMaxRelationships); ++i)
        lines.push_back(contactLine(relationships[i], state));
    return brevane::text::join(lines, "\n");
}

std::string Engine::briefFingerprint(const std::vector<WorkItem> &items,
                                     const std::vector<brevane::KivManualTask> &manualTasks,
                                     const std::vector<Reminder> &reminders) {
    std::vector<std::string> itemIDs;
    itemIDs.reserve(items.size() + manualTasks.size());
    for (const auto &item : items)
        itemIDs.push_back(item.id);
    for (const auto &task : manualTasks)
        itemIDs.push_back("manual-" + brevane::text::upper(task.id));
    std::vector<std::string> reminderIDs;
    reminderIDs.reserve(reminders.size());
    for (const auto &reminder : reminders)
        reminderIDs.push_back(brevane::text::upper(reminder.id));
    return lumora::KivDeskBriefRefreshPolicy::changeFingerprint(itemIDs, reminderIDs);
}
