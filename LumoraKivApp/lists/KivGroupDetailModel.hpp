#pragma once
// The group sheet's view-model: the copy of the group it was opened for (the header keeps it),
// the members, the other groups a member can move to, the people on no list yet, and the
// membership changes, each written into the decisions and saved at once.
//
// Main thread only. Borrows the state (set from QML; it outlives the sheet).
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
    Q_PROPERTY(QVariantList members READ memberRows NOTIFY changed)
    Q_PROPERTY(QStringList memberHandleIDs READ memberHandleIDs NOTIFY changed)
    Q_PROPERTY(QVariantList otherGroups READ otherGroupRows NOTIFY changed)
    Q_PROPERTY(QVariantList ungrouped READ ungroupedRows NOTIFY changed)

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
    QVariantList memberRows() const;
    QStringList memberHandleIDs() const;
    QVariantList otherGroupRows() const;
    QVariantList ungroupedRows() const;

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

  private:
    void file(const QString &handleID, std::optional<std::string> target);
    void capture();

    KivAppState *m_state = nullptr; // borrowed
    std::string m_groupID;
    std::optional<lumora::KivRelationshipGroup> m_group; // as it was when the sheet opened
};
