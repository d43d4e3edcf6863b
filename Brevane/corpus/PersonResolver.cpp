/*
 * Ties message handles to persons, names those persons, and proposes merges where one contact card
 * spans two of them. A resolve run first attaches each new alias to a known person or creates one,
 * then joins the WhatsApp phone and LID of one contact, and names persons last, once the joins are
 * done. The alias map is shared by these steps and must grow with each alias attached, because
 * later aliases are matched against it. Proposals use the same card-to-person lookup but only
 * return pairs; merging them is left to the caller.
 */
#include "Brevane/corpus/PersonResolver.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/ContactCardIndex.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace brevane {

namespace {

using AliasMap = std::unordered_map<AliasKey, std::string>;

// The last n characters of a value with at least n characters.
std::optional<std::string> lastCharacters(const std::string &value, std::size_t n) {
    // In pure ASCII one byte is one character, so the value can be cut by bytes. Other text is
    // counted in characters, as a byte cut could split one.
    bool ascii =
        std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // A value that is too short has no suffix: 5550123 gives nothing for n = 10 and the whole
        // value for n = 7.
        if (value.size() < n) return std::nullopt;
        return value.substr(value.size() - n);
    }
    if (text::characterCount(value) < n) return std::nullopt;
    return text::suffix(value, n);
}

// The card index of the naming pass: storage keys of the cards' phones and e-mails, plus the
// 10- and 7-digit suffixes of phone keys.
class NameIndex {
  public:
    // Each key leads to a set of card positions, since several cards may share a number. The
    // sfx10: and sfx7: prefixes keep suffix entries apart from each other within the one map.
    explicit NameIndex(const std::vector<ContactCard> &cards) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            for (const auto &phone : cards[i].phones) {
                const AliasKey key = AliasKey::canonical(phone);
                m_index[key.storageKey()].insert(i);
                if (key.kind != AliasKey::Kind::phone) continue;
                if (auto s = lastCharacters(key.value, 10)) m_index["sfx10:" + *s].insert(i);
                if (auto s = lastCharacters(key.value, 7)) m_index["sfx7:" + *s].insert(i);
            }
            for (const auto &email : cards[i].emails)
                m_index[AliasKey::canonical(email).storageKey()].insert(i);
        }
    }

    // Gives a wide first selection, not a match: a 7-digit suffix can also belong to an unrelated
    // number. The caller confirms each position with matchesHandle.
    std::set<std::size_t> candidates(const AliasKey &key) const {
        std::set<std::size_t> out;
        add(out, key.storageKey());
        if (key.kind == AliasKey::Kind::phone) {
            if (auto s = lastCharacters(key.value, 10)) add(out, "sfx10:" + *s);
            if (auto s = lastCharacters(key.value, 7)) add(out, "sfx7:" + *s);
        }
        return out;
    }

  private:
    void add(std::set<std::size_t> &out, const std::string &key) const {
        auto found = m_index.find(key);
        if (found != m_index.end()) out.insert(found->second.begin(), found->second.end());
    }
    std::unordered_map<std::string, std::set<std::size_t>> m_index;
};

// A card phone written without its country code also stands for the handle that writes it with
// the user's region's code ("212-555-0123" for "+1 212 555 0123"), when exactly one such handle
// is known. Stored keys stay as they are; this only finds the handle.
class RegionalHandles {
  public:
    // The alias map is held by reference, so it must outlive this object, and entries added to it
    // later are found without a copy. Only keys in other scripts need their own list, which is
    // filled here and then through note.
    RegionalHandles(const std::optional<std::string> &region, const AliasMap &byCanonical)
        : m_region(region), m_byCanonical(byCanonical) {
        if (!m_region) return;
        for (const auto &entry : byCanonical)
            note(entry.first);
    }

    // Keeps up with keys added to the alias map during a run.
    void note(const AliasKey &key) {
        // ASCII phone keys need no entry, because personFor looks them up directly in the alias
        // map.
        if (!m_region || key.kind != AliasKey::Kind::phone || isAscii(key.value)) return;
        // Digits written in another script: their key differs, their number does not.
        if (auto digits = contactcard::asciiDigits(key.value)) m_otherScripts[*digits].push_back(key);
    }

    // The person of the one handle that writes `phone` with the region's country code.
    std::optional<std::string> personFor(const std::string &phone) {
        if (!m_region) return std::nullopt;
        // The forms depend on the phone and the fixed region alone, so they are worked out once
        // per card phone. The handles below are looked up anew on each call, because the alias map
        // grows during a run.
        auto [forms, unseen] = m_forms.try_emplace(phone);
        if (unseen) forms->second = contactcard::withRegionCountryCode(phone, *m_region);
        // A set, so that a handle reached through two forms counts once.
        std::unordered_set<AliasKey> handles;
        for (const auto &digits : forms->second) {
            if (AliasKey key{AliasKey::Kind::phone, digits}; m_byCanonical.contains(key)) handles.insert(key);
            if (auto found = m_otherScripts.find(digits); found != m_otherScripts.end())
                handles.insert(found->second.begin(), found->second.end());
        }
        // With two different handles there is no answer, even if one person owns both.
        if (handles.size() != 1) return std::nullopt;
        // at() throws for a key that is missing from the map, so a key must be in the alias map
        // before it is passed to note.
        return m_byCanonical.at(*handles.begin());
    }

  private:
    static bool isAscii(const std::string &value) {
        return std::all_of(value.begin(), value.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    std::optional<std::string> m_region;
    const AliasMap &m_byCanonical;
    std::unordered_map<std::string, std::vector<AliasKey>> m_otherScripts; // ASCII digits -> keys
    std::unordered_map<std::string, std::vector<std::string>> m_forms;     // card phone -> its forms
};

// The persons that a card's phones and e-mails belong to.
std::set<std::string> ownersOf(const ContactCard &card, const AliasMap &byCanonical,
                               RegionalHandles &regional) {
    // Persons are collected by id, so a card with three handles of one person has one owner.
    // Callers act on the size: one owner takes a new alias, two make a merge proposal.
    std::set<std::string> owners;
    auto collect = [&](const std::string &handle) {
        auto found = byCanonical.find(AliasKey::canonical(handle));
        if (found != byCanonical.end()) owners.insert(found->second);
    };
    for (const auto &phone : card.phones) {
        collect(phone);
        if (auto person = regional.personFor(phone)) owners.insert(*person);
    }
    for (const auto &email : card.emails)
        collect(email);
    return owners;
}

void nameUnnamedPersons(CorpusPersons &persons, const std::vector<ContactCard> &consolidated, Date now) {
    std::vector<ArchivePerson> unnamed;
    for (auto &person : persons.allPersons())
        if (!person.displayName) unnamed.push_back(std::move(person));
    // Leaves before the card index is built when there is nobody to name.
    if (unnamed.empty()) return;

    const NameIndex index(consolidated);
    for (const auto &person : unnamed) {
        // Names are compared, not cards: two cards with the same full name still give one name.
        std::set<std::string> names;
        for (const auto &alias : person.aliases) {
            for (std::size_t i : index.candidates(AliasKey::canonical(alias.raw)))
                if (consolidated[i].matchesHandle(alias.raw)) names.insert(consolidated[i].fullName);
            // A second name settles that the person is ambiguous; further aliases could not undo
            // that.
            if (names.size() >= 2) break;
        }
        // An empty card name is not stored, but it does count as a name: a person matching one
        // nameless card and one named Ann has two entries and stays unnamed.
        if (names.size() == 1 && !names.begin()->empty())
            persons.setDisplayName(*names.begin(), std::string("contacts"), person.id, now);
    }
}

void reconcileNames(CorpusPersons &persons, const std::vector<ContactCard> &consolidated,
                    const std::vector<WhatsAppContact> &directory, bool whatsappEnabled, Date now) {
    // The WhatsApp names are cleared before the card pass, so a person who loses one here can get
    // a name from the cards in the same run.
    if (!whatsappEnabled) {
        // Names learned from WhatsApp do not outlive the switch.
        for (const auto &person : persons.allPersons())
            if (person.displayNameSource == std::optional<std::string>("whatsapp"))
                persons.setDisplayName(std::nullopt, std::nullopt, person.id, now);
        nameUnnamedPersons(persons, consolidated, now);
        return;
    }
    // Cards go first and therefore win: the WhatsApp pass below reads the persons again and skips
    // those that now have a name.
    nameUnnamedPersons(persons, consolidated, now);
    if (directory.empty()) return;

    // One contact is listed under both its phone and its LID: phone digits 12125550123 are keyed
    // as +12125550123, and LID digits 99 as 99@lid. Either handle then leads to the name.
    std::unordered_map<std::string, std::set<std::string>> index;
    for (const auto &contact : directory) {
        if (contact.fullName.empty()) continue;
        index[AliasKey::canonical("+" + contact.phoneDigits).storageKey()].insert(contact.fullName);
        if (contact.lidDigits)
            index[AliasKey::canonical(*contact.lidDigits + "@lid").storageKey()].insert(contact.fullName);
    }
    for (const auto &person : persons.allPersons()) {
        if (person.displayName) continue;
        std::set<std::string> names;
        for (const auto &alias : person.aliases) {
            // Only an equal storage key counts here; unlike the card pass, no number suffixes are
            // tried.
            auto found = index.find(AliasKey::canonical(alias.raw).storageKey());
            if (found != index.end()) names.insert(found->second.begin(), found->second.end());
            if (names.size() >= 2) break;
        }
        if (names.size() == 1)
            persons.setDisplayName(*names.begin(), std::string("whatsapp"), person.id, now);
    }
}

// Joins the phone number and the LID that WhatsApp gives one contact.
void reconcileLids(CorpusPersons &persons, SQLiteDB &db, const std::vector<WhatsAppContact> &directory,
                   AliasMap &byCanonical, Date now, const std::stop_token &stop) {
    // Persons merged away in this pass, and where to: the alias map's entries naming them are
    // read through this instead of being rewritten one by one.
    std::unordered_map<std::string, std::string> mergedInto;
    // Follows merges to their end: after A went into B and B into C, A gives C. The walk ends
    // because a merge is recorded only between two different current persons, so no cycle can
    // form.
    auto current = [&](std::string id) {
        for (auto found = mergedInto.find(id); found != mergedInto.end(); found = mergedInto.find(id))
            id = found->second;
        return id;
    };
    for (const auto &contact : directory) {
        if (!contact.lidDigits) continue;
        checkCancelled(stop);
        const AliasKey lidKey = AliasKey::canonical(*contact.lidDigits + "@lid");
        const std::string phoneText = "+" + contact.phoneDigits;
        const AliasKey phoneKey = AliasKey::canonical(phoneText);

        auto lidEntry = byCanonical.find(lidKey);
        // A LID that no person holds is skipped; the directory alone creates no persons.
        if (lidEntry == byCanonical.end()) continue;
        const std::string lidPerson = current(lidEntry->second);
        auto phoneEntry = byCanonical.find(phoneKey);
        if (phoneEntry == byCanonical.end()) {
            // Nobody holds the phone yet, so it is attached to the LID's person without a merge.
            persons.attachAlias(ArchiveAlias{phoneKey.kind, phoneKey.value, phoneText, "whatsapp"}, lidPerson,
                                now);
            // Keeps the map in step, so a later contact with the same phone finds this person
            // instead of attaching the number again.
            byCanonical[phoneKey] = lidPerson;
            auto person = persons.person(lidPerson);
            // The phone takes over as preferred alias from a LID or an e-mail, but a phone that is
            // already preferred stays.
            if (person && AliasKey::canonical(person->preferredAlias).kind != AliasKey::Kind::phone)
                persons.setPreferredAlias(phoneText, lidPerson, now);
            continue;
        }
        const std::string phonePerson = current(phoneEntry->second);
        // Both handles already lead to one person, possibly through an earlier merge in this loop;
        // merging would join the person with itself.
        if (phonePerson == lidPerson) continue;
        inTransactionOrOwn(db, [&] {
            persons.mergePersonsInTransaction(lidPerson, phonePerson, "whatsapp-lid", false, now);
        });
        // The LID's person is the one merged away, so map entries that still name it must lead to
        // the phone's person.
        mergedInto[lidPerson] = phonePerson;
    }
}

} // namespace

PersonResolver::Outcome PersonResolver::resolve(CorpusStore &store, const std::vector<ContactCard> &cards,
                                                const std::vector<WhatsAppContact> &whatsappContacts,
                                                Date now, std::stop_token stop,
                                                const std::optional<std::string> &region) {
    // One transaction spans the whole run. An exception on the way, such as from a cancelled run,
    // skips the commit.
    SQLTransaction transaction(store.db());
    Outcome outcome = resolveInTransaction(store, cards, whatsappContacts, now, stop, region);
    transaction.commit();
    return outcome;
}

PersonResolver::Outcome
PersonResolver::resolveInTransaction(CorpusStore &store, const std::vector<ContactCard> &cards,
                                     const std::vector<WhatsAppContact> &whatsappContacts, Date now,
                                     const std::stop_token &stop, const std::optional<std::string> &region) {
    CorpusPersons persons(store);
    const std::vector<ContactCard> consolidated = ContactCard::consolidating(cards);
    // The matcher returns positions in this consolidated list, which are used below to index it,
    // so both must come from the same list in the same order.
    const ContactCardIndex matcher(consolidated);

    AliasMap byCanonical = persons.personIDByCanonicalAlias();
    std::unordered_map<std::string, std::unordered_set<std::string>> personPhones;
    std::unordered_map<std::string, std::unordered_set<std::string>> suffixIndex; // last 10 digits -> persons
    // Fills both phone tables together: the suffix table finds a candidate person, and the
    // person's full numbers then confirm it.
    auto notePhone = [&](const AliasKey &key, const std::string &personID) {
        if (key.kind != AliasKey::Kind::phone) return;
        personPhones[personID].insert(key.value);
        if (auto suffix = key.phoneSuffix10()) suffixIndex[*suffix].insert(personID);
    };
    for (const auto &[key, personID] : byCanonical)
        notePhone(key, personID);
    RegionalHandles regional(region, byCanonical);

    Outcome outcome;
    for (const auto &[alias, source] : persons.allParticipantAliases(store.enabledSources())) {
        checkCancelled(stop);
        const AliasKey key = AliasKey::canonical(alias);
        // Skips aliases known from earlier runs, and also a second spelling of a key that was
        // added earlier in this loop.
        if (byCanonical.count(key)) continue;
        const ArchiveAlias record{key.kind, key.value, alias, std::string(toString(source))};

        // The matching ladder: phone suffix, then the one matching card.
        std::optional<std::string> personID;
        if (auto suffix = key.phoneSuffix10()) {
            auto listed = suffixIndex.find(*suffix);
            // A suffix shared by two persons decides nothing; the alias is then left to the card
            // step.
            if (listed != suffixIndex.end() && listed->second.size() == 1) {
                const std::string &candidate = *listed->second.begin();
                const auto &phones = personPhones[candidate];
                // Equal last ten digits are not enough: the numbers may differ only by a leading
                // 1. 2125550123 joins a person holding 12125550123, and the reverse, while
                // 442125550123 has the same suffix but fits neither.
                if (phones.count("1" + key.value) ||
                    (text::startsWith(key.value, "1") && phones.count(key.value.substr(1))))
                    personID = candidate;
            }
        }
        std::optional<std::string> name;
        const auto matches = matcher.matches(alias);
        // When several cards match, none is used, neither for a name nor for an owner.
        if (matches.size() == 1) {
            const ContactCard &card = consolidated[matches.front()];
            // This name is used only if a person is created below; an existing person's name is
            // left to the naming pass.
            if (!card.fullName.empty()) name = card.fullName;
            if (!personID) {
                const auto owners = ownersOf(card, byCanonical, regional);
                // No owner or several owners leave the person open, so a new one is created rather
                // than one being picked from the several.
                if (owners.size() == 1) personID = *owners.begin();
            }
        }

        if (!personID) {
            std::optional<std::string> nameSource;
            if (name) nameSource = "contacts";
            personID = persons.createPerson(alias, name, nameSource, {record}, now);
            ++outcome.createdPersons;
        } else {
            persons.attachAlias(record, *personID, now);
            if (key.kind == AliasKey::Kind::phone) {
                // One person by id, not the whole list per alias.
                auto person = persons.person(*personID);
                if (person && AliasKey::canonical(person->preferredAlias).kind != AliasKey::Kind::phone)
                    persons.setPreferredAlias(alias, *personID, now);
            }
        }
        ++outcome.attachedAliases;
        // Makes the alias visible to the rest of the loop: if a card's phone and e-mail are both
        // new, the second finds the person just made for the first. The map is updated before
        // regional.note, as personFor relies on it.
        byCanonical[key] = *personID;
        notePhone(key, *personID);
        regional.note(key);
    }

    // With WhatsApp switched off the directory counts as empty, so no LIDs are joined, and
    // reconcileNames removes the names learned from it.
    const bool whatsappEnabled = store.enabledSources().count(SourceID::whatsapp) > 0;
    const std::vector<WhatsAppContact> noContacts;
    const std::vector<WhatsAppContact> &directory = whatsappEnabled ? whatsappContacts : noContacts;
    reconcileLids(persons, store.db(), directory, byCanonical, now, stop);
    reconcileNames(persons, consolidated, directory, whatsappEnabled, now);
    return outcome;
}

std::vector<PersonResolver::MergeProposal>
PersonResolver::mergeProposals(CorpusStore &store, const std::vector<ContactCard> &cards,
                               const std::optional<std::string> &region) {
    CorpusPersons persons(store);
    const AliasMap byCanonical = persons.personIDByCanonicalAlias();
    const std::vector<ArchivePerson> all = persons.allPersons();
    // Rank is the position in allPersons and decides which of two persons is kept as the target.
    std::unordered_map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < all.size(); ++i)
        rank.emplace(all[i].id, i);

    // A person takes part only with at least one alias from the contacts or from an enabled
    // source, so those known solely through disabled sources are not proposed.
    std::set<std::string> eligibleSources{"contacts"};
    for (SourceID source : store.enabledSources())
        eligibleSources.insert(std::string(toString(source)));
    std::unordered_set<std::string> eligible;
    for (const auto &person : all)
        for (const auto &alias : person.aliases)
            if (eligibleSources.count(alias.source)) {
                eligible.insert(person.id);
                break;
            }

    RegionalHandles regional(region, byCanonical);
    std::vector<MergeProposal> proposals;
    std::unordered_set<std::string> seen;
    for (const auto &card : ContactCard::consolidating(cards)) {
        if (card.fullName.empty()) continue;
        const auto owners = ownersOf(card, byCanonical, regional);
        // Only a card with exactly two owners gives a proposal; one owner needs none, and three or
        // more are passed over.
        if (owners.size() != 2) continue;
        std::string first = *owners.begin();
        std::string second = *std::next(owners.begin());
        if (!eligible.count(first) || !eligible.count(second)) continue;

        // Lower rank (created earlier) first; unranked after every ranked one; ties by id.
        auto rankOf = [&](const std::string &id) {
            auto found = rank.find(id);
            return found == rank.end() ? all.size() : found->second;
        };
        // Puts the pair in a fixed order whatever the order of the ids: with ranks 5 and 2 they
        // are swapped, so rank 2 becomes the target and rank 5 the source.
        if (std::make_pair(rankOf(second), second) < std::make_pair(rankOf(first), first))
            std::swap(first, second);
        const std::string &target = first;
        const std::string &source = second;
        std::string id = "merge:" + source;
        id += ':';
        id += target;
        // Two cards can span the same two persons. The fixed order gives both the same id, so the
        // pair is proposed once, with the first card's name.
        if (!seen.insert(id).second) continue;
        proposals.push_back(MergeProposal{std::move(id), source, target, card.fullName});
    }
    return proposals;
}

} // namespace brevane
