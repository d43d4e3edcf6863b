#include "LumoraKivApp/shell/KivKeyboardFocus.hpp"

#include <QEvent>

#include <algorithm>

namespace {

// The margin kept between a control scrolled into sight and its view's edge: room for the ring.
constexpr qreal kScrollMargin = 8;
// How far the ring reaches outside its control.
constexpr qreal kRingRoom = 5;

bool shownOnScreen(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0) return false;
    return item->width() > 0 && item->height() > 0;
}

qreal number(const QObject *object, const char *name) { return object->property(name).toReal(); }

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
    m_target = m_window ? m_window->activeFocusItem() : nullptr;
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
