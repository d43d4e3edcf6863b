/*
 * Holds the text conversation with the paired phone on a worker thread. Each round of listen()
 * first sends what is due (reminders, morning brief, one standing task), then pulls inbound texts
 * and answers them through the agent. The channel, the state and the agent are read and changed on
 * the main thread: the worker goes there through onMain(), which waits for a result, or post(),
 * which does not. Network calls and pauses stay on the worker and take a stop token, so stop() and
 * the destructor can end them. The mutex guards the pending draft and the answered flag.
 */
#include "LumoraKivApp/phone/KivPhoneConversation.hpp"

#include "LumoraKivApp/phone/KivPhoneEngineAgent.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivChannelFormatting.hpp"
#include "Brevane/intelligence/KivPhoneProactive.hpp"
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <filesystem>

namespace lumora {

namespace Proactive = brevane::KivPhoneProactive;
namespace Formatting = brevane::KivChannelFormatting;
using Action = KivAppStateTypes::AgentAction;

namespace {

// Stands in when no tool reports a status. It passes through progressStatus as well, so the phone
// sees it with a small first letter.
constexpr const char *kDefaultStatus = "Digging through your messages";

// Notes on inbound texts and answers give their length by this, not their words.
std::string chars(const std::string &text) {
    return std::to_string(brevane::text::characterCount(text)) + " chars";
}

std::optional<std::string> nonEmpty(const std::string &text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The status as the progress line shows it: outer "…", "." and " " off, the first letter lower.
std::string progressStatus(const std::string &status) {
    // Trimmed by code point because "…" takes three bytes in UTF-8. "Searching mail…" ends as
    // "searching mail", which fits the middle of the progress sentence.
    std::u32string points = brevane::text::toCodePoints(status);
    const auto trimmed = [](char32_t c) { return c == U'\u2026' || c == U'.' || c == U' '; };
    while (!points.empty() && trimmed(points.front()))
        points.erase(points.begin());
    while (!points.empty() && trimmed(points.back()))
        points.pop_back();
    const std::string rest = brevane::text::fromCodePoints(points);
    const std::string first = brevane::text::prefix(rest, 1);
    // first.size() counts bytes, so a first letter of several bytes is replaced whole.
    return brevane::text::lower(first) + rest.substr(first.size());
}

// The pointer leads into the caller's answer and is good only while that lives. Null when there is
// no answer or no draft action in it.
const Action *firstDraftAction(const std::optional<KivPhoneAgent::Answer> &answer) {
    if (!answer) return nullptr;
    const auto it = std::find_if(answer->actions.begin(), answer->actions.end(),
                                 [](const Action &a) { return a.kind == Action::Kind::draft; });
    return it == answer->actions.end() ? nullptr : &*it;
}

} // namespace

// What handle() needs from the main thread, copied in one visit so that the values belong
// together.
struct KivPhoneConversation::HandleSnapshot {
    bool hasAgent = false;
    std::string pairedNumber;
    Proactive::Consent consent;
    bool hasMorningBrief = false; // the user's decisions hold a setting, enabled or not
};

// What one tick will send, decided in one visit to the main thread. The worker then sends from
// these copies without touching the state.
struct KivPhoneConversation::TickPlan {
    struct Reminder {
        std::string id;
        std::string text;
    };
    std::vector<Reminder> reminders;                    // due, not yet texted, in due order
    std::optional<std::string> briefText;               // the morning brief when due and a desk brief exists
    std::optional<brevane::KivScheduledAgentTask> task; // the first due standing task
};

KivPhoneConversation::KivPhoneConversation(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {
    // The channel drives the loop: it calls this to start listening, and its listenLoopStopped
    // signal ends the loop through stop().
    m_services.channel.setListenLoop([this](KivSendBlueChannel &) { start(); });
    connect(&m_services.channel, &KivSendBlueChannel::listenLoopStopped, this, &KivPhoneConversation::stop);
}

KivPhoneConversation::~KivPhoneConversation() {
    // Cleared first, so the channel cannot start a new loop through an object that is going away.
    // All threads are then asked to stop before the first join, so they wind down side by side.
    m_services.channel.setListenLoop({});
    m_thread.request_stop();
    for (auto &thread : m_stopped)
        thread.request_stop();
    // Joined here, not by the members' own destructors: those would run after the mutex and
    // the pending draft the workers still use were gone. Every wait of a worker ends on its stop
    // token.
    if (m_thread.joinable()) m_thread.join();
    for (auto &thread : m_stopped)
        if (thread.joinable()) thread.join();
}

void KivPhoneConversation::attach(KivAppState *state, KivPhoneAgent *agent) {
    m_state = state;
    m_agent = agent;
}

void KivPhoneConversation::attach(KivAppState &state, KivAgentEngineService &engine) {
    // An engine of another type leaves no agent: hasAgent() is then false, inbound texts are
    // dropped and ticks send nothing.
    auto *real = dynamic_cast<KivRelationshipAgentEngine *>(&engine);
    m_engineAgent = real ? std::make_unique<KivPhoneEngineAgent>(*real) : nullptr;
    attach(&state, m_engineAgent.get());
}

bool KivPhoneConversation::hasAgent() const { return m_agent && m_agent->present(); }

void KivPhoneConversation::start() {
    if (running()) return;
    // The old thread may still be winding down. Assigning over a joinable jthread would join it
    // and block the caller, so it is set aside for the destructor to join.
    if (m_thread.joinable()) m_stopped.push_back(std::move(m_thread));
    m_thread = std::jthread([this](std::stop_token stop) { listen(stop); });
}

// Only asks. The worker leaves at its next check or wait, and may still run for a while after this
// returns.
void KivPhoneConversation::stop() { m_thread.request_stop(); }

std::optional<KivPhoneConversation::PendingDraft> KivPhoneConversation::pendingDraft() const {
    std::lock_guard lock(m_mutex);
    return m_pendingDraft;
}

bool KivPhoneConversation::hasAnsweredQuery() const {
    std::lock_guard lock(m_mutex);
    return m_hasAnsweredQuery;
}

// Runs fn on the main thread and waits for its value. None means the stop came first, so where fn
// itself returns an optional, the outer level tells a stop from fn's own none. Call it from a
// worker only.
template <class Fn>
auto KivPhoneConversation::onMain(Fn fn, std::stop_token stop) -> std::optional<decltype(fn())> {
    // Waiting on the main thread for the main thread would never end.
    assert(QThread::currentThread() != thread());
    using Result = decltype(fn());
    struct Slot {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::optional<Result> value;
    };
    auto slot = std::make_shared<Slot>();
    // The call owns its inputs and the slot: it may still run after the worker stopped waiting.
    QMetaObject::invokeMethod(
        this,
        [slot, fn = std::move(fn)]() mutable {
            auto value = fn();
            std::lock_guard lock(slot->mutex);
            slot->value.emplace(std::move(value));
            slot->ready.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(slot->mutex);
    // Ends on the value or on the stop. A value that is already there is returned even if a stop
    // was asked too.
    slot->ready.wait(lock, stop, [&] { return slot->value.has_value(); });
    return std::move(slot->value);
}

void KivPhoneConversation::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

brevane::Date KivPhoneConversation::now() const {
    return m_services.now ? m_services.now() : brevane::Date::now();
}

// The predicate is never true, so a spurious wake-up does not shorten the pause; only the time or
// the stop token ends it.
void KivPhoneConversation::sleep(std::chrono::milliseconds duration, std::stop_token stop) const {
    if (m_services.sleep) return m_services.sleep(duration, stop);
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
}

void KivPhoneConversation::note(const std::string &kind, const std::string &detail,
                                std::optional<std::int64_t> ms) {
    if (m_services.log) m_services.log->note(kind, detail, ms);
}

// Gives the error's words, or none when the text went out, so callers choose under which kind to
// note a failure and whether to go on.
std::optional<std::string> KivPhoneConversation::send(const std::string &text,
                                                      const std::optional<std::string> &replyTo,
                                                      const std::optional<std::string> &style,
                                                      std::stop_token stop) {
    try {
        m_services.channel.client().send(text, replyTo, style, std::move(stop));
        return std::nullopt;
    } catch (const std::exception &e) {
        return std::string(e.what());
    }
}

// ---- Listen loop ----------------------------------------------------------------------------

void KivPhoneConversation::listen(std::stop_token stop) {
    const auto number = onMain(
        [this]() -> std::optional<std::string> {
            if (!m_services.channel.isPaired()) return std::nullopt;
            m_services.channel.setListening(true);
            return m_services.channel.pairing().number;
        },
        stop);
    // The outer none is a stop, the inner none a channel that is not paired. Neither starts the
    // loop.
    if (!number || !*number) return;
    note("phone_channel", "listening for " + brevane::text::suffix(**number, 4));
    int failures = 0;
    // The keyring sentence the pairing row shows while pulls cannot be signed; empty when none.
    std::string keyringProblem;
    // keyringProblem is the worker's record of what it last put in the row. Both sentences are
    // copied into the posted call, because the record changes before that call runs.
    const auto showKeyringProblem = [this, &keyringProblem](std::string sentence) {
        if (sentence == keyringProblem) return;
        post([this, shown = QString::fromStdString(keyringProblem), next = QString::fromStdString(sentence)] {
            // Only the loop's own sentence is replaced: a pairing error the user caused stays.
            if (m_services.channel.pairingError() == shown) m_services.channel.setPairingError(next);
        });
        keyringProblem = std::move(sentence);
    };
    while (!stop.stop_requested()) {
        // Runs once per round, before the pull, so a due reminder waits at most for the pull and
        // the answers in progress. After a failed pull the round starts here again.
        proactiveTick(stop);
        std::vector<KivSendBlue::Inbound> texts;
        try {
            texts = m_services.channel.client().pull(kPullWaitMS, stop);
        } catch (const KivSendBlue::Unauthorized &) {
            note("phone_channel", "binding revoked; unpairing");
            // Not waited for: the worker is leaving anyway, and the main thread clears the pairing
            // when it gets to it.
            post([this] { revokeBinding(); });
            return;
        } catch (const std::exception &e) {
            // A pull cut short by stop() is the loop ending, not a failure.
            if (stop.stop_requested()) return;
            ++failures;
            note("phone_error", std::string("pull: ") + e.what());
            if (dynamic_cast<const KivSendBlue::KeyringUnavailable *>(&e)) showKeyringProblem(e.what());
            // The pause grows by 5 seconds with each failure in a row: 5, 10, 15, up to 60 from
            // the twelfth on. A pull that works sets the count back to zero below.
            sleep(std::chrono::seconds(std::min(5 * failures, 60)), stop);
            continue;
        }
        // A pull that worked proves the keys can be read, so the loop takes its own sentence off
        // the row again.
        showKeyringProblem({});
        for (const auto &text : texts) {
            if (stop.stop_requested()) return;
            handle(text, stop);
        }
        failures = 0;
    }
}

// Runs on the main thread. The pairing is emptied in memory and its file removed before the
// channel stops, and a file that cannot be removed does not hold up the rest.
void KivPhoneConversation::revokeBinding() {
    auto &channel = m_services.channel;
    channel.setPairing({});
    std::error_code ignored;
    std::filesystem::remove(channel.pairingURL(), ignored);
    channel.stop(); // the loop is gone: not running, not listening
}

// ---- One inbound text ------------------------------------------------------------------------

std::optional<KivPhoneAgent::Answer> KivPhoneConversation::ask(const Question &question, bool showProgress,
                                                               std::stop_token stop, bool &stopped) {
    // Shared by the worker and the done callback, so a callback that comes after the worker has
    // left still has somewhere to write. In answer, the outer level says whether done was called,
    // and the inner none is a run that gave no answer.
    struct Slot {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::optional<std::optional<KivPhoneAgent::Answer>> answer;
        std::stop_source answered; // also asked to stop when the loop stops
    };
    auto slot = std::make_shared<Slot>();
    const auto asked = onMain(
        [this, slot, question] {
            // Asked again here, since the engine may have gone after the caller's own check.
            if (!hasAgent()) return false;
            auto done = [slot](std::optional<KivPhoneAgent::Answer> answer) {
                std::lock_guard lock(slot->mutex);
                slot->answer.emplace(std::move(answer));
                // Cuts short the pause between typing indicators, so a finished answer does not
                // wait for the period to end.
                slot->answered.request_stop();
                slot->ready.notify_all();
            };
            if (const auto *text = std::get_if<std::string>(&question))
                m_agent->ask(*text, std::move(done));
            else
                m_agent->runTask(std::get<brevane::text::Line>(question), std::move(done));
            return true;
        },
        stop);
    // stopped lets the caller tell a none that means "leave quietly" from a none that means the
    // run failed and the user should hear of it.
    stopped = !asked;
    if (!asked || !*asked) return std::nullopt;
    // Joins the two reasons to end the progress loop in one token. If the stop was already asked,
    // the callback runs at once, here.
    std::stop_callback forward(stop, [slot] { slot->answered.request_stop(); });
    if (showProgress) {
        // Typing at once and after every period while the agent works; one progress line
        // after the second period.
        // The first indicator goes out even when the answer is already there; later ones and
        // the progress line are cut short by the answer.
        m_services.channel.client().typing(stop);
        const std::stop_token answered = slot->answered.get_token();
        // With a period P, typing goes out at 0, P, 2P and so on, and the progress line once, at
        // 2P. An answer at 1.5 P means no line at all.
        for (int periods = 0; !answered.stop_requested();) {
            sleep(kProgressPeriod, answered);
            if (answered.stop_requested()) break;
            m_services.channel.client().typing(answered);
            if (++periods == 2) sendProgressLine(answered);
        }
    }
    std::unique_lock lock(slot->mutex);
    // Waits on the loop's own token, not on the joined one, which the answer sets off too.
    slot->ready.wait(lock, stop, [&] { return slot->answer.has_value(); });
    if (!slot->answer) {
        stopped = true;
        return std::nullopt;
    }
    return std::move(*slot->answer);
}

void KivPhoneConversation::sendProgressLine(std::stop_token stop) {
    const auto status = onMain([this] { return hasAgent() ? m_agent->toolStatus() : std::nullopt; }, stop);
    // None here means the answer or the stop came while waiting for the main thread, so the line
    // is no longer wanted. A missing tool status is the inner none and gets the default words.
    if (!status) return;
    const std::string shown = progressStatus(status->value_or(kDefaultStatus));
    // The result is left unread: a progress line that fails is neither noted nor tried again, and
    // the answer still follows.
    send("Still on it \u2014 " + shown + ". Answer coming.", std::nullopt, std::nullopt, stop);
}

bool KivPhoneConversation::sendAnswer(const std::vector<std::string> &pieces,
                                      const std::optional<std::string> &draft,
                                      const std::optional<KivPhoneAgent::Answer> &answer,
                                      const std::optional<std::string> &replyTo,
                                      const std::optional<std::string> &style, const char *errorKind,
                                      std::stop_token stop) {
    const auto failed = [&](const std::optional<std::string> &error) {
        if (error) note(errorKind, "send: " + *error);
        return error.has_value();
    };
    // Only the first piece quotes the user's text and carries the effect. The first failure ends
    // the whole answer, so the phone never gets a later piece after a gap.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (failed(send(pieces[i], i == 0 ? replyTo : std::nullopt, i == 0 ? style : std::nullopt, stop)))
            return false;
    if (!draft) return true;
    if (failed(send("\u201C" + *draft + "\u201D", std::nullopt, std::nullopt, stop))) return false;
    // The recipient is the one of the run that wrote the draft.
    const Action *action = firstDraftAction(answer);
    // A draft without a draft action has no recipient: it is shown, but nothing is kept and no
    // offer to send is made.
    if (!action) return true;
    {
        std::lock_guard lock(m_mutex);
        // Kept before the offer goes out, so it stands even if that send fails. A newer draft
        // takes the place of an older one, and the time to confirm runs from now.
        m_pendingDraft = PendingDraft{action->handleID, action->personName, *draft,
                                      now().adding(Proactive::draftSendWindow)};
    }
    return !failed(send(Proactive::draftOffer(action->personName), std::nullopt, std::nullopt, stop));
}

void KivPhoneConversation::handle(const KivSendBlue::Inbound &inbound, std::stop_token stop) {
    const auto snapshot = onMain(
        [this] {
            HandleSnapshot s;
            s.hasAgent = hasAgent();
            s.pairedNumber = m_services.channel.pairing().number;
            s.consent = m_services.channel.consent();
            s.hasMorningBrief = m_state && m_state->dispositions().morningBrief.has_value();
            return s;
        },
        stop);
    if (!snapshot || !snapshot->hasAgent) return;
    // Only the paired phone speaks for the user.
    if (KivSendBlueChannel::normalized(inbound.from) != snapshot->pairedNumber) {
        note("phone_error", "sender mismatch; dropped");
        return;
    }
    note("phone_in", chars(inbound.content));
    const auto replyTo = nonEmpty(inbound.handle);

    std::optional<PendingDraft> draft;
    {
        // The draft is taken out whatever the text says, so only the very next text can confirm
        // it. If the user asks something else first and then confirms, the confirmation goes to
        // the agent as a question.
        std::lock_guard lock(m_mutex);
        draft = std::exchange(m_pendingDraft, std::nullopt);
    }
    // A reply at the exact moment of expiry is too late. An expired draft is dropped, and the text
    // goes on to the agent.
    if (draft && now().seconds < draft->expiresAt.seconds && Proactive::isSendConfirmation(inbound.content)) {
        try {
            // The draft has already left m_pendingDraft, so a failed hand-over is not tried again;
            // the user is told the reason instead.
            m_services.sender.send(draft->body, draft->handle);
        } catch (const std::exception &e) {
            note("phone_error", std::string("draft: ") + e.what());
            send(kHandOffFailed + std::string(e.what()), std::nullopt, std::nullopt, stop);
            return;
        }
        if (auto *telemetry = m_services.telemetry)
            post([telemetry] { telemetry->event("kiv_action_created", "draft_to_messages"); });
        note("phone_draft", "delivered");
        send(Proactive::draftSent(draft->name), replyTo, std::nullopt, stop);
        return;
    }

    Proactive::Consent consent = snapshot->consent;
    std::string question = inbound.content;
    // The first text after the brief was offered may be the reply to it, so the agent gets it
    // wrapped in the offer's context. This happens once, and not at all when the user already has
    // a brief setting. A missing offerRouted counts as false.
    if (consent.askedAt && !consent.offerRouted.value_or(false) && !snapshot->hasMorningBrief) {
        question = Proactive::offerContext(inbound.content);
        consent.offerRouted = true;
        onMain(
            [this, consent] {
                m_services.channel.setConsent(consent);
                return true;
            },
            stop);
        note("phone_consent", "reply routed to agent");
    }

    // The steady clock keeps the noted duration right when the system time is changed during the
    // run.
    const auto started = std::chrono::steady_clock::now();
    bool stopped = false;
    const auto answer = ask(question, true, stop, stopped);
    if (stopped) return;

    // A failed run still gets a reply, the fixed sentence, and takes the same way out as an
    // answer.
    const std::string plain = answer ? Formatting::plainText(answer->text) : std::string(kNoAnswer);
    // The draft is split off first, so the style directive and the cutting into pieces touch only
    // the message and the draft stays whole.
    const auto split = Proactive::splitDraft(plain);
    const auto styled = Formatting::styleDirective(split.message);
    const auto pieces = Formatting::chunks(styled.text, kPieceLimit);
    if (!sendAnswer(pieces, split.draft, answer, replyTo, styled.style, "phone_error", stop)) return;

    // The fixed sentence does not count as an answered query and never leads to the offer of a
    // brief.
    if (answer) {
        {
            std::lock_guard lock(m_mutex);
            m_hasAnsweredQuery = true;
        }
        if (Proactive::shouldAskConsent(consent, true)) {
            consent.askedAt = now().seconds;
            // Stored before the offer goes out, so it is never made twice.
            onMain(
                [this, consent] {
                    m_services.channel.setConsent(consent);
                    return true;
                },
                stop);
            if (auto error = send(std::string(Proactive::consentAsk), std::nullopt, std::nullopt, stop)) {
                note("phone_error", "send: " + *error);
                return;
            }
            note("phone_consent", "asked");
        }
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    note("phone_out", chars(styled.text), ms.count());
}

// ---- Proactive tick --------------------------------------------------------------------------

void KivPhoneConversation::proactiveTick(std::stop_token stop) {
    // One moment serves the whole tick: what is judged due at this time is marked with the same
    // time, however long the sends take.
    const brevane::Date at = now();
    const auto plan = onMain(
        [this, at]() -> std::optional<TickPlan> {
            if (!m_services.channel.isPaired() || !m_state || !hasAgent()) return std::nullopt;
            TickPlan next;
            const auto &texted = m_services.channel.textedReminders();
            for (const auto &reminder : m_state->dueReminders()) {
                // A reminder due at exactly this second is sent.
                if (reminder.dueAt.seconds > at.seconds) continue;
                if (std::find(texted.begin(), texted.end(), reminder.id) != texted.end()) continue;
                next.reminders.push_back(
                    {reminder.id,
                     Proactive::reminderText(reminder.title, m_state->displayName(reminder.handleID))});
            }
            // When the brief is due but the desk has none yet, nothing is marked, so a later tick
            // looks again.
            const auto &setting = m_state->dispositions().morningBrief;
            if (setting && Proactive::shouldSend(*setting, at, brevane::Calendar()))
                if (const auto brief = m_agent->brief())
                    next.briefText = Proactive::briefText(brief->headline, brief->body);
            const brevane::Calendar calendar;
            // The clock may have been corrected since a launch that ran ahead.
            m_state->bringBackScheduledTasks(at);
            // One task per tick, so a long run does not hold up the inbound texts behind several
            // others. With two due, the first is marked and run, and the second follows after the
            // next pull.
            for (const auto &task : m_state->scheduledAgentTasks())
                if (brevane::KivScheduledAgentTasks::isDue(task, at, calendar)) {
                    next.task = task;
                    break;
                }
            return next;
        },
        stop);
    if (!plan || !*plan) return;

    for (const auto &reminder : (*plan)->reminders) {
        if (auto error = send(reminder.text, std::nullopt, std::nullopt, stop)) {
            note("phone_error", "reminder: " + *error);
            // Not recorded as texted, so the next tick tries it again; the other reminders still
            // go out now.
            continue;
        }
        onMain(
            [this, id = reminder.id] {
                // Read afresh instead of kept from the plan, since each reminder sent in this tick
                // adds to the list. One id over the limit drops the first, which is the oldest.
                auto ids = m_services.channel.textedReminders();
                ids.push_back(id);
                // The oldest goes, so a reminder just texted is never texted again at once.
                if (ids.size() > kTextedRemindersKept)
                    ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(kTextedRemindersKept));
                m_services.channel.setTextedReminders(std::move(ids));
                return true;
            },
            stop);
        note("phone_reminder", "texted");
    }

    if (const auto &brief = (*plan)->briefText) {
        if (auto error = send(*brief, std::nullopt, std::nullopt, stop)) {
            note("phone_error", "brief: " + *error);
        } else {
            // Marked only after the send worked, so a failed brief is still due at the next tick.
            onMain(
                [this, at] {
                    if (m_state) m_state->markMorningBriefSent(at);
                    return true;
                },
                stop);
            note("phone_brief", "sent");
        }
    }
    if ((*plan)->task) runTask(**plan, at, stop);
}

// Runs one due standing task and texts its answer. Unlike handle(), it shows no progress and tells
// the phone nothing when the run fails.
void KivPhoneConversation::runTask(const TickPlan &plan, brevane::Date at, std::stop_token stop) {
    const auto &task = *plan.task;
    // Marked before the run, so a run that fails or says nothing is not repeated.
    const auto marked = onMain(
        [this, id = task.id, at] {
            if (m_state) m_state->markScheduledTaskFired(id, at);
            return true;
        },
        stop);
    // The stop came before the mark was confirmed, so the task is not run.
    if (!marked) return;
    note("task_fired", task.title);
    bool stopped = false;
    const auto answer = ask(brevane::KivScheduledAgentTasks::firePrompt(task), false, stop, stopped);
    if (stopped) return;
    if (!answer) return note("task_error", task.title + ": run failed");
    // Tested on the raw answer, before formatting can change it. A silent run leaves a note and
    // sends no text.
    if (brevane::KivScheduledAgentTasks::isSilent(answer->text)) return note("task_silent", task.title);
    const auto split = Proactive::splitDraft(Formatting::plainText(answer->text));
    // A task's answer never carries an effect.
    const auto styled = Formatting::styleDirective(split.message);
    const auto pieces = Formatting::chunks(styled.text, kPieceLimit);
    // No text of the user's is being answered, so there is nothing to quote. A draft in the answer
    // is still shown and offered, and the user's next text can confirm it.
    if (!sendAnswer(pieces, split.draft, answer, std::nullopt, std::nullopt, "task_error", stop)) return;
    note("task_out", chars(styled.text));
}

} // namespace lumora
