#pragma once
// The view-model of the Lists page: the three live views with their counts, the saved-list and
// group cards, the strips that ask for a decision (merge proposals, grouping suggestions, the
// people on no list yet), the page's sheet flags and its actions. Whenever an input of the page
// changes, everything is worked out again from the state and handed to the page's list models,
// which pass on only the cards and chips that changed; the flags notify only when they change.
//
// Main thread only. Borrows the state (set once from QML; it outlives the page).
#include "LumoraKivApp/lists/KivWorkspaceRows.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class KivWorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(KivWorkspaceCardsModel *liveCards READ liveCardsModel CONSTANT)
    Q_PROPERTY(KivWorkspaceCardsModel *savedListCards READ savedListCardsModel CONSTANT)
    Q_PROPERTY(KivWorkspaceCardsModel *groupCards READ groupCardsModel CONSTANT)
    Q_PROPERTY(KivWorkspaceCardsModel *mergeRows READ mergeRowsModel CONSTANT)
    Q_PROPERTY(KivUnsortedPeopleModel *ungroupedChips READ ungroupedChipsModel CONSTANT)
    Q_PROPERTY(bool showsSuggestionBanner READ showsSuggestionBanner NOTIFY changed)
    Q_PROPERTY(QString suggestionTitle READ suggestionTitleText NOTIFY changed)
    Q_PROPERTY(bool showsManualRow READ showsManualRow NOTIFY changed)
    Q_PROPERTY(bool isFillingStarterLists READ isFillingStarterLists NOTIFY changed)
    Q_PROPERTY(QString starterNotice READ starterNotice CONSTANT)
    // The sheets the page presents; each stays set until its sheet is closed.
    Q_PROPERTY(bool showingSuggestions MEMBER m_showingSuggestions NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingNewGroup MEMBER m_showingNewGroup NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingListCreator MEMBER m_showingListCreator NOTIFY sheetsChanged)
    // The type proposals sheet ("Draft types") and the detail sheets (a card's context menu).
    Q_PROPERTY(bool showingTypeProposals MEMBER m_showingTypeProposals NOTIFY sheetsChanged)
    Q_PROPERTY(QString selectedGroupID MEMBER m_selectedGroupID NOTIFY sheetsChanged)
    Q_PROPERTY(QString selectedSmartListID MEMBER m_selectedSmartListID NOTIFY sheetsChanged)

  public:
    using Relationship = KivAppState::Relationship;
    using RelationshipFilter = KivAppState::RelationshipFilter;

    static constexpr const char *kStarterNotice =
        "Ostrel is reading your history and sorting people into these lists. They\u2019ll fill in over the "
        "next minute.";
    static constexpr std::size_t kBadgeLimit = 3; // member badges before the overflow badge

    // One built-in live view.
    struct LiveCard {
        std::string title;
        std::string detail;
        std::int64_t count = 0;
        std::string symbol;
        std::string tint; // a design-kit colour name: "accent", "warm" or "mutedInk"
        RelationshipFilter filter = RelationshipFilter::all;
    };
    struct SavedListCard {
        lumora::KivSavedSmartList list;
        std::int64_t count = 0;
        std::string tag() const; // "Live" or "Ostrel selected"
    };
    struct GroupCard {
        lumora::KivRelationshipGroup group;
        std::vector<Relationship> members;
        std::string memberLine() const;
        std::string overflow() const; // "+k" past the badge limit, else empty
    };
    struct MergeRow {
        brevane::PersonResolver::MergeProposal proposal;
        std::string title() const;
        std::string detail() const;
    };

    explicit KivWorkspaceModel(QObject *parent = nullptr);

    // Texts chosen by rule.
    // "Drop a contact here", else the first three names joined by " · ".
    static std::string memberLine(const std::vector<std::string> &names);
    // "+k" for the members past the badge limit, else empty.
    static std::string overflowText(std::size_t members);
    // "1 person", else "N people" in plain digits.
    static std::string countText(std::int64_t count);
    // "1 person is ready to sort", else "N people are ready to sort".
    static std::string suggestionTitle(std::size_t count);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);

    // C++ side, from the state as it is now.
    std::int64_t needsYouCount() const;
    std::int64_t personalCount() const;
    std::vector<LiveCard> liveCards() const;
    std::vector<SavedListCard> savedListCards() const;
    std::vector<GroupCard> groupCards() const;
    std::vector<MergeRow> mergeProposalRows() const;

    // The rows of the page's list models, as they are made from the state now.
    QVariantList liveCardRows() const;
    QVariantList savedListRows() const;
    QVariantList groupCardRows() const;
    QVariantList mergeRows() const;
    std::vector<KivUnsortedPeopleModel::Person> ungroupedPeople() const;

    // The page's list models, as last worked out.
    KivWorkspaceCardsModel *liveCardsModel() { return &m_liveCards; }
    KivWorkspaceCardsModel *savedListCardsModel() { return &m_savedListCards; }
    KivWorkspaceCardsModel *groupCardsModel() { return &m_groupCards; }
    KivWorkspaceCardsModel *mergeRowsModel() { return &m_mergeRows; }
    KivUnsortedPeopleModel *ungroupedChipsModel() { return &m_ungrouped; }
    bool showsSuggestionBanner() const { return m_flags.showsSuggestionBanner; }
    QString suggestionTitleText() const { return m_flags.suggestionTitle; }
    bool showsManualRow() const { return m_flags.showsManualRow; }
    bool isFillingStarterLists() const { return m_flags.isFillingStarterLists; }
    static QString starterNotice() { return QString::fromUtf8(kStarterNotice); }

    bool showingSuggestions() const { return m_showingSuggestions; }
    bool showingNewGroup() const { return m_showingNewGroup; }
    bool showingListCreator() const { return m_showingListCreator; }

    // The People tab with that filter (its label, "Needs you", ...): the filter first, then the tab.
    Q_INVOKABLE void openPeopleView(const QString &filterLabel);
    // A list's page through the state's detail; no sheet.
    Q_INVOKABLE void openGroup(const QString &groupID);
    Q_INVOKABLE void openSmartList(const QString &listID);
    // Files the first text unchanged as a handle into the group and saves; false (nothing
    // changes) when there is no text or no state.
    Q_INVOKABLE bool dropOnGroup(const QString &groupID, const QStringList &texts);
    // The merge rows' buttons, by the proposal's id; an id no longer pending does nothing.
    Q_INVOKABLE void acceptMerge(const QString &proposalID);
    Q_INVOKABLE void dismissMerge(const QString &proposalID);
    // Starts drafting relationship types and opens the proposals sheet at once, on its working row.
    Q_INVOKABLE void draftTypes();

  signals:
    void appStateChanged();
    void changed();
    void sheetsChanged();

  public slots:
    // Works out the whole page again from the state.
    void recompute();

  private:
    struct Flags {
        bool showsSuggestionBanner = false;
        QString suggestionTitle;
        bool showsManualRow = false;
        bool isFillingStarterLists = false;
        bool operator==(const Flags &) const = default;
    };
    // Each group's members (by group id) and the people on no list, in allRelationships() order.
    struct Partition {
        std::map<std::string, std::vector<const Relationship *>> members;
        std::vector<const Relationship *> ungrouped;
    };
    Partition partition() const;
    QVariantList groupCardRows(const Partition &filed) const;
    static std::vector<KivUnsortedPeopleModel::Person> ungroupedPeople(const Partition &filed);
    const brevane::PersonResolver::MergeProposal *proposal(const QString &id) const;
    void recomputeMergeRows();
    void updateFlags();

    KivAppState *m_state = nullptr; // borrowed
    KivWorkspaceCardsModel m_liveCards{QStringLiteral("title"), this};
    KivWorkspaceCardsModel m_savedListCards{QStringLiteral("id"), this};
    KivWorkspaceCardsModel m_groupCards{QStringLiteral("id"), this};
    KivWorkspaceCardsModel m_mergeRows{QStringLiteral("id"), this};
    KivUnsortedPeopleModel m_ungrouped{this};
    Flags m_flags;
    bool m_showingSuggestions = false;
    bool m_showingNewGroup = false;
    bool m_showingListCreator = false;
    bool m_showingTypeProposals = false;
    QString m_selectedGroupID;
    QString m_selectedSmartListID;
};
