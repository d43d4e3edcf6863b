#pragma once
// The brand mark: two discs split at a waterline, ink above and accent below, the lower half
// slid right by the displacement. Still, or in one of two motions whose phase comes from the
// clock (seconds since 2001-01-01 UTC), so every moving mark on screen is in step; the QML
// KivBreathingMark and KivSurfacingMark call advance() on every frame.
//
// Main thread only; draws with KivTheme's colours and follows its changes.
#include <QPainter>
#include <QQuickPaintedItem>

class KivMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ markSize WRITE setMarkSize NOTIFY shapeChanged)
    Q_PROPERTY(qreal waterline READ waterline WRITE setWaterline NOTIFY shapeChanged)
    Q_PROPERTY(qreal displacement READ displacement WRITE setDisplacement NOTIFY shapeChanged)
    Q_PROPERTY(qreal dyUpper READ dyUpper WRITE setDyUpper NOTIFY shapeChanged)
    Q_PROPERTY(qreal dyLower READ dyLower WRITE setDyLower NOTIFY shapeChanged)
    Q_PROPERTY(Motion motion READ motion WRITE setMotion NOTIFY shapeChanged)

  public:
    enum class Motion { Still, Breathing, Surfacing };
    Q_ENUM(Motion)

    // Fractions: waterline of the size from the top, displacement of the size to the right,
    // the offsets of the disc's diameter downwards.
    struct Shape {
        double waterline = 0.5;
        double displacement = 0;
        double dyUpper = 0;
        double dyLower = 0;
        bool operator==(const Shape &) const = default;
    };

    static constexpr double kUnixTimeOf2001 = 978'307'200;

    explicit KivMark(QQuickItem *parent = nullptr);

    // Draws the mark in the square from (0, 0) with edge `size`.
    static void draw(QPainter &painter, double size, const Shape &shape, const QColor &ink,
                     const QColor &accent);
    static Shape breathing(double secondsSince2001);
    static Shape surfacing(double secondsSince2001);

    void paint(QPainter *painter) override;

    // Moves a breathing or surfacing mark to the clock's phase; a still mark keeps its shape.
    Q_INVOKABLE void advance();

    qreal markSize() const { return m_size; }
    void setMarkSize(qreal size);
    qreal waterline() const { return m_shape.waterline; }
    void setWaterline(qreal value);
    qreal displacement() const { return m_shape.displacement; }
    void setDisplacement(qreal value);
    qreal dyUpper() const { return m_shape.dyUpper; }
    void setDyUpper(qreal value);
    qreal dyLower() const { return m_shape.dyLower; }
    void setDyLower(qreal value);
    Motion motion() const { return m_motion; }
    void setMotion(Motion motion);

  signals:
    void shapeChanged();

  private:
    void setShape(const Shape &shape);

    qreal m_size = 24;
    Shape m_shape;
    Motion m_motion = Motion::Still;
};
