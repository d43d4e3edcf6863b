#pragma once
// The eight colours every page draws with, in a light and a dark value, and the six group
// accents. The process has one theme; KivAppearance (or a test, or lumora-snap) says which of
// the two values is in effect, and every view bound to a colour follows a change.
//
// Main thread only. The instance is created on first use and lives for the process; QML gets
// it as a singleton it does not own.
#include <QColor>
#include <QObject>
#include <QQmlEngine>

#include <cstdint>

class KivTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor paper READ paper NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor elevated READ elevated NOTIFY changed)
    Q_PROPERTY(QColor line READ line NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor mutedInk READ mutedInk NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor warm READ warm NOTIFY changed)
    // The ink of text and symbols drawn on an accent fill.
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)

  public:
    enum class Role { paper, surface, elevated, line, ink, mutedInk, accent, warm };

    static KivTheme &instance();
    static KivTheme *create(QQmlEngine *, QJSEngine *);

    // The colour of `role` in the light or the dark appearance.
    static QColor color(Role role, bool dark);

    bool dark() const { return m_dark; }
    void setDark(bool dark);

    QColor paper() const { return color(Role::paper, m_dark); }
    QColor surface() const { return color(Role::surface, m_dark); }
    QColor elevated() const { return color(Role::elevated, m_dark); }
    QColor line() const { return color(Role::line, m_dark); }
    QColor ink() const { return color(Role::ink, m_dark); }
    QColor mutedInk() const { return color(Role::mutedInk, m_dark); }
    QColor accent() const { return color(Role::accent, m_dark); }
    QColor warm() const { return color(Role::warm, m_dark); }
    QColor onAccent() const { return inkOn(accent()); }

    // The contrast ratio of two opaque colours, from 1 (same luminance) to 21 (black on white).
    static double contrast(const QColor &a, const QColor &b);
    // Ink for text on a filled surface of `fill` (an accent, a group accent): the lighter of the
    // two appearances' pages on a dark fill, the darker on a light one, whichever reads better.
    Q_INVOKABLE static QColor inkOn(const QColor &fill);
    // `colour` (an accent) as the ink of text on the pages of that appearance: moved towards the
    // ink colour just enough to read on paper, surface and elevated alike; unchanged when it
    // already does. QML passes KivTheme.dark, so the binding follows the appearance.
    Q_INVOKABLE static QColor readable(const QColor &colour, bool dark);
    // The same rule on one fill (a tinted card, a chip): `colour` moved towards whichever ink
    // reads better on `fill` just enough to read there. `fill` is opaque (QML: Qt.tint over the
    // page for a translucent one).
    Q_INVOKABLE static QColor readableOn(const QColor &colour, const QColor &fill);

    // A group accent by its stored word ("forest", ...); forest and amber follow the appearance,
    // the other four are fixed. An unknown word gives the theme accent.
    Q_INVOKABLE QColor groupAccent(const QString &word) const;

  signals:
    void changed();

  private:
    explicit KivTheme(QObject *parent = nullptr);
    bool m_dark = false;
};
