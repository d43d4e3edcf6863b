/*
 * Presents one saved list from a copy, while its members are worked out from the state at each
 * read. The state and the list id may be set in either order: both setters call capture(), and the
 * later one finds the list. Once taken, the copy stays until the id or the state changes, so name
 * and request hold still even if the stored list is edited or removed. Deleting works on the
 * state's decisions by id and leaves the copy alone.
 */
#include "LumoraKivApp/lists/KivSmartListDetailModel.hpp"

#include "LumoraKivApp/lists/KivListViewSignals.hpp"

#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace {

QString q(const std::string &text) { return QString::fromStdString(text); }

} // namespace

KivSmartListDetailModel::KivSmartListDetailModel(QObject *parent) : QObject(parent) {}

// Whether memberHandleIDs is set picks the wording: the query "investors" with 3 members and no
// fixed handles gives “investors” · 3 live matches.
std::string KivSmartListDetailModel::subtitle(const lumora::KivSavedSmartList &list, std::size_t count) {
    return "\u201C" + list.query + "\u201D \u00B7 " + std::to_string(count) +
           (list.memberHandleIDs ? " selected contacts" : " live matches");
}

void KivSmartListDetailModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        lumora::KivListViewSignals::connect(m_state, this, &KivSmartListDetailModel::changed);
        // The copy is taken once; a sheet opened before the decisions were read takes it when they arrive.
        connect(m_state, &KivAppState::dispositionsChanged, this, [this] {
            // Only an empty model tries again; without this test each later decision would replace
            // the copy on show.
            if (!m_list) capture();
        });
    }
    // Also runs for a null state, which clears the copy taken from the previous one.
    capture();
    emit appStateChanged();
    emit changed();
}

void KivSmartListDetailModel::setListID(const QString &id) {
    if (m_listID == id.toStdString()) return;
    m_listID = id.toStdString();
    capture();
    emit changed();
}

// Resets first, so an unknown id or a missing state leaves no list behind, and emits in each case
// because the old name may have gone.
void KivSmartListDetailModel::capture() {
    m_list.reset();
    if (m_state) {
        const auto &lists = m_state->dispositions().savedSmartLists;
        const auto found = std::find_if(lists.begin(), lists.end(),
                                        [this](const auto &list) { return list.id == m_listID; });
        if (found != lists.end()) m_list = *found;
    }
    emit listChanged();
}

// Nothing is cached: subtitle(), memberRows() and memberHandleIDs() each ask the state again, so a
// caller that needs the members repeatedly should keep the result.
std::vector<KivAppState::Relationship> KivSmartListDetailModel::members() const {
    if (!m_state || !m_list) return {};
    return m_state->contacts(*m_list);
}

QString KivSmartListDetailModel::name() const { return m_list ? q(m_list->name) : QString(); }

// Built from the id alone, so it exists even when no list was found: id "a1" gives "list:a1".
QString KivSmartListDetailModel::listKey() const { return QStringLiteral("list:") + q(m_listID); }

// Without a copy the text for live lists is used.
QString KivSmartListDetailModel::emptyText() const {
    if (m_list && m_list->memberHandleIDs)
        return QStringLiteral("Ask the Agent to rebuild this list with new evidence.");
    return QStringLiteral("The list will update after the next Messages refresh.");
}

QString KivSmartListDetailModel::subtitle() const {
    return m_list ? q(subtitle(*m_list, members().size())) : QString();
}

QVariantList KivSmartListDetailModel::memberRows() const {
    QVariantList rows;
    for (const auto &member : members())
        rows.append(QVariantMap{{"id", q(member.id)},
                                {"handleID", q(member.handleID)},
                                {"name", q(member.name)},
                                {"preview", q(member.lastMessagePreview)}});
    return rows;
}

QStringList KivSmartListDetailModel::memberHandleIDs() const {
    QStringList handles;
    for (const auto &member : members())
        handles.append(q(member.handleID));
    return handles;
}

void KivSmartListDetailModel::openConversation(const QString &handleID) {
    if (m_state) m_state->openMessages(handleID.toStdString(), "");
}

void KivSmartListDetailModel::deleteList() {
    if (!m_state) return;
    // A copy, since the state hands out its decisions for reading. The shortened copy has to be
    // set before the save, and an id that matches nothing removes nothing.
    auto decisions = m_state->dispositions();
    std::erase_if(decisions.savedSmartLists, [this](const auto &list) { return list.id == m_listID; });
    m_state->setDispositions(std::move(decisions));
    m_state->saveDispositions();
}
