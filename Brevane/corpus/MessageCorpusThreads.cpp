// MessageCorpus: threads, persons and the agent's queries.
#include "Brevane/corpus/CorpusAgentQueries.hpp"
#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"

namespace brevane {

// The projection calls here each build a short-lived CorpusProjection over the one open store, so
// no projection object is kept between calls.
std::vector<ContactThread> MessageCorpus::oneToOneThreads() {
    return CorpusProjection(m_store).oneToOneThreads();
}

std::vector<ContactThread> MessageCorpus::oneToOneThreadsWithin(Date start, Date end) {
    return CorpusProjection(m_store).oneToOneThreadsWithin(start, end);
}

std::vector<GroupThread> MessageCorpus::groupThreads(std::int64_t minMessages) {
    return CorpusProjection(m_store).groupThreads(minMessages);
}

CorpusProjectionDelta MessageCorpus::projectChanges(const std::set<std::int64_t> &affecting,
                                                    std::int64_t minGroupMessages) {
    return CorpusProjection(m_store).projectionDelta(affecting, minGroupMessages);
}

bool MessageCorpus::requiresPersonResolution(const std::set<std::int64_t> &affecting) {
    return CorpusProjection(m_store).requiresPersonResolution(affecting);
}

std::set<std::string> MessageCorpus::whatsappOnlyAliases() {
    return CorpusPersons(m_store).whatsappOnlyAliases();
}

PersonResolver::Outcome MessageCorpus::resolvePersons(const std::vector<ContactCard> &cards,
                                                      const std::vector<WhatsAppContact> &whatsappContacts,
                                                      std::stop_token stop) {
    // The clock is read once, so the whole run works with one time. The user's region lets card
    // phones written without a country code find handles written with one.
    return PersonResolver::resolve(m_store, cards, whatsappContacts, Date::now(), std::move(stop),
                                   contactcard::userRegion());
}

std::vector<PersonResolver::MergeProposal>
MessageCorpus::mergeProposals(const std::vector<ContactCard> &cards) {
    // Takes the same region as resolvePersons, so both tie a card's phones to persons by the same
    // rule.
    return PersonResolver::mergeProposals(m_store, cards, contactcard::userRegion());
}

void MessageCorpus::mergePersons(const std::string &source, const std::string &into, const std::string &rung,
                                 bool userConfirmed) {
    CorpusPersons(m_store).mergePersons(source, into, rung, userConfirmed, Date::now());
}

void MessageCorpus::undoMerge(const std::string &merged, const std::string &from) {
    CorpusPersons(m_store).undoMerge(merged, from, Date::now());
}

std::vector<PersonAliasGroup> MessageCorpus::personAliasGroups() {
    std::vector<PersonAliasGroup> groups;
    for (auto &person : CorpusPersons(m_store).allPersons()) {
        if (person.aliases.empty()) continue;
        // Strings are moved out of the loaded persons, which are not read again. The preferred
        // alias is not filtered from the list, so it appears there too when it is stored as an
        // alias.
        PersonAliasGroup group{std::move(person.preferredAlias), {}};
        for (auto &alias : person.aliases)
            group.aliases.push_back(std::move(alias.raw));
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<ContactThread> MessageCorpus::knownPeople() {
    std::vector<ContactThread> people;
    // Persons are loaded without their aliases because only the preferred alias, name and id are
    // used; the empty braces are the message list.
    for (auto &person : CorpusPersons(m_store).allPersonsWithoutAliases())
        people.push_back(ContactThread{
            std::move(person.preferredAlias), std::move(person.displayName), std::move(person.id), {}});
    return people;
}

MessageCorpus::PeopleStamp MessageCorpus::peopleStamp() {
    // An aggregate query without GROUP BY gives one row even when the table is empty, so front()
    // has a row to return.
    const auto rows = m_store.db().query(
        "SELECT COUNT(*) AS n, MAX(updated_at_us) AS updated, MAX(rowid) AS last FROM person");
    const auto &row = rows.front();
    // On an empty table COUNT is 0 and both MAX values are NULL; value_or makes the stamp 0, 0, 0.
    return {row.integer("n").value_or(0), row.integer("updated").value_or(0),
            row.integer("last").value_or(0)};
}

// A person with preferred alias a and aliases a, b and c gives b to a and c to a. The preferred
// alias gets no entry of its own from that person, so callers must treat a miss as nothing to
// replace.
std::unordered_map<std::string, std::string> MessageCorpus::preferredAliasMap() {
    std::unordered_map<std::string, std::string> map;
    for (const auto &person : CorpusPersons(m_store).allPersons())
        for (const auto &alias : person.aliases)
            if (alias.raw != person.preferredAlias) map[alias.raw] = person.preferredAlias;
    return map;
}

AgentCorpusQueryPage MessageCorpus::queryForAgent(const AgentCorpusQuery &query,
                                                  const std::set<std::string> &excludingAliases,
                                                  const NamelessNames &nameless) {
    return CorpusAgentQueries(m_store, nameless).queryForAgent(query, excludingAliases);
}

} // namespace brevane
