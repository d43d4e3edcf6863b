// Work discovery, first half: eligible conversations, their records, packing and the prompt.
#include "LumoraKivApp/intelligence/KivPrompts.hpp"
#include "LumoraKivApp/intelligence/KivWorkQueueIntelligence.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/work/KivTriage.hpp"
#include "Brevane/work/KivWorkQueueCache.hpp"
#include "Brevane/work/PriorityInbox.hpp"

#include <algorithm>
#include <numeric>

namespace lumora::KivWorkQueueIntelligence {

namespace json = brevane::json;
namespace text = brevane::text;
namespace dates = brevane::dates;

namespace {

// Stands in for a message whose text normalises to nothing. The message still takes its place in
// the conversation, so the indexes of those after it do not shift.
constexpr std::string_view kEmptyTextPlaceholder = "[attachment or non-text message]";

// A missing scope admits every handle, while an empty set admits none. The newest message is read
// from back(), so a thread's messages must run from oldest to newest. At least one message must
// come from each side: a thread nobody answered is left out.
bool eligible(const ContactThread &thread, const std::optional<std::set<std::string>> &scope, Date cutoff) {
    if (scope && !scope->contains(thread.handleID)) return false;
    if (brevane::PriorityInbox::isLikelySpamHandle(thread.handleID)) return false;
    // The empty test has to come first, because back() on an empty vector is undefined. A message
    // dated exactly at the cutoff still counts as recent.
    if (thread.messages.empty() || thread.messages.back().date < cutoff) return false;
    const bool mine = std::any_of(thread.messages.begin(), thread.messages.end(),
                                  [](const RawMessage &m) { return m.isFromMe; });
    if (!mine) return false;
    return std::any_of(thread.messages.begin(), thread.messages.end(),
                       [](const RawMessage &m) { return !m.isFromMe; });
}

// Looks at no more than the last 100 messages, so the result lies between 0 and 100. A thread of
// 250 messages is counted from index 150. Very busy threads can therefore tie at 100, and
// makeBatches then orders them by their newest message.
std::int64_t recentCount(const ContactThread &thread, Date cutoff) {
    const auto &m = thread.messages;
    const std::size_t first = m.size() > 100 ? m.size() - 100 : 0;
    return std::count_if(m.begin() + static_cast<std::ptrdiff_t>(first), m.end(),
                         [cutoff](const RawMessage &x) { return x.date >= cutoff; });
}

std::string normalisedText(const std::string &raw) {
    // Splitting into words and joining with single spaces removes runs of whitespace. The cut to
    // kMessageCharacters comes last, so the limit is spent on the text that is kept and not on
    // spacing.
    const std::string joined = text::join(text::words(text::untrustedLine(raw)), " ");
    if (joined.empty()) return std::string(kEmptyTextPlaceholder);
    return text::prefix(joined, kMessageCharacters);
}

json::OrderedJson toJson(const Conversation &c) {
    json::OrderedJson messages = json::OrderedJson::array();
    for (const auto &m : c.messages)
        messages.push_back(
            {{"index", m.index}, {"sentAt", m.sentAt}, {"speaker", m.speaker}, {"text", m.text}});
    json::OrderedJson out;
    out["threadKey"] = c.threadKey;
    out["person"] = c.person;
    out["messages"] = std::move(messages);
    // An unset optional is left out of the object instead of being written as null. A
    // currentlyOpen that is set but empty is still written, as an empty array, so "nothing open"
    // and "not an incremental look" read differently.
    if (c.newEvidenceStartsAtIndex) out["newEvidenceStartsAtIndex"] = *c.newEvidenceStartsAtIndex;
    if (c.currentlyOpen) {
        json::OrderedJson open = json::OrderedJson::array();
        for (const auto &o : *c.currentlyOpen)
            open.push_back({{"itemID", o.itemID}, {"title", o.title}, {"anchoredAt", o.anchoredAt}});
        out["currentlyOpen"] = std::move(open);
    }
    return out;
}

} // namespace

std::string Conversation::encoded() const { return json::write(toJson(*this)); }

// Joins objects that are already encoded, so only the brackets and commas are added here. Three
// conversations of 100 bytes give 304 bytes: 300, two commas and two brackets. Without
// conversations the result is an empty array.
std::string Batch::payload() const {
    std::string out = "[";
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        if (i) out += ',';
        out += conversations[i].encoded();
    }
    return out + "]";
}

// Ranks the eligible threads, then packs them greedily in that order. A batch that has been closed
// is not reopened, even if a later, smaller conversation would have fitted. The ranking holds
// pointers into threads, which must not change during the call.
std::vector<Batch> makeBatches(const std::vector<ContactThread> &threads,
                               const std::map<std::string, std::string> &names,
                               const brevane::NamelessNames &nameless, Date now,
                               const std::optional<std::set<std::string>> &scope,
                               const std::map<std::string, std::int64_t> &appendedAfterMessageCount,
                               const std::map<std::string, std::vector<Item>> &incumbentByHandle) {
    const Date cutoff = now.adding(-kLookbackSeconds);
    struct Ranked {
        const ContactThread *thread;
        std::int64_t recent;
    };
    std::vector<Ranked> ranked;
    for (const auto &thread : threads)
        if (eligible(thread, scope, cutoff)) ranked.push_back({&thread, recentCount(thread, cutoff)});
    // Eligible threads have at least one message, so back() is valid here. Threads equal in both
    // count and date keep their input order, which makes the thread keys the same for the same
    // input.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.recent != b.recent) return a.recent > b.recent;
        return a.thread->messages.back().date > b.thread->messages.back().date;
    });

    std::vector<Batch> batches;
    Batch current;
    std::size_t currentBytes = 0;
    for (std::size_t n = 0; n < ranked.size(); ++n) {
        const ContactThread &thread = *ranked[n].thread;
        // Numbered by rank across the whole run, not per batch, so a key occurs in one batch only.
        // If the first batch ends with thread_7, the next one starts with thread_8.
        const std::string key = "thread_" + std::to_string(n);
        std::optional<std::string> known;
        if (auto it = names.find(thread.handleID); it != names.end()) known = it->second;
        // Only a real name is kept: a person without one is named where shown, by the one fallback.
        const std::optional<std::string> realName = known ? known : thread.displayName;

        Conversation conversation;
        conversation.threadKey = key;
        conversation.person = brevane::KivTriage::modelSafePerson(thread.handleID, known, thread.displayName,
                                                                  nameless.nameOf(thread.handleID));

        // Stays empty when the caller gave no message count for this handle, which is different
        // from a count of zero.
        std::optional<std::int64_t> appended;
        if (auto it = appendedAfterMessageCount.find(thread.handleID); it != appendedAfterMessageCount.end())
            appended = it->second;
        auto window = brevane::KivWorkQueueCache::analysisWindow(thread.messages, appended, kContextCount,
                                                                 kFullScanLimit);
        // Indexes count from the start of the window, not of the thread. The same window is stored
        // under the same key in messageWindowsByKey, so index 4 in the payload is element 4 there.
        for (std::size_t i = 0; i < window.messages.size(); ++i) {
            const RawMessage &m = window.messages[i];
            conversation.messages.push_back({static_cast<std::int64_t>(i), dates::iso8601(m.date),
                                             m.isFromMe ? "YOU" : "THEM", normalisedText(m.text)});
        }
        std::set<std::string> incumbentIDs;
        // Open items are shown only when the window marks where new evidence starts. The list is
        // created before the lookup, so a handle without incumbents still gets an empty one.
        if (window.newEvidenceStartIndex) {
            conversation.newEvidenceStartsAtIndex = window.newEvidenceStartIndex;
            conversation.currentlyOpen.emplace();
            if (auto it = incumbentByHandle.find(thread.handleID); it != incumbentByHandle.end()) {
                for (const auto &item : it->second) {
                    // The ID is recorded before the cap is tested. The set therefore holds all of
                    // the handle's incumbents, while the model is shown at most kMaxOpenItems of
                    // them.
                    incumbentIDs.insert(item.id);
                    if (conversation.currentlyOpen->size() < kMaxOpenItems)
                        conversation.currentlyOpen->push_back({item.id,
                                                               text::prefix(item.title, kOpenTitleCharacters),
                                                               dates::iso8601(item.evidence.date)});
                }
            }
        }
        // Measured on the encoded JSON, so field names, escapes and open items count towards the
        // batch limit as well as the message text.
        const std::size_t size = conversation.encoded().size();

        // A batch is closed before the conversation that would overfill it. With a limit of 1000
        // bytes, sizes 600, 300 and 200 give one batch of 900 and a second that starts with 200.
        // The test for an empty batch lets a conversation larger than the limit go out alone,
        // without pushing an empty batch first.
        if (!current.conversations.empty() && (current.conversations.size() >= kMaxConversationsPerBatch ||
                                               currentBytes + size > kMaxBatchBytes)) {
            batches.push_back(std::move(current));
            // A moved-from batch has no guaranteed contents, so a new one replaces it before
            // anything is added.
            current = Batch{};
            currentBytes = 0;
        }
        current.threadsByKey[key] = BatchThread{thread.handleID};
        current.namesByKey[key] = conversation.person;
        if (realName) current.displayNamesByKey[key] = *realName;
        // The window's messages and the conversation are moved, so these steps must follow the
        // last read of each: the loop above for the messages, the copy into namesByKey for the
        // person.
        current.messageWindowsByKey[key] = std::move(window.messages);
        if (window.newEvidenceStartIndex) {
            current.newEvidenceStartByKey[key] = *window.newEvidenceStartIndex;
            current.incumbentIDsByKey[key] = std::move(incumbentIDs);
        }
        current.conversations.push_back(std::move(conversation));
        currentBytes += size;
    }
    // The loop closes a batch only when another conversation needs room, so the last one is still
    // open here. With no eligible thread the result is empty, which discover treats as nothing to
    // ask.
    if (!current.conversations.empty()) batches.push_back(std::move(current));
    return batches;
}

// Uses the first ten titles in the order given, each cut to 120 characters. The text begins with a
// blank line so that it can be appended to a prompt, and it is empty when there is nothing to
// list.
std::string dismissedSection(const std::vector<std::string> &dismissedTitles) {
    if (dismissedTitles.empty()) return {};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < dismissedTitles.size() && i < 10; ++i)
        lines.push_back("- " + text::prefix(dismissedTitles[i], 120));
    return "\n\nThe user recently judged these queue items NOT worth tracking \u2014 do not resurface them "
           "or "
           "close equivalents of them:\n" +
           text::join(lines, "\n");
}

std::string systemPrompt(Date now, const std::vector<std::string> &dismissedTitles) {
    return KivPrompts::workDiscoverySystem(now, dismissedTitles);
}

// Handles serve only to look up entries and holds; each block is headed by the thread key and
// person the payload uses, so the model can match the two. When no conversation has a digest the
// result is empty, and the prompt gets no heading without content.
std::string ledgerSection(const Batch &batch, const LedgerByHandle &ledgerByHandle,
                          const ScheduledByHandle &scheduledByHandle, Date now) {
    // Shared empty lists stand in for a handle missing from either map, so a digest is still
    // attempted when only entries or only holds exist.
    static const std::vector<brevane::KivWorkLedger::Entry> noEntries;
    static const std::vector<brevane::KivWorkLedger::ScheduledHold> noHolds;
    std::vector<std::string> blocks;
    for (const auto &conversation : batch.conversations) {
        auto thread = batch.threadsByKey.find(conversation.threadKey);
        if (thread == batch.threadsByKey.end()) continue;
        const std::string &handle = thread->second.handleID;
        auto entries = ledgerByHandle.find(handle);
        auto holds = scheduledByHandle.find(handle);
        auto digest = brevane::KivWorkLedger::digest(
            entries == ledgerByHandle.end() ? noEntries : entries->second,
            holds == scheduledByHandle.end() ? noHolds : holds->second, now, 6);
        if (!digest) continue;
        auto person = batch.namesByKey.find(conversation.threadKey);
        blocks.push_back(conversation.threadKey + " (" +
                         (person == batch.namesByKey.end() ? conversation.person : person->second) + "):\n" +
                         *digest);
    }
    if (blocks.empty()) return {};
    return "\n\nWork lifecycle so far, per conversation:\n" + text::join(blocks, "\n");
}

} // namespace lumora::KivWorkQueueIntelligence
