#include "LumoraKivApp/shell/KivKeyboardFocus.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The margin kept between a control scrolled into sight and its view's edge: room for the ring.
constexpr qreal kScrollMargin = 8;
// How far the ring reaches outside its control.
constexpr qreal kRingRoom = 5;
// How many Tab stops either side of the focused one are kept as its neighbours.
constexpr int kNeighbours = 12;

bool shownOnScreen(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0) return false;
    return item->width() > 0 && item->height() > 0;
}

qreal number(const QObject *object, const char *name) { return object->property(name).toReal(); }

// The frame of the popup holding `item`, if any.
QQuickItem *popupLayer(QQuickItem *item) {
    for (QQuickItem *p = item; p; p = p->parentItem())
        if (p->inherits("QQuickPopupItem")) return p;
    return nullptr;
}

bool inMenu(QQuickItem *item) {
    const QQuickItem *layer = popupLayer(item);
    return layer && layer->parent() && layer->parent()->inherits("QQuickMenu");
}

bool isReturn(const QKeyEvent *key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Shown, or fading in: a step or page that has just appeared may still be at opacity 0.
bool laidOut(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible()) return false;
    return item->width() > 0 && item->height() > 0;
}

bool takesFocus(const QQuickItem *item) {
    if (!item || !KivKeyboardFocus::ringed(item) || !laidOut(item)) return false;
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isEnabled()) return false;
    return true;
}

// Whether `a` comes before `b` in the order Tab walks the items (the tree's order).
bool comesBefore(const QQuickItem *a, const QQuickItem *b) {
    QList<const QQuickItem *> pathA;
    QList<const QQuickItem *> pathB;
    for (const QQuickItem *p = a; p; p = p->parentItem())
        pathA.prepend(p);
    for (const QQuickItem *p = b; p; p = p->parentItem())
        pathB.prepend(p);
    qsizetype i = 0;
    while (i < pathA.size() && i < pathB.size() && pathA[i] == pathB[i])
        ++i;
    if (i == pathA.size()) return true; // `a` holds `b`
    if (i == pathB.size() || i == 0) return false;
    const QList<QQuickItem *> siblings = pathA[i - 1]->childItems();
    return siblings.indexOf(pathA[i]) < siblings.indexOf(pathB[i]);
}

// The controls drawn over `view` that do not scroll with it (a button in the page's corner), in
// the view's coordinates: shown siblings declared after it or after one of its containers.
QList<QRectF> fixedOver(QQuickItem *view) {
    QList<QRectF> boxes;
    const QRectF area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
    for (QQuickItem *p = view; p->parentItem(); p = p->parentItem()) {
        const QList<QQuickItem *> siblings = p->parentItem()->childItems();
        for (qsizetype i = siblings.indexOf(p) + 1; i < siblings.size(); ++i) {
            QQuickItem *sibling = siblings[i];
            // A stop, not a scroll bar or a panel laid over the whole side.
            if (!sibling->activeFocusOnTab() || !KivKeyboardFocus::ringed(sibling) || !shownOnScreen(sibling))
                continue;
            const QRectF box = sibling->mapRectToScene(QRectF(0, 0, sibling->width(), sibling->height()));
            if (box.intersects(area) && box.height() < area.height() / 2)
                boxes.append(view->mapRectFromScene(box));
        }
    }
    return boxes;
}

// The first of the stops kept after, then before, a lost one that `place` still shows.
QQuickItem *shownNeighbour(const QList<QPointer<QQuickItem>> &after,
                           const QList<QPointer<QQuickItem>> &before, const QQuickItem *place) {
    for (const auto *side : {&after, &before})
        for (QQuickItem *candidate : *side)
            if (candidate && place->isAncestorOf(candidate) && takesFocus(candidate)) return candidate;
    return nullptr;
}

QQuickItem *firstStop(QQuickItem *place) {
    QQuickItem *first = place->nextItemInFocusChain(true);
    for (int i = 0; first && place->isAncestorOf(first) && i < kNeighbours; ++i) {
        if (takesFocus(first)) return first;
        first = first->nextItemInFocusChain(true);
    }
    return nullptr;
}

} // namespace

KivKeyboardFocus::KivKeyboardFocus(QObject *parent) : QObject(parent) {}

KivKeyboardFocus::~KivKeyboardFocus() {
    if (m_window) m_window->removeEventFilter(this);
}

void KivKeyboardFocus::setWindow(QQuickWindow *window) {
    if (m_window == window) return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &KivKeyboardFocus::focusMoved);
        // Once a frame: the control may have moved with its page.
        connect(m_window, &QQuickWindow::afterAnimating, this, &KivKeyboardFocus::follow);
    }
    emit windowChanged();
    focusMoved();
}

bool KivKeyboardFocus::ringed(const QQuickItem *item) {
    if (!item) return false;
    if (item->inherits("QQuickPopupItem") || item->inherits("QQuickMenuItem")) return false;
    // A menu's own list draws its current entry instead.
    if (item->inherits("QQuickItemView")) return !inMenu(const_cast<QQuickItem *>(item));
    return item->inherits("QQuickControl") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit") || item->activeFocusOnTab();
}

bool KivKeyboardFocus::press(QQuickItem *button) {
    if (!button || !button->isEnabled() || !laidOut(button)) return false;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    const QPointer<QQuickItem> alive = button;
    QCoreApplication::sendEvent(button, &down);
    if (alive) QCoreApplication::sendEvent(button, &up);
    return true;
}

bool KivKeyboardFocus::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!m_keyboard) {
            m_keyboard = true;
            follow();
        }
        if (watched == m_window && keyPressed(static_cast<QKeyEvent *>(event))) return true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        if (m_keyboard) {
            m_keyboard = false;
            follow();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool KivKeyboardFocus::keyPressed(QKeyEvent *key) {
    leaveHidden();
    QQuickItem *focused = m_window->activeFocusItem();
    // Menu entries take Return themselves.
    if (isReturn(key) && focused && focused->inherits("QQuickAbstractButton") &&
        !focused->inherits("QQuickMenuItem")) {
        if (!key->isAutoRepeat()) press(focused);
        return true;
    }
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Menu, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &down);
        QCoreApplication::sendEvent(m_window, &up);
        return true;
    }
    return false;
}

void KivKeyboardFocus::leaveHidden() {
    QQuickItem *now = m_window->activeFocusItem();
    if (!now || !ringed(now) || laidOut(now)) return;
    recover();
    // Nothing shown to take it: the focus falls back to the scopes around, up to the popup's frame
    // or the window's root, where Escape still reaches.
    for (int i = 0; i < 8; ++i) {
        now = m_window->activeFocusItem();
        if (!now || !ringed(now) || laidOut(now)) return;
        now->setFocus(false);
    }
}

void KivKeyboardFocus::startMenuAtFirstEntry(QQuickItem *focused) {
    QQuickItem *layer = popupLayer(focused);
    QObject *menu = layer ? layer->parent() : nullptr;
    if (!menu || !menu->inherits("QQuickMenu") || menu->property("currentIndex").toInt() >= 0) return;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
        if (entry && entry->inherits("QQuickMenuItem") && entry->isEnabled() && entry->isVisible()) {
            menu->setProperty("currentIndex", i);
            return;
        }
    }
}

void KivKeyboardFocus::focusMoved() {
    if (m_target) disconnect(m_target, &QQuickItem::visibleChanged, this, nullptr);
    m_target = m_window ? m_window->activeFocusItem() : nullptr;
    if (m_target && ringed(m_target)) {
        QQuickItem *layer = popupLayer(m_target);
        remember(layer ? m_popup : m_page, m_target, layer);
    }
    if (m_target) connect(m_target, &QQuickItem::visibleChanged, this, &KivKeyboardFocus::checkLost);
    if (m_keyboard && m_target && !ringed(m_target)) startMenuAtFirstEntry(m_target);
    checkLost();
    if (m_keyboard && ringed(m_target) && shownOnScreen(m_target)) scrollIntoView(m_target);
    follow();
}

void KivKeyboardFocus::scrollIntoView(QQuickItem *item) {
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) continue;
        QQuickItem *content = qvariant_cast<QQuickItem *>(view->property("contentItem"));
        if (!content || !content->isAncestorOf(item)) continue;
        const QRectF box = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        const qreal height = view->height();
        const qreal top = number(view, "originY");
        const qreal bottom = top + std::max<qreal>(0, number(view, "contentHeight") - height);
        // The band of the view left clear by the controls fixed over its edges above or below it.
        qreal clearTop = 0;
        qreal clearBottom = height;
        for (const QRectF &fixed : fixedOver(view)) {
            if (fixed.right() + kScrollMargin <= box.left() || fixed.left() - kScrollMargin >= box.right())
                continue;
            if (fixed.center().y() < height / 2)
                clearTop = std::max(clearTop, fixed.bottom());
            else
                clearBottom = std::min(clearBottom, fixed.top());
        }
        qreal y = number(view, "contentY");
        if (box.bottom() + kScrollMargin > clearBottom) y += box.bottom() + kScrollMargin - clearBottom;
        if (box.top() - kScrollMargin < clearTop) y += box.top() - kScrollMargin - clearTop;
        y = std::clamp(y, top, std::max(top, bottom));
        if (y != number(view, "contentY")) view->setProperty("contentY", y);
    }
}

void KivKeyboardFocus::follow() {
    QQuickItem *item = m_target;
    const bool shown = m_keyboard && ringed(item) && item->window() == m_window && shownOnScreen(item);
    QRectF area;
    QRectF clip;
    qreal radius = 6;
    if (shown) {
        const QRectF box(number(item, "leftInset"), number(item, "topInset"),
                         item->width() - number(item, "leftInset") - number(item, "rightInset"),
                         item->height() - number(item, "topInset") - number(item, "bottomInset"));
        area = item->mapRectToScene(box);
        clip = QRectF(0, 0, m_window->width(), m_window->height());
        // A view that clips its controls at their edges still shows their ring: the ring's own
        // width is let through.
        for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
            if (p->clip())
                clip = clip.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height()))
                                            .adjusted(-kRingRoom, -kRingRoom, kRingRoom, kRingRoom));
        if (const auto *background = qvariant_cast<QQuickItem *>(item->property("background")))
            if (background->property("radius").isValid()) radius = number(background, "radius");
    }
    if (shown == m_shown && area == m_area && clip == m_clip && radius == m_radius) return;
    m_shown = shown;
    m_area = area;
    m_clip = clip;
    m_radius = radius;
    emit changed();
}

void KivKeyboardFocus::remember(Stops &stops, QQuickItem *stop, QQuickItem *layer) {
    if (stops.stop == stop) return;
    stops.stop = stop;
    stops.had = true;
    stops.after.clear();
    stops.before.clear();
    stops.places.clear();
    for (QQuickItem *p = stop->parentItem(); p; p = p->parentItem()) {
        stops.places.append(p);
        if (p == layer) break;
    }
    QQuickItem *next = stop;
    QQuickItem *previous = stop;
    for (int i = 0; i < kNeighbours; ++i) {
        if (next) next = next->nextItemInFocusChain(true);
        if (previous) previous = previous->nextItemInFocusChain(false);
        // Not past either end of the chain, where it wraps around.
        if (next && !comesBefore(stop, next)) next = nullptr;
        if (previous && !comesBefore(previous, stop)) previous = nullptr;
        if (next) stops.after.append(next);
        if (previous) stops.before.append(previous);
    }
}

void KivKeyboardFocus::checkLost() {
    // Decided once the change settles: a page that hands the focus on itself does so first.
    if (m_checkQueued || (!m_page.had && !m_popup.had)) return;
    m_checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_checkQueued = false;
        recover();
    });
}

void KivKeyboardFocus::recover() {
    if (!m_window) return;
    QQuickItem *now = m_window->activeFocusItem();
    QQuickItem *layer = popupLayer(now);
    // Dropped on the window's root (a menu closed over a row that went away meanwhile) while the
    // popup the stop was in is still open: the focus goes back into that popup.
    QQuickItem *lastLayer = m_popup.places.isEmpty() ? nullptr : m_popup.places.last().data();
    if (!layer && !ringed(now) && lastLayer && lastLayer->inherits("QQuickPopupItem") && laidOut(lastLayer))
        layer = lastLayer;
    if (layer) {
        recoverInPopup(now, layer);
        return;
    }
    if (!m_page.had) return;
    // Focus held by a control still shown, or by the stop last left (a popup may still hand it
    // back); a stop disabled meanwhile is gone.
    if (now && now != m_page.stop && ringed(now) && laidOut(now)) return;
    if (takesFocus(m_page.stop)) return;
    // The neighbours count in the nearest container left (the rows around a removed one); a
    // container further out has lost its content (a page unloaded): its first stop is taken.
    bool nearest = true;
    for (QQuickItem *place : std::as_const(m_page.places)) {
        if (!place) continue;
        const bool neighbours = std::exchange(nearest, false);
        if (!laidOut(place)) continue;
        QQuickItem *found = neighbours ? shownNeighbour(m_page.after, m_page.before, place) : nullptr;
        if (!found) found = firstStop(place);
        if (found) {
            found->forceActiveFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void KivKeyboardFocus::recoverInPopup(QQuickItem *now, QQuickItem *layer) {
    // Only the popup the stop was in: another one open over it keeps the focus.
    if (!m_popup.had || m_popup.places.isEmpty() || m_popup.places.last() != layer) return;
    if (now && now != m_popup.stop && ringed(now) && laidOut(now)) return;
    if (takesFocus(m_popup.stop) || !laidOut(layer)) return;
    // Rows in a popup are mostly hidden for reuse rather than destroyed: every container up to
    // the frame counts its neighbours.
    QQuickItem *found = shownNeighbour(m_popup.after, m_popup.before, layer);
    if (!found) found = firstStop(layer);
    if (found) found->forceActiveFocus(Qt::TabFocusReason);
}
