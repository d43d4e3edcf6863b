#pragma once
// What a list model told its views, for tests of incremental updates: each change as "-f..l"
// (rows removed), "+f..l" (inserted), "mF>B" (row F moved before row B), "~f..l" (changed) or
// "reset"; and a model's rows as its views read them, to compare with a model built afresh.
//
// Main thread only.
#include <QAbstractItemModel>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <string>
#include <vector>

namespace lumora::test {

class ModelSignals {
  public:
    explicit ModelSignals(QAbstractItemModel *model) {
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int f, int l) { add("-", f, l); });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int f, int l) { add("+", f, l); });
        QObject::connect(model, &QAbstractItemModel::rowsMoved, &m_context,
                         [this](const QModelIndex &, int from, int, const QModelIndex &, int before) {
                             m_log.push_back("m" + std::to_string(from) + ">" + std::to_string(before));
                         });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex &f, const QModelIndex &l) { add("~", f.row(), l.row()); });
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context,
                         [this] { m_log.emplace_back("reset"); });
    }
    // The changes since the last call, space-separated; empty when nothing was said.
    std::string take() {
        std::string out;
        for (const auto &entry : m_log)
            out += (out.empty() ? "" : " ") + entry;
        m_log.clear();
        return out;
    }
    const std::vector<std::string> &log() const { return m_log; }

  private:
    void add(const char *kind, int first, int last) {
        m_log.push_back(kind + std::to_string(first) + ".." + std::to_string(last));
    }
    QObject m_context;
    std::vector<std::string> m_log;
};

// Every row of a list model as a map from role name to value.
inline QVariantList modelRows(const QAbstractItemModel &model) {
    QVariantList rows;
    const auto roles = model.roleNames();
    for (int i = 0; i < model.rowCount(); ++i) {
        QVariantMap row;
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            row.insert(QString::fromUtf8(it.value()), model.data(model.index(i, 0), it.key()));
        rows.append(row);
    }
    return rows;
}

} // namespace lumora::test
