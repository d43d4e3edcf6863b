// KivSyncedRows under a model tester: every change reaches the new list with removes, moves,
// inserts and dataChanged that a view can follow, never a reset, and moves only what moved.
#include "LumoraKivApp/support/KivListModel.hpp"

#include "tests/support/ModelSignals.hpp"
#include "tests/support/ModelTester.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using lumora::test::ModelSignals;
using lumora::test::ModelTester;

namespace {

struct Letter {
    int key;
    int value;
};

// Rows named by a letter, each with a number; "ab2c" is a, b with 2, c (no digit: 0).
std::vector<Letter> letters(const std::string &text) {
    std::vector<Letter> out;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            out.back().value = c - '0';
        else
            out.push_back({c, 0});
    }
    return out;
}

class LettersModel : public KivListModel {
  public:
    enum Role { KeyRole = Qt::UserRole, ValueRole };
    QHash<int, QByteArray> roleNames() const override { return {{KeyRole, "key"}, {ValueRole, "value"}}; }
    void set(std::vector<Letter> next) {
        m_rows.sync(
            std::move(next), [](const Letter &l) { return l.key; },
            [](const Letter &old, const Letter &fresh) { return old.value != fresh.value; }, rowSignals());
    }
    // The rows as the model answers them, in the letters() form.
    std::vector<int> keys() const {
        std::vector<int> out;
        for (int i = 0; i < rowCount(); ++i)
            out.push_back(data(index(i), KeyRole).toInt());
        return out;
    }
    std::string text() const {
        std::string out;
        for (int i = 0; i < rowCount(); ++i) {
            out += static_cast<char>(data(index(i), KeyRole).toInt());
            if (const int v = data(index(i), ValueRole).toInt()) out += static_cast<char>('0' + v);
        }
        return out;
    }

  protected:
    int rowTotal() const override { return m_rows.size(); }
    QVariant dataAt(int row, int role) const override {
        return role == KeyRole ? m_rows[row].key : m_rows[row].value;
    }

  private:
    lumora::KivSyncedRows<Letter> m_rows;
};

} // namespace

TEST(SyncedRows, EachChangeSendsOnlyWhatChanged) {
    lumora::test::guiApp();
    struct Case {
        const char *name;
        const char *before;
        const char *after;
        const char *told;
    };
    const Case cases[] = {
        {"nothing changes", "abc", "abc", ""},
        {"one value", "abc", "ab5c", "~1..1"},
        {"two values side by side", "abcd", "ab1c2d", "~1..2"},
        {"narrowing", "abcdefg", "bdg", "-0..0 -1..1 -2..3"},
        {"widening", "bdg", "abcdefg", "+0..0 +2..2 +4..5"},
        {"one row down", "abcdef", "bcdeaf", "m0>5"},
        {"one row up", "abcdef", "aebcdf", "m4>1"},
        {"one row to the end", "abcdef", "bcdefa", "m0>6"},
        {"reversed", "abcd", "dcba", "m2>4 m1>4 m0>4"},
        {"moved, changed, one out and one in", "abcdef", "xbcd7ef", "-0..0 +0..0 ~3..3"},
        {"moved and changed", "abcdef", "bcde9af", "m0>5 ~3..3"},
        {"one out, values changed on both sides", "abcdef", "a1bd2ef", "-2..2 ~0..0 ~2..2"},
        {"one in between", "abc", "abxc", "+2..2"},
        {"all out", "abc", "", "-0..2"},
        {"all in", "", "abc", "+0..2"},
        // Rows that share a key pair up in their order: the first a stays the first a.
        {"a key repeated", "abc", "aab", "+1..1 -3..3"},
        {"a repeated key once again", "aab", "aab", ""},
        {"a repeated key once less", "aab", "ab", "-1..1"},
        {"a repeated key moved", "aab", "baa", "m2>0"},
        {"repeated keys changed", "aab", "a1a2b", "~0..1"},
        {"one row moved past its twin", "a1ba2c", "ba2ca1", "m0>2 m2>4 ~1..1 ~3..3"},
        // Eighteen runs leave: the stretch after the first row leaves and comes back at once.
        {"many runs", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ", "acegikmoqsuwyACEGI", "-1..35 +1..17"},
        {"many runs, the ends kept and changed", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ",
         "a3bdfhjlnprtvxzBDFHJ5", "-2..34 +2..17 ~0..0 ~18..18"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LettersModel model;
        model.set(letters(c.before));
        ModelTester tester(&model);
        ModelSignals told(&model);
        model.set(letters(c.after));
        EXPECT_EQ(told.take(), c.told);
        EXPECT_EQ(model.text(), c.after);
    }
}

TEST(SyncedRows, RandomChangesEndAtTheNewListWithoutAReset) {
    lumora::test::guiApp();
    std::mt19937 random(59);
    std::string pool;
    for (char c = 'A'; c <= 'z'; ++c)
        if (std::isalpha(static_cast<unsigned char>(c))) pool += c;
    LettersModel model;
    ModelTester tester(&model);
    ModelSignals told(&model);
    for (int round = 0; round < 300; ++round) {
        // A subset of the letters in a slightly shuffled order, some with new values.
        std::string keys = pool;
        std::shuffle(keys.begin(), keys.end(), random);
        keys.resize(random() % keys.size());
        std::sort(keys.begin(), keys.end());
        for (int swaps = static_cast<int>(random() % 4); swaps > 0 && keys.size() > 1; --swaps)
            std::swap(keys[random() % keys.size()], keys[random() % keys.size()]);
        std::vector<Letter> next;
        for (const char k : keys)
            next.push_back({k, static_cast<int>(random() % 3)});
        model.set(next);
        std::string expected;
        for (const auto &l : next) {
            expected += static_cast<char>(l.key);
            if (l.value) expected += static_cast<char>('0' + l.value);
        }
        ASSERT_EQ(model.text(), expected) << "round " << round;
    }
    EXPECT_EQ(std::count(told.log().begin(), told.log().end(), "reset"), 0);
}

// Lists with repeated keys (three letters for up to nine rows) under the model tester: the rows
// the signals announce are the rows the model then has, and they are the new list.
TEST(SyncedRows, RepeatedKeysEndAtTheNewList) {
    lumora::test::guiApp();
    std::mt19937 random(67);
    LettersModel model;
    ModelTester tester(&model);
    ModelSignals told(&model);
    for (int round = 0; round < 300; ++round) {
        std::string expected;
        std::vector<Letter> next;
        for (auto n = random() % 10; n > 0; --n) {
            next.push_back({static_cast<int>('a' + random() % 3), static_cast<int>(random() % 3)});
            expected += static_cast<char>(next.back().key);
            if (next.back().value) expected += static_cast<char>('0' + next.back().value);
        }
        model.set(next);
        ASSERT_EQ(model.text(), expected) << "round " << round;
    }
    EXPECT_EQ(std::count(told.log().begin(), told.log().end(), "reset"), 0);
}

TEST(SyncedRows, AReorderPastTheMoveLimitLeavesAndReturnsInsteadOfResetting) {
    lumora::test::guiApp();
    std::vector<Letter> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back({i, 0});
    LettersModel model;
    model.set(rows);
    ModelTester tester(&model);
    ModelSignals told(&model);
    std::reverse(rows.begin(), rows.end());
    model.set(rows);
    std::vector<int> expected;
    for (const auto &row : rows)
        expected.push_back(row.key);
    EXPECT_EQ(model.keys(), expected);
    for (const auto &entry : told.log())
        EXPECT_TRUE(entry[0] == '-' || entry[0] == '+') << entry;
}
