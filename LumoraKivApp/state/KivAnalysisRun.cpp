#include "LumoraKivApp/state/KivAnalysisRun.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Visible.hpp"
#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/ContactIdentity.hpp"
#include "Brevane/sources/ContactsDB.hpp"
#include "Brevane/sources/GroupThread.hpp"
#include "Brevane/sources/IMessageSource.hpp"
#include "Brevane/sources/SourceID.hpp"
#include "Brevane/sources/WhatsAppDirectory.hpp"
#include "Brevane/sources/WhatsAppSource.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace lumora::KivAnalysisRun {

namespace {

using brevane::GroupThread;

std::optional<brevane::Date> fileDate(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    const double unix =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return brevane::Date::fromUnixSeconds(unix);
}

// Gives `handle` the name; true when that changed its entry.
bool rename(std::map<std::string, std::string> &names, const std::string &handle, std::string name) {
    const auto [entry, added] = names.try_emplace(handle);
    if (!added && entry->second == name) return false;
    entry->second = std::move(name);
    return true;
}

// Group records and names over `names` (a group's own title is put in first; a name made of its
// members, after); a member without a name goes by the name the state gives them over `direct`
// and `people`, or by `earlier`'s when those were made of the same people and names. True when a
// group's name changed.
bool addGroups(const std::vector<GroupThread> &groups, std::map<std::string, std::string> &names,
               std::vector<brevane::ContactThread> &records,
               const std::vector<brevane::ContactThread> &direct,
               const std::vector<brevane::ContactThread> &people,
               const brevane::NamelessNames *earlier = nullptr) {
    // Naming reads everyone (a nameless member is named apart from all): only for groups to name.
    if (groups.empty()) return false;
    // A group's own title is a name like any other, so its members are named apart from it as
    // the names every page reads (made over all names, the groups' too) name them.
    bool renamed = false;
    for (const auto &g : groups)
        if (g.name && !brevane::text::drawsNothing(*g.name)) renamed |= rename(names, g.guid, *g.name);
    const auto naming = GroupThread::naming(names, direct, people, earlier);
    for (const auto &g : groups)
        records.push_back(g.asContactThread(naming.names, naming.nameless));
    for (const auto &g : groups)
        renamed |= rename(names, g.guid, g.displayName(naming.names, naming.nameless));
    return renamed;
}

// The WhatsApp contacts for resolution; a directory that cannot be read sets the flag.
std::vector<brevane::WhatsAppContact> whatsappContacts(const Input &input, bool whatsappOn, Common &common) {
    if (!whatsappOn || common.whatsappFailed) return {};
    try {
        return brevane::WhatsAppDirectory::load(brevane::WhatsAppSource::defaultContainerURL(input.paths),
                                                input.paths.tempBase);
    } catch (const brevane::Cancelled &) {
        throw;
    } catch (const std::exception &) {
        common.whatsappEvents.emplace_back("directory_failed");
        common.whatsappFailed = true;
        return {};
    }
}

// The merge of `result` into the threads published at the start, as the state's merge makes it:
// which go, and the nameless names over what stays and comes in, in the merged order. `renamed`:
// the run changed a name of the published ones.
void prepareMerge(const Input &input, Incremental &result, const std::vector<brevane::ContactThread> &people,
                  bool renamed) {
    const auto &a = result.analysis;
    auto &merge = result.merge;
    merge.publication = input.publication;
    struct Merged {
        const brevane::ContactThread *thread;
        std::size_t count;
        KivAppStateTypes::PreparedMerge::Place place;
    };
    std::vector<Merged> merged;
    merged.reserve(input.published.size() + a.directThreads.size());
    brevane::NamelessNames::Change change;
    for (std::size_t i = 0; i < input.published.size(); ++i) {
        const auto &published = input.published[i];
        if (replaces(a, published.head))
            change.gone.push_back({&published.head, i});
        else
            merged.push_back({&published.head, published.messageCount, {true, i}});
    }
    for (std::size_t i = 0; i < a.directThreads.size(); ++i)
        merged.push_back({&a.directThreads[i], a.directThreads[i].messages.size(), {false, i}});
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Merged &x, const Merged &y) { return x.count > y.count; });
    merge.order.reserve(merged.size());
    bool keptInOrder = true; // which of two spellings of a key is first depends on it
    std::size_t nextKept = 0;
    for (std::size_t at = 0; at < merged.size(); ++at) {
        const auto &place = merged[at].place;
        merge.order.push_back(place);
        if (!place.published) {
            change.come.push_back({merged[at].thread, at});
        } else {
            keptInOrder = keptInOrder && place.at >= nextKept;
            nextKept = place.at + 1;
        }
    }
    // The published nameless names were made over the published threads, names and people (the
    // state makes them again whenever one changes): while the names and people are those, the
    // few threads that changed alone tell whether anyone is named otherwise.
    if (input.nameless && !a.people && !renamed && keptInOrder &&
        brevane::NamelessNames::unchangedBy(change, a.names, a.replacedDirectAliases)) {
        merge.nameless = *input.nameless;
        return;
    }
    std::vector<brevane::ContactThread> heads;
    heads.reserve(merged.size());
    for (const auto &m : merged)
        heads.push_back({m.thread->handleID, m.thread->displayName, m.thread->personID, {}});
    merge.nameless = brevane::NamelessNames::of(heads, a.names, people, input.nameless.get());
}

} // namespace

std::vector<PublishedThread> headsOf(const std::vector<brevane::ContactThread> &threads) {
    std::vector<PublishedThread> heads;
    heads.reserve(threads.size());
    for (const auto &t : threads)
        heads.push_back({{t.handleID, t.displayName, t.personID, {}}, t.messages.size()});
    return heads;
}

bool replaces(const KivAppStateTypes::IncrementalAnalysis &analysis, const brevane::ContactThread &thread) {
    if (thread.personID && analysis.replacedDirectPersonIDs.contains(*thread.personID)) return true;
    return analysis.replacedDirectAliases.contains(brevane::AliasKey::canonical(thread.handleID));
}

std::string groupedCount(std::int64_t count) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return std::to_string(count);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(count), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<brevane::Date> modificationDate(const std::string &path) { return fileDate(path); }

Outcome run(const Input &input, Common &common, std::stop_token stop) {
    const auto report = [&input](const std::string &text) {
        if (input.progress) input.progress(text);
    };
    brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(input.paths).string());
    // The count walks an index of every message: only for someone watching.
    if (input.progress) {
        const std::int64_t count = corpus.messageCount();
        report(count < 1
                   ? "Building a private index from your Messages history\u2026"
                   : "Checking for new messages across " + groupedCount(count) + " indexed messages\u2026");
    }

    brevane::IMessageSource messages(input.chatDBPath, input.reconcileSources ? kMessagesLookback : 0,
                                     input.now, input.paths.tempBase);
    std::set<std::int64_t> affected;
    try {
        affected = corpus.syncDetailed(messages, stop).affectedConversationIDs;
    } catch (const brevane::SQLiteError &e) {
        // A damaged corpus is the caller's to rebuild; one that only refused the write still
        // shows what it holds.
        if (e.database() != corpus.store().path() || e.fileIsUnusable()) throw;
        common.syncFailure = std::current_exception();
    }

    const bool whatsappOn = corpus.enabledSources().contains(brevane::SourceID::whatsapp);
    if (whatsappOn && !common.syncFailure) {
        try {
            brevane::WhatsAppSource whatsapp(brevane::WhatsAppSource::defaultContainerURL(input.paths),
                                             input.reconcileSources ? kWhatsAppLookback : 0, input.now,
                                             input.paths.tempBase);
            const auto synced = corpus.syncDetailed(whatsapp, stop).affectedConversationIDs;
            affected.insert(synced.begin(), synced.end());
        } catch (const brevane::Cancelled &) {
            throw;
        } catch (const std::exception &) {
            common.whatsappEvents.emplace_back("sync_failed");
            common.whatsappFailed = true;
        }
    }

    if (input.incremental) {
        brevane::checkCancelled(stop);
        if (affected.empty()) return Outcome{common, Unchanged{fileDate(input.chatDBPath)}};
        Incremental result;
        auto &a = result.analysis;
        std::vector<brevane::ContactCard> cards;
        const bool resolving = corpus.requiresPersonResolution(affected);
        if (resolving) {
            const auto contacts = whatsappContacts(input, whatsappOn, common);
            cards = brevane::ContactsDB::allDefaultCards(input.paths);
            corpus.resolvePersons(cards, contacts, stop);
            a.mergeProposals = corpus.mergeProposals(cards);
            a.whatsappOnlyHandles = corpus.whatsappOnlyAliases();
        }
        auto delta = corpus.projectChanges(affected, kMinGroupMessages);
        auto folded = brevane::ContactIdentity::merge(delta.directThreads, cards);
        a.names = *input.names;
        bool renamed = false;
        for (auto &[handle, name] : folded.names)
            renamed |= rename(a.names, handle, std::move(name));
        // Everyone is read again only when someone may have changed, here or by another writer.
        result.peopleStamp = corpus.peopleStamp();
        if (resolving || !input.people || result.peopleStamp != input.peopleStamp)
            a.people = corpus.knownPeople();
        const auto &people = a.people ? *a.people : *input.people;
        // A new message in a group mostly leaves everyone named as published: those names are
        // taken rather than made again over everyone.
        renamed |= addGroups(delta.groupThreads, a.names, a.groupThreads, folded.threads, people,
                             input.nameless.get());
        a.directThreads = std::move(folded.threads);
        a.replacedDirectPersonIDs = std::move(delta.replacedDirectPersonIDs);
        a.replacedDirectAliases = std::move(delta.replacedDirectAliases);
        a.replacedGroupGUIDs = std::move(delta.replacedGroupGUIDs);
        a.sourceModifiedAt = fileDate(input.chatDBPath);
        prepareMerge(input, result, people, renamed);
        brevane::checkCancelled(stop);
        return Outcome{common, std::move(result)};
    }

    const auto contacts = whatsappContacts(input, whatsappOn, common);
    const std::int64_t indexed = corpus.messageCount();
    const auto cards = brevane::ContactsDB::allDefaultCards(input.paths);
    report("Matching " + groupedCount(indexed) + " indexed messages to " +
           groupedCount(static_cast<std::int64_t>(cards.size())) + " contacts\u2026");
    if (!common.syncFailure) corpus.resolvePersons(cards, contacts, stop);
    report("Building your people and group conversations from " + groupedCount(indexed) +
           " indexed messages\u2026");
    auto direct = corpus.oneToOneThreads();
    const auto groups = corpus.groupThreads(kMinGroupMessages);
    Full result;
    result.aliasGroups = corpus.personAliasGroups();
    result.preferredAliasMap = corpus.preferredAliasMap();
    result.mergeProposals = corpus.mergeProposals(cards);
    result.whatsappOnlyHandles = corpus.whatsappOnlyAliases();
    brevane::checkCancelled(stop);
    auto folded = brevane::ContactIdentity::merge(direct, cards);
    auto &a = result.analysis;
    a.names.insert(folded.names.begin(), folded.names.end());
    result.peopleStamp = corpus.peopleStamp();
    a.people = corpus.knownPeople();
    addGroups(groups, a.names, a.groupThreads, folded.threads, a.people);
    a.threads = std::move(folded.threads);
    a.sourceModifiedAt = fileDate(input.chatDBPath);
    result.nameless = brevane::NamelessNames::of(a.threads, a.names, a.people);
    return Outcome{common, std::move(result)};
}

} // namespace lumora::KivAnalysisRun
