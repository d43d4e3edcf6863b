/*
 * Draws the logo into the largest centred square the item can hold, or nothing when there is no
 * image.
 */
#include "LumoraKivApp/shell/KivWhatsAppLogo.hpp"

#include "LumoraKivApp/shell/KivBrandIcons.hpp"

#include <QPainter>

#include <algorithm>

KivWhatsAppLogo::KivWhatsAppLogo(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

bool KivWhatsAppLogo::available() { return !KivBrandIcons::whatsapp().isNull(); }

void KivWhatsAppLogo::paint(QPainter *painter) {
    const QImage &logo = KivBrandIcons::whatsapp();
    if (logo.isNull()) return;
    const qreal edge = std::min(width(), height());
    // A 40 by 24 item gives an edge of 24 and a left margin of 8.
    const QRectF target((width() - edge) / 2, (height() - edge) / 2, edge, edge);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, logo);
}
