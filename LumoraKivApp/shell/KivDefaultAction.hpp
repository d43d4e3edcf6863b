#pragma once
// The one Return rule of the kit's sheets and dialogs. Return acts on the focused control (a
// focused button is pressed, as the window's focus rule does everywhere); the sheet's default
// button answers Return only while the focus is in one of the sheet's one-line text fields or on
// that button itself. A focused Cancel, a symbol or a list keeps Return to itself, and a field
// that takes Return for its own (several lines, a search that picks) never lets it reach here.
//
// Declared inside a sheet's content (or a dialog), with `button` its default button; `scope`,
// the content's root by default (the item it is declared in), is where the rule holds. While
// the button is disabled or hidden, Return in a field does nothing.
//
// Main thread only; it watches `scope` through an event filter and owns nothing.
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QQuickItem>

class KivDefaultAction : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *button READ button WRITE setButton NOTIFY buttonChanged)
    Q_PROPERTY(QQuickItem *scope READ scope WRITE setScope NOTIFY scopeChanged)

  public:
    explicit KivDefaultAction(QObject *parent = nullptr);
    ~KivDefaultAction() override;

    QQuickItem *button() const { return m_button; }
    void setButton(QQuickItem *button);
    QQuickItem *scope() const { return m_scope; }
    void setScope(QQuickItem *scope);

    void classBegin() override {}
    void componentComplete() override;

  signals:
    void buttonChanged();
    void scopeChanged();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QPointer<QQuickItem> m_button;
    QPointer<QQuickItem> m_scope;
};
