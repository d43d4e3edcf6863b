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

// Cards and the optional directory are loaded, persons are resolved inside the corpus, and the
// persons are then read back from the same store and shaped by personJson. The order matters: the
// list has to be read after resolution to show its result. Before the corpus is opened, its path
// is checked against the databases the cards and the directory come from.
nlohmann::json personJson(const brevane::ArchivePerson &person) {
    nlohmann::json out{{"id", person.id},
                       {"preferredAlias", person.preferredAlias},
                       {"userConfirmed", person.userConfirmed}};
    // An absent name or name source leaves its key out instead of writing null, so a reader has to
    // test for the key.
    if (person.displayName) out["displayName"] = *person.displayName;
    if (person.displayNameSource) out["displayNameSource"] = *person.displayNameSource;
    // Starts as an array because a default json value is null; a person without aliases then
    // prints [].
    nlohmann::json aliases = nlohmann::json::array();
    for (const auto &alias : person.aliases)
        aliases.push_back({{"kind", std::string(brevane::toString(alias.kind))},
                           {"value", alias.value},
                           {"raw", alias.raw},
                           {"source", alias.source}});
    out["aliases"] = std::move(aliases);
    return out;
}

int resolve(const std::vector<std::string> &args, std::ostream &out, std::ostream &) {
    brevane::tool::Arguments a(args, {"--corpus", "--contacts", "--whatsapp"});
    const std::string corpusPath = a.path("--corpus");
    const std::string contacts = a.value("--contacts");
    const std::string whatsapp = a.value("--whatsapp");
    if (corpusPath.empty() || contacts.empty() || !a.positionals().empty())
        throw brevane::tool::UsageError("--corpus PATH and --contacts DIR are needed");
    // Looked up once, so the books checked against the corpus path are the same ones loaded below.
    const auto books = brevane::ContactsDB::paths(contacts);
    std::vector<std::filesystem::path> sources(books.begin(), books.end());
    // Only the contacts database is listed here, while analyze also lists the chat and call
    // databases, because this command syncs no messages.
    if (!whatsapp.empty()) sources.push_back(std::filesystem::path(whatsapp) / "ContactsV2.sqlite");
    brevane::tool::refuseCorpusOnSource(corpusPath, sources);
    brevane::MessageCorpus corpus(corpusPath);
    const auto cards = brevane::ContactsDB::loadCards(books);
    std::vector<brevane::WhatsAppContact> directory;
    if (!whatsapp.empty()) directory = brevane::WhatsAppDirectory::load(whatsapp);

    const auto outcome = brevane::PersonResolver::resolve(
        corpus.store(), cards, directory, brevane::Date::now(), {}, brevane::contactcard::userRegion());
    nlohmann::json persons = nlohmann::json::array();
    for (const auto &person : brevane::CorpusPersons(corpus.store()).allPersons())
        persons.push_back(personJson(person));
    // Plain nlohmann::json sorts its keys, so the output reads attachedAliases, createdPersons,
    // persons whatever the order here.
    nlohmann::json result{{"createdPersons", outcome.createdPersons},
                          {"attachedAliases", outcome.attachedAliases},
                          {"persons", std::move(persons)}};
    out << result.dump(2) << "\n";
    return 0;
}

// The unnamed namespace keeps this reg apart from the objects of the same name in the other
// command files.
brevane::tool::CommandRegistration reg{
    {"resolve", "resolve --corpus PATH --contacts DIR [--whatsapp DIR]   resolve persons, print them as JSON",
     resolve}};

} // namespace
