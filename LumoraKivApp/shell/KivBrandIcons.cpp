/*
 * Renders one icon-font glyph into a transparent square image on first request and hands out that
 * same image afterwards. A missing font family or glyph gives a null image.
 */
#include "LumoraKivApp/shell/KivBrandIcons.hpp"

#include "LumoraKivApp/shell/KivSymbol.hpp"

#include <QFontMetricsF>
#include <QPainter>

namespace KivBrandIcons {

namespace {

constexpr char32_t kWhatsAppGlyph = 0xF5A3;
constexpr int kEdge = 256;

QImage drawWhatsApp() {
    const QString family = KivSymbol::fontFamily();
    if (family.isEmpty()) return {};
    QFont font(family);
    font.setPixelSize(kEdge);
    // Checked before drawing, since a font without the glyph could otherwise leave a substitute or
    // an empty picture.
    if (!QFontMetricsF(font).inFontUcs4(kWhatsAppGlyph)) return {};
    QImage image(kEdge, kEdge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.setPen(QColor(0x25, 0xD3, 0x66)); // the brand's green
    const char32_t text[] = {kWhatsAppGlyph};
    painter.drawText(QRectF(0, 0, kEdge, kEdge), Qt::AlignCenter, QString::fromUcs4(text, 1));
    return image;
}

} // namespace

const QImage &whatsapp() {
    // A null result is kept too, so a failed drawing is not tried again.
    static const QImage image = drawWhatsApp();
    return image;
}

} // namespace KivBrandIcons
