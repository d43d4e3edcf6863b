#pragma once
// The needs-you rows as a list model keyed by each action's id. A new list is applied by
// removing, moving and inserting rows, never by a reset, so a row's delegate (and whether it
// is open or hovered) survives every refresh while its action stays listed. Main thread.
#include "LumoraKivApp/desk/KivDeskModel.hpp"
#include "LumoraKivApp/support/KivListModel.hpp"

#include <map>
#include <string>
#include <vector>

class KivDeskActionsModel : public KivListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Desk")

  public:
    enum Role { IdRole = Qt::UserRole, KindRole, TitleRole, HandleRole, ItemIdRole, DueByRole };

    explicit KivDeskActionsModel(QObject *parent = nullptr);

    // `dueByItemID`: the brief's due day by work-item id, handed to the work rows.
    void setActions(std::vector<lumora::KivDeskModel::Action> actions,
                    const std::map<std::string, std::string> &dueByItemID = {});
    const std::vector<lumora::KivDeskModel::Action> &actions() const { return m_rows; }

    QHash<int, QByteArray> roleNames() const override;

  protected:
    int rowTotal() const override;
    QVariant dataAt(int row, int role) const override;

  private:
    std::vector<lumora::KivDeskModel::Action> m_rows;
    std::map<std::string, std::string> m_dueBy; // by work-item id
};
