/*
 * Feeds the Today page from the app state: a signal from the state or a brief change from the
 * engine runs rebuild(), which copies the state into a fresh KivDeskModel, refreshes the brief
 * card and the visible rows, and emits changed(). The getters turn the model's texts and lists
 * into Qt values, a few of them reading the state directly. User commands go the other way, into
 * the state, whose signals lead back to rebuild(). Removing a reminder or cancelling an agent task
 * first parks a copy of the record, announced by pendingChanged(), until it is confirmed or
 * dismissed.
 */
#include "LumoraKivApp/desk/KivDeskViewModel.hpp"

#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "LumoraKivApp/support/KivBidi.hpp"

#include "Brevane/foundation/EnumWords.hpp"

#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <unicode/locid.h>
#include <utility>
#include <variant>

namespace {

using lumora::KivDeskModel;

// fromStdString reads the bytes as UTF-8, which the dots, dashes and curly quotes in the model's
// texts need.
QString qs(const std::string &text) { return QString::fromStdString(text); }

// The empty card's word for the view; none has no card.
constexpr brevane::EnumWords kEmptyCardWords{std::array{
    std::pair{KivDeskModel::EmptyCard::none, std::string_view("")},
    std::pair{KivDeskModel::EmptyCard::analyzing, std::string_view("analyzing")},
    std::pair{KivDeskModel::EmptyCard::failed, std::string_view("failed")},
    std::pair{KivDeskModel::EmptyCard::partial, std::string_view("partial")},
    std::pair{KivDeskModel::EmptyCard::clear, std::string_view("clear")},
}};

// One visitor out of several lambdas, for the variant in futureWorkEntries().
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace

// The rebuild here fills m_model before any getter can run; they dereference it without a check,
// so it must stay in the constructor.
KivDeskViewModel::KivDeskViewModel(QObject *parent) : QObject(parent) {
    m_timer = [this](int ms, std::function<void()> fire) { QTimer::singleShot(ms, this, std::move(fire)); };
    rebuild();
}

void KivDeskViewModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Drops all connections from the old state to this object, so its later signals no longer
    // cause rebuilds here.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (state) {
        // These signals share one member-pointer type, which lets a single loop connect them.
        // Whatever changed, the answer is the same full rebuild, so a new input to the model needs
        // its signal added here.
        for (auto signal : {&KivAppState::allWorkItemsChanged, &KivAppState::dispositionsChanged,
                            &KivAppState::isAnalyzingWorkChanged, &KivAppState::workAnalysisFailedChanged,
                            &KivAppState::workAnalysisIsPartialChanged, &KivAppState::relayProblemChanged,
                            &KivAppState::discoveryProgressChanged, &KivAppState::scheduledAgentTasksChanged,
                            &KivAppState::derivedViewsChanged, &KivAppState::namesChanged})
            connect(state, signal, this, &KivDeskViewModel::rebuild);
        if (auto *engine = state->agentEngine()) {
            // The engine keeps this callback and may outlive the view model; the QPointer turns a
            // late call into a no-op.
            QPointer<KivDeskViewModel> self(this);
            engine->setOnBriefChange([self] {
                if (self) self->rebuild();
            });
        }
    }
    rebuild();
    emit appStateChanged();
}

// With no state the model gets empty lists and the clock's time, so the page still has valid texts
// to show.
void KivDeskViewModel::rebuild() {
    KivDeskModel::Inputs in;
    std::map<std::string, std::string> dueBy;
    if (m_state) {
        in.visibleWorkItems = m_state->visibleWorkItems();
        in.dueReminders = m_state->dueReminders();
        in.scheduledReminders = m_state->scheduledReminders();
        in.manualTasks = m_state->dispositions().manualTasks;
        in.scheduledAgentTasks = m_state->scheduledAgentTasks();
        in.snoozedCount = m_state->snoozedCount();
        if (auto *engine = m_state->agentEngine()) in.brief = engine->brief();
        in.isDemoMode = m_state->isDemoMode();
        in.isAnalyzingWork = m_state->isAnalyzingWork();
        in.workAnalysisFailed = m_state->workAnalysisFailed();
        in.workAnalysisIsPartial = m_state->workAnalysisIsPartial();
        in.discoveryProgress = m_state->discoveryProgress();
        in.now = m_state->now();
        // Copied out now because `in` is moved into the model below, while the action rows still
        // need the due texts afterwards.
        if (in.brief) dueBy = in.brief->dueByItemID;
    } else {
        in.now = brevane::Date::now();
    }
    // The model is replaced, never patched, and the locale is read anew with it. Copies taken from
    // the old model stay valid; references into it do not.
    m_model.emplace(std::move(in), brevane::Calendar(), icu::Locale::getDefault().getName());
    // A new model starts collapsed. The user's choice lives in m_showAll and has to be handed over
    // before visibleActions() is called below.
    m_model->showAllActions = m_showAll;
    m_card = m_model->briefCard();
    m_actions.setActions(m_model->visibleActions(), dueBy);
    // Last, so that whoever rereads the getters on this signal finds the new model, card and rows
    // together.
    emit changed();
}

QString KivDeskViewModel::subtitle() const { return qs(m_model->subtitleText()); }
QString KivDeskViewModel::queueDetail() const { return qs(m_model->queueDetail()); }
QString KivDeskViewModel::briefHeadline() const { return m_card ? qs(m_card->headline) : QString(); }
QString KivDeskViewModel::briefBody() const {
    namespace Markdown = lumora::KivInlineMarkdown;
    // Two steps, in this order: the Markdown becomes rich text first, and keepingSpaces() then
    // works on that result.
    return m_card ? qs(Markdown::keepingSpaces(Markdown::toRichText(m_card->body))) : QString();
}
QString KivDeskViewModel::briefFootnote() const { return m_card ? qs(m_card->footnote) : QString(); }

// Failure and partial result are read from the state at call time, while the running scan and the
// list come from the model's snapshot. The word is what the title, the detail and showsTryAgain()
// compare against, so a changed word must change there too.
QString KivDeskViewModel::emptyCard() const {
    const bool failed = m_state && m_state->workAnalysisFailed();
    const bool partial = m_state && m_state->workAnalysisIsPartial();
    const auto word = kEmptyCardWords.word(m_model->emptyCard(failed, partial));
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
}

QString KivDeskViewModel::emptyCardTitle() const {
    const QString card = emptyCard();
    if (card == QLatin1String("analyzing")) return QStringLiteral("Finding what actually needs you");
    if (card == QLatin1String("failed")) return QStringLiteral("Work intelligence couldn\u2019t finish");
    if (card == QLatin1String("partial"))
        return QStringLiteral("Work intelligence only finished part of the scan");
    if (card == QLatin1String("clear")) return QStringLiteral("You\u2019re clear");
    return {};
}

QString KivDeskViewModel::emptyCardDetail() const {
    const QString card = emptyCard();
    if (card == QLatin1String("analyzing")) return analysisDetail();
    if (card == QLatin1String("failed")) {
        // A known relay problem explains the failure better than the general sentence, so its text
        // wins when there is one.
        if (QString relay = m_state ? m_state->relayProblemText() : QString(); !relay.isEmpty()) return relay;
        return QStringLiteral("No rule-based substitutes were shown. Refresh to run the AI analysis again.");
    }
    if (card == QLatin1String("partial"))
        return QStringLiteral(
            "Ostrel won\u2019t call an incomplete scan clear. Refresh to analyze the remaining "
            "conversations.");
    if (card == QLatin1String("clear")) return QStringLiteral("Nothing needs your attention right now.");
    return {};
}

QString KivDeskViewModel::analysisDetail() const { return qs(m_model->analysisDetailText()); }

bool KivDeskViewModel::hasProgress() const { return m_state && m_state->discoveryProgress().has_value(); }

double KivDeskViewModel::progressValue() const {
    // hasProgress() guards the dereference: without a running discovery the optional is empty and
    // the bar stands at 0 of 1.
    return hasProgress() ? m_state->discoveryProgress()->first : 0.0;
}

// A bar of nothing still has a total of one, so it is never invalid.
double KivDeskViewModel::progressTotal() const {
    return hasProgress() ? std::max(m_state->discoveryProgress()->second, 1) : 1.0;
}

// Offers a retry for a failed or partial scan, unless the relay problem is one that a retry can't
// help. Without a state both flags are false, so the card is neither and the result is false.
bool KivDeskViewModel::showsTryAgain() const {
    const QString card = emptyCard();
    const bool canHelp = !m_state || lumora::KivRelaySetup::retryCanHelp(m_state->relayProblem());
    return (card == QLatin1String("failed") || card == QLatin1String("partial")) && canHelp;
}

QString KivDeskViewModel::relayNote() const {
    // The failed card already shows the relay text as its detail, so the note stays empty there to
    // avoid saying it twice.
    if (!m_state || emptyCard() == QLatin1String("failed")) return {};
    return m_state->relayProblemText();
}

bool KivDeskViewModel::showsPartialNote() const {
    return m_model->showsPartialNote(m_state && m_state->workAnalysisIsPartial());
}

int KivDeskViewModel::futureWorkCount() const { return static_cast<int>(m_model->futureWork().size()); }
QString KivDeskViewModel::futureWorkToggle() const { return qs(m_model->futureWorkToggleText()); }

QString KivDeskViewModel::showMoreText() const {
    // Counts the full list, not the visible rows: with 11 actions the collapsed page shows 8, and
    // 8 alone would never give "Show 3 more".
    return qs(KivDeskModel::showMoreText(m_model->actions().size(), m_showAll));
}

QVariantList KivDeskViewModel::followUps() const {
    QVariantList out;
    if (!m_state) return out;
    for (const auto &followUp : m_model->schedulables()) {
        const auto &item = followUp.item;
        const auto name = m_state->displayName(item.handleID, item.displayName);
        out.append(QVariantMap{
            {QStringLiteral("itemID"), qs(item.id)},
            {QStringLiteral("title"), qs(item.title)},
            {QStringLiteral("subtitle"), qs(lumora::bidi::isolated(name) + " \u00B7 " + followUp.label)}});
    }
    return out;
}

QString KivDeskViewModel::followUpsDetail() const {
    const std::size_t n = m_model->schedulables().size();
    if (n == 0) return {};
    return n == 1 ? QStringLiteral("1 follow-up with a date")
                  : QString::number(n) + QStringLiteral(" follow-ups with dates");
}

QString KivDeskViewModel::scheduleAllText() const {
    const std::size_t n = m_model->schedulables().size();
    // With a single follow-up, scheduling all would do the same as scheduling that one, so the
    // text is empty.
    return n >= 2 ? QStringLiteral("Schedule all ") + QString::number(n) : QString();
}

void KivDeskViewModel::attach() {
    if (!m_state) return;
    // The engine is attached before the rebuild, so that a brief it has by then is already in the
    // new model.
    if (auto *engine = m_state->agentEngine()) engine->attach(*m_state);
    rebuild();
}

void KivDeskViewModel::toggleShowAll() {
    m_showAll = !m_showAll;
    rebuild();
}

void KivDeskViewModel::tryAgain() {
    if (m_state) m_state->refresh();
}

// Looks the row up again by id, so an item that has left the follow-ups since the page was drawn
// does nothing. The loop runs over a returned copy, which keeps followUp and its label usable
// after scheduleAsReminder() has caused a rebuild.
void KivDeskViewModel::schedule(const QString &itemID) {
    if (!m_state) return;
    for (const auto &followUp : m_model->schedulables()) {
        if (followUp.item.id != itemID.toStdString()) continue;
        m_state->scheduleAsReminder(followUp.item, followUp.dueAt);
        confirmSchedule("Scheduled for " + followUp.label + ".");
        return;
    }
}

void KivDeskViewModel::scheduleAll() {
    if (!m_state) return;
    // The list as it was when the card was drawn: each scheduling changes the model.
    const auto all = m_model->schedulables();
    if (all.empty()) return;
    for (const auto &followUp : all)
        m_state->scheduleAsReminder(followUp.item, followUp.dueAt);
    confirmSchedule("All follow-ups scheduled.");
}

// Shows the message at once and clears it after kConfirmationMs. Both steps emit changed(), since
// the message isn't part of the model. The QPointer covers a view model destroyed while the timer
// runs.
void KivDeskViewModel::confirmSchedule(const std::string &message) {
    m_confirmation = message;
    emit changed();
    QPointer<KivDeskViewModel> self(this);
    m_timer(kConfirmationMs, [self] {
        if (!self) return;
        self->m_confirmation.reset();
        emit self->changed();
    });
}

QVariantList KivDeskViewModel::futureWorkEntries() const {
    QVariantList out;
    for (const auto &entry : m_model->futureWork()) {
        // The lambdas must agree on one return type. std::pair deduces const char* for the word,
        // so "task" and "reminder" fit despite their different lengths.
        const auto [kind, id] = std::visit(Overload{[](const brevane::KivManualTask &task) {
                                                        return std::pair{"task", task.id};
                                                    },
                                                    [](const KivAppState::Reminder &reminder) {
                                                        return std::pair{"reminder", reminder.id};
                                                    },
                                                    [](const brevane::KivScheduledAgentTask &task) {
                                                        return std::pair{"agentTask", task.id};
                                                    }},
                                           entry.value);
        // A row carries two ids: for task "7", entryID is "task-7", unique across kinds, and
        // recordID is "7", which the page hands back with the kind to act on the record.
        out.append(QVariantMap{{QStringLiteral("entryID"), qs(entry.id())},
                               {QStringLiteral("kind"), QString::fromLatin1(kind)},
                               {QStringLiteral("recordID"), qs(id)}});
    }
    return out;
}

QString KivDeskViewModel::futureWorkCountLine() const {
    return QString::number(m_model->futureWork().size()) +
           QStringLiteral(" scheduled \u00B7 quiet until they\u2019re due");
}

int KivDeskViewModel::futureWorkListHeight() const {
    // Grows by one row height per entry until the maximum, then stays there however long the list
    // gets.
    return std::min(static_cast<int>(m_model->futureWork().size()) * kFutureRowHeight, kFutureListMaxHeight);
}

namespace {

// Returns a copy by value, or none for an unknown id, so the result stays valid when the list it
// came from is rebuilt.
template <class List>
auto copyOf(const List &list, const QString &id) -> std::optional<typename List::value_type> {
    for (const auto &record : list)
        if (record.id == id.toStdString()) return record;
    return std::nullopt;
}

} // namespace

// The state's calls take copies: each publishes a change that rebuilds the lists they came from.
bool KivDeskViewModel::finishFutureWork(const QString &kind, const QString &recordID, bool remove) {
    if (!m_state) return false;
    // Must be read before the calls below, because they change the state and the model is rebuilt.
    // With one entry left this is true, and after the change the count would already be 0.
    const bool last = m_model->futureWork().size() == 1;
    const auto &decisions = m_state->dispositions();
    if (kind == QLatin1String("task")) {
        if (auto task = copyOf(decisions.manualTasks, recordID))
            remove ? m_state->deleteManualTask(*task) : m_state->completeManualTask(*task);
    } else if (kind == QLatin1String("reminder") && !remove) {
        if (auto reminder = copyOf(decisions.reminders, recordID)) m_state->completeReminder(*reminder);
    }
    return last;
}

// A task is deleted right away, while a reminder is just parked here and deleted in
// confirmRemoval().
bool KivDeskViewModel::removeFutureWork(const QString &kind, const QString &recordID) {
    if (kind != QLatin1String("reminder")) return finishFutureWork(kind, recordID, true);
    askRemoveReminder(recordID);
    return true;
}

void KivDeskViewModel::editReminder(const QString &recordID) {
    if (!m_state) return;
    // An unknown id leaves the field empty, and the id and title getters then return empty
    // strings.
    m_editingReminder = copyOf(m_state->dispositions().reminders, recordID);
    emit pendingChanged();
}

void KivDeskViewModel::askRemoveReminder(const QString &recordID) {
    if (!m_state) return;
    m_reminderToDelete = copyOf(m_state->dispositions().reminders, recordID);
    emit pendingChanged();
}

void KivDeskViewModel::askCancelTask(const QString &recordID) {
    if (!m_state) return;
    // The task keeps running on its schedule until confirmCancellation(); asking changes nothing
    // in the state.
    m_taskToCancel = copyOf(m_state->scheduledAgentTasks(), recordID);
    emit pendingChanged();
}

void KivDeskViewModel::confirmRemoval() {
    // The field is emptied before the state is called, so listeners that run during the deletion
    // find nothing pending, and a second confirmation deletes nothing.
    auto reminder = std::exchange(m_reminderToDelete, std::nullopt);
    if (reminder && m_state) m_state->deleteReminder(*reminder);
    emit pendingChanged();
}

void KivDeskViewModel::confirmCancellation() {
    // Same order as in confirmRemoval(): clear first, then act. The call's result is dropped on
    // purpose, as the (void) marks.
    auto task = std::exchange(m_taskToCancel, std::nullopt);
    if (task && m_state) (void)m_state->cancelScheduledTask(task->id);
    emit pendingChanged();
}

// Clears all three pending records, whichever is open, so one call serves the editor and both
// questions.
void KivDeskViewModel::dismissPending() {
    m_editingReminder.reset();
    m_reminderToDelete.reset();
    m_taskToCancel.reset();
    emit pendingChanged();
}

QString KivDeskViewModel::editingReminderID() const {
    return m_editingReminder ? qs(m_editingReminder->id) : QString();
}

QString KivDeskViewModel::editingReminderTitle() const {
    return m_editingReminder ? qs(m_editingReminder->title) : QString();
}

// The title comes from the parked copy, so the question keeps its wording even if the reminder
// changes meanwhile. Empty text means no removal is pending.
QString KivDeskViewModel::reminderRemovalText() const {
    return m_reminderToDelete
               ? qs("\u201C" + m_reminderToDelete->title + "\u201D will no longer return to Today.")
               : QString();
}

QString KivDeskViewModel::taskCancellationText() const {
    return m_taskToCancel
               ? qs("Ostrel will stop running \u201C" + m_taskToCancel->title + "\u201D in the future.")
               : QString();
}
