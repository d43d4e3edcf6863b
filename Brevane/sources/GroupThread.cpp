/*
 * Builds the labels a group chat is shown with and picks messages out of it. The maps that
 * naming() builds are handed back in by the caller to displayName() and asContactThread(), which
 * both label members through senderLabel(), so a member reads the same in the title and in front
 * of their messages. fallbackName() needs no such maps and asks a resolver instead. The three
 * message queries return copies and leave the thread as it was; recent() relies on messages being
 * stored oldest first.
 */
#include "Brevane/sources/GroupThread.hpp"

#include "Brevane/foundation/Text.hpp"
#include "Brevane/foundation/Visible.hpp"
#include "Brevane/sources/AliasKey.hpp"

#include <algorithm>
#include <cmath>

namespace brevane {

namespace {

// Texts are lower-cased, then spaces and tabs (not line breaks) trimmed.
std::string trimSpacesAndTabs(const std::string &s) {
    std::size_t begin = s.find_first_not_of(" \t");
    // Text of nothing but spaces and tabs ends here; substr from npos would throw.
    if (begin == std::string::npos) return {};
    std::size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

} // namespace

GroupThread::Naming GroupThread::naming(const std::map<std::string, std::string> &names,
                                        const std::vector<ContactThread> &direct,
                                        const std::vector<ContactThread> &people,
                                        const NamelessNames *earlier) {
    Naming out{Names(names.begin(), names.end()), NamelessNames::of(direct, names, people, earlier)};
    // try_emplace keeps an entry that is already there, so `names` wins over a person's own name,
    // and the first of two people with the same handle wins.
    for (const auto &person : people)
        if (person.displayName) out.names.try_emplace(person.handleID, *person.displayName);
    return out;
}

std::string GroupThread::senderLabel(const std::string &handle, const Names &names,
                                     const NamelessNames &nameless) {
    if (text::trim(handle).empty()) return "someone";
    auto found = names.find(handle);
    // The handle as given is tried first, its canonical form only when that misses.
    if (found == names.end()) found = names.find(AliasKey::canonical(handle).value);
    if (found != names.end())
        if (auto first = text::firstShownWord(found->second)) return *first;
    return nameless.nameOf(handle);
}

std::string GroupThread::displayName(const Names &names, const NamelessNames &nameless) const {
    // A title that draws nothing counts as no title, so the group falls through to its members'
    // labels.
    if (name && !text::drawsNothing(*name)) return *name;
    std::vector<std::string> labels;
    for (const auto &participant : participants)
        if (participant != meKey) labels.push_back(senderLabel(participant, names, nameless));
    if (labels.empty()) return "Group chat";
    std::string out = labels[0];
    if (labels.size() > 1) out += ", " + labels[1];
    if (labels.size() > 2) {
        // Two labels are already written: four labels give "Ann, Bob & 2 others", three give "& 1
        // other".
        const std::size_t others = labels.size() - 2;
        out += " & " + std::to_string(others) + " other" + (others == 1 ? "" : "s");
    }
    return out;
}

ContactThread GroupThread::asContactThread(const Names &names, const NamelessNames &nameless) const {
    ContactThread thread;
    thread.handleID = guid;
    thread.displayName = displayName(names, nameless);
    thread.messages.reserve(messages.size());
    for (const auto &message : messages) {
        if (message.senderHandle)
            thread.messages.push_back(
                RawMessage{message.date, false,
                           senderLabel(*message.senderHandle, names, nameless) + ": " + message.text, true});
        else
            thread.messages.push_back(RawMessage{message.date, true, message.text, true});
    }
    return thread;
}

std::string GroupThread::fallbackName(const std::function<std::string(const std::string &)> &resolve) const {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(participants.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::string resolved = resolve(participants[i]);
        if (i > 0) out += ", ";
        // Without a space, find returns npos and substr keeps the whole name.
        out += resolved.substr(0, resolved.find(' '));
    }
    if (participants.size() > 3) out += " & " + std::to_string(participants.size() - 3) + " more";
    return out;
}

std::vector<GroupMessage> GroupThread::search(const std::vector<std::string> &terms,
                                              std::optional<Date> start, std::optional<Date> end,
                                              std::int64_t limit) const {
    if (limit < 1) return {};
    std::vector<std::string> needles;
    for (const auto &term : terms)
        if (auto needle = trimSpacesAndTabs(text::lower(term)); !needle.empty())
            needles.push_back(std::move(needle));
    if (needles.empty() || messages.empty()) return {};
    std::vector<GroupMessage> out;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (start && it->date < *start) continue;
        // The bound is exclusive: a message dated exactly one day after `end` is left out.
        if (end && it->date >= end->adding(kSecondsPerDay)) continue;
        const std::string lowered = text::lower(it->text);
        const bool hit = std::any_of(needles.begin(), needles.end(), [&](const std::string &needle) {
            return lowered.find(needle) != std::string::npos;
        });
        if (!hit) continue;
        out.push_back(*it);
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
    }
    return out;
}

std::vector<GroupMessage> GroupThread::window(Date around, std::int64_t limit) const {
    if (limit <= 0) return {};
    std::vector<GroupMessage> nearest = messages;
    // The sort is stable, so at equal distance the message stored first wins: around 100 with
    // limit 1, 95 is kept over 105.
    std::stable_sort(nearest.begin(), nearest.end(), [&](const GroupMessage &a, const GroupMessage &b) {
        return std::fabs(a.date.since(around)) < std::fabs(b.date.since(around));
    });
    // Cut only when too long, since resize would otherwise pad the result with empty messages.
    if (static_cast<std::int64_t>(nearest.size()) > limit) nearest.resize(static_cast<std::size_t>(limit));
    // Back from distance order to date order; messages with equal dates keep their stored order
    // through both sorts.
    std::stable_sort(nearest.begin(), nearest.end(),
                     [](const GroupMessage &a, const GroupMessage &b) { return a.date < b.date; });
    return nearest;
}

std::vector<GroupMessage> GroupThread::recent(std::int64_t limit) const {
    if (limit <= 0) return {};
    // Capped at the thread's size so that the start iterator can't fall before begin(); the check
    // above keeps a negative limit from becoming a huge unsigned one.
    const std::size_t keep = std::min<std::size_t>(messages.size(), static_cast<std::size_t>(limit));
    return {messages.end() - static_cast<std::ptrdiff_t>(keep), messages.end()};
}

} // namespace brevane
