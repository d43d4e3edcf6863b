// The desk brief's user message and the fingerprint of its inputs.
#include "LumoraKivApp/agent/KivRelationshipAgentEngineInternal.hpp"

#include "LumoraKivApp/agent/KivAgentTimestamp.hpp"

#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

using Engine = KivRelationshipAgentEngine;

namespace {

using brevane::text::Line;
using brevane::text::Ours;
using brevane::text::Outside;

// These caps limit what the message lists. The fingerprint is taken over every item, task and
// reminder, so a change beyond a cap still counts as a change.
constexpr std::size_t kMaxItems = 40;
constexpr std::size_t kMaxTasks = 30;
constexpr std::size_t kMaxReminders = 20;
constexpr std::size_t kMaxRelationships = 10;
constexpr std::size_t kEvidenceMessages = 3;
constexpr std::size_t kEvidenceCharacters = 300;

// "yyyy-MM-dd" in the default locale, its calendar and the default zone.
std::string localeDay(brevane::Date date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd"), icu::Locale::getDefault(), status);
    // If ICU can't build the format, the plain day string stands in, so the reminder still shows a
    // date.
    if (U_FAILURE(status)) return brevane::dates::dayString(date);
    icu::UnicodeString out;
    // ICU counts in milliseconds since 1970, hence the factor of 1000.
    format.format(date.unixSeconds() * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

// The last messages of the item's conversation, each quoted after its speaker.
Line evidence(const Engine::WorkItem &item, const std::string &name) {
    const auto context = item.focusedContext();
    // With 8 messages this starts at index 5 and takes 5, 6 and 7; with 3 or fewer it starts at 0.
    // The size test comes first because the unsigned subtraction would wrap below zero.
    const std::size_t first = context.size() > kEvidenceMessages ? context.size() - kEvidenceMessages : 0;
    std::vector<Line> said;
    for (std::size_t i = first; i < context.size(); ++i)
        said.push_back(Line::said(context[i].isFromMe, name, Outside{context[i].text, kEvidenceCharacters}));
    return Line::conversation(said);
}

} // namespace

// Every value someone else wrote, or the model chose while reading it (a task's title), is
// quoted: no name or title can write a field of its own between the " · " separators.
std::string Engine::briefPayload(const std::vector<WorkItem> &items,
                                 const std::vector<brevane::KivManualTask> &manualTasks,
                                 const std::vector<Reminder> &reminders, const KivAppState &state) const {
    // The work item and relationship headings are written even when nothing follows them; tasks
    // and reminders get a section only when there are some. `triage` passes the same lists here
    // and to `briefFingerprint`.
    std::vector<Line> lines{Line::compose("OPEN WORK ITEMS")};
    for (std::size_t i = 0; i < std::min(items.size(), kMaxItems); ++i) {
        const auto &item = items[i];
        // Resolved once and used twice, so the contact has the same name in the item's field and
        // as the speaker in its evidence.
        const std::string name = state.displayName(item.handleID, item.displayName);
        // The id goes in as it stands because the answer refers to items by it, and
        // `briefRequestEnded` validates against the same ids. The age is cut to whole hours: 5.9
        // becomes 5h.
        lines.push_back(Line::compose(
            "id={} · {} · {} · {} · why: {} · age: {}h · evidence: {}",
            {Ours{item.id}, Line::quoted(Outside{name}), Ours{brevane::KivWorkQueue::rawValue(item.kind)},
             Line::quoted(Outside{item.title}), Line::quoted(Outside{item.reason}),
             static_cast<std::int64_t>(std::trunc(item.ageHours)), evidence(item, name)}));
    }
    if (!manualTasks.empty()) {
        // An empty line entry, which the final join turns into a blank line between sections.
        lines.emplace_back();
        lines.push_back(Line::compose("TASKS ON THE USER'S LIST (a quoted title may come from messages)"));
        for (std::size_t i = 0; i < std::min(manualTasks.size(), kMaxTasks); ++i) {
            const auto &task = manualTasks[i];
            // Person and due date are appended only if the task has them, so the model sees no
            // empty fields.
            Line line = Line::compose("- {}", {Line::quoted(Outside{task.title})});
            if (task.personName && !task.personName->empty())
                line += Line::compose(" · person: {}", {Line::quoted(Outside{*task.personName})});
            if (task.dueAt)
                line += Line::compose(" · due: {}", {Ours{KivAgentTimestamp::wording(*task.dueAt)}});
            lines.push_back(std::move(line));
        }
    }
    if (!reminders.empty()) {
        lines.emplace_back();
        lines.push_back(Line::compose("ACTIVE REMINDERS"));
        for (std::size_t i = 0; i < std::min(reminders.size(), kMaxReminders); ++i) {
            const auto &reminder = reminders[i];
            // A reminder's conversation may not be found; the name is then looked up from the
            // handle alone, without the thread's own display name.
            const auto thread = state.thread(reminder.handleID);
            const std::string name =
                state.displayName(reminder.handleID, thread ? thread->displayName : std::nullopt);
            lines.push_back(Line::quoted(Outside{name}) +
                            Line::compose(" · due {}: {}", {Ours{localeDay(reminder.dueAt)},
                                                            Line::quoted(Outside{reminder.title})}));
        }
    }
    lines.emplace_back();
    lines.push_back(Line::compose("RECENT RELATIONSHIP ACTIVITY"));
    const auto relationships = state.allRelationships();
    for (std::size_t i = 0; i < std::min(relationships.size(), kMaxRelationships); ++i)
        lines.push_back(contactLine(relationships[i], state));
    // Joined last, with one newline between entries, so no section adds its own line breaks.
    return Line::join(lines, "\n").text();
}

// Built from ids alone. A new title or age under the same id leaves the fingerprint as it was, and
// the shown brief stands until an id comes or goes or the local day changes.
std::string Engine::briefFingerprint(const std::vector<WorkItem> &items,
                                     const std::vector<brevane::KivManualTask> &manualTasks,
                                     const std::vector<Reminder> &reminders) {
    std::vector<std::string> itemIDs;
    itemIDs.reserve(items.size() + manualTasks.size());
    for (const auto &item : items)
        itemIDs.push_back(item.id);
    // The prefix marks a task's id off from the work item ids it shares the list with, and upper
    // case makes spelling differences irrelevant: "ab1" becomes "manual-AB1".
    for (const auto &task : manualTasks)
        itemIDs.push_back("manual-" + brevane::text::upper(task.id));
    // Reminders are passed as their own list, so their ids need no prefix.
    std::vector<std::string> reminderIDs;
    reminderIDs.reserve(reminders.size());
    for (const auto &reminder : reminders)
        reminderIDs.push_back(brevane::text::upper(reminder.id));
    return lumora::KivDeskBriefRefreshPolicy::changeFingerprint(itemIDs, reminderIDs);
}
