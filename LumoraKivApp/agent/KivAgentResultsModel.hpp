#pragma once
// The agent's answers as the Agent page lists them, oldest first. The engine owns it and is the
// only writer; views only read. Main thread.
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QAbstractListModel>

#include <vector>

class KivAgentResultsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    using AgentResult = KivAppState::AgentResult;

    enum Role {
        resultIDRole = Qt::UserRole,
        queryRole,
        titleRole,
        summaryRole,
        contactNamesRole,
        canSaveRole,
        sourcesRole,
        isIntelligentRole,
        actionTitlesRole
    };

    explicit KivAgentResultsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    const std::vector<AgentResult> &rows() const { return m_rows; }

    void append(AgentResult result);
    void replace(std::vector<AgentResult> rows);
    // Replaces the row with the result's id (a prepared action the user confirmed); none: nothing.
    void update(AgentResult result);

  signals:
    void countChanged();

  private:
    std::vector<AgentResult> m_rows;
};
