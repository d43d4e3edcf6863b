#pragma once
// The group sheet's view-model: the copy of the group it was opened for (the header keeps it),
// the members, the other groups a member can move to, the people on no list yet, and the
// membership changes, each written into the decisions and saved at once.
//
// Members and the people on no list are list models a view scrolls, so a sheet over tens of
// thousands of people makes only the rows in sight. The "Choose contact" picker's people are
// gathered only while `choosing` is set (the picker is open) and narrowed by its filter text.
//
// Main thread only. Borrows the state (set from QML; it outlives the sheet).
#include "LumoraKivApp/lists/KivPeopleListModel.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

class KivGroupDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    // Setting it takes the copy the header shows; an unknown id leaves an empty sheet.
    Q_PROPERTY(QString groupID READ groupID WRITE setGroupID NOTIFY groupChanged)
    Q_PROPERTY(QString name READ name NOTIFY groupChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY groupChanged)
    Q_PROPERTY(QString accent READ accent NOTIFY groupChanged)
    Q_PROPERTY(QString listKey READ listKey NOTIFY groupChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY groupChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(KivPeopleListModel *members READ membersModel CONSTANT)
    Q_PROPERTY(QStringList memberHandleIDs READ memberHandleIDs NOTIFY changed)
    Q_PROPERTY(QVariantList otherGroups READ otherGroupRows NOTIFY changed)
    Q_PROPERTY(int ungroupedCount READ ungroupedCount NOTIFY changed)
    // The picker is open: its people follow the state while set, and are let go when cleared.
    Q_PROPERTY(bool choosing READ choosing WRITE setChoosing NOTIFY choosingChanged)
    Q_PROPERTY(KivPeopleFilterModel *candidates READ candidatesModel CONSTANT)

  public:
    using Relationship = KivAppState::Relationship;

    static constexpr const char *kDeleteMessage =
        "People will become unsorted. Nothing is deleted from Contacts or Messages.";

    explicit KivGroupDetailModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString groupID() const;
    void setGroupID(const QString &id);

    // C++ side.
    const std::optional<lumora::KivRelationshipGroup> &group() const { return m_group; }
    std::vector<Relationship> members() const;
    std::vector<lumora::KivRelationshipGroup> otherGroups() const;

    QString name() const;
    QString symbol() const;
    QString accent() const;
    QString listKey() const;
    QString deleteTitle() const;
    QString countText() const;
    KivPeopleListModel *membersModel() { return &m_members; }
    QStringList memberHandleIDs() const { return m_memberHandles; }
    QVariantList otherGroupRows() const;
    int ungroupedCount() const { return m_ungroupedCount; }
    bool choosing() const { return m_choosing; }
    void setChoosing(bool choosing);
    KivPeopleFilterModel *candidatesModel() { return &m_candidates; }

    // Each files or unfiles one handle and saves.
    Q_INVOKABLE void moveTo(const QString &handleID, const QString &target);
    Q_INVOKABLE void removeFromGroup(const QString &handleID);
    Q_INVOKABLE void add(const QString &handleID);
    Q_INVOKABLE void openConversation(const QString &handleID);
    // Deletes the group (the people become unsorted; its rhythm stays).
    Q_INVOKABLE void deleteGroup();

  signals:
    void appStateChanged();
    void groupChanged();
    void changed();
    void choosingChanged();

  private:
    void file(const QString &handleID, std::optional<std::string> target);
    void capture();
    // Works the members, their handles, the unsorted count and (while choosing) the picker's
    // people out again in one pass over the state's relationships.
    void refresh();

    KivAppState *m_state = nullptr; // borrowed
    std::string m_groupID;
    std::optional<lumora::KivRelationshipGroup> m_group; // as it was when the sheet opened
    KivPeopleListModel m_members{this};
    QStringList m_memberHandles;
    int m_ungroupedCount = 0;
    bool m_choosing = false;
    KivPeopleListModel m_ungrouped{this}; // filled only while choosing
    KivPeopleFilterModel m_candidates{&m_ungrouped, this};
};
