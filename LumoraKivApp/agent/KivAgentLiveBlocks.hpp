#pragma once
// The live turn's closed blocks of answer text, one row each, role "block" (rich text). Blocks
// are only appended while the answer grows, so each one's item is made and laid out once; an
// answer that starts afresh resets the rows.
//
// Main thread only.
#include "LumoraKivApp/agent/KivAgentRichText.hpp"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

class KivAgentLiveBlocks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by KivAgentConversationModel")

  public:
    enum Role { blockRole = Qt::UserRole };

    explicit KivAgentLiveBlocks(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The streamed text's blocks; `afresh` when the text no longer extends the one shown before.
    void show(const lumora::KivAgentRichText::Streamed &streamed, bool afresh);

  private:
    std::vector<QString> m_blocks;
};
