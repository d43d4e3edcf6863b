/*
 * Filters the window's events and works the menu bar through property and method names. A key
 * press goes to keyPressed, which returns true to swallow it; Alt acts on its release, since only
 * then is it known to have been pressed alone. Whether the mnemonics show follows from three
 * fields, so the code that changes one compares the result before and after and signals only a
 * difference.
 */
#include "LumoraKivApp/shell/KivMenuBarKeys.hpp"

#include <QKeyEvent>

#include <utility>

namespace {

// The popup whose frame holds `item`, if any.
QObject *popupHolding(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p->inherits("QQuickPopupItem")) return p->parent();
    return nullptr;
}

// The menu's entry at `index`, or null.
QQuickItem *entryAt(QObject *menu, int index) {
    QQuickItem *entry = nullptr;
    if (menu && index >= 0)
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, index));
    return entry;
}

// An entry the arrows can rest on: shown and enabled.
bool choosable(const QQuickItem *entry) {
    return entry && entry->isVisible() && entry->isEnabled() && entry->height() > 0 &&
           entry->activeFocusOnTab();
}

bool onlyAlt(Qt::KeyboardModifiers modifiers) {
    // Alt itself is not tested here, and keypad or group-switch modifiers do not count against it.
    return (modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier)) == 0;
}

} // namespace

KivMenuBarKeys::KivMenuBarKeys(QObject *parent) : QObject(parent) {}

KivMenuBarKeys::~KivMenuBarKeys() {
    // The pointer is null if the window went first, and then there is no filter to remove.
    if (m_window) m_window->removeEventFilter(this);
}

void KivMenuBarKeys::setWindow(QQuickWindow *window) {
    if (m_window == window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) m_window->installEventFilter(this);
    emit windowChanged();
}

void KivMenuBarKeys::setMenuBar(QQuickItem *bar) {
    if (m_bar == bar) return;
    m_bar = bar;
    emit menuBarChanged();
}

int KivMenuBarKeys::menuCount() const { return m_bar ? m_bar->property("count").toInt() : 0; }

QQuickItem *KivMenuBarKeys::titleAt(int index) const {
    QQuickItem *item = nullptr;
    if (m_bar)
        QMetaObject::invokeMethod(m_bar, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
    return item;
}

QObject *KivMenuBarKeys::menuAt(int index) const {
    QQuickItem *title = titleAt(index);
    return title ? qvariant_cast<QObject *>(title->property("menu")) : nullptr;
}

int KivMenuBarKeys::openMenuIndex() const {
    for (int i = 0; i < menuCount(); ++i)
        if (QObject *menu = menuAt(i); menu && menu->property("visible").toBool()) return i;
    return -1;
}

int KivMenuBarKeys::menuForLetter(const QString &letter) const {
    for (int i = 0; i < menuCount(); ++i) {
        const QQuickItem *title = titleAt(i);
        if (title && title->isVisible() && title->isEnabled() &&
            title->property("text").toString().startsWith(letter, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

bool KivMenuBarKeys::otherPopupHasKeys() const {
    QObject *popup = m_window ? popupHolding(m_window->activeFocusItem()) : nullptr;
    if (!popup) return false;
    // One of the bar's own menus does not count as other. A submenu with its own popup does, so
    // while it holds the focus the keys stay with it.
    for (int i = 0; i < menuCount(); ++i)
        if (menuAt(i) == popup) return false;
    return true;
}

bool KivMenuBarKeys::mirrored() const { return m_bar && m_bar->property("mirrored").toBool(); }

void KivMenuBarKeys::emitIfMnemonicsMoved(bool before) {
    if (before != mnemonicsShown()) emit mnemonicsShownChanged();
}

void KivMenuBarKeys::setAltHeld(bool held) {
    const bool before = mnemonicsShown();
    m_altHeld = held;
    emitIfMnemonicsMoved(before);
}

void KivMenuBarKeys::setOpenedByKeys(bool opened) {
    const bool before = mnemonicsShown();
    m_openedByKeys = opened;
    emitIfMnemonicsMoved(before);
}

void KivMenuBarKeys::highlight(int index) {
    if (index == m_highlighted) return;
    const bool before = mnemonicsShown();
    // The old title is cleared before the index moves, so at most one title stays marked; -1 only
    // clears.
    if (QQuickItem *title = titleAt(m_highlighted)) title->setProperty("highlighted", false);
    m_highlighted = index;
    if (QQuickItem *title = titleAt(m_highlighted)) title->setProperty("highlighted", true);
    emit highlightedChanged();
    emitIfMnemonicsMoved(before);
}

void KivMenuBarKeys::openMenu(int index) {
    QQuickItem *title = titleAt(index);
    QObject *menu = menuAt(index);
    if (!title || !menu) return;
    // The highlight stands for a bar with no open menu, so it goes before one opens or closes.
    highlight(-1);
    if (menu->property("visible").toBool()) {
        QMetaObject::invokeMethod(menu, "close");
        return;
    }
    // The bar's own handler: it closes the menu open beside it and opens this one.
    QMetaObject::invokeMethod(title, "triggered");
    // If the menu did not open, no closed signal would come to take the flag back, so it is not
    // set.
    if (!menu->property("visible").toBool()) return;
    setOpenedByKeys(true);
    // The signal of QQuickPopup, by name: its header is private to Qt.
    connect(menu, SIGNAL(closed()), this, SLOT(menuClosed()), Qt::UniqueConnection);
    const int entries = menu->property("count").toInt();
    for (int i = 0; i < entries; ++i) {
        // Entries that cannot be chosen are passed over: with the first disabled and the second
        // enabled, index 1 becomes current.
        if (choosable(entryAt(menu, i))) {
            menu->setProperty("currentIndex", i);
            break;
        }
    }
}

// Moving to a neighbour closes one menu while another may already be open, so the flag follows
// what is open now instead of simply going false.
void KivMenuBarKeys::menuClosed() { setOpenedByKeys(openMenuIndex() >= 0); }

bool KivMenuBarKeys::keyPressed(const QKeyEvent &key) {
    const int open = openMenuIndex();
    if (key.key() == Qt::Key_Alt) {
        // A held Alt repeats; counting the repeats would arm the flag again after a click or
        // another key had cleared it.
        if (!key.isAutoRepeat()) m_altAlone = onlyAlt(key.modifiers());
        setAltHeld(true);
        return false;
    }
    // Comes before the early returns, so another key pressed during Alt cancels the highlight on
    // release even when that key is not handled here.
    m_altAlone = false;
    if (otherPopupHasKeys()) return false;
    const int count = menuCount();
    if (count == 0) return false;
    const int forward = mirrored() ? Qt::Key_Left : Qt::Key_Right;
    const int backward = mirrored() ? Qt::Key_Right : Qt::Key_Left;
    if (key.key() == Qt::Key_F10 && key.modifiers() == Qt::NoModifier) {
        // With a menu open its own index is passed, which makes openMenu close it.
        openMenu(open >= 0 ? open : 0);
        return true;
    }
    if ((key.modifiers() & Qt::AltModifier) && onlyAlt(key.modifiers())) {
        // The key's letter, whatever Alt makes of its text on this keyboard.
        const bool letter = key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z;
        const QString typed = letter ? QString(QChar(key.key())) : key.text();
        if (typed.isEmpty()) return false;
        const int index = menuForLetter(typed);
        if (index < 0) return false;
        openMenu(index);
        return true;
    }
    if (open >= 0 && (key.key() == forward || key.key() == backward) && key.modifiers() == Qt::NoModifier) {
        // An entry with a submenu takes the arrow that leads into it.
        if (const QQuickItem *current = entryAt(menuAt(open), menuAt(open)->property("currentIndex").toInt());
            current && current->property("subMenu").value<QObject *>())
            return false;
        // Adding count - 1 steps back without going negative: with three menus, forward from 2
        // gives 0, and backward from 0 gives (0 + 2) % 3 = 2.
        openMenu((open + (key.key() == forward ? 1 : count - 1)) % count);
        return true;
    }
    // Up on the first entry stays there; the style would close the menu and leave the focus on
    // its title.
    if (open >= 0 && key.key() == Qt::Key_Up) {
        QObject *menu = menuAt(open);
        // If an earlier entry can be chosen, the menu handles the key itself; at index 0 or -1 the
        // loop does not run and the key is swallowed.
        for (int i = menu->property("currentIndex").toInt() - 1; i >= 0; --i)
            if (choosable(entryAt(menu, i))) return false;
        return true;
    }
    if (m_highlighted < 0) return false;
    switch (key.key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        openMenu(m_highlighted);
        return true;
    case Qt::Key_Escape:
        highlight(-1);
        return true;
    default:
        // The arrows' meaning depends on mirroring, known only at run time, so they cannot be case
        // labels.
        if (key.key() == forward || key.key() == backward) {
            highlight((m_highlighted + (key.key() == forward ? 1 : count - 1)) % count);
            return true;
        }
        // Any other key goes where it was headed; the bar lets go.
        highlight(-1);
        return false;
    }
}

void KivMenuBarKeys::altReleased() {
    setAltHeld(false);
    // Reads and clears the flag in one step, so one press of Alt counts for one release.
    if (!std::exchange(m_altAlone, false)) return;
    if (otherPopupHasKeys()) return;
    if (const int open = openMenuIndex(); open >= 0) {
        QMetaObject::invokeMethod(menuAt(open), "close");
        return;
    }
    // Toggles: a highlighted bar lets go, otherwise the first title is marked; an empty bar gets
    // no highlight.
    highlight(m_highlighted >= 0 || menuCount() == 0 ? -1 : 0);
}

bool KivMenuBarKeys::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        return keyPressed(*static_cast<QKeyEvent *>(event));
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt) altReleased();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::FocusOut:
        // After the focus leaves, Alt's release may go to another window, so the held state is
        // dropped here rather than left waiting for it.
        m_altAlone = false;
        setAltHeld(false);
        highlight(-1);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
