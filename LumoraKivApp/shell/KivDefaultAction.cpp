/*
 * Filters key presses arriving at the scope item and turns a plain Return or Enter into a press of
 * the default button. The filter moves with the scope and is removed on destruction; both items
 * are held weakly, so either may vanish first.
 */
#include "LumoraKivApp/shell/KivDefaultAction.hpp"

#include "LumoraKivApp/shell/KivKeyboardFocus.hpp"

#include <QKeyEvent>
#include <QQuickWindow>

KivDefaultAction::KivDefaultAction(QObject *parent) : QObject(parent) {}

KivDefaultAction::~KivDefaultAction() {
    if (m_scope) m_scope->removeEventFilter(this);
}

void KivDefaultAction::setButton(QQuickItem *button) {
    if (m_button == button) return;
    m_button = button;
    emit buttonChanged();
}

void KivDefaultAction::setScope(QQuickItem *scope) {
    if (m_scope == scope) return;
    if (m_scope) m_scope->removeEventFilter(this);
    m_scope = scope;
    if (m_scope) m_scope->installEventFilter(this);
    emit scopeChanged();
}

void KivDefaultAction::componentComplete() {
    // A scope set in QML has arrived by now and wins; a parent that is no item gives null and no
    // filter.
    if (!m_scope) setScope(qobject_cast<QQuickItem *>(parent()));
}

bool KivDefaultAction::eventFilter(QObject *watched, QEvent *event) {
    // Return reaches the scope only when the focused control inside left it unhandled.
    if (watched != m_scope || event->type() != QEvent::KeyPress) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Keypad Enter carries KeypadModifier, so that one is ignored; Shift+Return and the like pass
    // through.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QQuickWindow *window = m_scope->window();
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    if (!focused || !m_button) return false;
    const bool inField = focused->inherits("QQuickTextInput") && m_scope->isAncestorOf(focused);
    if (!inField && focused != m_button) return false;
    // Repeats from a held key are consumed without pressing again.
    if (!key->isAutoRepeat()) KivKeyboardFocus::press(m_button);
    return true;
}
