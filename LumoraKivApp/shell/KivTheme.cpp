/*
 * Resolves colour roles for the light and dark appearance and adjusts colours until text in them
 * can be read. color looks a role up in kColours; luminance feeds contrast, and inkOn, readable
 * and readableOn choose or mix colours by that ratio. These static functions work from their
 * arguments alone, while groupAccent and the property getters depend on m_dark, which setDark
 * changes before it emits changed.
 */
#include "LumoraKivApp/shell/KivTheme.hpp"

#include "LumoraKivApp/lists/records/KivGroupAccent.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace {

struct Pair {
    std::uint32_t light;
    std::uint32_t dark;
};

// In the order of KivTheme::Role.
constexpr std::array<Pair, 8> kColours{{
    {0xF7F6F2, 0x141518}, // paper
    {0xECEBE6, 0x202226}, // surface
    {0xFEFDF9, 0x292B30}, // elevated
    {0xD8D6CF, 0x383A41}, // line
    {0x1D1E20, 0xF2F0EA}, // ink
    {0x666970, 0xA9ADB6}, // mutedInk: light clears 4.5:1 on surface
    {0x4C5878, 0x9EACD2}, // accent
    {0x95624D, 0xD7A088}, // warm
}};

// Relative luminance of an sRGB colour (WCAG 2).
double luminance(const QColor &colour) {
    // Undoes the sRGB curve for a channel from 0 to 1: 0 and 1 stay as they are, 0.5 becomes about
    // 0.214.
    const auto channel = [](float c) {
        const double v = c;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

KivTheme::KivTheme(QObject *parent) : QObject(parent) {}

KivTheme &KivTheme::instance() {
    static KivTheme theme; // lives for the process, like the views that bind to it
    return theme;
}

KivTheme *KivTheme::create(QQmlEngine *, QJSEngine *) {
    KivTheme *theme = &instance();
    // The singleton is a static object, so the QML engine must not take ownership and delete it.
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

QColor KivTheme::color(Role role, bool dark) {
    // The role's numeric value is the index, so kColours and the enum have to keep the same order;
    // at() throws for a value past the table.
    const Pair &pair = kColours.at(static_cast<std::size_t>(role));
    return QColor::fromRgb(static_cast<QRgb>(dark ? pair.dark : pair.light));
}

double KivTheme::contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // White on black gives (1 + 0.05) / (0 + 0.05) = 21; max and min make the argument order
    // irrelevant.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor KivTheme::inkOn(const QColor &fill) {
    const QColor light = color(Role::paper, false);
    const QColor dark = color(Role::paper, true);
    return contrast(light, fill) >= contrast(dark, fill) ? light : dark;
}

namespace {

// `colour` moved towards `towards` in twentieths until every one of `fills` reads it at a margin
// over 4.5:1 (for a monogram's tint under its letters and for anti-aliasing).
template <std::size_t N>
QColor movedUntilReadable(const QColor &colour, const QColor &towards, const std::array<QColor, N> &fills) {
    constexpr double kTarget = 4.8;
    const QColor from = colour.toRgb();
    const QColor to = towards.toRgb();
    for (int step = 0; step <= 20; ++step) {
        // Step 0 tests the colour unchanged. At step 5, t is 0.25, so a channel of 0.8 heading for
        // 0.4 becomes 0.7.
        const float t = static_cast<float>(step) / 20.0F;
        const QColor mixed = QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                                              from.greenF() + (to.greenF() - from.greenF()) * t,
                                              from.blueF() + (to.blueF() - from.blueF()) * t);
        if (std::all_of(fills.begin(), fills.end(),
                        [&](const QColor &fill) { return KivTheme::contrast(mixed, fill) >= kTarget; }))
            return mixed;
    }
    // Reached when even the full target colour misses 4.8 on some fill, as can happen on a
    // mid-tone one; the caller then gets that colour without the margin.
    return to;
}

} // namespace

QColor KivTheme::readable(const QColor &colour, bool dark) {
    return movedUntilReadable(
        colour, color(Role::ink, dark),
        std::array{color(Role::paper, dark), color(Role::surface, dark), color(Role::elevated, dark)});
}

QColor KivTheme::readableOn(const QColor &colour, const QColor &fill) {
    // The dark appearance has the light ink, so true yields the light candidate here.
    const QColor light = color(Role::ink, true);
    const QColor dark = color(Role::ink, false);
    return movedUntilReadable(colour, contrast(light, fill) > contrast(dark, fill) ? light : dark,
                              std::array{fill.toRgb()});
}

void KivTheme::setDark(bool dark) {
    if (m_dark == dark) return;
    m_dark = dark;
    emit changed();
}

QColor KivTheme::groupAccent(const QString &word) const {
    const auto found = lumora::groupAccentFromRaw(word.toStdString());
    if (!found) return accent();
    switch (*found) {
    case lumora::KivGroupAccent::forest:
        return accent();
    case lumora::KivGroupAccent::ocean:
        return QColor::fromRgbF(0.20F, 0.43F, 0.62F);
    case lumora::KivGroupAccent::amber:
        return warm();
    case lumora::KivGroupAccent::plum:
        return QColor::fromRgbF(0.47F, 0.32F, 0.57F);
    case lumora::KivGroupAccent::coral:
        return QColor::fromRgbF(0.72F, 0.36F, 0.31F);
    case lumora::KivGroupAccent::slate:
        return QColor::fromRgbF(0.34F, 0.40F, 0.45F);
    }
    // Covers a value outside the enumerators; with no default label, the compiler can still warn
    // when a new accent lacks a case.
    return accent();
}
