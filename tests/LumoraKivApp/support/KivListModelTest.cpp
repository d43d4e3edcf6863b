/*
 * Tests the base class of the list models through a small model of names. Row changes are made
 * under a model tester, which turns a wrong announcement into a test failure, and the loading flag
 * and error text are checked by counting their signals. Loads run their work on another thread and
 * deliver the outcome through the event loop, so the tests that need a result spin that loop until
 * loading ends. Each test calls guiApp() before it makes a model.
 */
#include "LumoraKivApp/support/KivListModel.hpp"

#include "tests/support/ModelTester.hpp"
#include "tests/support/QtTestSupport.hpp"

#include "Brevane/sources/DatabaseCopier.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>

using lumora::test::guiApp;
using lumora::test::ModelTester;

namespace {

// A list of names written over the base as an application list model is.
class NamesModel : public KivListModel {
  public:
    // Numbered from Qt::UserRole up so that no role collides with Qt's own, such as
    // Qt::DisplayRole.
    enum Role { NameRole = Qt::UserRole, LengthRole };

    QHash<int, QByteArray> roleNames() const override { return {{NameRole, "name"}, {LengthRole, "length"}}; }

    // The last row announced is inclusive: two names at row 0 announce rows 0 to 1. The list must
    // not be empty, since the last row would then come before the first, which beginInsertRows
    // does not allow.
    void insert(int row, const QStringList &names) {
        beginInsertRows(QModelIndex(), row, row + static_cast<int>(names.size()) - 1);
        // Each name goes in one place further on; inserting them all at the same row would reverse
        // their order.
        for (int i = 0; i < names.size(); ++i)
            m_names.insert(row + i, names[i]);
        endInsertRows();
    }
    void remove(int row, int count) {
        beginRemoveRows(QModelIndex(), row, row + count - 1);
        m_names.remove(row, count);
        endRemoveRows();
    }
    // Replaces all rows at once, and unlike insert() it takes an empty list.
    void reset(const QStringList &names) {
        beginResetModel();
        m_names = names;
        endResetModel();
    }
    // Announces one row but adds two: a fault the tester must report.
    void insertMiscounted() {
        beginInsertRows(QModelIndex(), 0, 0);
        m_names << QStringLiteral("one") << QStringLiteral("two");
        endInsertRows();
    }
    // The work gets only the stop token and returns its names; the model is changed in the second
    // function, which applies the result.
    void reload(std::function<QStringList(std::stop_token)> work) {
        load(std::move(work), [this](QStringList names) { reset(names); });
    }
    // Reads through the public data() rather than m_names, so the base's path to dataAt() is
    // tested too.
    QString nameAt(int row) const { return data(index(row), NameRole).toString(); }

    using KivListModel::cancelLoad;
    using KivListModel::setErrorText;
    using KivListModel::setLoading;

  protected:
    int rowTotal() const override { return static_cast<int>(m_names.size()); }
    // Does not check the row itself: it has to lie between 0 and rowTotal() - 1.
    QVariant dataAt(int row, int role) const override {
        switch (role) {
        case NameRole:
            return m_names[row];
        case LengthRole:
            return static_cast<int>(m_names[row].size());
        default:
            return {};
        }
    }

  private:
    QStringList m_names;
};

// Sleeps until an event arrives, then asks again. There is no time limit, so a condition that no
// event on this thread makes true hangs the test.
void listSpinUntil(const std::function<bool()> &pred) {
    while (!pred())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

const QString kAna = QStringLiteral("Ana"), kBo = QStringLiteral("Bo"), kCy = QStringLiteral("Cy");

} // namespace

// After the inserts the rows are Ana, Bo, Cy, Ana; removing the first and then row 2 leaves Bo,
// Cy.
TEST(KivListModel, PassesTheTesterOverInsertsRemovesAndResets) {
    guiApp();
    NamesModel model;
    ModelTester tester(&model);
    model.insert(0, {kAna, kCy});
    model.insert(1, {kBo});
    model.insert(3, {kAna});
    model.remove(0, 1);
    model.remove(2, 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.nameAt(0), kBo);
    EXPECT_EQ(model.nameAt(1), kCy);
    model.reset({kCy, kBo, kAna});
    model.reset({});
    model.insert(0, {kAna});
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(KivListModel, HasOneLevelAndRolesFromUserRole) {
    guiApp();
    NamesModel model;
    model.insert(0, {kAna, kBo});
    // A row of a list has no children, so asking for the count under a valid index gives 0.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    EXPECT_EQ(model.data(model.index(1), NamesModel::LengthRole).toInt(), 2);
    const auto roles = model.roleNames();
    for (auto it = roles.begin(); it != roles.end(); ++it)
        EXPECT_GE(it.key(), Qt::UserRole) << it.value().toStdString();
}

TEST(KivListModel, TesterFailsTheTestOnABrokenModel) {
    guiApp();
    NamesModel model;
    testing::TestPartResultArray failures;
    {
        // Holds the tester's failures in the array instead of failing this test. The block ends
        // before the checks below, so that their own failures are reported normally.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        ModelTester tester(&model);
        model.insertMiscounted();
    }
    ASSERT_GE(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("QAbstractItemModelTester"),
              std::string::npos);
}

TEST(KivListModel, LoadingAndErrorTextNotifyOnlyOnChange) {
    guiApp();
    NamesModel model;
    int loadingChanges = 0;
    int errorChanges = 0;
    QObject::connect(&model, &KivListModel::loadingChanged, [&] { ++loadingChanges; });
    QObject::connect(&model, &KivListModel::errorTextChanged, [&] { ++errorChanges; });
    struct Step {
        std::function<void(NamesModel &)> change;
        int loadingChanges;
        int errorChanges;
    };
    // The counts are running totals, not per step. Setting the value already held adds nothing,
    // and an empty text equals the initial one; clearing a shown error is a change, hence the
    // final 3.
    const Step steps[] = {
        {[](NamesModel &m) { m.setLoading(false); }, 0, 0},
        {[](NamesModel &m) { m.setLoading(true); }, 1, 0},
        {[](NamesModel &m) { m.setLoading(true); }, 1, 0},
        {[](NamesModel &m) { m.setLoading(false); }, 2, 0},
        {[](NamesModel &m) { m.setErrorText(QString()); }, 2, 0},
        {[](NamesModel &m) { m.setErrorText(QStringLiteral("Reading from WhatsApp is turned off.")); }, 2, 1},
        {[](NamesModel &m) { m.setErrorText(QStringLiteral("Reading from WhatsApp is turned off.")); }, 2, 1},
        {[](NamesModel &m) { m.setErrorText(QStringLiteral("Something went wrong. Try again.")); }, 2, 2},
        {[](NamesModel &m) { m.setErrorText(QString()); }, 2, 3},
    };
    int index = 0;
    for (const auto &step : steps) {
        step.change(model);
        EXPECT_EQ(loadingChanges, step.loadingChanges) << "step " << index;
        EXPECT_EQ(errorChanges, step.errorChanges) << "step " << index;
        ++index;
    }
}

TEST(KivListModel, LoadAppliesTheResultThenEndsLoading) {
    guiApp();
    NamesModel model;
    ModelTester tester(&model);
    model.reload([](std::stop_token) { return QStringList{kAna, kBo}; });
    // Loading is on as soon as reload() returns, before any event is processed. It goes off only
    // after the rows are in, so they can be checked right after the wait.
    EXPECT_TRUE(model.loading());
    listSpinUntil([&] { return !model.loading(); });
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.nameAt(1), kBo);
    EXPECT_TRUE(model.errorText().isEmpty());
}

TEST(KivListModel, LoadFailureBecomesErrorTextUntilTheNextLoad) {
    guiApp();
    NamesModel model;
    ModelTester tester(&model);
    model.insert(0, {kAna});
    const auto failure = std::make_exception_ptr(brevane::DatabaseCopyError("torn copy of /tmp/chat.db"));
    model.reload([failure](std::stop_token) -> QStringList { std::rethrow_exception(failure); });
    listSpinUntil([&] { return !model.loading(); });
    EXPECT_EQ(model.errorText(), lumora::KivErrorText::describe(failure));
    // A failed load leaves the earlier rows in place.
    EXPECT_EQ(model.rowCount(), 1);

    model.reload([](std::stop_token) { return QStringList{kBo}; });
    // Checked before spinning: starting a load clears the old error, not its success.
    EXPECT_TRUE(model.errorText().isEmpty());
    listSpinUntil([&] { return !model.loading(); });
    EXPECT_EQ(model.nameAt(0), kBo);
}

TEST(KivListModel, CancelLoadEndsLoadingAndStopsTheWork) {
    guiApp();
    NamesModel model;
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto stopped = std::make_shared<std::promise<void>>();
    auto sawStop = stopped->get_future();
    model.reload([stopped](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // Nobody notifies and the predicate stays false, so only a stop request ends this wait. It
        // takes condition_variable_any, as the plain condition_variable has no wait with a stop
        // token.
        never.wait(lock, stop, [] { return false; });
        stopped->set_value();
        return QStringList{kAna};
    });
    model.cancelLoad();
    EXPECT_FALSE(model.loading());
    sawStop.wait(); // would wait for ever if the work were not asked to stop
    EXPECT_EQ(model.rowCount(), 0);
}
