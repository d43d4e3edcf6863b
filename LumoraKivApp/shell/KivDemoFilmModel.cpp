/*
 * Translates the state's current film scene into caption values, computed on each read and never
 * stored. The state's scene signal is forwarded as changed(), which makes QML read them again;
 * without a state they are empty, 0 and false.
 */
#include "LumoraKivApp/shell/KivDemoFilmModel.hpp"

using Scene = KivAppState::DemoFilmScene;

KivDemoFilmModel::KivDemoFilmModel(QObject *parent) : QObject(parent) {}

QString KivDemoFilmModel::taglineFor(Scene scene) {
    switch (scene) {
    case Scene::today:
        return QStringLiteral("Know what needs you.");
    case Scene::agent:
        return QStringLiteral("Connect the signals.");
    case Scene::relationships:
        return QStringLiteral("A CRM that organizes itself.");
    case Scene::callToAction:
        return {};
    }
    return {};
}

// The step is the enumerator's own number, so reordering DemoFilmScene moves the highlighted dot.
int KivDemoFilmModel::stepFor(Scene scene) { return static_cast<int>(scene); }

void KivDemoFilmModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Otherwise the old state's scene changes would still emit changed() here.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) connect(m_state, &KivAppState::demoFilmSceneChanged, this, &KivDemoFilmModel::changed);
    emit appStateChanged();
    emit changed();
}

QString KivDemoFilmModel::tagline() const {
    return m_state ? taglineFor(m_state->demoFilmScene()) : QString();
}
int KivDemoFilmModel::step() const { return m_state ? stepFor(m_state->demoFilmScene()) : 0; }
bool KivDemoFilmModel::showsCallToAction() const {
    return m_state && m_state->demoFilmScene() == Scene::callToAction;
}
