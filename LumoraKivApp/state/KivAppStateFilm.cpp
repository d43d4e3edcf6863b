#include "LumoraKivApp/state/KivAppState.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

void KivAppState::playDemoFilm() {
    if (!m_flags.isDemoFilmMode) return;
    cancelDemoFilm();
    m_film = std::make_shared<FilmRun>();
    // The scene goes before the tab so the view animates both in one change.
    setDemoFilmScene(DemoFilmScene::today);
    setTab(Tab::desk);
    filmHold(2.0, [this](bool toAgent) {
        if (!toAgent) return;
        setDemoFilmScene(DemoFilmScene::agent);
        setTab(Tab::agent);
        filmHold(3.8, [this](bool toLists) {
            if (!toLists) return;
            setDemoFilmScene(DemoFilmScene::relationships);
            setTab(Tab::relationships);
            filmHold(3.4, [this](bool toCard) {
                if (toCard) setDemoFilmScene(DemoFilmScene::callToAction);
            });
        });
    });
}

void KivAppState::cancelDemoFilm() {
    // The run stays: a hold asked for after this, from the stopped film, answers false too.
    if (!m_film || m_film->cancelled) return;
    m_film->cancelled = true;
    if (auto pending = std::exchange(m_film->pending, nullptr)) pending(false);
}

void KivAppState::filmHold(double seconds, std::function<void(bool)> then) {
    // Outside a film the hold is its own uncancelled task.
    const auto run = m_film ? m_film : std::make_shared<FilmRun>();
    if (run->cancelled) {
        then(false);
        return;
    }
    run->pending = std::move(then);
    const int ms = static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0));
    auto fire = [run] {
        if (auto pending = std::exchange(run->pending, nullptr)) pending(!run->cancelled);
    };
    if (m_filmTimer)
        m_filmTimer(ms, std::move(fire));
    else
        QTimer::singleShot(ms, this, std::move(fire));
}
