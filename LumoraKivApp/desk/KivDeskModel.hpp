#pragma once
// What the Today page lists, derived afresh from one snapshot of the state and the desk brief:
// the brief's order of work items, the needs-you actions, the follow-ups the brief deferred to
// a later day, the later reminders and tasks, and the page's lines of text. A plain value with
// no caches; build a new one whenever the state or the brief changes. Main thread by habit,
// but it touches nothing shared.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivManualTask.hpp"
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"
#include "Brevane/work/KivWorkQueue.hpp"
#include "LumoraKivApp/intelligence/KivDeskBrief.hpp"
#include "LumoraKivApp/state/KivDispositionStore.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lumora {

class KivDeskModel {
  public:
    using Item = brevane::KivWorkQueue::Item;
    using Reminder = KivDispositionStore::Reminder;

    // One entry of the needs-you list; its id is the row's identity in the list.
    struct Action {
        std::variant<Item, brevane::KivManualTask, Reminder> value;
        std::string id() const;
    };

    // One entry of the later-work list, ordered by date().
    struct FutureWork {
        std::variant<brevane::KivManualTask, Reminder, brevane::KivScheduledAgentTask> value;
        std::string id() const;
        brevane::Date date() const; // an undated task counts from its creation
    };

    struct Schedulable {
        Item item;
        brevane::Date dueAt;
        std::string label;
    };

    // (done, total) of the running discovery.
    using Progress = std::pair<int, int>;

    struct Inputs {
        std::vector<Item> visibleWorkItems{};
        std::vector<Reminder> dueReminders{};
        std::vector<Reminder> scheduledReminders{};
        std::vector<brevane::KivManualTask> manualTasks{};
        std::vector<brevane::KivScheduledAgentTask> scheduledAgentTasks{};
        int snoozedCount = 0;
        std::optional<KivDeskBrief> brief{};
        bool isDemoMode = false;
        bool isAnalyzingWork = false;
        // The last scan's outcome: the subtitle never calls a failed or partial scan clear.
        bool workAnalysisFailed = false;
        bool workAnalysisIsPartial = false;
        std::optional<Progress> discoveryProgress{};
        brevane::Date now{};
    };

    static constexpr std::size_t kCollapsedActionCount = 8;

    // `locale` is an ICU locale id ("en_US"); the calendar's zone is the user's.
    KivDeskModel(Inputs inputs, brevane::Calendar calendar, std::string locale);

    bool showAllActions = false;

    std::vector<Item> orderedItems() const;
    std::vector<Action> actions() const;
    std::vector<Schedulable> schedulables() const;
    std::vector<Action> visibleActions() const;
    std::string queueDetail() const;
    std::vector<FutureWork> futureWork() const;
    std::string subtitleText() const;
    std::string analysisDetailText() const;
    std::string dueLabel(brevane::Date date) const;

    // The brief card: none when it shows nothing.
    struct BriefCard {
        std::string headline;
        std::string body; // Markdown; may be empty
        std::string footnote;
    };
    std::optional<BriefCard> briefCard() const;
    std::optional<std::string> demoBriefHeadline() const;
    std::string demoBriefDetail() const;

    // Which full-width card stands in for an empty needs-you list: a running scan hides a
    // failed or partial one, and a failure wins over a partial result.
    enum class EmptyCard { none, analyzing, failed, partial, clear };
    EmptyCard emptyCard(bool workAnalysisFailed, bool workAnalysisIsPartial) const;
    bool showsPartialNote(bool workAnalysisIsPartial) const;
    // "N reminders & future tasks", "1 reminder" or "1 future task"; empty with no future work.
    std::string futureWorkToggleText() const;

    // 09:00 wall-clock time on a "yyyy-MM-dd" day (read in the POSIX locale, Gregorian); a
    // skipped 09:00 moves to the next valid time, a repeated one is its first occurrence.
    static std::optional<brevane::Date> scheduleDate(std::string_view day, const brevane::Calendar &calendar);

    // The "N more" toggle text over `total` actions; empty while nothing is held back.
    static std::string showMoreText(std::size_t total, bool showingAll);

  private:
    std::vector<brevane::KivManualTask> dueTasks() const;
    std::vector<brevane::KivManualTask> laterTasks() const;
    std::string relativeAge(brevane::Date date) const;

    Inputs m_in;
    brevane::Calendar m_calendar;
    std::string m_locale;
};

} // namespace lumora
