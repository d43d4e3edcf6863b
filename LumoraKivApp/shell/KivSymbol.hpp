#pragma once
// A symbol by the names the pages use ("person.2", "gearshape", ...), drawn as a glyph of
// Debian's Material Design icon font (fonts-materialdesignicons-webfont). A name without a
// glyph, or a missing font, draws nothing. Decorative: hidden from accessibility. A symbol that
// points along the line (a chevron, an arrow to the side) is drawn mirrored while the application
// lays out right to left, as its windows then do.
// Main thread only.
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

#include <optional>

class KivSymbol : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    // Edge of the glyph in points.
    Q_PROPERTY(qreal pointSize READ pointSize WRITE setPointSize NOTIFY changed)

  public:
    static constexpr const char *kFontFile =
        "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

    explicit KivSymbol(QQuickItem *parent = nullptr);

    // The icon font's code point for a symbol name, none for a name it has no glyph for.
    static std::optional<char32_t> codepoint(const QString &name);
    // The icon font's family, loaded once; empty when the font file is missing.
    static QString fontFamily();
    // Whether a symbol points along the line of text, so a right-to-left layout mirrors it.
    static bool pointsAlongTheLine(const QString &name);

    void paint(QPainter *painter) override;

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal pointSize() const { return m_pointSize; }
    void setPointSize(qreal size);

  signals:
    void changed();

  private:
    void directionChanged();

    bool m_mirrored = false;
    QString m_name;
    QColor m_color;
    qreal m_pointSize = 14;
};
