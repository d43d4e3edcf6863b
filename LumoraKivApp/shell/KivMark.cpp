/*
 * Paints the split mark and computes its moving shapes from the clock. The waterline, displacement
 * and offset setters and advance() go through setShape, which notifies and repaints only on a real
 * change; paint then hands the stored shape to draw with the theme's current colours. The motion
 * functions keep no state, so equal times give equal shapes.
 */
#include "LumoraKivApp/shell/KivMark.hpp"

#include "LumoraKivApp/shell/KivTheme.hpp"

#include <QDateTime>
#include <QPainterPath>

#include <cmath>
#include <numbers>

KivMark::KivMark(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitWidth(m_size);
    setImplicitHeight(m_size);
    connect(&KivTheme::instance(), &KivTheme::changed, this, [this] { update(); });
}

void KivMark::draw(QPainter &painter, double size, const Shape &shape, const QColor &ink,
                   const QColor &accent) {
    // At size 100 the radius is 24 and the discs are 48 across; a waterline of 0.5 splits them at
    // y = 50.
    const double r = 0.24 * size;
    const double d = 2 * r;
    const double split = shape.waterline * size;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Each half is clipped to its own band only, so the halves never cut each other.
    painter.setClipRect(QRectF(0, 0, size, split));
    painter.setBrush(ink);
    painter.drawEllipse(QRectF(size / 2 - r, size / 2 - r + d * shape.dyUpper, d, d));
    painter.setClipRect(QRectF(0, split, size, size - split));
    painter.setBrush(accent);
    painter.drawEllipse(
        QRectF(size * (0.5 + shape.displacement) - r, size / 2 - r + d * shape.dyLower, d, d));
    painter.restore();
}

KivMark::Shape KivMark::breathing(double secondsSince2001) {
    // The waterline swings from 0.38 at the start of a 4.6-second cycle to 0.56 halfway through
    // and back.
    const double p = std::fmod(secondsSince2001, 4.6) / 4.6;
    return {0.47 - 0.09 * std::cos(2 * std::numbers::pi * p), 0.08, 0, 0};
}

KivMark::Shape KivMark::surfacing(double secondsSince2001) {
    const double p1 = std::fmod(secondsSince2001, 2.4) / 2.4;
    // The lower half runs 0.05 seconds behind the upper; both offsets range from -0.4 to 0.25 of
    // the diameter.
    const double p2 = std::fmod(secondsSince2001 - 0.05, 2.4) / 2.4;
    return {0.44, 0.08, -0.325 * std::cos(2 * std::numbers::pi * p1) - 0.075,
            -0.325 * std::cos(2 * std::numbers::pi * p2) - 0.075};
}

void KivMark::paint(QPainter *painter) {
    const KivTheme &theme = KivTheme::instance();
    // Centred in whatever the layout gave the item.
    painter->translate((width() - m_size) / 2, (height() - m_size) / 2);
    draw(*painter, m_size, m_shape, theme.ink(), theme.accent());
}

void KivMark::advance() {
    const double t = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kUnixTimeOf2001;
    if (m_motion == Motion::Breathing) setShape(breathing(t));
    if (m_motion == Motion::Surfacing) setShape(surfacing(t));
}

void KivMark::setShape(const Shape &shape) {
    // Without this check, advance() would repaint on a frame that leaves the shape as it was.
    if (m_shape == shape) return;
    m_shape = shape;
    emit shapeChanged();
    update();
}

void KivMark::setMarkSize(qreal size) {
    if (qFuzzyCompare(m_size, size)) return;
    m_size = size;
    setImplicitWidth(size);
    setImplicitHeight(size);
    emit shapeChanged();
    update();
}

void KivMark::setWaterline(qreal value) {
    Shape s = m_shape;
    s.waterline = value;
    setShape(s);
}

void KivMark::setDisplacement(qreal value) {
    Shape s = m_shape;
    s.displacement = value;
    setShape(s);
}

void KivMark::setDyUpper(qreal value) {
    Shape s = m_shape;
    s.dyUpper = value;
    setShape(s);
}

void KivMark::setDyLower(qreal value) {
    Shape s = m_shape;
    s.dyLower = value;
    setShape(s);
}

void KivMark::setMotion(Motion motion) {
    if (m_motion == motion) return;
    m_motion = motion;
    emit shapeChanged();
    // Takes up the new motion's phase at once instead of at the next frame; a switch to Still
    // keeps the last shape.
    advance();
}
