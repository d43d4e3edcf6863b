#include "LumoraKivApp/shell/KivFocusReturn.hpp"

#include <QQuickWindow>

namespace {

// The popup whose frame holds `item`, if any.
QObject *popupHolding(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p->inherits("QQuickPopupItem")) return p->parent();
    return nullptr;
}

bool takesFocus(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || !p->isEnabled()) return false;
    return true;
}

} // namespace

KivFocusReturn::KivFocusReturn(QObject *parent) : QObject(parent) {}

void KivFocusReturn::setPopup(QObject *popup) {
    if (m_popup == popup) return;
    if (m_popup) disconnect(m_popup, nullptr, this, nullptr);
    m_popup = popup;
    if (m_popup) {
        setParent(m_popup);
        // The signals of QQuickPopup, by name: its header is private to Qt.
        connect(m_popup, SIGNAL(aboutToShow()), this, SLOT(remember()));
        connect(m_popup, SIGNAL(closed()), this, SLOT(giveBack()));
    }
    emit popupChanged();
}

QQuickWindow *KivFocusReturn::windowOfPopup() const {
    if (!m_popup) return nullptr;
    const auto *parent = qvariant_cast<QQuickItem *>(m_popup->property("parent"));
    return parent ? parent->window() : nullptr;
}

void KivFocusReturn::remember() {
    QQuickWindow *window = windowOfPopup();
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    if (focused && popupHolding(focused) == m_popup) return; // reopened while still closing
    m_opener = focused;
    emit openerChanged();
}

void KivFocusReturn::giveBack() {
    QQuickWindow *window = windowOfPopup();
    if (!window) return;
    // Where the style leaves the focus as a popup closes: the window's root or its content.
    const QQuickItem *now = window->activeFocusItem();
    const auto *content = qvariant_cast<QQuickItem *>(window->property("contentItem"));
    if (now && now != window->contentItem() && now != content && popupHolding(now) != m_popup) return;
    QQuickItem *target = m_opener;
    for (int hops = 0; hops < 8 && target && !takesFocus(target); ++hops) {
        QObject *holder = popupHolding(target);
        // Still open: the focus stays in it, where the window's focus rule finds a stop, never on
        // a control under it.
        if (holder && holder->property("visible").toBool()) return;
        const auto *before =
            holder ? holder->findChild<KivFocusReturn *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        target = before ? before->opener() : nullptr;
    }
    if (target && takesFocus(target)) target->forceActiveFocus(Qt::PopupFocusReason);
}
