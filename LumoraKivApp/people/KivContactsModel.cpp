#include "LumoraKivApp/people/KivContactsModel.hpp"

#include "LumoraKivApp/state/KivNeighbours.hpp"
#include "LumoraKivApp/support/KivBidi.hpp"
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include <utility>

namespace Rows = lumora::KivContactsRows;

void KivPeopleSectionsModel::setEntries(std::vector<Entry> entries) {
    m_entries.sync(
        std::move(entries), [](const Entry &e) { return e.title; },
        [](const Entry &old, const Entry &fresh) { return !(old == fresh); }, rowSignals());
}

QHash<int, QByteArray> KivPeopleSectionsModel::roleNames() const {
    return {{TitleRole, "title"}, {DetailRole, "detail"}, {CountRole, "count"}};
}

QVariant KivPeopleSectionsModel::dataAt(int row, int role) const {
    const Entry &entry = m_entries[row];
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

KivPeopleRowsModel::KivPeopleRowsModel(RowMap rowMap, DateText dateText, QObject *parent)
    : KivListModel(parent), m_rowMap(std::move(rowMap)), m_dateText(std::move(dateText)) {}

void KivPeopleRowsModel::setSections(std::vector<Section> sections, std::vector<QString> counts,
                                     const QString &dates) {
    std::vector<Entry> next;
    std::size_t total = 0;
    for (const Section &section : sections)
        total += section.rows.size();
    next.reserve(total);
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t r = 0; r < sections[s].rows.size(); ++r) {
            const Row &row = sections[s].rows[r];
            Entry entry{row, r == 0, {}, {}, {}, std::nullopt};
            if (entry.first) {
                entry.sectionTitle = QString::fromStdString(sections[s].title);
                entry.sectionDetail = QString::fromStdString(sections[s].detail);
                entry.sectionCount = counts[s];
            }
            next.push_back(std::move(entry));
        }
    m_sections = std::move(sections);
    m_entries.sync(
        std::move(next), [](const Entry &e) { return e.row.key(); },
        [this](Entry &old, Entry &fresh) { return update(old, fresh); }, rowSignals());
    if (dates != m_dates) {
        m_dates = dates;
        if (rowTotal() > 0) emit dataChanged(index(0), index(rowTotal() - 1), {DateRole});
    }
}

// A row that stays announces a change only when a text the list was given differs: the header
// of a section's first row, or the row's texts if the list has asked for them (it has not asked
// for a row it never showed, so such a row has nothing to announce).
bool KivPeopleRowsModel::update(Entry &old, Entry &fresh) const {
    bool changed = old.first != fresh.first || old.sectionTitle != fresh.sectionTitle ||
                   old.sectionDetail != fresh.sectionDetail || old.sectionCount != fresh.sectionCount;
    if (old.askedAt == 0) return changed;
    // The same kept summary shows the same texts: anything a row's texts read (threads, names,
    // work, decisions) makes the state keep a new one.
    if (old.row.sharesSummary(fresh.row)) {
        fresh.texts = old.texts; // shared: the old row may still be read during the sync
        fresh.askedAt = old.askedAt;
    } else if (old.texts && m_asks - old.askedAt < kRecentAsks) {
        fresh.texts = m_rowMap(fresh.row);
        fresh.askedAt = old.askedAt;
        changed = changed || *fresh.texts != *old.texts;
    } else {
        changed = true; // asked long ago: likely out of sight, so not worth comparing
    }
    return changed;
}

// Spread over the asks, so no single change pays for freeing the texts of a long scroll.
void KivPeopleRowsModel::letGoOfOldTexts() const {
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        if (entry.texts && m_asks - entry.askedAt >= kRecentAsks) entry.texts.reset();
    }
}

int KivPeopleRowsModel::indexOf(const QString &rowID) const {
    const std::string id = rowID.toStdString();
    const bool group = id.starts_with("g-");
    if (!group && !id.starts_with("p-")) return -1;
    const lumora::KivContactsRows::RowKey key{std::string_view(id).substr(2), group};
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].row.key() == key) return i;
    return -1;
}

QHash<int, QByteArray> KivPeopleRowsModel::roleNames() const {
    return {{SectionRole, "sectionTitle"},
            {SectionDetailRole, "sectionDetail"},
            {SectionCountRole, "sectionCount"},
            {FirstInSectionRole, "firstInSection"},
            {RowRole, "row"},
            {DateRole, "dateText"}};
}

QVariant KivPeopleRowsModel::dataAt(int row, int role) const {
    const Entry &entry = m_entries[row];
    switch (role) {
    case SectionRole:
        return entry.sectionTitle;
    case SectionDetailRole:
        return entry.sectionDetail;
    case SectionCountRole:
        return entry.sectionCount;
    case FirstInSectionRole:
        return entry.first;
    case RowRole: {
        if (!entry.texts) entry.texts = m_rowMap(entry.row);
        entry.askedAt = ++m_asks;
        QVariant texts = *entry.texts;
        if (m_asks % kRecentAsks == 0) letGoOfOldTexts();
        return texts;
    }
    case DateRole:
        return m_dateText(entry.row);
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
    // Another tab chosen from a page leaves the People tab behind: no row to go back to.
    if (m_state) connect(m_state, &KivAppState::tabChanged, this, [this] { m_opened.clear(); });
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
            {"statusAccent", Rows::statusIsAccent(row)}};
}

QString KivContactsModel::dateText(const Rows::Row &row) const {
    if (!m_state) return {};
    return QString::fromStdString(lumora::KivRelativeDate::text(row.lastActivity(), m_state->now()));
}

void KivContactsModel::recompute() {
    if (!m_state) {
        m_order = {};
        m_rows.setSections({}, {}, {});
        m_sections.setEntries({});
        setFigures({}, true);
        return;
    }
    const brevane::Date now = m_state->now();
    // The rows replaced below point into the summaries they were made from: once the state has
    // moved on, theirs is the last hold on every person's summary and the facts under them, and
    // those are freed on the drop thread rather than here.
    auto earlier = m_order.kept;
    auto sections = Rows::sections(*m_state, Rows::rows(*m_state, now, &m_order), now);
    std::vector<KivPeopleSectionsModel::Entry> entries;
    std::vector<QString> counts;
    counts.reserve(sections.size());
    entries.reserve(sections.size());
    for (const auto &section : sections) {
        counts.push_back(QString::fromStdString(
            Rows::integerText(static_cast<std::int64_t>(section.rows.size()), m_locale)));
        entries.push_back(
            {QString::fromStdString(section.title), QString::fromStdString(section.detail), counts.back()});
    }
    const bool empty = sections.empty();
    m_rows.setSections(std::move(sections), std::move(counts),
                       QString::number(now.seconds, 'g', 17) + QLatin1Char(' ') +
                           QString::fromStdString(m_locale));
    if (earlier && earlier != m_order.kept) m_drops.drop(std::move(earlier));
    m_sections.setEntries(std::move(entries));
    const auto overview = m_state->relationshipOverview();
    const auto number = [this](std::int64_t value) {
        return QString::fromStdString(Rows::integerText(value, m_locale));
    };
    setFigures({number(overview.relationshipCount), number(overview.touchedLast30Days),
                QString::fromStdString(Rows::touchedChange(overview, m_locale)),
                number(overview.needYouCount), number(overview.quietCount)},
               empty);
}

void KivContactsModel::setFigures(std::array<QString, 5> figures, bool empty) {
    if (figures == m_figures && empty == m_isEmpty) return;
    m_figures = std::move(figures);
    m_isEmpty = empty;
    emit changed();
}

void KivContactsModel::select(const QString &rowID) {
    if (!m_state || !rowID.startsWith(QStringLiteral("p-"))) return;
    m_state->setDetail(KivAppState::Detail{KivAppState::PersonDetail{rowID.mid(2).toStdString()}});
    m_opened = rowID;
}

int KivContactsModel::takeReturnRow() {
    if (!m_state || m_opened.isEmpty() || !m_state->detailKind().isEmpty()) return -1;
    const QString opened = std::exchange(m_opened, QString());
    return m_state->tabName() == QLatin1String("contacts") ? m_rows.indexOf(opened) : -1;
}

void KivContactsModel::openMessages(const QString &handleID) {
    if (m_state) m_state->openMessages(handleID.toStdString(), "");
}

QString KivContactsModel::askText(const QString &name) {
    return QStringLiteral("Ask Ostrel about ") +
           QString::fromStdString(lumora::bidi::isolated(name.toStdString()));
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
