#pragma once
// The starter lists the onboarding flow offers, one row each with its tick. A tick changes its row
// in place, so a row being clicked is never torn down under the pointer; only a different set of
// lists resets the model.
//
// Main thread only.
#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

class KivOnboardingSlices : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by KivOnboardingModel")

  public:
    enum Role { NameRole = Qt::UserRole + 1, SymbolRole, AccentRole, TickedRole };
    struct Row {
        QString name;
        QString symbol;
        QString accent;
        bool ticked = false;
        bool operator==(const Row &) const = default;
    };

    explicit KivOnboardingSlices(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Row> &rows() const { return m_rows; }
    // Same lists in the same order: only the changed ticks are reported; otherwise a reset.
    void show(std::vector<Row> rows);

  private:
    std::vector<Row> m_rows;
};
