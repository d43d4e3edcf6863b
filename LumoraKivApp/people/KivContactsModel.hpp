#pragma once
// The People tab's view-model: the overview card's figures, the scopes, the sections and their
// rows as list models; the row actions (open a person, open in Messages, ask the agent,
// keep personal or treat as work). It recomputes when the state says an input changed, never on
// a read.
//
// Main thread only. Borrows the state (set once from QML; it outlives the page).
#include "LumoraKivApp/people/KivContactsRows.hpp"
#include "LumoraKivApp/support/KivListModel.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <functional>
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
    };
    using KivListModel::KivListModel;
    void setEntries(std::vector<Entry> entries);
    QHash<int, QByteArray> roleNames() const override;

  protected:
    int rowTotal() const override { return static_cast<int>(m_entries.size()); }
    QVariant dataAt(int row, int role) const override;

  private:
    std::vector<Entry> m_entries;
};

// The rows of every section in one list, each with its section's header texts (the list shows
// them above a section's first row). A row's texts are made when the list asks for them: only the rows on
// screen pay for their dates and group names, so a keystroke over thousands of rows stays cheap.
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
        RowRole
    };
    using Section = lumora::KivContactsRows::Section;
    using RowMap = std::function<QVariantMap(const lumora::KivContactsRows::Row &)>;
    KivPeopleRowsModel(RowMap rowMap, QObject *parent);
    // `counts`: each section's row count as shown.
    void setSections(std::vector<Section> sections, std::vector<QString> counts);
    const std::vector<Section> &sections() const { return m_sections; }
    QHash<int, QByteArray> roleNames() const override;

  protected:
    int rowTotal() const override { return static_cast<int>(m_index.size()); }
    QVariant dataAt(int row, int role) const override;

  private:
    RowMap m_rowMap;
    std::vector<Section> m_sections;
    std::vector<QString> m_counts;
    std::vector<std::pair<std::size_t, std::size_t>> m_index; // section, row within it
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
    bool isEmpty() const { return m_sections.rowCount() == 0; }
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
    Q_INVOKABLE void openMessages(const QString &handleID);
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

    KivAppState *m_state = nullptr;
    std::string m_locale;
    KivPeopleSectionsModel m_sections{this};
    KivPeopleRowsModel m_rows{[this](const lumora::KivContactsRows::Row &row) { return rowMap(row); }, this};
    std::array<QString, 5> m_figures; // relationships, touched, touched detail, need you, quiet
};
