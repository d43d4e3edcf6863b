// The user's private channel: the note-to-self thread and the threads where the application's
// own test message came back are kept out of work and relationships; the test send and its
// ledger "self-thread-ledger.json".
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivRelationshipCache.hpp"
#include "LumoraKivApp/support/KivDates.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"

#include <algorithm>
#include <memory>

namespace {

constexpr std::size_t kEchoWindow = 80; // the last messages of a thread checked against the ledger

// The time in the user's locale, short style, no date.
std::string shortTime(brevane::Date date) {
    using Style = lumora::KivDates::Style;
    const std::string text = lumora::KivDates::formatStyle(date, Style::none, Style::shortTime);
    return text.empty() ? brevane::dates::iso8601(date) : text;
}

} // namespace

void KivAppState::refreshPrivateChannelDetection() {
    const auto detected = lumora::KivRelationshipCache::noteToSelf(*this);
    std::set<std::string> echoes;
    if (!m_selfThreadLedger.records.empty())
        for (const auto &thread : threads()) {
            const auto &all = thread.messages;
            const auto first = all.end() - static_cast<std::ptrdiff_t>(std::min(all.size(), kEchoWindow));
            if (std::any_of(first, all.end(), [this](const brevane::RawMessage &m) {
                    return m_selfThreadLedger.matches(m.text, m.date);
                }))
                echoes.insert(thread.handleID);
        }
    std::set<std::string> handles = echoes;
    if (detected) handles.insert(*detected);
    setPrivateChannelHandleIDs(std::move(handles));
    if (detected) {
        setSelfThreadHandleID(detected);
        return;
    }
    // Only an echo of a copy the user sent makes a thread the target: someone else's echo (a
    // received copy alone) marks the thread private but the test must not text that person.
    std::optional<std::string> target;
    for (const auto &thread : threads()) {
        if (!echoes.contains(thread.handleID)) continue;
        const auto &all = thread.messages;
        const auto first = all.end() - static_cast<std::ptrdiff_t>(std::min(all.size(), kEchoWindow));
        const bool sentCopy = std::any_of(first, all.end(), [this](const brevane::RawMessage &m) {
            return m.isFromMe && m_selfThreadLedger.matches(m.text, m.date);
        });
        if (sentCopy && (!target || thread.handleID < *target)) target = thread.handleID;
    }
    setSelfThreadHandleID(target);
}

void KivAppState::sendSelfThreadTest() {
    if (!m_selfThreadHandleID || m_isSendingSelfThreadTest) return;
    setSendingSelfThreadTest(true);
    // The sender drives another application and waits for it: never on the main thread.
    m_selfThreadTestTask.start(
        [sender = m_neighbours.messagesSender, handle = *m_selfThreadHandleID](std::stop_token) {
            sender->send(kSelfThreadTestText, handle);
        },
        [this] {
            setSendingSelfThreadTest(false);
            const brevane::Date now = m_clock();
            m_selfThreadLedger.recordSend(kSelfThreadTestText, now);
            saveSelfThreadLedger();
            setSelfThreadTestResult("Test sent " + shortTime(now));
        },
        [this](const std::exception_ptr &error) {
            setSendingSelfThreadTest(false);
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                setSelfThreadTestResult(std::string(e.what()));
            } catch (...) {
                setSelfThreadTestResult(std::string("The test message could not be sent."));
            }
        });
}

void KivAppState::setSendingSelfThreadTest(bool on) {
    if (m_isSendingSelfThreadTest == on) return;
    m_isSendingSelfThreadTest = on;
    emit isSendingSelfThreadTestChanged();
}

void KivAppState::loadSelfThreadLedger() {
    m_selfThreadLedger = m_selfThreadLedgerFile.load<brevane::KivSelfThreadLedger>(
        [](std::string_view bytes) { return brevane::KivSelfThreadLedger::decode(bytes); }, {});
}

void KivAppState::saveSelfThreadLedger() {
    if (m_flags.isDemoMode) return;
    try {
        if (auto kept = m_selfThreadLedgerFile.save(m_selfThreadLedger.encode()))
            noteMovedAside(m_selfThreadLedgerFile.path(), *kept); // the launch could not move it
    } catch (const std::exception &) {
        // Not shown: the next successful test writes the whole ledger again.
    }
}
