#pragma once
// The needs-you rows as a list model keyed by each action's id. A new list is applied by
// removing, moving and inserting rows, never by a reset, so a row's delegate (and whether it
// is open or hovered) survives every refresh while its action stays listed. Main thread.
#include "LumoraKivApp/desk/KivDeskModel.hpp"
#include "LumoraKivApp/support/KivListModel.hpp"

#include <vector>

class KivDeskActionsModel : public KivListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Desk")

  public:
    enum Role { IdRole = Qt::UserRole, KindRole, TitleRole, HandleRole };

    explicit KivDeskActionsModel(QObject *parent = nullptr);

    void setActions(std::vector<lumora::KivDeskModel::Action> actions);
    const std::vector<lumora::KivDeskModel::Action> &actions() const { return m_rows; }

    QHash<int, QByteArray> roleNames() const override;

  protected:
    int rowTotal() const override;
    QVariant dataAt(int row, int role) const override;

  private:
    std::vector<lumora::KivDeskModel::Action> m_rows;
};
