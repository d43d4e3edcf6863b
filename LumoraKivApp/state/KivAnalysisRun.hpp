#pragma once
// The body of one analysis run: brings the private corpus up to date from Messages (and
// WhatsApp when switched on), resolves persons with the Contacts cards and projects the
// conversations, either all of them (full) or only those the sync touched (incremental).
// Plain C++: it runs on the run's own thread, owns its corpus connection and source copies and
// touches no published state; the state's main-thread steps take its outcome.
#include "LumoraKivApp/state/KivAppStateTypes.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/corpus/PersonResolver.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace lumora {
struct KivRelationshipFacts;
struct KivRelationshipViews;
} // namespace lumora

namespace lumora::KivAnalysisRun {

inline constexpr double kMessagesLookback = 172'800; // seconds re-read when reconciling sources
inline constexpr double kWhatsAppLookback = 259'200;
inline constexpr std::int64_t kMinGroupMessages = 8;

// A published direct thread as an incremental run sees it: no messages, their count kept for the
// merged order.
struct PublishedThread {
    brevane::ContactThread head;
    std::size_t messageCount = 0;
};

struct Input {
    bool reconcileSources = false;
    bool incremental = false; // only the conversations the sync touched are projected again
    brevane::PlatformPaths paths;
    std::string chatDBPath;
    brevane::Date now;
    // The published names at the start, shared with the state.
    std::shared_ptr<const std::map<std::string, std::string>> names =
        std::make_shared<const std::map<std::string, std::string>>();
    // Incremental: the published direct threads at the start, in their order.
    std::vector<PublishedThread> published;
    std::uint64_t publication = 0; // the state's publication they were taken from
    // Incremental, likewise: the published group threads, and the relationship views' facts of
    // that publication when a view had made them.
    std::vector<PublishedThread> publishedGroups;
    std::shared_ptr<const KivRelationshipFacts> facts;
    // Incremental, likewise: the published nameless names, made over `published`, `names` and the
    // published people; kept when the merge names the same people.
    std::shared_ptr<const brevane::NamelessNames> nameless;
    // Incremental, likewise: the published people, given only when this window has written no
    // person since they were read. A run that resolves someone, or finds the corpus's stamp of its
    // people changed (another writer), reads everyone again.
    std::shared_ptr<const std::vector<brevane::ContactThread>> people;
    brevane::MessageCorpus::PeopleStamp peopleStamp; // the corpus's when they were read
    // Progress texts, called on the run's thread.
    std::function<void(const std::string &)> progress;
};

// What every outcome carries: the WhatsApp flag and the usage events the run noted on its
// way ("kiv_whatsapp" stages), sent by the main thread only while the run is the newest.
struct Common {
    bool whatsappFailed = false;
    std::vector<std::string> whatsappEvents;
    // The corpus refused the sync's write (a full disk, another process's lock): the run went on
    // and projected what the corpus already held, resolving no person.
    std::exception_ptr syncFailure;
};

struct Full {
    KivAppStateTypes::Analysis analysis;
    brevane::NamelessNames nameless; // over the analysis's threads, names and people
    std::vector<brevane::PersonAliasGroup> aliasGroups;
    std::unordered_map<std::string, std::string> preferredAliasMap;
    std::vector<brevane::PersonResolver::MergeProposal> mergeProposals;
    std::set<std::string> whatsappOnlyHandles;
    brevane::MessageCorpus::PeopleStamp peopleStamp; // read just before the people
    // The relationship views' share of the threads, made on the run's thread by its caller, and
    // the views made from it.
    std::shared_ptr<const KivRelationshipFacts> facts;
    std::shared_ptr<KivRelationshipViews> views;
};
struct Incremental {
    KivAppStateTypes::IncrementalAnalysis analysis;
    // The merge into the threads published at the start, worked out here: the main thread only
    // moves the threads.
    KivAppStateTypes::PreparedMerge merge;
    brevane::MessageCorpus::PeopleStamp peopleStamp; // read just before the people, or the input's kept
    // The relationship views' share of the merged threads, made on the run's thread by its caller
    // from the input's facts, and the views made from it.
    std::shared_ptr<const KivRelationshipFacts> facts;
    std::shared_ptr<KivRelationshipViews> views;
};
struct Unchanged {
    std::optional<brevane::Date> sourceModifiedAt;
};

struct Outcome {
    Common common;
    std::variant<Full, Incremental, Unchanged> result;
};

// Runs the body. Throws brevane::Cancelled once `stop` is requested at a check point (ingest and
// resolution check it too) and any corpus or source error otherwise; `common` keeps what was
// noted before a failure.
Outcome run(const Input &input, Common &common, std::stop_token stop);

// The published threads as an incremental run takes them, in their order.
std::vector<PublishedThread> headsOf(const std::vector<brevane::ContactThread> &threads);

// Whether the incremental analysis replaces this published direct thread: the merge's one rule.
bool replaces(const KivAppStateTypes::IncrementalAnalysis &analysis, const brevane::ContactThread &thread);

// The file's modification date; none when its attributes cannot be read.
std::optional<brevane::Date> modificationDate(const std::string &path);

// The count as the current locale writes integers ("12,160" in English).
std::string groupedCount(std::int64_t count);

} // namespace lumora::KivAnalysisRun
