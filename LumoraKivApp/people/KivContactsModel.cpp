#include "LumoraKivApp/people/KivContactsModel.hpp"

#include "LumoraKivApp/state/KivNeighbours.hpp"
#include "LumoraKivApp/support/KivRelativeDate.hpp"

namespace Rows = lumora::KivContactsRows;

void KivPeopleSectionsModel::setEntries(std::vector<Entry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

QHash<int, QByteArray> KivPeopleSectionsModel::roleNames() const {
    return {{TitleRole, "title"}, {DetailRole, "detail"}, {CountRole, "count"}};
}

QVariant KivPeopleSectionsModel::dataAt(int row, int role) const {
    const Entry &entry = m_entries[static_cast<std::size_t>(row)];
    switch (role) {
    case TitleRole:
        return entry.title;
    case DetailRole:
        return entry.detail;
    case CountRole:
        return entry.count;
    default:
        return {};
    }
}

KivPeopleRowsModel::KivPeopleRowsModel(RowMap rowMap, QObject *parent)
    : KivListModel(parent), m_rowMap(std::move(rowMap)) {}

void KivPeopleRowsModel::setSections(std::vector<Section> sections, std::vector<QString> counts) {
    beginResetModel();
    m_sections = std::move(sections);
    m_counts = std::move(counts);
    m_index.clear();
    for (std::size_t s = 0; s < m_sections.size(); ++s)
        for (std::size_t r = 0; r < m_sections[s].rows.size(); ++r)
            m_index.emplace_back(s, r);
    endResetModel();
}

QHash<int, QByteArray> KivPeopleRowsModel::roleNames() const {
    return {{SectionRole, "sectionTitle"},
            {SectionDetailRole, "sectionDetail"},
            {SectionCountRole, "sectionCount"},
            {FirstInSectionRole, "firstInSection"},
            {RowRole, "row"}};
}

QVariant KivPeopleRowsModel::dataAt(int row, int role) const {
    const auto [section, at] = m_index[static_cast<std::size_t>(row)];
    switch (role) {
    case SectionRole:
        return QString::fromStdString(m_sections[section].title);
    case SectionDetailRole:
        return QString::fromStdString(m_sections[section].detail);
    case SectionCountRole:
        return m_counts[section];
    case FirstInSectionRole:
        return at == 0;
    case RowRole:
        return m_rowMap(m_sections[section].rows[at]);
    default:
        return {};
    }
}

KivContactsModel::KivContactsModel(QObject *parent) : QObject(parent) {}

void KivContactsModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    // Every input of the page (threads, work, decisions, names, search, scope) and the state's
    // clock timer end in derivedViewsChanged.
    if (m_state) connect(m_state, &KivAppState::derivedViewsChanged, this, &KivContactsModel::recompute);
    emit appStateChanged();
    recompute();
}

void KivContactsModel::setLocale(std::string locale) {
    m_locale = std::move(locale);
    recompute();
}

QStringList KivContactsModel::scopes() { return {"All", "Needs you", "Quiet", "Personal", "Groups"}; }

QVariantMap KivContactsModel::rowMap(const Rows::Row &row) const {
    const bool hasWork = row.workTitle() != nullptr;
    return {{"rowID", QString::fromStdString(row.id())},
            {"handleID", QString::fromStdString(row.handleID())},
            {"name", QString::fromStdString(row.name())},
            {"isGroup", row.isGroup()},
            {"personal", row.personal()},
            {"groupLine", QString::fromStdString(Rows::groupLine(*m_state, row))},
            {"headline", QString::fromStdString(Rows::headline(row))},
            {"hasWork", hasWork},
            {"preview", hasWork ? QString::fromStdString(Rows::cleanedPreview(row.preview())) : QString()},
            {"status", QString::fromStdString(Rows::statusText(row))},
            {"statusAccent", Rows::statusIsAccent(row)},
            {"dateText", QString::fromStdString(lumora::KivRelativeDate::text(
                             row.lastActivity(), m_state->now(), {}, m_locale))}};
}

void KivContactsModel::recompute() {
    std::vector<KivPeopleSectionsModel::Entry> entries;
    if (!m_state) {
        m_sections.setEntries({});
        m_rows.setSections({}, {});
        emit changed();
        return;
    }
    const brevane::Date now = m_state->now();
    auto sections = Rows::sections(*m_state, Rows::rows(*m_state, now), now);
    std::vector<QString> counts;
    counts.reserve(sections.size());
    entries.reserve(sections.size());
    for (const auto &section : sections) {
        counts.push_back(QString::fromStdString(
            Rows::integerText(static_cast<std::int64_t>(section.rows.size()), m_locale)));
        entries.push_back(
            {QString::fromStdString(section.title), QString::fromStdString(section.detail), counts.back()});
    }
    m_rows.setSections(std::move(sections), std::move(counts));
    m_sections.setEntries(std::move(entries));
    const auto overview = m_state->relationshipOverview();
    const auto number = [this](std::int64_t value) {
        return QString::fromStdString(Rows::integerText(value, m_locale));
    };
    m_figures[0] = number(overview.relationshipCount);
    m_figures[1] = number(overview.touchedLast30Days);
    m_figures[2] = QString::fromStdString(Rows::touchedChange(overview, m_locale));
    m_figures[3] = number(overview.needYouCount);
    m_figures[4] = number(overview.quietCount);
    emit changed();
}

void KivContactsModel::select(const QString &rowID) {
    if (!m_state || !rowID.startsWith(QStringLiteral("p-"))) return;
    m_state->setDetail(KivAppState::Detail{KivAppState::PersonDetail{rowID.mid(2).toStdString()}});
}

void KivContactsModel::openMessages(const QString &handleID) {
    if (m_state) m_state->openMessages(handleID.toStdString(), "");
}

void KivContactsModel::askAbout(const QString &name) {
    if (!m_state) return;
    KivAppState *state = m_state;
    state->setTab(KivAppState::Tab::agent);
    if (auto *engine = state->agentEngine()) engine->begin(Rows::briefQuestion(name.toStdString()));
}

void KivContactsModel::setPersonal(const QString &handleID, bool personal) {
    if (m_state) m_state->setMuted(handleID.toStdString(), personal);
}
