// The cue-based builder: open work found from cue words alone (the sample workspace uses it).
#include <algorithm>
#include <cmath>

#include "Brevane/foundation/Visible.hpp"
#include "Brevane/sources/NamelessNames.hpp"
#include "Brevane/work/KivWorkQueue.hpp"
#include "Brevane/work/KivWorkQueueText.hpp"
#include "Brevane/work/PriorityInbox.hpp"

namespace brevane::KivWorkQueue {

namespace {

constexpr double kHour = 3600;
constexpr double kPromiseLookBack = 1'814'400; // 21 days
constexpr double kRequestReach = 604'800;      // 7 days

// Negative for a message dated after now, which the two-hour minimums below then turn away.
double ageHours(const RawMessage &m, Date now) { return now.since(m.date) / kHour; }

// Who a title names: the first name, or for someone without a name the one every page shows.
std::string personInTitle(const std::optional<std::string> &name, const std::string &handleID,
                          const NamelessNames &nameless) {
    // A name that draws nothing on screen counts as no name; otherwise the title would show a gap
    // where the person belongs.
    if (name && !text::drawsNothing(*name))
        if (auto first = detail::firstName(name)) return *first;
    return nameless.nameOf(handleID);
}

bool asksSomething(const RawMessage &m) {
    return containsRequestCue(m.text) || m.text.find('?') != std::string::npos;
}

// The user's latest promise not followed by one of their own completion cues.
std::optional<std::size_t> latestOpenPromiseIndex(const std::vector<RawMessage> &messages, Date now) {
    // The walk below relies on messages being ordered oldest first: the first one before the
    // cutoff ends it, as those further back are older still.
    const Date cutoff = now.adding(-kPromiseLookBack);
    // Walking from the newest, the messages already passed are exactly the later ones.
    bool laterCompletion = false;
    for (std::size_t i = messages.size(); i-- > 0;) {
        const RawMessage &m = messages[i];
        if (m.date < cutoff) return std::nullopt;
        // A promise younger than two hours is passed over, not treated as the end: an older open
        // one can still be found.
        const bool candidate = m.isFromMe && containsPromiseCue(m.text) && ageHours(m, now) >= 2;
        if (candidate && !laterCompletion) return i;
        if (m.isFromMe && detail::containsCompletionCue(m.text)) laterCompletion = true;
    }
    return std::nullopt;
}

const RawMessage *relatedRequest(std::size_t i, const std::vector<RawMessage> &messages) {
    if (i < 1) return nullptr;
    // Looks at no more than the ten messages before the promise: for i = 12, indexes 11 down to 2.
    const std::size_t stop = i >= 10 ? i - 10 : 0;
    for (std::size_t j = i; j-- > stop;) {
        const RawMessage &m = messages[j];
        if (m.isFromMe) continue;
        // The nearest incoming messages come first, so one more than seven days older than the
        // promise ends the search.
        if (messages[i].date.since(m.date) > kRequestReach) return nullptr;
        if (asksSomething(m)) return &m;
    }
    return nullptr;
}

Item makePromiseItem(std::size_t i, const ContactThread &thread, const std::optional<std::string> &name,
                     const std::string &person, Date now) {
    const auto &messages = thread.messages;
    const RawMessage &evidence = messages[i];
    const double h = ageHours(evidence, now);
    const RawMessage *request = relatedRequest(i, messages);
    // Left empty without a request, which makes promiseTitle use the promise's own words.
    std::optional<std::string> requestText;
    if (request) requestText = request->text;

    std::string title = detail::promiseTitle(evidence.text, person, requestText);
    std::string reason = request ? person + " made a request, and you agreed to handle it."
                                 : std::string("You made a commitment that may still be open.");
    // Longer conversations weigh more, and that part halves at 96 hours. With 15 messages, an age
    // of 96 hours and "tomorrow" in the text: 4 * 0.5 + 2 + 1.5 = 5.5.
    const double score = std::log2(static_cast<double>(messages.size()) + 1) * (1 / (h / 96 + 1)) + 2.0 +
                         detail::overdueTimingBoost(evidence.text, h);
    return Item(detail::stableID(Kind::promise, thread.handleID, evidence), Kind::promise, thread.handleID,
                name, std::move(title), std::move(reason), evidence, h, score,
                detail::contextWindow(messages, static_cast<std::ptrdiff_t>(i)));
}

void appendThreadItems(const ContactThread &thread, const std::map<std::string, std::string> &names,
                       const NamelessNames &nameless, Date now, std::vector<Item> &out) {
    if (PriorityInbox::isLikelySpamHandle(thread.handleID)) return;
    const auto &messages = thread.messages;
    const auto sent =
        std::count_if(messages.begin(), messages.end(), [](const RawMessage &m) { return m.isFromMe; });
    // Fewer than three messages from the user means no real exchange. This also guarantees that
    // messages.back() below has an element.
    if (sent < 3) return;

    std::optional<std::string> name = thread.displayName;
    // A name from the map replaces the thread's own display name.
    if (auto found = names.find(thread.handleID); found != names.end()) name = found->second;
    const std::string person = personInTitle(name, thread.handleID, nameless);

    const RawMessage &last = messages.back();
    const double h = ageHours(last, now);
    // Only the very last message counts, so any answer from the user removes the item. The age
    // must lie between 2 hours and 30 days.
    if (!last.isFromMe && h >= 2 && h <= 720) {
        const bool request = containsRequestCue(last.text);
        if (request || last.text.find('?') != std::string::npos) {
            // A request cue wins over a question mark: "Can you call?" is a request, "Is it
            // Friday?" a reply.
            const Kind kind = request ? Kind::request : Kind::reply;
            const double base = request ? 4.0 : 3.0;
            // Unread adds 1.25, and the conversation part halves at 72 hours. An unread request,
            // 72 hours old, among 7 messages scores 1.25 + 4 + 0.5 * 3 = 6.75.
            const double score = (last.isRead ? 0 : 1.25) + base +
                                 (1 / (h / 72 + 1)) * std::log2(static_cast<double>(messages.size()) + 1);
            out.emplace_back(
                detail::stableID(kind, thread.handleID, last), kind, thread.handleID, name,
                request ? detail::requestTitle(last.text, person) : detail::replyTitle(last.text, person),
                request ? "Their latest message contains a clear request."
                        : "Their latest message asks a direct question.",
                last, h, score,
                detail::contextWindow(messages, static_cast<std::ptrdiff_t>(messages.size()) - 1));
        }
    }
    // Independent of the block above: a thread whose last message asks something can also hold an
    // older open promise and then gives two items.
    if (auto promise = latestOpenPromiseIndex(messages, now))
        out.push_back(makePromiseItem(*promise, thread, name, person, now));
}

} // namespace

std::vector<Item> items(const std::vector<ContactThread> &threads,
                        const std::map<std::string, std::string> &names, Date now, int limit) {
    // Also protects the casts below, where a negative limit would become a huge unsigned number.
    if (limit < 1) return {};
    const auto nameless = NamelessNames::of(threads, names);
    std::vector<Item> all;
    for (const ContactThread &thread : threads)
        appendThreadItems(thread, names, nameless, now, all);
    // Sorting must come before the cut, or the limit would keep the first threads instead of the
    // highest scores.
    std::stable_sort(all.begin(), all.end(), ranksBefore);
    // resize needs Item's default constructor to compile, although it only shrinks here.
    if (all.size() > static_cast<std::size_t>(limit)) all.resize(static_cast<std::size_t>(limit));
    return all;
}

} // namespace brevane::KivWorkQueue
