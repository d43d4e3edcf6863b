/*
 * Scores how far a thread's sent and received messages mirror each other, then reads the notes out
 * of a mirrored thread. detect() passes each thread through weighedPairs() and qualifies(), which
 * clamp to the same tail of messages, and keeps the best scorer. userMessages() pairs the copies
 * again by itself, over the whole thread, and asks the ledger about each first copy. Nothing is
 * kept between calls.
 */
#include "Brevane/intelligence/KivSelfThread.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>

namespace brevane::KivSelfThread {

std::size_t pairCount(std::span<const RawMessage> messages) {
    // Texts are trimmed and normalised only for messages close enough in time to pair.
    std::vector<std::optional<std::string>> keys(messages.size());
    // Fills a key on first use. The returned references stay valid side by side because keys is
    // never resized.
    const auto key = [&](std::size_t i) -> const std::string & {
        if (!keys[i]) keys[i] = text::nfc(text::trim(messages[i].text));
        return *keys[i];
    };
    std::vector<bool> marked(messages.size(), false);
    // A thread's messages come oldest first: past the echo distance no later one can pair, so
    // each message looks only that far ahead. Any other order is searched whole.
    const bool oldestFirst =
        std::is_sorted(messages.begin(), messages.end(),
                       [](const RawMessage &a, const RawMessage &b) { return a.date < b.date; });
    std::size_t count = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (marked[i]) continue;
        for (std::size_t j = i + 1; j < messages.size(); ++j) {
            // Signed: in a sorted list it never falls as j grows, so the first excess ends the
            // search. In an unsorted list it may be negative, hence the std::abs below.
            const double apart = messages[j].date.since(messages[i].date);
            if (oldestFirst && apart > echoDistance) break;
            if (marked[j] || messages[j].isFromMe == messages[i].isFromMe || std::abs(apart) > echoDistance)
                continue;
            if (key(i).empty()) break; // an empty text never pairs
            if (key(j) != key(i)) continue;
            // Marking both sides keeps a third copy from pairing again: sent at 0 s, received at 2
            // s and at 3 s with one text counts as one pair.
            marked[i] = marked[j] = true;
            ++count;
            break;
        }
    }
    return count;
}

std::optional<std::size_t> weighedPairs(std::span<const RawMessage> messages) {
    const std::size_t examined = std::min(messages.size(), examinedMessages);
    if (examined < fewestMessages) return std::nullopt;
    // last() needs a count no larger than the span, which the std::min above guarantees.
    return pairCount(messages.last(examined));
}

bool qualifies(std::size_t pairs, std::size_t messages) {
    const std::size_t examined = std::min(messages, examinedMessages);
    if (examined < fewestMessages) return false;
    // Each pair covers two messages, hence the factor 2. Of 10 messages, 4 pairs give 0.8 and
    // pass, while 3 give 0.6 and fail; a full 60 needs 21 pairs.
    const double share = 2.0 * static_cast<double>(pairs) / static_cast<double>(examined);
    return pairs >= fewestPairs && share >= smallestPairedShare;
}

std::optional<std::string> detect(const std::vector<ContactThread> &threads) {
    std::optional<std::string> winner;
    std::size_t winnerPairs = 0;
    for (const auto &thread : threads) {
        const auto pairs = weighedPairs(thread.messages);
        // The full thread size is right here, since qualifies() clamps it just as weighedPairs()
        // did.
        if (!pairs || !qualifies(*pairs, thread.messages.size())) continue;
        if (!winner || *pairs > winnerPairs) {
            winner = thread.handleID;
            winnerPairs = *pairs;
        }
    }
    return winner;
}

std::vector<InboundMessage> userMessages(const ContactThread &thread, const KivSelfThreadLedger &ledger,
                                         Date since) {
    const auto &messages = thread.messages;
    std::vector<std::string> keys(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
        keys[i] = text::nfc(text::trim(messages[i].text));
    std::vector<bool> echo(messages.size(), false);
    std::vector<InboundMessage> kept;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (echo[i] || keys[i].empty()) continue;
        for (std::size_t j = i + 1; j < messages.size(); ++j) {
            if (echo[j] || messages[j].isFromMe == messages[i].isFromMe || keys[j] != keys[i] ||
                std::abs(messages[j].date.since(messages[i].date)) > echoDistance)
                continue;
            // Marked even when the first copy is then left out below. With `since` at 100, a note
            // at 99 hides its echo at 101, which would otherwise be read as a new note.
            echo[j] = true; // only the later copy: the first one is the note
            break;
        }
        if (messages[i].date.seconds > since.seconds && !ledger.matches(messages[i].text, messages[i].date))
            kept.push_back({messages[i].date, messages[i].text});
    }
    // Stable, so notes with equal times keep their order in the thread.
    std::stable_sort(kept.begin(), kept.end(), [](const InboundMessage &a, const InboundMessage &b) {
        return a.date.seconds < b.date.seconds;
    });
    return kept;
}

} // namespace brevane::KivSelfThread
