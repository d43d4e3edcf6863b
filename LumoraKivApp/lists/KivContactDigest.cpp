/*
 * Turns the user's threads into a message about their contacts, with a map for reading the answer.
 * The threads are filtered, sorted and cut first, and each one's place in that order becomes its
 * key. Each line is then built from the whole thread's message count and a few of its latest
 * texts. A key is valid only with the digest it came from, since other threads or new messages can
 * change the order.
 */
#include "LumoraKivApp/lists/KivContactDigest.hpp"

#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/work/KivTriage.hpp"
#include "Brevane/work/PriorityInbox.hpp"

#include <algorithm>
#include <limits>

namespace lumora::KivContactDigest {

namespace {

constexpr const char *kHeading = "CONTACTS \u2014 handle keys are opaque identifiers:";

bool isTwoWay(const brevane::ContactThread &thread) {
    const auto &m = thread.messages;
    return std::any_of(m.begin(), m.end(), [](const brevane::RawMessage &x) { return x.isFromMe; }) &&
           std::any_of(m.begin(), m.end(), [](const brevane::RawMessage &x) { return !x.isFromMe; });
}

// An empty thread gets the lowest possible date and so would sort last. The sort below never meets
// one, because isTwoWay has already dropped it, but back() needs the guard for other callers.
brevane::Date newest(const brevane::ContactThread &thread) {
    return thread.messages.empty() ? brevane::Date{std::numeric_limits<double>::lowest()}
                                   : thread.messages.back().date;
}

std::string snippets(const brevane::ContactThread &thread, const std::string &name) {
    const auto &m = thread.messages;
    // Two limits apply in turn: the last 30 messages are searched, and the last three with text
    // among them are quoted. In a thread of 40 the search starts at index 10. If none of those 30
    // has text nothing is quoted, even when older ones do.
    const std::size_t from = m.size() > kRecentMessages ? m.size() - kRecentMessages : 0;
    std::vector<const brevane::RawMessage *> texts;
    for (std::size_t i = from; i < m.size(); ++i)
        if (!m[i].text.empty()) texts.push_back(&m[i]);
    const std::size_t first = texts.size() > kSnippets ? texts.size() - kSnippets : 0;
    // Each text quoted after its speaker: none can hold the separator or a speaker of its own.
    std::vector<brevane::text::Line> said;
    for (std::size_t i = first; i < texts.size(); ++i)
        said.push_back(brevane::text::Line::said(texts[i]->isFromMe, name,
                                                 brevane::text::Outside{texts[i]->text, kSnippetCharacters}));
    return brevane::text::Line::conversation(said).text();
}

} // namespace

std::vector<const brevane::ContactThread *>
offeredThreads(const std::vector<brevane::ContactThread> &threads) {
    std::vector<const brevane::ContactThread *> kept;
    for (const auto &thread : threads)
        if (!brevane::PriorityInbox::isLikelySpamHandle(thread.handleID) && isTwoWay(thread))
            kept.push_back(&thread);
    std::stable_sort(kept.begin(), kept.end(), [](const auto *a, const auto *b) {
        if (a->messages.size() != b->messages.size()) return a->messages.size() > b->messages.size();
        return newest(*a) > newest(*b);
    });
    // Cutting after the sort drops the contacts with the fewest messages, not whichever came last
    // in the input.
    if (kept.size() > kMaxContacts) kept.resize(kMaxContacts);
    return kept;
}

std::string line(const brevane::ContactThread &thread, const std::string &key, const Names &names,
                 const brevane::NamelessNames &nameless) {
    std::optional<std::string> known;
    if (const auto it = names.find(thread.handleID); it != names.end()) known = it->second;
    // The same name heads the line and labels the other speaker in the snippets, so the model sees
    // one person, not two.
    const std::string name = brevane::KivTriage::modelSafePerson(thread.handleID, known, thread.displayName,
                                                                 nameless.nameOf(thread.handleID));
    return "handle=" + key + " \u00b7 " + brevane::text::Line::quoted(brevane::text::Outside{name}).text() +
           " \u00b7 " + std::to_string(thread.messages.size()) + " messages \u00b7 " + snippets(thread, name);
}

std::optional<Digest> make(const std::vector<brevane::ContactThread> &threads, const Names &names) {
    const auto offered = offeredThreads(threads);
    if (offered.empty()) return std::nullopt;
    Digest digest;
    digest.message = kHeading;
    const auto nameless = brevane::NamelessNames::of(threads, names);
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const std::string key = "c" + std::to_string(i);
        // Key and handle are recorded in the same step as the line: offered[2] is written as "c2"
        // and found again under "c2".
        digest.handleByKey.emplace(key, offered[i]->handleID);
        digest.message += '\n';
        digest.message += line(*offered[i], key, names, nameless);
    }
    digest.offered = offered.size();
    return digest;
}

} // namespace lumora::KivContactDigest
