/*
 * Produces one message draft at a time, streamed from a model on a worker thread, or composed
 * locally when no model can be asked or the request fails. A generation number holds it together:
 * each request carries its own, stopping or finishing moves the number on, and a fragment or
 * result with an older one is dropped. The user's text and the proposal are kept apart, so edits
 * can be told from what was proposed.
 */
#include "LumoraKivApp/documents/KivDraftEngine.hpp"

#include "LumoraKivApp/intelligence/KivPassServices.hpp"

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Cancellation.hpp"

#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <string>
#include <utility>

KivDraftEngine::KivDraftEngine(QObject *parent) : QObject(parent) {}

KivDraftEngine::~KivDraftEngine() = default;

bool KivDraftEngine::hasDraft() const { return !m_draft.trimmed().isEmpty(); }

void KivDraftEngine::setDraft(const QString &text) {
    // Only the working text changes here; the proposal stays as it was for comparison.
    if (text == m_draft) return;
    m_draft = text;
    emit changed();
}

void KivDraftEngine::stop() {
    // Moved on before the task is stopped, so fragments already queued are stale when they arrive.
    // The text drafted so far is kept.
    ++m_generation;
    m_task.stop();
    m_thinking = false;
    m_status.clear();
    emit changed();
}

void KivDraftEngine::generate(const brevane::KivDraftComposer::Context &context, bool demoMode) {
    stop();
    m_errorText.reset();
    m_draft.clear();
    m_proposedDraft.clear();
    m_proposalFinished = false;
    m_fromModel = false;
    // This path finishes within the call: no task starts, the draft isn't marked as the model's,
    // and no error notice is set.
    if (demoMode || !m_ai || !m_ai->available()) {
        useLocalDraft(context, demoMode ? kDemoStatus : kLocalStatus, false);
        return;
    }
    m_thinking = true;
    m_status = QString::fromUtf8(kRequestingStatus);
    const std::uint64_t generation = ++m_generation;
    emit changed();

    const brevane::Date now = m_clock();
    const std::string zone = brevane::Calendar().zoneID();
    // Fragments arrive on the worker thread; each hops to the engine, which drops it once stale.
    auto onDelta = [engine = QPointer<KivDraftEngine>(this), generation](const std::string &fragment) {
        QMetaObject::invokeMethod(
            engine.data(),
            [engine, generation, text = QString::fromStdString(fragment)] {
                if (engine) engine->appendFragment(generation, text);
            },
            Qt::QueuedConnection);
    };
    // The worker gets copies of all it needs, so a later change to the engine or its settings
    // can't reach a running request.
    m_task.start(
        [ai = *m_ai, context, now, zone, onDelta](std::stop_token stop) {
            const auto system = brevane::KivDraftComposer::systemPrompt(context, now, zone);
            const auto user = brevane::KivDraftComposer::userPrompt(context);
            const auto blocks = ai.chat(system, {brevane::Agent::ChatMessage::user(user)}, {}, 0, "draft",
                                        kMaxTokens, "anthropic", onDelta, stop);
            return lumora::pass::joinedText(blocks);
        },
        [this, generation, context](const std::string &answer) {
            if (generation != m_generation) return;
            std::string text = brevane::KivDraftComposer::cleanedModelDraft(answer);
            // An answer that cleans down to nothing is replaced by the local draft, which must not
            // pass for the model's.
            m_fromModel = !text.empty();
            if (text.empty()) text = brevane::KivDraftComposer::fallbackDraft(context);
            // The cleaned text replaces the streamed fragments whole.
            propose(QString::fromStdString(text));
            m_status = QString::fromUtf8(kMatchedStatus);
            // Moves the number on, so a late fragment can't be appended to the finished text, and
            // sends the one signal for all the changes above.
            reset(generation);
        },
        [this, generation, context](const std::exception_ptr &error) {
            if (generation != m_generation) return;
            try {
                std::rethrow_exception(error);
            } catch (const brevane::Cancelled &) {
                return; // the stop() that cancelled it has already reset the engine
            } catch (...) {
                // Any other failure: the local draft with its notice, which says why when the relay
                // does.
            }
            // Replaces any partly streamed text. This call signals while the engine still counts
            // as thinking; the reset after it signals again with that cleared.
            useLocalDraft(context, kLocalStatus, true, m_failureText ? m_failureText(error) : std::string());
            reset(generation);
        });
}

void KivDraftEngine::useLocalDraft(const brevane::KivDraftComposer::Context &context,
                                   const char *nonEmptyStatus, bool failed, const std::string &reason) {
    const QString text = QString::fromStdString(brevane::KivDraftComposer::fallbackDraft(context));
    propose(text);
    m_status = QString::fromUtf8(text.isEmpty() ? kOwnWordsStatus : nonEmptyStatus);
    // A given reason is put before the closing sentence, joined by a space; without one a complete
    // notice stands alone. Both have a variant for when even the local draft is empty.
    if (failed && reason.empty())
        m_errorText = QString::fromUtf8(text.isEmpty() ? kNoDraftNotice : kLocalNotice);
    if (failed && !reason.empty())
        m_errorText =
            QString::fromStdString(reason + " " + (text.isEmpty() ? kNoDraftAfterReason : kLocalAfterReason));
    emit changed();
}

void KivDraftEngine::propose(const QString &text) {
    m_draft = text;
    m_proposedDraft = text;
    // Set for an empty proposal too: finished means that no more text is coming.
    m_proposalFinished = true;
}

void KivDraftEngine::appendFragment(std::uint64_t generation, const QString &fragment) {
    if (generation != m_generation) return;
    m_draft += fragment;
    emit changed();
}

void KivDraftEngine::reset(std::uint64_t generation) {
    if (generation == m_generation) {
        ++m_generation;
        m_task.stop();
        m_thinking = false;
    }
    emit changed();
}
