#pragma once
// The People tab's view-model: the overview card's figures, the scopes, the sections and their
// rows as list models; the row actions (open a person, open in Messages, ask the agent,
// keep personal or treat as work). It recomputes when the state says an input changed, never on
// a read.
//
// Main thread only. Borrows the state (set once from QML; it outlives the page).
#include "LumoraKivApp/people/KivContactsRows.hpp"
#include "LumoraKivApp/support/KivDrops.hpp"
#include "LumoraKivApp/support/KivListModel.hpp"
#include "LumoraKivApp/support/KivSyncedRows.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The sections of the list: title, detail and row count.
class KivPeopleSectionsModel : public KivListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by KivContactsModel")

  public:
    enum Role { TitleRole = Qt::UserRole, DetailRole, CountRole };
    struct Entry {
        QString title;
        QString detail;
        QString count;
        bool operator==(const Entry &) const = default;
    };
    using KivListModel::KivListModel;
    void setEntries(std::vector<Entry> entries);
    QHash<int, QByteArray> roleNames() const override;

  protected:
    int rowTotal() const override { return m_entries.size(); }
    QVariant dataAt(int row, int role) const override;

  private:
    lumora::KivSyncedRows<Entry> m_entries;
};

// The rows of every section in one list; a section's first row also carries the section's
// header texts (the list shows them above it). A row's texts are made when the list first asks
// for them and kept: only the rows on screen pay for their dates and group names, and a change
// passes on only the rows it moved, added, removed or changed.
//
// Texts are kept only for the rows asked most recently (kRecentAsks), the ones a view shows;
// older ones are let go a batch at a time while the list asks. A change compares texts for the
// kept rows; a row asked before those and whose summary changed is announced changed without its
// texts being made: a view still showing it asks again, one that does not leaves it alone. So a
// decision costs the same however many rows were scrolled past.
class KivPeopleRowsModel : public KivListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by KivContactsModel")

  public:
    enum Role {
        SectionRole = Qt::UserRole,
        SectionDetailRole,
        SectionCountRole,
        FirstInSectionRole,
        RowRole,
        DateRole // apart from the row's other texts: it moves with the clock
    };
    using Row = lumora::KivContactsRows::Row;
    using Section = lumora::KivContactsRows::Section;
    using RowMap = std::function<QVariantMap(const Row &)>;
    using DateText = std::function<QString(const Row &)>;
    // More than a window of rows and the view's cache beyond it.
    static constexpr std::uint64_t kRecentAsks = 128;
    KivPeopleRowsModel(RowMap rowMap, DateText dateText, QObject *parent);
    // `counts`: each section's row count as shown. `dates`: what the date texts are made for (the
    // clock and locale); when it differs from the last, every row's date is announced anew.
    void setSections(std::vector<Section> sections, std::vector<QString> counts, const QString &dates);
    const std::vector<Section> &sections() const { return m_sections; }
    QHash<int, QByteArray> roleNames() const override;
    // Where the row of this id stands now; -1 when it is not listed.
    int indexOf(const QString &rowID) const;

  protected:
    int rowTotal() const override { return m_entries.size(); }
    QVariant dataAt(int row, int role) const override;

  private:
    struct Entry {
        Row row; // its key() is the entry's identity
        bool first = false;
        QString sectionTitle; // these three on a section's first row only
        QString sectionDetail;
        QString sectionCount;
        mutable std::optional<QVariantMap> texts; // asked recently
        mutable std::uint64_t askedAt = 0;        // m_asks when the list last asked; 0: never
    };
    bool update(Entry &old, Entry &fresh) const;
    void letGoOfOldTexts() const;

    RowMap m_rowMap;
    DateText m_dateText;
    std::vector<Section> m_sections;
    lumora::KivSyncedRows<Entry> m_entries;
    QString m_dates;
    mutable std::uint64_t m_asks = 0; // the row texts asked for so far
};

class KivContactsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(KivPeopleSectionsModel *sections READ sectionsModel CONSTANT)
    Q_PROPERTY(KivPeopleRowsModel *rows READ rowsModel CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString relationshipCount READ relationshipCount NOTIFY changed)
    Q_PROPERTY(QString touchedCount READ touchedCount NOTIFY changed)
    Q_PROPERTY(QString touchedDetail READ touchedDetail NOTIFY changed)
    Q_PROPERTY(QString needYouCount READ needYouCount NOTIFY changed)
    Q_PROPERTY(QString quietCount READ quietCount NOTIFY changed)
    Q_PROPERTY(QStringList scopes READ scopes CONSTANT)

  public:
    explicit KivContactsModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    KivPeopleSectionsModel *sectionsModel() { return &m_sections; }
    KivPeopleRowsModel *rowsModel() { return &m_rows; }
    bool isEmpty() const { return m_isEmpty; }
    QString relationshipCount() const { return m_figures[0]; }
    QString touchedCount() const { return m_figures[1]; }
    QString touchedDetail() const { return m_figures[2]; }
    QString needYouCount() const { return m_figures[3]; }
    QString quietCount() const { return m_figures[4]; }
    static QStringList scopes();

    // The last computed sections, for tests.
    const std::vector<lumora::KivContactsRows::Section> &sectionValues() const { return m_rows.sections(); }
    // Integers in this locale (ICU's default when empty); tests pin en_US.
    void setLocale(std::string locale);

    // Opens the person's page; nothing for a group.
    Q_INVOKABLE void select(const QString &rowID);
    // The index now of the row whose page select() opened, once that page has closed with the
    // People tab still chosen (the focus goes back to that row); -1 otherwise. Asking forgets it.
    Q_INVOKABLE int takeReturnRow();
    Q_INVOKABLE void openMessages(const QString &handleID);
    // The row menu's item for `name`.
    Q_INVOKABLE static QString askText(const QString &name);
    // Leaves for the Agent tab, then asks the engine for a briefing on `name` as shown.
    Q_INVOKABLE void askAbout(const QString &name);
    Q_INVOKABLE void setPersonal(const QString &handleID, bool personal);

  public slots:
    void recompute();

  signals:
    void appStateChanged();
    void changed();

  private:
    QVariantMap rowMap(const lumora::KivContactsRows::Row &row) const;
    QString dateText(const lumora::KivContactsRows::Row &row) const;
    void setFigures(std::array<QString, 5> figures, bool empty);

    KivAppState *m_state = nullptr;
    std::string m_locale;
    QString m_opened;                       // the row select() last opened; cleared when the tab changes
    lumora::KivContactsRows::Order m_order; // kept across keystrokes
    lumora::KivDrops m_drops{this};
    KivPeopleSectionsModel m_sections{this};
    KivPeopleRowsModel m_rows{[this](const lumora::KivContactsRows::Row &row) { return rowMap(row); },
                              [this](const lumora::KivContactsRows::Row &row) { return dateText(row); },
                              this};
    std::array<QString, 5> m_figures; // relationships, touched, touched detail, need you, quiet
    bool m_isEmpty = true;
};
