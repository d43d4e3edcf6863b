#pragma once
// The WhatsApp logo of the design kit (KivBrandIcons::whatsapp) scaled to fit the item, smoothly.
// `available` is false when the logo could not be made; the page shows its fallback then.
// Decorative: hidden from accessibility. Main thread only.
#include <QQuickPaintedItem>

class KivWhatsAppLogo : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ available CONSTANT)

  public:
    explicit KivWhatsAppLogo(QQuickItem *parent = nullptr);

    static bool available();
    void paint(QPainter *painter) override;
};
