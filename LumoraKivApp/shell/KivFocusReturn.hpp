#pragma once
// Gives the keyboard focus back to the control that opened a popup (a menu, a sheet, a dialog)
// when the popup closes, as Escape or a choice ends it; the style leaves it on the window
// instead. Declared inside each of the kit's popups (KivPopup, KivMenu, KivDialog).
//
// The focus goes back only when nothing else took it meanwhile: a popup opened from this one
// keeps it. An opener that is gone, hidden or disabled, or that sits in a popup closed since
// (a menu entry that opened a sheet), hands on to the control that opened that popup.
//
// Main thread only; a child of the popup it serves, so a later popup finds it by its opener.
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

class KivFocusReturn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *popup READ popup WRITE setPopup NOTIFY popupChanged)
    // The control that held the focus when the popup last opened; null before it first opens.
    Q_PROPERTY(QQuickItem *opener READ opener NOTIFY openerChanged)

  public:
    explicit KivFocusReturn(QObject *parent = nullptr);

    QObject *popup() const { return m_popup; }
    void setPopup(QObject *popup);
    QQuickItem *opener() const { return m_opener; }

  signals:
    void popupChanged();
    void openerChanged();

  private slots:
    void remember();
    void giveBack();

  private:
    QQuickWindow *windowOfPopup() const;

    QPointer<QObject> m_popup;
    QPointer<QQuickItem> m_opener;
};
