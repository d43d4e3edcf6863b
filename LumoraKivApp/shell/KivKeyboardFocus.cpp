#include "LumoraKivApp/shell/KivKeyboardFocus.hpp"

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

bool inPopup(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p->inherits("QQuickPopupItem")) return true;
    return false;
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
    return item->inherits("QQuickControl") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit") || item->activeFocusOnTab();
}

bool KivKeyboardFocus::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!m_keyboard) {
            m_keyboard = true;
            follow();
        }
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

void KivKeyboardFocus::focusMoved() {
    if (m_target) disconnect(m_target, &QQuickItem::visibleChanged, this, nullptr);
    m_target = m_window ? m_window->activeFocusItem() : nullptr;
    if (m_target && ringed(m_target) && !inPopup(m_target)) remember(m_target);
    if (m_target) connect(m_target, &QQuickItem::visibleChanged, this, &KivKeyboardFocus::checkLost);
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
        qreal y = number(view, "contentY");
        if (box.bottom() + kScrollMargin > height) y += box.bottom() + kScrollMargin - height;
        if (box.top() - kScrollMargin < 0) y += box.top() - kScrollMargin;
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

void KivKeyboardFocus::remember(QQuickItem *stop) {
    if (m_stop == stop) return;
    m_stop = stop;
    m_hadStop = true;
    m_after.clear();
    m_before.clear();
    m_places.clear();
    for (QQuickItem *p = stop->parentItem(); p; p = p->parentItem())
        m_places.append(p);
    QQuickItem *next = stop;
    QQuickItem *previous = stop;
    for (int i = 0; i < kNeighbours; ++i) {
        if (next) next = next->nextItemInFocusChain(true);
        if (previous) previous = previous->nextItemInFocusChain(false);
        // Not past either end of the chain, where it wraps around.
        if (next && !comesBefore(stop, next)) next = nullptr;
        if (previous && !comesBefore(previous, stop)) previous = nullptr;
        if (next) m_after.append(next);
        if (previous) m_before.append(previous);
    }
}

void KivKeyboardFocus::checkLost() {
    // Decided once the change settles: a page that hands the focus on itself does so first.
    if (m_checkQueued || !m_hadStop) return;
    m_checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_checkQueued = false;
        recover();
    });
}

void KivKeyboardFocus::recover() {
    if (!m_window || !m_hadStop) return;
    QQuickItem *now = m_window->activeFocusItem();
    if (now && inPopup(now)) return;
    // Focus held by a control still shown, or by the stop last left (a popup may still hand it back).
    if (now && now != m_stop && ringed(now) && laidOut(now)) return;
    if (m_stop && laidOut(m_stop)) return;
    // The neighbours count in the nearest container left (the rows around a removed one); a
    // container further out has lost its content (a page unloaded): its first stop is taken.
    bool nearest = true;
    for (QQuickItem *place : std::as_const(m_places)) {
        if (!place) continue;
        const bool neighbours = std::exchange(nearest, false);
        if (!laidOut(place)) continue;
        QQuickItem *found = nullptr;
        for (const auto *side : {&m_after, &m_before}) {
            if (!neighbours) break;
            for (QQuickItem *candidate : *side)
                if (candidate && place->isAncestorOf(candidate) && takesFocus(candidate)) {
                    found = candidate;
                    break;
                }
            if (found) break;
        }
        QQuickItem *first = place->nextItemInFocusChain(true);
        for (int i = 0; !found && first && place->isAncestorOf(first) && i < kNeighbours; ++i) {
            if (takesFocus(first)) found = first;
            first = first->nextItemInFocusChain(true);
        }
        if (found) {
            found->forceActiveFocus(Qt::TabFocusReason);
            return;
        }
    }
}
