/*
 * Mirrors the closed blocks of a streamed answer as list rows, appending the new ones where it can
 * and rebuilding all rows when the earlier ones no longer hold.
 */
#include "LumoraKivApp/agent/KivAgentLiveBlocks.hpp"

KivAgentLiveBlocks::KivAgentLiveBlocks(QObject *parent) : QAbstractListModel(parent) {}

int KivAgentLiveBlocks::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_blocks.size());
}

QVariant KivAgentLiveBlocks::data(const QModelIndex &index, int role) const {
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    if (role != blockRole) return {};
    return m_blocks[static_cast<std::size_t>(index.row())];
}

QHash<int, QByteArray> KivAgentLiveBlocks::roleNames() const { return {{blockRole, "block"}}; }

void KivAgentLiveBlocks::show(const lumora::KivAgentRichText::Streamed &streamed, bool afresh) {
    const std::size_t count = streamed.blockCount();
    // The count drops to 0 when the renderer refuses the text, which then shows as typed in the
    // open part, so the rows already shown must go.
    if (afresh || count < m_blocks.size()) {
        if (m_blocks.empty() && count == 0) return;
        beginResetModel();
        m_blocks.clear();
        for (std::size_t i = 0; i < count; ++i)
            m_blocks.push_back(QString::fromStdString(streamed.block(i)));
        endResetModel();
        return;
    }
    if (count == m_blocks.size()) return;
    // The last row is inclusive: growing from 2 blocks to 5 announces rows 2 to 4.
    beginInsertRows({}, static_cast<int>(m_blocks.size()), static_cast<int>(count) - 1);
    for (std::size_t i = m_blocks.size(); i < count; ++i)
        m_blocks.push_back(QString::fromStdString(streamed.block(i)));
    endInsertRows();
}
