/*
 * Ranks the conversations that wait for the user's answer and words the prompt in which a model
 * picks among them. candidates drops threads that fail its tests, scores the rest and returns them
 * best first. selectPrompt then numbers whatever list it is given from 1, so a number in the
 * model's reply maps back to a position in that same list. Nothing is kept between the calls, so
 * the caller must hold on to the list.
 */
#include "Brevane/work/PriorityInbox.hpp"

#include <algorithm>
#include <cmath>

#include "Brevane/companion/NetworkSafeIdentity.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/work/WorkPrompts.hpp"

namespace brevane::PriorityInbox {

namespace {

constexpr std::string_view kNoReplyWords[] = {"noreply", "no-reply", "donotreply", "do-not-reply",
                                              "no_reply"};

} // namespace

// A handle without '@' needs at least seven digits to pass, so "72345" and a purely alphabetic
// sender name both count as spam. Handles with '@' skip that test and are judged only by the
// no-reply words, matched anywhere in the lower-cased handle.
bool isLikelySpamHandle(std::string_view handle) {
    if (handle.find('@') == std::string_view::npos && text::characterCount(text::digits(handle)) < 7)
        return true;
    const std::string lowered = text::lower(handle);
    return std::any_of(std::begin(kNoReplyWords), std::end(kNoReplyWords),
                       [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

std::vector<Item> candidates(const std::vector<ContactThread> &threads, Date now, int limit) {
    std::vector<Item> result;
    if (limit < 1) return result;
    for (const ContactThread &thread : threads) {
        const auto &messages = thread.messages;
        if (messages.empty() || messages.back().isFromMe) continue;
        if (isLikelySpamHandle(thread.handleID)) continue;
        const auto sent =
            std::count_if(messages.begin(), messages.end(), [](const RawMessage &m) { return m.isFromMe; });
        // At least three sent messages are required, which keeps out senders the user has hardly
        // ever answered.
        if (sent <= 2) continue;
        const RawMessage &last = messages.back();
        const double waitingHours = now.since(last.date) / 3600;
        // Written as a negated range so that a NaN wait is rejected too; both ends, 2 hours and
        // 720 hours (30 days), are accepted.
        if (!(waitingHours >= 2 && waitingHours <= 720)) continue;

        std::int64_t unread = 0;
        // Walks back from the newest message and stops at the user's own latest one, so older
        // unread messages are not counted.
        for (auto it = messages.rbegin(); it != messages.rend() && !it->isFromMe; ++it)
            if (!it->isRead) ++unread;
        const auto total = static_cast<std::int64_t>(messages.size());
        // Unread doubles the score, waiting lowers it and a long history raises it slowly. With
        // something unread, 48 hours of waiting and 7 messages: 2 * 0.5 * log2(8) = 3.
        const double w = unread >= 1 ? 2 : 1;
        const double r = 1 / (waitingHours / 48 + 1);
        const double s = std::log2(static_cast<double>(total) + 1);
        result.push_back(
            Item{thread.handleID, thread.displayName, last, waitingHours, unread, total, w * r * s});
    }
    // Stable, so equal scores keep the order of the input threads.
    std::stable_sort(result.begin(), result.end(),
                     [](const Item &a, const Item &b) { return a.score > b.score; });
    if (result.size() > static_cast<std::size_t>(limit)) result.resize(static_cast<std::size_t>(limit));
    return result;
}

bool hasObservableReplyCue(const Item &item) { return item.lastMessage.text.find('?') != std::string::npos; }

std::string selectPrompt(const std::vector<Item> &items, const std::map<std::string, std::string> &names,
                         int pick) {
    std::vector<std::string> lines = WorkPrompts::replySelectionHead(pick);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        const auto number = static_cast<std::int64_t>(i) + 1;
        std::optional<std::string> known;
        if (auto found = names.find(item.handleID); found != names.end()) known = found->second;
        // Names and message text are the senders' words: none may close the data block.
        const std::string label =
            text::untrustedLine(NetworkSafeIdentity::label(item.handleID, known, item.displayName, number));
        // Hours are cut, not rounded: 5.9 is written as "5h".
        std::string line = std::to_string(number) + ". " + label + " \u2014 waiting " +
                           std::to_string(dates::clampToInt64(std::trunc(item.waitingHours))) + "h";
        if (item.unreadCount >= 1) line += ", " + std::to_string(item.unreadCount) + " unread";
        line += ", " + std::to_string(item.totalMessages) + " messages all-time. ";
        // Double quotes are taken out because the text is placed between quotes two lines below.
        const std::string flat = text::untrustedLine(text::withoutDoubleQuotes(item.lastMessage.text));
        line += "Last message: \"" + text::prefix(flat, 120) + "\"";
        lines.push_back(std::move(line));
    }
    lines.emplace_back(WorkPrompts::kReplySelectionEnd);
    return text::join(lines, "\n");
}

} // namespace brevane::PriorityInbox
