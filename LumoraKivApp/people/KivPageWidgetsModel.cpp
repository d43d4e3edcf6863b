/*
 * Connects three small widgets to the borrowed state. Choices go straight to the state, and the
 * menu position is looked up there on each read, so the rhythm has no second copy to keep in step.
 * The bars are cached instead, and announced only when a recompute gives different ones.
 */
#include "LumoraKivApp/people/KivPageWidgetsModel.hpp"

#include "LumoraKivApp/people/KivActivityBars.hpp"

void KivBackBarModel::back() {
    if (m_state) m_state->setDetail(std::nullopt);
}

void KivRhythmModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Drops every connection from the old state, whose changes would otherwise still reach this
    // object.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state)
        connect(m_state, &KivAppState::dispositionsChanged, this, &KivRhythmModel::currentIndexChanged);
    emit inputsChanged();
    emit currentIndexChanged();
}

void KivRhythmModel::setKey(const QString &key) {
    if (m_key == key) return;
    m_key = key;
    emit inputsChanged();
    emit currentIndexChanged();
}

int KivRhythmModel::currentIndex() const {
    if (!m_state) return 0;
    const auto &map = m_state->dispositions().keepInTouch;
    const auto found = map.find(m_key.toStdString());
    // A missing entry becomes nullopt and so matches the first choice: no entry gives 0, 30 gives
    // 1, 90 gives 2, and 45 runs through the loop to -1.
    const std::optional<std::int64_t> days =
        found == map.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
    for (std::size_t i = 0; i < kDays.size(); ++i)
        if (kDays[i] == days) return static_cast<int>(i);
    return -1;
}

void KivRhythmModel::choose(int index) {
    if (!m_state || index < 0 || index >= static_cast<int>(kDays.size())) return;
    // Index 0 passes nullopt. Nothing is emitted here; the menu moves once the state reports
    // dispositionsChanged.
    m_state->setKeepInTouch(m_key.toStdString(), kDays[static_cast<std::size_t>(index)]);
}

void KivActivityBarsModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) connect(m_state, &KivAppState::derivedViewsChanged, this, &KivActivityBarsModel::recompute);
    emit inputsChanged();
    recompute();
}

void KivActivityBarsModel::setHandleID(const QString &handleID) {
    if (m_handleID == handleID) return;
    m_handleID = handleID;
    emit inputsChanged();
    recompute();
}

QVariantList KivActivityBarsModel::barsFor(const std::vector<brevane::RawMessage> &messages,
                                           brevane::Date now) {
    const auto counts = lumora::KivActivityBars::buckets(messages, now);
    const auto heights = lumora::KivActivityBars::heights(counts);
    QVariantList bars;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Index 11 is the newest month and stays at full strength even without messages; an
        // earlier month gets 0.32 with messages and 0.1 without.
        const double fill = i == 11 ? 1.0 : counts[i] > 0 ? 0.32 : 0.1;
        bars.push_back(QVariantMap{{"height", heights[i]}, {"fill", fill}});
    }
    return bars;
}

void KivActivityBarsModel::recompute() {
    // Stays empty without a state or a matching thread, so a new handle never keeps the previous
    // one's chart.
    std::vector<brevane::RawMessage> messages;
    brevane::Date now{};
    if (m_state) {
        now = m_state->now();
        const std::string handle = m_handleID.toStdString();
        for (const auto &thread : m_state->threads())
            if (thread.handleID == handle) messages = thread.messages;
    }
    auto bars = barsFor(messages, now);
    if (bars == m_bars) return;
    m_bars = std::move(bars);
    emit barsChanged();
}
