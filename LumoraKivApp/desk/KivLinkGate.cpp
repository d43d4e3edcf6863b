/*
 * Holds one pending link between a click and the user's answer; each change goes through
 * setPending(), which signals only when the value differs.
 */
#include "LumoraKivApp/desk/KivLinkGate.hpp"

#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"

KivLinkGate::KivLinkGate(QObject *parent) : QObject(parent) {}

void KivLinkGate::setAppState(KivAppState *state) {
    if (m_state == state) return;
    m_state = state;
    emit appStateChanged();
}

bool KivLinkGate::responds(const QString &link) {
    return lumora::KivInlineMarkdown::isOpenableLink(link.toStdString());
}

void KivLinkGate::ask(const QString &link) { setPending(responds(link) ? link : QString()); }

void KivLinkGate::confirm() {
    const std::string target = m_pending.toStdString();
    // Cleared before the opener runs, so a second confirm(), even one made from inside the opener,
    // finds nothing to open.
    setPending(QString());
    if (!target.empty() && m_state && m_state->openLink) m_state->openLink(target);
}

void KivLinkGate::cancel() { setPending(QString()); }

void KivLinkGate::setPending(const QString &link) {
    if (m_pending == link) return;
    m_pending = link;
    emit pendingLinkChanged();
}
