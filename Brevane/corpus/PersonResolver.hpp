#pragma once
// Turns the participant aliases of the enabled sources into persons: every alias gets exactly
// one person, aliases of one human are joined only on unambiguous evidence (a phone suffix, a
// single matching contact card, WhatsApp's LID-to-phone link), and persons are named from the
// contact cards and, while WhatsApp is on, from WhatsApp's directory. Also finds the merge
// proposals that one contact card makes. Stateless; runs on the caller's thread with the
// store's connection.
#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/sources/ContactCard.hpp"
#include "Brevane/sources/WhatsAppDirectory.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brevane {

class PersonResolver {
  public:
    struct Outcome {
        std::int64_t createdPersons = 0;  // persons created for aliases in this run
        std::int64_t attachedAliases = 0; // aliases given a person (the LID pass not counted)
        bool operator==(const Outcome &) const = default;
    };

    struct MergeProposal {
        std::string id;             // "merge:<source>:<target>", stable across runs
        std::string sourcePersonID; // created later; folded away on acceptance
        std::string targetPersonID; // created earlier; survives
        std::string displayLabel;   // the tying card's full name
        bool operator==(const MergeProposal &) const = default;
    };

    // Both take `region`, an ISO 3166 code such as "US" (the facade passes
    // contactcard::userRegion()): a card phone written without its country code then also stands
    // for the one known handle that writes it with that region's code. Without a region, card
    // phones match by their own keys only.

    // One "BEGIN IMMEDIATE" transaction around the run (fails when one is already open); any
    // failure or a stop request (Cancelled, checked before each alias and each LID contact)
    // rolls the whole run back.
    static Outcome resolve(CorpusStore &store, const std::vector<ContactCard> &cards,
                           const std::vector<WhatsAppContact> &whatsappContacts, Date now,
                           std::stop_token stop = {},
                           const std::optional<std::string> &region = std::nullopt);

    // Pairs of eligible persons that one consolidated card ties together; reads only.
    static std::vector<MergeProposal> mergeProposals(CorpusStore &store,
                                                     const std::vector<ContactCard> &cards,
                                                     const std::optional<std::string> &region = std::nullopt);

  private:
    static Outcome resolveInTransaction(CorpusStore &store, const std::vector<ContactCard> &cards,
                                        const std::vector<WhatsAppContact> &whatsappContacts, Date now,
                                        const std::stop_token &stop,
                                        const std::optional<std::string> &region);
};

} // namespace brevane
