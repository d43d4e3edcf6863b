#pragma once
// The user's note-to-self thread: every message there shows up twice, once sent and once
// received, a few seconds apart. detect() finds that thread among the direct threads by its
// echo pairs, and userMessages() reads the user's notes from it without the echoes and without
// the application's own sends. Pure functions; thread-safe.
#include "Brevane/intelligence/KivSelfThreadLedger.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevane::KivSelfThread {

inline constexpr std::size_t examinedMessages = 60; // the last ones of each thread
inline constexpr std::size_t fewestMessages = 4;
inline constexpr double echoDistance = 5; // seconds, inclusive
inline constexpr std::size_t fewestPairs = 2;
inline constexpr double smallestPairedShare = 0.7; // 2 × pairs ÷ examined, inclusive

// Echo pairs: one sent and one received message with the same trimmed text at most
// echoDistance apart, matched greedily in order, each message in one pair at most.
std::size_t pairCount(std::span<const RawMessage> messages);

// The echo pairs among the last examined of a thread's messages, or none when it has too few to
// weigh. What detect() reads of each thread, so a caller may keep it per thread.
std::optional<std::size_t> weighedPairs(std::span<const RawMessage> messages);
// Whether a thread of `messages` messages with `pairs` weighed pairs may be the note-to-self thread.
bool qualifies(std::size_t pairs, std::size_t messages);

// The handle of the thread with the most echo pairs among those that qualify (the earlier one
// on a tie), or none.
std::optional<std::string> detect(const std::vector<ContactThread> &threads);

// One note of the user read from the thread.
struct InboundMessage {
    Date date;
    std::string text; // untrimmed
    bool operator==(const InboundMessage &) const = default;
};

// The first copy of each echo (either direction) later than `since` that the ledger does not
// take for one of the application's sends, oldest first; empty texts are left out.
std::vector<InboundMessage> userMessages(const ContactThread &thread, const KivSelfThreadLedger &ledger,
                                         Date since);

} // namespace brevane::KivSelfThread
