/*
 * Serves one row from its own copy of the work item. Setting the state or the id runs reload(), as
 * do the state's change signals; it looks the id up again and emits changed(), upon which QML
 * reads the getters afresh. The due day is not part of the item, so setting it skips the lookup.
 * Actions do nothing unless both an item and a state are present, and leave the update of the row
 * to the state's signals.
 */
#include "LumoraKivApp/desk/KivWorkItemRowModel.hpp"

#include "LumoraKivApp/desk/KivWorkItemRowText.hpp"
#include "LumoraKivApp/support/KivBidi.hpp"

#include "Brevane/foundation/Calendar.hpp"

#include <QVariantMap>

#include <algorithm>
#include <unicode/locid.h>

namespace Text = lumora::KivWorkItemRowText;
// Calls hand the state copies: its change signals reload the row, which drops m_item.
using Item = brevane::KivWorkQueue::Item;

KivWorkItemRowModel::KivWorkItemRowModel(QObject *parent) : QObject(parent) {}

void KivWorkItemRowModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (state) {
        for (auto signal : {&KivAppState::allWorkItemsChanged, &KivAppState::namesChanged,
                            &KivAppState::groupHandleIDsChanged, &KivAppState::draftingItemIDsChanged,
                            &KivAppState::threadsChanged, &KivAppState::derivedViewsChanged})
            connect(state, signal, this, &KivWorkItemRowModel::reload);
    }
    reload();
    emit inputsChanged();
}

void KivWorkItemRowModel::setItemID(const QString &id) {
    if (m_itemID == id) return;
    m_itemID = id;
    reload();
    emit inputsChanged();
}

void KivWorkItemRowModel::setDueBy(const QString &day) {
    if (m_dueBy == day) return;
    m_dueBy = day;
    emit inputsChanged();
    // dueChip() and dueChipUrgent() depend on the day, so changed() must follow although m_item
    // stays as it is.
    emit changed();
}

void KivWorkItemRowModel::reload() {
    // An item that has left the list ends as no item, and the getters then return empty values or
    // false.
    m_item.reset();
    if (m_state) {
        const auto &items = m_state->allWorkItems();
        const std::string id = m_itemID.toStdString();
        auto found =
            std::find_if(items.begin(), items.end(), [&](const auto &item) { return item.id == id; });
        if (found != items.end()) m_item = *found;
    }
    emit changed();
}

// Without a state the item's own name serves, or its handle if it has none. The name is not
// isolated here; subtitle() does that, since there other text follows it on the line.
std::string KivWorkItemRowModel::name() const {
    if (!m_item) return {};
    return m_state ? m_state->displayName(m_item->handleID, m_item->displayName)
                   : m_item->displayName.value_or(m_item->handleID);
}

QString KivWorkItemRowModel::title() const {
    return m_item ? QString::fromStdString(m_item->title) : QString();
}

// The locale and the calendar are taken at each read. A day that does not parse gives no chip.
QString KivWorkItemRowModel::dueChip() const {
    if (!m_item || !m_state || m_dueBy.isEmpty()) return {};
    auto chip = Text::dueChip(m_dueBy.toStdString(), m_state->now(), brevane::Calendar(),
                              icu::Locale::getDefault().getName());
    return chip ? QString::fromStdString(chip->text) : QString();
}

// Works the chip out again from the same inputs as dueChip(), so the two calls must be kept alike.
bool KivWorkItemRowModel::dueChipUrgent() const {
    if (!m_item || !m_state || m_dueBy.isEmpty()) return false;
    auto chip = Text::dueChip(m_dueBy.toStdString(), m_state->now(), brevane::Calendar(),
                              icu::Locale::getDefault().getName());
    return chip && chip->urgent;
}

QString KivWorkItemRowModel::subtitle() const {
    if (!m_item) return {};
    return QString::fromStdString(lumora::bidi::isolated(name()) + " \u00B7 " +
                                  Text::ageLabel(m_item->ageHours));
}

QString KivWorkItemRowModel::reason() const {
    return m_item ? QString::fromStdString(Text::cleanReason(m_item->reason)) : QString();
}

QVariantList KivWorkItemRowModel::bubbles() const {
    QVariantList out;
    if (!m_item) return out;
    for (const auto &message : m_item->focusedContext())
        out.append(
            QVariantMap{{QStringLiteral("text"), QString::fromStdString(Text::bubbleText(message.text))},
                        {QStringLiteral("fromMe"), message.isFromMe}});
    return out;
}

QString KivWorkItemRowModel::handleID() const {
    return m_item ? QString::fromStdString(m_item->handleID) : QString();
}

// Stricter than showsMessages(): the state must also know a thread for the handle.
bool KivWorkItemRowModel::canDraftReply() const {
    if (!m_item || !m_state) return false;
    return Text::canDraftReply(m_state->groupHandleIDs().contains(m_item->handleID),
                               m_state->thread(m_item->handleID).has_value());
}

bool KivWorkItemRowModel::showsMessages() const {
    return m_item && m_state && !m_state->groupHandleIDs().contains(m_item->handleID);
}

bool KivWorkItemRowModel::isDrafting() const {
    return m_item && m_state && m_state->draftingItemIDs().contains(m_item->id);
}

QString KivWorkItemRowModel::accessibleLabel() const {
    return m_item ? QString::fromStdString(Text::accessibilityLabel(m_item->kind, name())) : QString();
}

void KivWorkItemRowModel::markDone() {
    if (m_item && m_state) m_state->markDone(Item(*m_item));
}

void KivWorkItemRowModel::notATask() {
    if (m_item && m_state) m_state->dismiss(Item(*m_item));
}

// Acts on the handle, not on this one item.
void KivWorkItemRowModel::mute() {
    if (m_item && m_state) m_state->setMuted(std::string(m_item->handleID), true);
}

// Aims at a set hour of the next morning, while snoozeOneWeek() adds a span to the present moment.
void KivWorkItemRowModel::snoozeUntilTomorrow() {
    if (m_item && m_state)
        m_state->snooze(Item(*m_item), Text::tomorrowMorning(m_state->now(), brevane::Calendar()));
}

void KivWorkItemRowModel::snoozeOneWeek() {
    if (m_item && m_state) m_state->snooze(Item(*m_item), m_state->now().adding(Text::kSnoozeWeek));
}

void KivWorkItemRowModel::openMessages() {
    if (m_item && m_state) m_state->openMessages(std::string(m_item->handleID), "");
}

void KivWorkItemRowModel::draftDocument() {
    if (m_item && m_state) m_state->draftWithAgent(Item(*m_item));
}

void KivWorkItemRowModel::askAgent() {
    if (!m_item || !m_state) return;
    // Copies first: the page switch may rebuild the lists that hold this row.
    const brevane::KivWorkQueue::Item item = *m_item;
    KivAppState *state = m_state;
    // Built before the tab changes, because name() reads m_item, which may be gone afterwards;
    // from here on only the locals are used.
    const auto prompt = Text::agentPrompt(name(), item.title, item.reason);
    state->setTab(KivAppState::Tab::agent);
    // Without an engine only the page changes, and the prompt is dropped.
    if (auto *engine = state->agentEngine()) engine->begin(prompt);
}
