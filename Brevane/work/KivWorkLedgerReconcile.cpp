// Reconciliation of fresh work with the ledger, closing, merging, pruning and the digest.
#include <algorithm>

#include "Brevane/foundation/Text.hpp"
#include "Brevane/work/KivKeepInTouch.hpp"
#include "Brevane/work/KivWorkLedger.hpp"

namespace brevane::KivWorkLedger {

namespace {

using KivWorkQueue::Item;

constexpr double kPruneAge = 7'776'000;  // 90 days
constexpr double kDigestAge = 2'592'000; // 30 days
constexpr std::size_t kMaxEntries = 600;
constexpr std::size_t kDigestTitleLength = 120;

// The pointer leads into the vector and is valid only until an entry is added; reconcile finishes
// with it before any append.
Entry *firstWithID(std::vector<Entry> &entries, const std::string &id) {
    for (Entry &e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

bool hasID(const std::vector<Entry> &entries, const std::string &id) {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry &e) { return e.id == id; });
}

// One item's title compared with many: its tokens are taken once.
struct Probe {
    // A reference into the item, so a probe must not outlive the item it was built from.
    const std::string &handleID;
    std::set<std::string> titleTokens;

    explicit Probe(const Item &item) : handleID(item.handleID), titleTokens(tokens(item.title)) {}
    double score(const std::string &title) const { return similarity(titleTokens, tokens(title)); }
    // The same obligation: same person, similar title.
    bool same(const std::string &handle, const std::string &title) const {
        // The handle is compared first, which spares splitting the titles of other people's
        // entries into tokens.
        return handle == handleID && score(title) >= matchBar;
    }
};

// Rule 2: a same-id live entry yields to a later closer of the same obligation.
void applyLaterCloser(const Item &item, const Probe &probe, Entry &entry, std::vector<Entry> &entries,
                      Outcome &out) {
    const Entry *closer = nullptr;
    for (const Entry &e : entries) {
        // A closure at the very moment of the evidence still counts as later. Entries with the
        // item's own id are left out, as the entry being judged is one of them.
        if (e.id == item.id || !isClosed(e.status) || e.statusAt < item.evidence.date) continue;
        if (!probe.same(e.handleID, e.title)) continue;
        // The latest closure wins; on equal times the earlier one in ledger order stays.
        if (!closer || e.statusAt > closer->statusAt) closer = &e;
    }
    if (!closer) return;
    // With evidence from 3 May and a twin marked done on 5 May, the live entry becomes done as of
    // 5 May and the fresh item is suppressed. The closer's own time is copied, not the current
    // one, so later evidence is still measured against the real closing date.
    entry.status = closer->status;
    entry.statusAt = closer->statusAt;
    out.suppressedIDs.insert(item.id);
}

// Handles an item whose id the ledger does not know. The best-scoring entry of the same person
// decides: none adds an open entry, a closed one suppresses or revives, and a live one takes over
// the fresh id.
void applyFuzzyMatch(const Item &item, const Probe &probe, std::vector<Entry> &entries, Date now,
                     Outcome &out) {
    // The vector's size stands for "nothing found yet"; the vector does not grow during the
    // search, so the marker stays distinct from valid indexes.
    std::size_t best = entries.size();
    double bestScore = 0;
    // A rhythm's touch belongs to one period: one closed in an earlier period must not keep
    // the next period's touch away while the person stays quiet.
    const bool touch = KivKeepInTouch::isTouchID(item.id);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].handleID != item.handleID) continue;
        if (touch && isClosed(entries[i].status) && KivKeepInTouch::isTouchID(entries[i].id)) continue;
        const double score = probe.score(entries[i].title);
        // The strict comparison leaves a tie with the entry that comes first in the ledger.
        if (score >= matchBar && (best == entries.size() || score > bestScore)) {
            best = i;
            bestScore = score;
        }
    }
    if (best == entries.size()) {
        entries.emplace_back(item, Status::open, now, std::nullopt);
        return;
    }
    Entry &match = entries[best];
    if (isClosed(match.status)) {
        // Evidence no newer than the closure is what the user already dealt with. For an entry
        // closed on 5 May, a message of 4 May is suppressed and one of 6 May reopens the work.
        if (item.evidence.date <= match.statusAt) {
            out.suppressedIDs.insert(item.id);
        } else {
            // The closed entry stays as a record and the new one points back to it. Its id is
            // copied because appending may reallocate the vector.
            const std::string closedID = match.id;
            out.revivedIDs[item.id] = closedID;
            entries.emplace_back(item, Status::open, now, closedID); // invalidates `match`
        }
        return;
    }
    // The previous id is recorded before the next line overwrites it. Status and its time are left
    // alone, so a snoozed entry stays snoozed under its new id.
    out.migratedIDs[item.id] = match.id;
    match.id = item.id;
    match.title = item.title;
    // Refreshed along with the title, because the key must always be the one derived from it.
    match.titleKey = titleKey(item.title);
    match.anchorDate = item.evidence.date;
}

// Returns pointers into the given entries, so the vector must not change while the list is in use.
// The filter is a plain function pointer and cannot capture, which is why the time is passed to
// it.
std::vector<const Entry *> newestFirst(const std::vector<Entry> &entries, bool (*keep)(const Entry &, Date),
                                       Date now, int limit) {
    std::vector<const Entry *> list;
    for (const Entry &e : entries)
        if (keep(e, now)) list.push_back(&e);
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry *a, const Entry *b) { return a->statusAt > b->statusAt; });
    // Clamped before the cast: a limit of -1 would otherwise turn into a huge unsigned number and
    // lift the limit altogether.
    if (list.size() > static_cast<std::size_t>(std::max(limit, 0)))
        list.resize(static_cast<std::size_t>(std::max(limit, 0)));
    return list;
}

// A title is read from messages: on one line, and nothing in it closes its quotes.
std::string quoted(const std::string &title) {
    // The cut is made before the closing quote is added, so even a long title keeps both quotes.
    return "\"" + text::prefix(text::untrustedLine(text::withoutDoubleQuotes(title)), kDigestTitleLength) +
           "\"";
}

} // namespace

// First applies the user's answers to the ledger, then takes each fresh item through the rules in
// order: known id, answered id, scheduled reminder, similar title. The first rule that applies
// ends the item's turn. Entries change along the way, so a later item is compared with what
// earlier ones added or renamed.
Outcome reconcile(const std::vector<Item> &fresh, std::vector<Entry> entries,
                  const std::set<std::string> &completedIDs, const std::set<std::string> &rejectedIDs,
                  const std::vector<ScheduledHold> &scheduled, Date now) {
    Outcome out;
    for (Entry &e : entries) {
        // Closed entries keep their status and time; moving the time to now would make evidence
        // that arrived since the closure look old.
        if (!isLive(e.status)) continue;
        // An id present in both sets counts as done, here and for new entries below.
        if (completedIDs.count(e.id)) {
            e.status = Status::done;
            e.statusAt = now;
        } else if (rejectedIDs.count(e.id)) {
            e.status = Status::dismissed;
            e.statusAt = now;
        }
    }
    // This exit has to follow the loop above, so that answers are recorded even when an analysis
    // finds nothing fresh.
    if (fresh.empty()) {
        out.entries = std::move(entries);
        return out;
    }

    for (const Item &item : fresh) {
        const Probe probe(item);
        if (Entry *sameID = firstWithID(entries, item.id)) {
            // A closed entry with the same id suppresses the item whatever its evidence date;
            // revival is possible only for an item that arrives under another id.
            if (isClosed(sameID->status))
                out.suppressedIDs.insert(item.id);
            else
                applyLaterCloser(item, probe, *sameID, entries, out);
            continue;
        }
        const bool completed = completedIDs.count(item.id) > 0;
        // The user answered an item the ledger has no entry for. It is stored as closed already,
        // so the same id is suppressed on the next run.
        if (completed || rejectedIDs.count(item.id)) {
            out.suppressedIDs.insert(item.id);
            entries.emplace_back(item, completed ? Status::done : Status::dismissed, now, std::nullopt);
            continue;
        }
        const bool held = std::any_of(scheduled.begin(), scheduled.end(), [&](const ScheduledHold &hold) {
            return probe.same(hold.handleID, hold.title);
        });
        // No entry is written for a held item, so the hold leaves no trace in the ledger and the
        // item is judged anew on the next run.
        if (held) {
            out.suppressedIDs.insert(item.id);
            continue;
        }
        applyFuzzyMatch(item, probe, entries, now, out);
    }
    out.entries = std::move(entries);
    return out;
}

// Closes an obligation under all its guises: the item itself, live items of the same person with a
// similar title, and matching live ledger entries. The returned ids cover all three groups, so a
// caller can drop every duplicate at once.
DecisionOutcome closing(const Item &item, Status status, const std::vector<Item> &liveItems,
                        std::vector<Entry> entries, Date at) {
    const Probe probe(item);
    std::vector<const Item *> related;
    for (const Item &live : liveItems)
        if (probe.same(live.handleID, live.title)) related.push_back(&live);

    DecisionOutcome out;
    for (const Item *r : related)
        out.affectedIDs.insert(r->id);
    out.affectedIDs.insert(item.id);

    for (Entry &e : entries) {
        if (e.handleID != item.handleID || !isLive(e.status)) continue;
        // The id test catches entries whose title has drifted from the item's; the title test
        // catches those stored under an id no live item carries.
        if (out.affectedIDs.count(e.id) || probe.score(e.title) >= matchBar) {
            out.affectedIDs.insert(e.id);
            e.status = status;
            e.statusAt = at;
        }
    }
    // Each related item gets its own closed entry, so its id is suppressed if an analysis returns
    // it. An existing entry of any status prevents a second one.
    for (const Item *r : related)
        if (!hasID(entries, r->id)) entries.emplace_back(*r, status, at, std::nullopt);
    // Covers an item that was not among the live ones; if it was, the loop above has already
    // stored it and the check finds it.
    if (!hasID(entries, item.id)) entries.emplace_back(item, status, at, std::nullopt);
    out.entries = std::move(entries);
    return out;
}

// Fresh items come first and are all kept; a carried item follows only if it was not resolved and
// no fresh item names the same obligation.
std::vector<Item> mergingIncremental(const std::vector<Item> &fresh, const std::vector<Item> &carried,
                                     const std::set<std::string> &resolvedItemIDs) {
    std::vector<Item> result = fresh;
    for (const Item &c : carried) {
        if (resolvedItemIDs.count(c.id)) continue;
        const Probe probe(c);
        // Compared with the fresh items and not with the growing result, so two similar carried
        // items do not push each other out.
        const bool replaced = std::any_of(fresh.begin(), fresh.end(),
                                          [&](const Item &f) { return probe.same(f.handleID, f.title); });
        if (!replaced) result.push_back(c);
    }
    return result;
}

std::vector<Entry> prune(std::vector<Entry> entries, Date now) {
    const Date cutoff = now.adding(-kPruneAge);
    // Age removes closed entries only; a live one stays however old it is.
    std::erase_if(entries, [&](const Entry &e) { return isClosed(e.status) && e.statusAt < cutoff; });
    if (entries.size() > kMaxEntries) {
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            // Live entries sort ahead of closed ones: of 610 entries with 50 live, all 50 stay
            // along with the 550 most recently closed. Ledger order changes only when the limit is
            // exceeded.
            if (isLive(a.status) != isLive(b.status)) return isLive(a.status);
            return a.statusAt > b.statusAt;
        });
        entries.resize(kMaxEntries);
    }
    return entries;
}

// Closed entries do not count, so only work still open or snoozed for this person lets an old
// message serve as evidence.
bool permitsStaleAnchor(std::string_view title, std::string_view handleID,
                        const std::vector<Entry> &entries) {
    const auto titleTokens = tokens(title);
    return std::any_of(entries.begin(), entries.end(), [&](const Entry &e) {
        return isLive(e.status) && e.handleID == handleID &&
               similarity(tokens(e.title), titleTokens) >= matchBar;
    });
}

std::optional<std::string> digest(const std::vector<Entry> &entries,
                                  const std::vector<ScheduledHold> &scheduled, Date now, int limit) {
    // The limit applies to each of the three sections separately, so a limit of 10 allows up to 30
    // titles.
    const auto handled = newestFirst(
        entries,
        [](const Entry &e, Date n) { return isClosed(e.status) && e.statusAt >= n.adding(-kDigestAge); }, now,
        limit);
    const auto open = newestFirst(
        entries, [](const Entry &e, Date) { return isLive(e.status); }, now, limit);
    // Reminders are taken in the order given, without sorting, so the caller decides which ones
    // survive the limit.
    const std::size_t holdCount = std::min(scheduled.size(), static_cast<std::size_t>(std::max(limit, 0)));
    if (handled.empty() && open.empty() && holdCount == 0) return std::nullopt;

    // Dates are UTC days whatever the user's locale: the model compares them with ISO dates.
    std::vector<std::string> lines;
    if (!handled.empty()) {
        lines.emplace_back(
            "The user already handled these \u2014 do not re-raise them from older evidence; only "
            "messages sent after the handled date can reopen one, and then anchor on the reopening "
            "message:");
        // The handled date is printed because the heading tells the model to compare newer
        // messages with it.
        for (const Entry *e : handled)
            lines.push_back("- " + quoted(e->title) + " \u2014 " + std::string(rawValue(e->status)) + " " +
                            dates::dayString(e->statusAt, true));
    }
    if (!open.empty()) {
        lines.emplace_back(
            "Already tracked as open \u2014 include again only if genuinely still open; keeping the "
            "same wording helps:");
        for (const Entry *e : open)
            lines.push_back("- " + quoted(e->title));
    }
    if (holdCount > 0) {
        lines.emplace_back(
            "The user already scheduled these as reminders \u2014 never propose them or equivalents as "
            "to-dos; the reminder surfaces on its own date:");
        for (std::size_t i = 0; i < holdCount; ++i)
            lines.push_back("- " + quoted(scheduled[i].title) + " (due " +
                            dates::dayString(scheduled[i].dueAt, true) + ")");
    }
    return text::join(lines, "\n");
}

} // namespace brevane::KivWorkLedger
