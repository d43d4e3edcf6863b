// brevane analyze: one full analysis run over outside databases in the application's order -
// sync Messages (and WhatsApp when given), read the directory and the cards, resolve persons,
// project direct and group threads, read the person views, proposals and WhatsApp-only
// handles, fold each person's direct threads through the cards and turn the groups into
// contact threads - printed as JSON with ties broken here.
#include "tools/brevane/Commands.hpp"
#include "tools/brevane/ThreadJson.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/ContactIdentity.hpp"
#include "Brevane/sources/ContactsDB.hpp"
#include "Brevane/sources/IMessageSource.hpp"
#include "Brevane/sources/WhatsAppDirectory.hpp"
#include "Brevane/sources/WhatsAppSource.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>

namespace {

// Arguments and paths are checked first, then the syncs fill the corpus, and person resolution
// works on what they stored. The thread and alias views are read after that; the names from the
// merge of direct threads and cards feed the naming of groups, which join the same thread list.
// The JSON is built in memory and written in one go at the end, so a run that throws midway prints
// no partial document.
constexpr std::int64_t kMinGroupMessages = 8;

int analyze(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    brevane::tool::Arguments arguments(args, {"--messages", "--corpus", "--contacts", "--whatsapp"});
    const std::string messages = arguments.value("--messages");
    const std::string corpusPath = arguments.path("--corpus");
    const std::string contacts = arguments.value("--contacts");
    const std::string whatsapp = arguments.value("--whatsapp");
    if (messages.empty() || corpusPath.empty() || !arguments.positionals().empty())
        throw brevane::tool::UsageError("--messages DB and --corpus PATH are needed");
    // Gathers the databases this run may read: Messages, each address book found under --contacts
    // and the three WhatsApp files.
    std::vector<std::filesystem::path> sources{messages};
    if (!contacts.empty())
        for (const auto &book : brevane::ContactsDB::paths(contacts))
            sources.emplace_back(book);
    if (!whatsapp.empty())
        for (const char *db : {"ChatStorage.sqlite", "CallHistory.sqlite", "ContactsV2.sqlite"})
            sources.push_back(std::filesystem::path(whatsapp) / db);
    // Has to come before the corpus is opened below, since by then a --corpus that names one of
    // the sources would already be in use as a corpus.
    brevane::tool::refuseCorpusOnSource(corpusPath, sources);
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as no regular file instead of
    // throwing. Returning here also means that no corpus file is made for a mistyped path.
    if (!std::filesystem::is_regular_file(messages, ec)) {
        err << "brevane analyze: no Messages database at " << messages << "\n";
        return 1;
    }
    brevane::MessageCorpus corpus(corpusPath);
    // The clock is read once, so both sources are given the same moment. Their lookback of 0 is
    // also what sync uses when --lookback is absent.
    const auto now = brevane::Date::now();
    brevane::IMessageSource imessage(messages, 0, now);
    corpus.syncDetailed(imessage);
    if (!whatsapp.empty()) {
        corpus.setSource(brevane::SourceID::whatsapp, true);
        brevane::WhatsAppSource source(whatsapp, 0, now);
        try {
            corpus.syncDetailed(source);
        } catch (const std::exception &error) {
            // The application records a failed WhatsApp sync and goes on.
            err << "whatsapp sync failed: " << error.what() << "\n";
        }
    }

    // Without --whatsapp or --contacts the matching list stays empty, and the steps below run the
    // same way with it.
    std::vector<brevane::WhatsAppContact> directory;
    if (!whatsapp.empty()) directory = brevane::WhatsAppDirectory::load(whatsapp);
    std::vector<brevane::ContactCard> cards;
    if (!contacts.empty()) cards = brevane::ContactsDB::loadCards(brevane::ContactsDB::paths(contacts));
    // The views below are read from the corpus, so resolution has to be finished first. Read
    // earlier, they would miss the persons created and the aliases attached in this run.
    const auto outcome = corpus.resolvePersons(cards, directory);

    auto direct = corpus.oneToOneThreads();
    auto groups = corpus.groupThreads(kMinGroupMessages);
    auto aliasGroups = corpus.personAliasGroups();
    const auto preferred = corpus.preferredAliasMap();
    auto proposals = corpus.mergeProposals(cards);
    const auto whatsappOnly = corpus.whatsappOnlyAliases();

    auto identity = brevane::ContactIdentity::merge(direct, cards);
    std::vector<brevane::ContactThread> threads = std::move(identity.threads);
    // The copy into a std::map puts the handles in sorted order for the output. The move above
    // took only the threads member, so names is still intact here.
    std::map<std::string, std::string> names(identity.names.begin(), identity.names.end());
    brevane::tool::sortGroupThreads(groups);
    // Worked out while threads and names hold only what the merge gave; the loop below adds the
    // groups to both.
    const auto naming = brevane::GroupThread::naming(names, threads, corpus.knownPeople());
    for (const auto &group : groups) {
        threads.push_back(group.asContactThread(naming.names, naming.nameless));
        // Groups are entered under their guid, so the names object in the output holds group guids
        // next to the handles.
        names[group.guid] = group.displayName(naming.names, naming.nameless);
    }
    // Sorting waits until the groups are appended, so that direct and group threads end up in one
    // common order.
    brevane::tool::sortContactThreads(threads);

    // ordered_json keeps keys in the order they are added, so the order of the assignments below
    // is the order in the printed document.
    nlohmann::ordered_json result;
    result["resolution"] = {{"createdPersons", outcome.createdPersons},
                            {"attachedAliases", outcome.attachedAliases}};
    result["threads"] = nlohmann::ordered_json::array();
    for (const auto &thread : threads)
        result["threads"].push_back(brevane::tool::contactThreadJson(thread));
    // A group is printed twice: as a contact thread in the list above, and here in its own form.
    result["groups"] = nlohmann::ordered_json::array();
    for (const auto &group : groups)
        result["groups"].push_back(brevane::tool::groupThreadJson(group));
    result["names"] = nlohmann::ordered_json::object();
    for (const auto &[handle, name] : names)
        result["names"][handle] = name;
    std::sort(aliasGroups.begin(), aliasGroups.end(),
              [](const auto &a, const auto &b) { return a.preferredAlias < b.preferredAlias; });
    result["aliasGroups"] = nlohmann::ordered_json::array();
    for (const auto &group : aliasGroups)
        result["aliasGroups"].push_back(
            {{"preferredAlias", group.preferredAlias}, {"aliases", group.aliases}});
    result["preferredAliases"] = nlohmann::ordered_json::object();
    // The temporary map sorts the aliases, and ordered_json then keeps that order. As the range
    // expression itself, the temporary lives until the loop ends.
    for (const auto &[alias, target] : std::map<std::string, std::string>(preferred.begin(), preferred.end()))
        result["preferredAliases"][alias] = target;
    std::sort(proposals.begin(), proposals.end(),
              [](const auto &a, const auto &b) { return a.displayLabel < b.displayLabel; });
    result["mergeProposals"] = nlohmann::ordered_json::array();
    for (const auto &proposal : proposals)
        result["mergeProposals"].push_back({{"id", proposal.id},
                                            {"sourcePersonID", proposal.sourcePersonID},
                                            {"targetPersonID", proposal.targetPersonID},
                                            {"displayLabel", proposal.displayLabel}});
    result["whatsappOnlyAliases"] = whatsappOnly;
    out << result.dump(2) << "\n";
    return 0;
}

// The constructor of this namespace-scope object runs during static initialisation and receives
// the command's name, usage line and function.
brevane::tool::CommandRegistration reg{{"analyze",
                                        "analyze --messages DB --corpus PATH [--contacts DIR] [--whatsapp "
                                        "DIR]   full analysis run, threads as JSON",
                                        analyze}};

} // namespace
