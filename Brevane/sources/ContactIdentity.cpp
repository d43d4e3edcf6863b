/*
 * Groups threads into buckets by key, then turns each bucket into one merged thread. The first
 * pass takes the key from the thread's personID, its single matching card or its normalized
 * handle, in that order of preference; the second joins the messages and picks a lead thread that
 * lends its handle and personID. Buckets hold pointers into the input threads and positions in the
 * card list, so both inputs must stay unchanged during the call.
 */
#include "Brevane/sources/ContactIdentity.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/sources/ContactCardIndex.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace brevane::ContactIdentity {

namespace {

struct Bucket {
    std::vector<const ContactThread *> threads; // input order
    std::optional<std::size_t> contactIndex;    // the card that names the bucket
};

// A handle with "@" keeps an e-mail form, one containing digits is reduced to them, and text
// without digits is lower-cased so that it still yields a usable key.
std::string normalizedText(const std::string &handle) {
    if (handle.find('@') != std::string::npos) return contactcard::normalizedEmail(handle);
    std::string digits = text::digits(handle);
    if (!digits.empty()) return digits;
    return text::lower(handle);
}

// Keys compare by canonical equivalence, so non-ASCII keys are taken in their NFC form.
std::string normalized(const std::string &handle) {
    std::string key = normalizedText(handle);
    for (unsigned char c : key)
        if (c >= 0x80) return text::nfc(key);
    return key;
}

// Relies on messages being oldest first. An empty thread ranks below any dated one.
double lastDate(const ContactThread &thread) {
    if (thread.messages.empty()) return -std::numeric_limits<double>::infinity();
    return thread.messages.back().date.seconds;
}

} // namespace

Result merge(const std::vector<ContactThread> &threads, const std::vector<ContactCard> &cards) {
    Result result;
    std::unordered_map<std::string, Bucket> buckets;
    std::vector<std::string> order; // keys in first-seen order, so the output does not hang on hashing

    auto bucketFor = [&](const std::string &key) -> Bucket & {
        auto [it, inserted] = buckets.try_emplace(key);
        if (inserted) order.push_back(key);
        return it->second;
    };

    // Every card is considered for every thread; the index only skips cards that cannot match.
    const ContactCardIndex index(cards);
    for (const auto &thread : threads) {
        const std::vector<std::size_t> matches = index.matches(thread.handleID);
        const std::optional<std::size_t> single =
            matches.size() == 1 ? std::optional<std::size_t>(matches.front()) : std::nullopt;

        // The prefixes keep the kinds of key apart: card position 5 gives "contact:5", which
        // cannot collide with a handle normalized to "5".
        if (!thread.personID) {
            const std::string key =
                single ? "contact:" + std::to_string(*single) : "handle:" + normalized(thread.handleID);
            Bucket &bucket = bucketFor(key);
            bucket.threads.push_back(&thread);
            bucket.contactIndex = single;
        } else {
            Bucket &bucket = bucketFor("person:" + *thread.personID);
            bucket.threads.push_back(&thread);
            // A thread without a single match leaves the card found by an earlier thread in place;
            // a later match replaces it.
            if (single) bucket.contactIndex = single;
        }
        if (single) result.names[thread.handleID] = cards[*single].fullName;
    }

    result.threads.reserve(order.size());
    for (const auto &key : order) {
        const Bucket &bucket = buckets.at(key);
        const ContactThread *lead = bucket.threads.front();
        // Strictly newer, so on a tie the earlier input thread keeps the lead.
        for (const ContactThread *thread : bucket.threads)
            if (lastDate(*thread) > lastDate(*lead)) lead = thread;

        ContactThread merged;
        for (const ContactThread *thread : bucket.threads)
            merged.messages.insert(merged.messages.end(), thread->messages.begin(), thread->messages.end());
        // Stability keeps messages of equal date in the order their threads came in.
        std::stable_sort(merged.messages.begin(), merged.messages.end(),
                         [](const RawMessage &a, const RawMessage &b) { return a.date < b.date; });

        merged.displayName = bucket.contactIndex
                                 ? std::optional<std::string>(cards[*bucket.contactIndex].fullName)
                                 : lead->displayName;
        // May replace the name the first pass stored for this handle, since a person's bucket can
        // take its card from another thread.
        if (merged.displayName) result.names[lead->handleID] = *merged.displayName;
        merged.handleID = lead->handleID;
        merged.personID = lead->personID;
        result.threads.push_back(std::move(merged));
    }

    // Threads with equal message counts stay in first-seen order.
    std::stable_sort(
        result.threads.begin(), result.threads.end(),
        [](const ContactThread &a, const ContactThread &b) { return a.messages.size() > b.messages.size(); });
    return result;
}

} // namespace brevane::ContactIdentity
