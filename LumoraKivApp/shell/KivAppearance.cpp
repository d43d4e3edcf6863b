/*
 * Asks the desktop portal for its colour scheme and falls back to the palette's window colour. A
 * missing bus, a timeout, an error or an unreadable value all end as "no answer", kept apart from
 * "light", so the palette decides in just those cases and when no preference is set.
 */
#include "LumoraKivApp/shell/KivAppearance.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace KivAppearance {

namespace {

// The portal answers the setting wrapped in one or two variants depending on its version.
QVariant unwrap(QVariant value) {
    // Peels one layer a round, so a 1 inside two variants comes out as 1; a plain value passes
    // through untouched.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

std::optional<bool> portalPrefersDark() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    constexpr int kTimeoutMs = 500; // a missing portal must not hold up the launch
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    bool ok = false;
    const uint scheme = unwrap(reply.arguments().constFirst()).toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    // 0 means no preference; it and any unknown number leave the choice to the palette.
    return std::nullopt;
}

bool paletteIsDark(const QPalette &palette) {
    constexpr int kMidGrey = 128;
    // lightness() runs from 0 to 255, so 127 still counts as dark and 128 as light.
    return palette.color(QPalette::Window).lightness() < kMidGrey;
}

bool prefersDark(const QPalette &palette) {
    if (const auto portal = portalPrefersDark()) return *portal;
    return paletteIsDark(palette);
}

} // namespace KivAppearance
