#pragma once
// The rows of a list model that follows a list worked out anew on each change: sync() brings
// the rows to the new list with the row signals a view can follow piecewise (removes, moves,
// inserts by each row's identity, then dataChanged for the rows that stay but show something
// new), never a reset. A view then keeps the delegates of the rows that stay: one decision or
// one keystroke redraws what it changed, not the whole list.
//
// Cost: linear in the rows (one hash of the keys, one pass), plus a shift of the rows between
// for each row that moves. Past kMaxMoves moving rows they leave and come back instead, and past
// kMaxRuns separate runs of rows leaving or arriving (a keystroke that narrows a long list), the
// stretch from the first to the last such row leaves and comes back in one piece: a view follows
// two signals far faster than hundreds, and the rows it shows in that stretch shifted anyway.
// When rows only leave or arrive in one stretch between rows that keep their places at both ends
// (one person filed: one row leaves), the rows at the ends are paired by place, without the hash;
// likewise when one row moves from one end of that stretch to the other (a new message lifts a
// person to the top of their section).
//
// Main thread, as its model. During a sync the model's rowTotal() and dataAt() must read through
// size() and operator[], which then give the rows as the signals so far have left them.
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora {

// A model's protected row notifications, which the model hands to sync().
struct KivRowSignals {
    std::function<void(int first, int last)> beginRemove;
    std::function<void()> endRemove;
    std::function<void(int first, int last)> beginInsert;
    std::function<void()> endInsert;
    // Moves row `from` to stand before row `before`, both counted as the rows are before the move.
    std::function<void(int from, int before)> beginMove;
    std::function<void()> endMove;
    std::function<void(int first, int last)> changed;
};

template <class Row> class KivSyncedRows {
  public:
    static constexpr std::size_t kMaxMoves = 64;
    static constexpr std::size_t kMaxRuns = 16;

    int size() const { return static_cast<int>(m_built.size() + (m_rows.size() - m_read)); }
    const Row &operator[](int row) const {
        const auto at = static_cast<std::size_t>(row);
        return at < m_built.size() ? m_built[at] : m_rows[m_read + at - m_built.size()];
    }
    // Mutable for a row's own caches.
    Row &operator[](int row) {
        const auto at = static_cast<std::size_t>(row);
        return at < m_built.size() ? m_built[at] : m_rows[m_read + at - m_built.size()];
    }
    // The rows, outside a sync.
    const std::vector<Row> &all() const { return m_rows; }

    // Replaces the rows by `next`. keyOf(row): the row's identity, hashable; rows that share a key
    // are matched in their order (the first with the first). update(old, fresh): for a row that
    // stays, whether it shows something new; it may carry caches from `old` into `fresh`.
    template <class KeyOf, class Update>
    void sync(std::vector<Row> next, KeyOf keyOf, Update update, const KivRowSignals &signal) {
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        // Where each present row goes in next (none: it leaves), and which rows of next are new.
        std::vector<std::size_t> to;
        std::vector<bool> fresh;
        {
            const std::size_t oldSize = m_rows.size(), newSize = next.size();
            const std::size_t shorter = std::min(oldSize, newSize);
            std::size_t head = 0;
            while (head < shorter && keyOf(m_rows[head]) == keyOf(next[head]))
                ++head;
            std::size_t tail = 0;
            while (tail < shorter - head &&
                   keyOf(m_rows[oldSize - 1 - tail]) == keyOf(next[newSize - 1 - tail]))
                ++tail;
            if (head + tail == oldSize || head + tail == newSize) {
                replaceStretch(std::move(next), head, tail, update, signal);
                return;
            }
            to = placesOfOneMove(next, head, tail, keyOf);
        }
        if (to.empty()) {
            to = placesByKey(next, keyOf);
            fresh.assign(next.size(), true);
            for (const std::size_t place : to)
                if (place != none) fresh[place] = false;
        } else {
            fresh.assign(next.size(), false);
        }
        moveIntoOrder(to, fresh, signal);
        if (runs(to, fresh) > kMaxRuns) {
            const std::size_t oldSize = m_rows.size(), newSize = next.size();
            std::size_t head = 0; // rows in the same place at the start
            while (head < oldSize && head < newSize && to[head] == head)
                ++head;
            std::size_t tail = 0; // and at the end
            while (tail < oldSize - head && tail < newSize - head &&
                   to[oldSize - 1 - tail] == newSize - 1 - tail && to[oldSize - 1 - tail] != none)
                ++tail;
            replaceStretch(std::move(next), head, tail, update, signal);
            return;
        }

        // One pass: the rows shown are m_built (done) followed by m_rows[m_read...] (to do).
        m_built.clear();
        m_built.reserve(next.size());
        m_read = 0;
        std::vector<std::pair<int, int>> changed; // runs of rows that stay and show something new
        const auto removeLeaving = [&] {
            std::size_t end = m_read;
            while (end < m_rows.size() && to[end] == none)
                ++end;
            if (end == m_read) return;
            const int first = static_cast<int>(m_built.size());
            signal.beginRemove(first, first + static_cast<int>(end - m_read) - 1);
            m_read = end;
            signal.endRemove();
        };
        for (std::size_t j = 0; j < next.size();) {
            removeLeaving();
            if (fresh[j]) {
                std::size_t end = j;
                while (end < next.size() && fresh[end])
                    ++end;
                const int first = static_cast<int>(m_built.size());
                signal.beginInsert(first, first + static_cast<int>(end - j) - 1);
                for (; j < end; ++j)
                    m_built.push_back(std::move(next[j]));
                signal.endInsert();
                continue;
            }
            Q_ASSERT(m_read < m_rows.size() && to[m_read] == j); // the moves put the rows that stay in order
            const int at = static_cast<int>(m_built.size());
            if (update(m_rows[m_read], next[j])) {
                if (!changed.empty() && changed.back().second == at - 1)
                    changed.back().second = at;
                else
                    changed.emplace_back(at, at);
            }
            m_built.push_back(std::move(next[j]));
            ++m_read;
            ++j;
        }
        removeLeaving();
        m_rows.swap(m_built);
        m_built.clear();
        m_read = 0;
        for (const auto &[first, last] : changed)
            signal.changed(first, last);
    }

  private:
    // The runs of rows leaving and arriving that the one pass of sync() would announce.
    static std::size_t runs(const std::vector<std::size_t> &to, const std::vector<bool> &fresh) {
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::size_t count = 0;
        for (std::size_t i = 0; i < to.size(); ++i)
            count += to[i] == none && (i == 0 || to[i - 1] != none) ? 1 : 0;
        for (std::size_t j = 0; j < fresh.size(); ++j)
            count += fresh[j] && (j == 0 || !fresh[j - 1]) ? 1 : 0;
        return count;
    }

    // The first `head` and last `tail` rows stay (announced changed where they are); the
    // stretch between leaves and the new one arrives.
    template <class Update>
    void replaceStretch(std::vector<Row> next, std::size_t head, std::size_t tail, Update update,
                        const KivRowSignals &signal) {
        const std::size_t oldSize = m_rows.size(), newSize = next.size();
        std::vector<bool> changed(newSize, false);
        for (std::size_t i = 0; i < head; ++i)
            changed[i] = update(m_rows[i], next[i]);
        for (std::size_t k = 0; k < tail; ++k)
            changed[newSize - 1 - k] = update(m_rows[oldSize - 1 - k], next[newSize - 1 - k]);
        if (oldSize - tail > head) {
            signal.beginRemove(static_cast<int>(head), static_cast<int>(oldSize - tail) - 1);
            m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(head),
                         m_rows.begin() + static_cast<std::ptrdiff_t>(oldSize - tail));
            signal.endRemove();
        }
        if (newSize - tail > head) {
            signal.beginInsert(static_cast<int>(head), static_cast<int>(newSize - tail) - 1);
            m_rows.insert(
                m_rows.begin() + static_cast<std::ptrdiff_t>(head),
                std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(head)),
                std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(newSize - tail)));
            signal.endInsert();
        }
        for (std::size_t i = 0; i < newSize; ++i) {
            if (i >= head && i < newSize - tail) continue;
            m_rows[i] = std::move(next[i]);
        }
        for (std::size_t i = 0; i < newSize; ++i)
            if (changed[i]) {
                std::size_t end = i;
                while (end + 1 < newSize && changed[end + 1])
                    ++end;
                signal.changed(static_cast<int>(i), static_cast<int>(end));
                i = end;
            }
    }

    // Where each present row goes in next when the rows between the first `head` and the last
    // `tail` (which stay in place) differ by one row moved from one end of that stretch to the
    // other, as when a new message or a decision moves one row; empty otherwise. Read off in one
    // pass of key compares. The moved row's key is met nowhere else in the stretch, so the rows
    // are paired as placesByKey() pairs them.
    template <class KeyOf>
    std::vector<std::size_t> placesOfOneMove(const std::vector<Row> &next, std::size_t head, std::size_t tail,
                                             KeyOf keyOf) const {
        const std::size_t size = m_rows.size();
        if (next.size() != size || size - tail - head < 2) return {};
        const std::size_t last = size - tail - 1, between = last - head;
        // The present rows from `from` on stand from `into` on in next, none of them the moved one.
        const auto shifted = [&](std::size_t from, std::size_t into, const auto &moved) {
            for (std::size_t k = 0; k < between; ++k) {
                const auto &key = keyOf(next[into + k]);
                if (!(keyOf(m_rows[from + k]) == key) || key == moved) return false;
            }
            return true;
        };
        std::vector<std::size_t> to(size);
        for (std::size_t i = 0; i < size; ++i)
            to[i] = i;
        if (keyOf(m_rows[head]) == keyOf(next[last]) && shifted(head + 1, head, keyOf(next[last]))) {
            to[head] = last; // down to the end of the stretch
            for (std::size_t k = 0; k < between; ++k)
                to[head + 1 + k] = head + k;
            return to;
        }
        if (keyOf(m_rows[last]) == keyOf(next[head]) && shifted(head, head + 1, keyOf(next[head]))) {
            to[last] = head; // up to its start
            for (std::size_t k = 0; k < between; ++k)
                to[head + k] = head + 1 + k;
            return to;
        }
        return {};
    }

    // Where each present row goes in next (none: it leaves), by key: rows that share a key are
    // paired in their order, so each place is taken once.
    template <class KeyOf>
    std::vector<std::size_t> placesByKey(const std::vector<Row> &next, KeyOf keyOf) const {
        using Key = std::decay_t<std::invoke_result_t<KeyOf, const Row &>>;
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        // key -> the first place in next not yet taken; sameAfter: the next place with that key.
        std::unordered_map<Key, std::size_t> target;
        std::vector<std::size_t> sameAfter(next.size(), none);
        target.reserve(next.size());
        for (std::size_t i = next.size(); i-- > 0;) {
            const auto [found, added] = target.try_emplace(keyOf(next[i]), i);
            if (!added) {
                sameAfter[i] = found->second;
                found->second = i;
            }
        }
        std::vector<std::size_t> to(m_rows.size(), none);
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (const auto found = target.find(keyOf(m_rows[i]));
                found != target.end() && found->second != none) {
                to[i] = found->second;
                found->second = sameAfter[found->second];
            }
        return to;
    }

    // Puts the rows that stay into their order in next, moving those off the longest run already
    // in order; rows that leave stay where they are. Moves past kMaxMoves become leave and return.
    void moveIntoOrder(std::vector<std::size_t> &to, std::vector<bool> &fresh, const KivRowSignals &signal) {
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::vector<std::size_t> stay; // present rows that stay, in their present order
        stay.reserve(to.size());
        for (std::size_t i = 0; i < to.size(); ++i)
            if (to[i] != none) stay.push_back(i);
        // The longest increasing run of targets (patience sorting); its rows keep their places.
        std::vector<std::size_t> tails, previous(stay.size(), none), tailAt;
        for (std::size_t k = 0; k < stay.size(); ++k) {
            const auto place = static_cast<std::size_t>(
                std::lower_bound(tails.begin(), tails.end(), to[stay[k]]) - tails.begin());
            if (place == tails.size()) {
                tails.push_back(to[stay[k]]);
                tailAt.push_back(k);
            } else {
                tails[place] = to[stay[k]];
                tailAt[place] = k;
            }
            previous[k] = place > 0 ? tailAt[place - 1] : none;
        }
        std::vector<bool> inRun(stay.size(), false);
        for (std::size_t k = tailAt.empty() ? none : tailAt.back(); k != none; k = previous[k])
            inRun[k] = true;
        std::vector<std::size_t> movers; // targets of the rows to move
        for (std::size_t k = 0; k < stay.size(); ++k)
            if (!inRun[k]) movers.push_back(to[stay[k]]);
        if (movers.empty()) return;
        if (movers.size() > kMaxMoves) {
            for (std::size_t k = 0; k < stay.size(); ++k)
                if (!inRun[k]) {
                    fresh[to[stay[k]]] = true;
                    to[stay[k]] = none;
                }
            return;
        }
        std::sort(movers.begin(), movers.end());
        // In target order each mover goes just after the row that precedes it among those that
        // stay; every such row is already in order then (in the run, or moved before it).
        std::vector<std::size_t> stayTargets;
        stayTargets.reserve(stay.size());
        for (const std::size_t i : stay)
            stayTargets.push_back(to[i]);
        std::sort(stayTargets.begin(), stayTargets.end());
        for (const std::size_t t : movers) {
            const auto from = static_cast<std::size_t>(std::find(to.begin(), to.end(), t) - to.begin());
            const auto rank =
                std::lower_bound(stayTargets.begin(), stayTargets.end(), t) - stayTargets.begin();
            std::size_t before = 0; // the row to stand before, as the rows are now
            if (rank > 0) {
                const std::size_t predecessor = stayTargets[static_cast<std::size_t>(rank - 1)];
                before =
                    static_cast<std::size_t>(std::find(to.begin(), to.end(), predecessor) - to.begin()) + 1;
            }
            if (before == from || before == from + 1) continue; // already there
            signal.beginMove(static_cast<int>(from), static_cast<int>(before));
            if (before > from) {
                std::rotate(m_rows.begin() + static_cast<std::ptrdiff_t>(from),
                            m_rows.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                            m_rows.begin() + static_cast<std::ptrdiff_t>(before));
                std::rotate(to.begin() + static_cast<std::ptrdiff_t>(from),
                            to.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                            to.begin() + static_cast<std::ptrdiff_t>(before));
            } else {
                std::rotate(m_rows.begin() + static_cast<std::ptrdiff_t>(before),
                            m_rows.begin() + static_cast<std::ptrdiff_t>(from),
                            m_rows.begin() + static_cast<std::ptrdiff_t>(from) + 1);
                std::rotate(to.begin() + static_cast<std::ptrdiff_t>(before),
                            to.begin() + static_cast<std::ptrdiff_t>(from),
                            to.begin() + static_cast<std::ptrdiff_t>(from) + 1);
            }
            signal.endMove();
        }
    }

    std::vector<Row> m_rows;  // outside a sync, every row; during one, the rows still to do from m_read
    std::vector<Row> m_built; // during a sync, the rows done
    std::size_t m_read = 0;
};

} // namespace lumora
