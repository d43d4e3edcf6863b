// brevane resolve: person resolution over a corpus with the cards of a Contacts folder and,
// optionally, a WhatsApp container's directory; prints the outcome and the persons as JSON.
#include "tools/brevane/Commands.hpp"

#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/corpus/PersonResolver.hpp"
#include "Brevane/sources/ContactsDB.hpp"
#include "Brevane/sources/WhatsAppDirectory.hpp"

#include <nlohmann/json.hpp>
#include <ostream>

namespace {

nlohmann::json personJson(const brevane::ArchivePerson &person) {
    nlohmann::json out{{"id", person.id},
                       {"preferredAlias", person.preferredAlias},
                       {"userConfirmed", person.userConfirmed}};
    if (person.displayName) out["displayName"] = *person.displayName;
    if (person.displayNameSource) out["displayNameSource"] = *person.displayNameSource;
    nlohmann::json aliases = nlohmann::json::array();
    for (const auto &alias : person.aliases)
        aliases.push_back({{"kind", std::string(brevane::toString(alias.kind))},
                           {"value", alias.value},
                           {"raw", alias.raw},
                           {"source", alias.source}});
    out["aliases"] = std::move(aliases);
    return out;
}

int resolve(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    const std::string corpusPath = brevane::tool::option(args, "--corpus");
    const std::string contacts = brevane::tool::option(args, "--contacts");
    const std::string whatsapp = brevane::tool::option(args, "--whatsapp");
    if (corpusPath.empty() || contacts.empty()) {
        err << "usage: brevane resolve --corpus PATH --contacts DIR [--whatsapp DIR]\n";
        return 2;
    }
    brevane::MessageCorpus corpus(corpusPath);
    const auto cards = brevane::ContactsDB::loadCards(brevane::ContactsDB::paths(contacts));
    std::vector<brevane::WhatsAppContact> directory;
    if (!whatsapp.empty()) directory = brevane::WhatsAppDirectory::load(whatsapp);

    const auto outcome = brevane::PersonResolver::resolve(
        corpus.store(), cards, directory, brevane::Date::now(), {}, brevane::contactcard::userRegion());
    nlohmann::json persons = nlohmann::json::array();
    for (const auto &person : brevane::CorpusPersons(corpus.store()).allPersons())
        persons.push_back(personJson(person));
    nlohmann::json result{{"createdPersons", outcome.createdPersons},
                          {"attachedAliases", outcome.attachedAliases},
                          {"persons", std::move(persons)}};
    out << result.dump(2) << "\n";
    return 0;
}

brevane::tool::CommandRegistration reg{
    {"resolve", "resolve --corpus PATH --contacts DIR [--whatsapp DIR]   resolve persons, print them as JSON",
     resolve}};

} // namespace
