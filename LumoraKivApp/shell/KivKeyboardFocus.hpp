#pragma once
// Where a keyboard user is: the control holding a window's active focus, for the one ring the
// kit draws over the window (KivFocusRing.qml). The ring is shown while the keyboard moves the
// focus (a key pressed since the last click), so a click leaves no ring behind; it follows the
// control as the page scrolls or lays out, stays inside the views that clip the control, and a
// control Tab reaches outside its scrolled view is scrolled into sight.
//
// When the focused control goes away (its row removed, its page unloaded, its step hidden), the
// focus moves to the nearest stop left in the same place: the next one, else the previous, else
// the first stop of the nearest container still shown; a popup's opener that went away is the
// control gone. Inside a popup or sheet it stays in that popup: its nearest shown stop, else its
// first. No key reaches a control that is not shown: one still holding the focus hands it on
// before the key is delivered.
//
// The keys that act on the focused control, as on every desktop: Return (and Enter) presses a
// focused button as Space does, Shift+F10 is the Menu key, and a menu opened from the keyboard
// starts with its first entry current, so Return chooses it.
//
// Containers that only pass the focus on (the window's root, a popup's frame, a focus scope) and
// menu entries, which draw their highlight as their focus, get no ring; a list holding the focus
// itself (a file list) is ringed whole.
//
// Main thread only. It does not own the window; the window outlives it in every use (it is
// declared inside the window it watches).
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

class KivKeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // The item the ring is drawn on: the window's root, above the popups.
    Q_PROPERTY(QQuickItem *layer READ layer NOTIFY windowChanged)
    // The control ringed now; null while no ring is shown.
    Q_PROPERTY(QQuickItem *target READ target NOTIFY changed)
    // The control's drawn box (its insets left out) in scene coordinates, and the part of the
    // window the ring may draw in: inside every view that clips the control.
    Q_PROPERTY(QRectF area READ area NOTIFY changed)
    Q_PROPERTY(QRectF clip READ clip NOTIFY changed)
    // The corner radius of the control's background, when it has one.
    Q_PROPERTY(qreal radius READ radius NOTIFY changed)

  public:
    explicit KivKeyboardFocus(QObject *parent = nullptr);
    ~KivKeyboardFocus() override;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    QQuickItem *layer() const { return m_window ? m_window->contentItem() : nullptr; }
    QQuickItem *target() const { return m_shown ? m_target.data() : nullptr; }
    QRectF area() const { return m_area; }
    QRectF clip() const { return m_clip; }
    qreal radius() const { return m_radius; }

    // Whether the focus of `item` is drawn by the ring (false for containers and menu entries).
    static bool ringed(const QQuickItem *item);
    // Presses and releases `button` as Space does: its own key path, so a checkable one toggles
    // and one bound to an action triggers it. False when it is disabled or not shown.
    static bool press(QQuickItem *button);

  signals:
    void windowChanged();
    void changed();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // A stop last focused, its neighbours in the Tab chain and its containers (nearest first, up
    // to its popup's frame inside a popup), kept to find a stop when it goes away.
    struct Stops {
        QPointer<QQuickItem> stop;
        bool had = false;
        QList<QPointer<QQuickItem>> after;
        QList<QPointer<QQuickItem>> before;
        QList<QPointer<QQuickItem>> places;
    };

    void focusMoved();
    void follow();
    void scrollIntoView(QQuickItem *item);
    static void remember(Stops &stops, QQuickItem *stop, QQuickItem *layer);
    void checkLost();
    void recover();
    void recoverInPopup(QQuickItem *now, QQuickItem *layer);
    void leaveHidden();
    bool keyPressed(QKeyEvent *key);
    void startMenuAtFirstEntry(QQuickItem *focused);

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_target;
    Stops m_page;  // outside popups
    Stops m_popup; // inside the popup focused last
    bool m_checkQueued = false;
    bool m_keyboard = false; // a key was pressed since the last click or touch
    bool m_shown = false;
    QRectF m_area;
    QRectF m_clip;
    qreal m_radius = 6;
};
