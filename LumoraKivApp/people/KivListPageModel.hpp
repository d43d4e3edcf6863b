#pragma once
// The list page's view-model: one relationship group or saved list, found again in the state at
// every change (so a rename or a deletion elsewhere shows at once), its members derived once per
// change, and from them the figures, the members' open work, the quiet members and the roster
// with its badges; and the page's actions (ask, delete, browse, open a person).
//
// Main thread only. Borrows the state (set from QML; it outlives the page).
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Calendar.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KivListPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY inputsChanged)
    // "group" or "smartList", and its id.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY inputsChanged)
    Q_PROPERTY(QString listID READ listID WRITE setListID NOTIFY inputsChanged)
    // False when the state holds no such group or list.
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString accent READ accent NOTIFY changed) // a KivGroupAccent word
    Q_PROPERTY(QString listKey READ listKey NOTIFY changed)
    Q_PROPERTY(QString definition READ definition NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // Maps of value, label, tint (a KivTheme colour name), in order.
    Q_PROPERTY(QVariantList stats READ stats NOTIFY changed)
    // Maps of id, handleID, name, title, when (the first six).
    Q_PROPERTY(QVariantList attention READ attention NOTIFY changed)
    // Maps of handleID, name, days ("21d").
    Q_PROPERTY(QVariantList quiet READ quiet NOTIFY changed)
    // Maps of handleID, name, preview, badge, badgeTint ("accent", "mutedInk", "warm").
    Q_PROPERTY(QVariantList roster READ roster NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY changed)

  public:
    static constexpr std::size_t kAttentionLimit = 6;
    static constexpr std::size_t kQuietLimit = 5;
    static constexpr std::int64_t kGoneQuietDays = 14;
    static constexpr std::int64_t kQuietFigureDays = 30;
    static constexpr double kActiveSeconds = 2'592'000; // 30 days

    struct QuietEntry {
        std::string handleID;
        std::string name;
        std::int64_t daysQuiet = 0;
        bool operator==(const QuietEntry &) const = default;
    };

    explicit KivListPageModel(QObject *parent = nullptr);
    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString kind() const { return m_kind; }
    void setKind(const QString &kind);
    QString listID() const { return m_listID; }
    void setListID(const QString &id);
    // The calendar's zone and the ICU locale of the relative dates (tests pin them).
    void setDateSettings(brevane::Calendar calendar, std::string locale);

    bool exists() const { return m_exists; }
    QString name() const { return m_name; }
    QString symbol() const { return m_symbol; }
    QString accent() const { return m_accent; }
    QString listKey() const { return m_listKey; }
    QString definition() const { return m_definition; }
    bool isEmpty() const { return m_members.empty(); }
    QString emptyText() const;
    QVariantList stats() const { return m_stats; }
    QVariantList attention() const { return m_attention; }
    QVariantList quiet() const { return m_quiet; }
    QVariantList roster() const { return m_roster; }
    QString deleteTitle() const {
        return QStringLiteral("Delete \u201C") + m_name + QStringLiteral("\u201D?");
    }
    const std::vector<KivAppState::Relationship> &members() const { return m_members; }
    const std::vector<QuietEntry> &quietEntries() const { return m_quietEntries; }

    // Switches to the Agent tab and asks for a review of the list.
    Q_INVOKABLE void askOstrel();
    // Deletes the group or list and closes the page; people and rhythms stay.
    Q_INVOKABLE void deleteList();
    Q_INVOKABLE void browsePeople();
    Q_INVOKABLE void openPerson(const QString &handleID);

  public slots:
    void recompute();

  signals:
    void inputsChanged();
    void changed();

  private:
    void computeFigures(brevane::Date now);

    KivAppState *m_state = nullptr;
    QString m_kind;
    QString m_listID;
    brevane::Calendar m_calendar;
    std::string m_locale;

    bool m_exists = false;
    QString m_name;
    lumora::KivNamedBy m_namedBy = lumora::KivNamedBy::outside;
    QString m_symbol;
    QString m_accent;
    QString m_listKey;
    QString m_definition;
    std::vector<KivAppState::Relationship> m_members;
    std::vector<QuietEntry> m_quietEntries;
    QVariantList m_stats;
    QVariantList m_attention;
    QVariantList m_quiet;
    QVariantList m_roster;
};
