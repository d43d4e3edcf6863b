#pragma once
// The window menu bar worked from the keyboard as desktop applications' are: F10 opens the first
// menu; Alt pressed and let go alone highlights the first title (Left and Right move along the
// titles, Down, Up, Return or Space open the highlighted one, Escape or Alt again leave); Alt and
// a title's first letter open that menu; in an open menu Left and Right move to the neighbouring
// menu. A menu opened from the keyboard starts on its first entry that can be chosen, so Return
// acts at once. The titles underline their first letter while Alt is held or the bar is worked
// from the keyboard.
//
// Main thread only. Borrows the window and its menu bar; both outlive it (it is declared inside
// the window it serves).
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

class KivMenuBarKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // The window's MenuBar.
    Q_PROPERTY(QQuickItem *menuBar READ menuBar WRITE setMenuBar NOTIFY menuBarChanged)
    // The titles show which letter opens them.
    Q_PROPERTY(bool mnemonicsShown READ mnemonicsShown NOTIFY mnemonicsShownChanged)
    // The title highlighted from the keyboard while no menu is open; -1 when the bar is not
    // being worked from the keyboard.
    Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)

  public:
    explicit KivMenuBarKeys(QObject *parent = nullptr);
    ~KivMenuBarKeys() override;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    QQuickItem *menuBar() const { return m_bar; }
    void setMenuBar(QQuickItem *bar);
    bool mnemonicsShown() const { return m_altHeld || m_highlighted >= 0 || m_openedByKeys; }
    int highlighted() const { return m_highlighted; }

    // Opens the menu at `index` of the bar, its first choosable entry current; a menu already
    // open there closes instead.
    Q_INVOKABLE void openMenu(int index);

  signals:
    void windowChanged();
    void menuBarChanged();
    void mnemonicsShownChanged();
    void highlightedChanged();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private slots:
    void menuClosed();

  private:
    bool keyPressed(const QKeyEvent &key);
    void altReleased();
    int menuCount() const;
    QQuickItem *titleAt(int index) const;
    QObject *menuAt(int index) const;
    // The bar's menu that is open now, or -1.
    int openMenuIndex() const;
    // The menu whose title starts with `letter`, or -1.
    int menuForLetter(const QString &letter) const;
    // A popup other than the bar's menus holds the keys (a sheet or dialog is up).
    bool otherPopupHasKeys() const;
    bool mirrored() const;
    void highlight(int index);
    void setAltHeld(bool held);
    void setOpenedByKeys(bool opened);
    void emitIfMnemonicsMoved(bool before);

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_bar;
    bool m_altHeld = false;
    bool m_altAlone = false; // Alt went down and nothing else happened before it came up
    bool m_openedByKeys = false;
    int m_highlighted = -1;
};
