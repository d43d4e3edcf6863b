#pragma once
// What the user's exclusions block, given their contact cards: whether a handle, a direct
// thread or a group chat is excluded, the label of an exclusion, and a fingerprint that changes
// whenever the exclusions or the identifiers they block change. Phone identifiers also meet
// other forms of the same number: the last 10 digits when both have 10, else the last 7, as
// ContactCard::matchesHandle compares them, so excluding "+1 (555) 010-0111" also blocks
// "010-0111". Immutable value; thread-safe.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/companion/ConversationExclusion.hpp"
#include "Brevane/sources/ContactCard.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/GroupThread.hpp"

namespace brevane {

class ConversationExclusionPolicy {
  public:
    ConversationExclusionPolicy(std::vector<ConversationExclusion> exclusions,
                                const std::vector<ContactCard> &cards);

    // "email:" + the lower-cased address without "mailto:", "phone:" + the last 10 (10 or more
    // numeric characters) or last 7 (7 to 9), else "raw:" + the lower-cased trimmed handle.
    static std::string normalize(std::string_view handle);

    // A new exclusion (random id) of the handle, widened to the identifiers of the one card
    // that matches it (ContactCard::matchesHandle); several or no matching cards widen nothing.
    static ConversationExclusion makeExclusion(const std::string &handleID,
                                               const std::optional<std::string> &displayLabel,
                                               const std::vector<ContactCard> &cards, Date now);

    const std::vector<ConversationExclusion> &exclusions() const { return m_exclusions; }
    const std::set<std::string> &blockedIdentifiers() const { return m_blocked; } // NFC forms

    bool excludes(std::string_view handleID) const;
    std::vector<ContactThread> filter(const std::vector<ContactThread> &threads) const;
    // A blocked participant, or a message from a blocked sender.
    bool excludes(const GroupThread &group) const;
    // The label of the first exclusion anchored on the handle's exact text or holding its
    // identifier; absent when none does or its label is absent.
    std::optional<std::string> label(const std::string &handleID) const;
    // SHA-256 hex of the sorted lower-cased exclusion ids, "|", and the sorted blocked identifiers.
    std::string fingerprint() const;

  private:
    bool blocks(const std::string &identifier) const;

    std::vector<ConversationExclusion> m_exclusions;
    std::set<std::string> m_blocked;
    std::set<std::string> m_blockedPhones10;  // digits of blocked 10-digit phone identifiers
    std::set<std::string> m_blockedPhones7;   // digits of blocked 7-digit phone identifiers
    std::set<std::string> m_blockedSuffixes7; // last 7 digits of every blocked phone identifier
};

} // namespace brevane
