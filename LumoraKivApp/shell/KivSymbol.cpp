/*
 * Turns a symbol name into one character of an icon font and paints it centred in a QML item.
 * Setting a name, colour or size stores the value, emits the shared changed signal and schedules a
 * repaint; paint then looks the name up in kGlyphs and draws it in the family from fontFamily.
 * Layout direction arrives through directionChanged, which keeps m_mirrored current for paint. A
 * new symbol needs an entry in kGlyphs, and one in kAlongTheLine too if it points sideways.
 */
#include "LumoraKivApp/shell/KivSymbol.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The names the pages use and the nearest glyph of the icon font.
constexpr std::array<std::pair<const char *, char32_t>, 86> kGlyphs{{
    {"circle.inset.filled", 0xF43E},               // radiobox-marked
    {"person.2", 0xF00E},                          // account-multiple
    {"rectangle.stack", 0xF328},                   // layers
    {"doc.text", 0xF219},                          // file-document
    {"sparkles", 0xF068},                          // auto-fix
    {"checkmark.circle", 0xF5E1},                  // check-circle-outline
    {"checkmark.circle.fill", 0xF5E0},             // check-circle
    {"gearshape", 0xF493},                         // settings
    {"arrow.clockwise", 0xF450},                   // refresh
    {"exclamationmark.triangle.fill", 0xF026},     // alert
    {"tray.full.fill", 0xF2FB},                    // inbox
    {"checkmark.seal.fill", 0xF47A},               // seal
    {"bubble.left.and.text.bubble.right", 0xF28C}, // forum
    // Lists page.
    {"plus", 0xF415},                                  // plus
    {"chevron.right", 0xF142},                         // chevron-right
    {"moon.stars", 0xF594},                            // weather-night
    {"heart", 0xF2D5},                                 // heart-outline
    {"heart.fill", 0xF2D1},                            // heart
    {"person.crop.circle.badge.questionmark", 0xF019}, // account-switch
    {"wand.and.stars", 0xF068},                        // auto-fix
    {"line.3.horizontal.decrease", 0xF236},            // filter-variant
    {"checkmark", 0xF12C},                             // check
    {"xmark", 0xF156},                                 // close
    {"person.2.fill", 0xF00E},                         // account-multiple
    {"star.fill", 0xF4CE},                             // star
    {"figure.run", 0xF46E},                            // run
    {"mic.fill", 0xF36C},                              // microphone
    {"briefcase.fill", 0xF0D6},                        // briefcase
    {"building.2.fill", 0xF1D7},                       // domain
    // Onboarding worlds.
    {"building.columns.fill", 0xF070}, // bank
    {"chart.pie.fill", 0xF12B},        // chart-pie
    {"crown.fill", 0xF1A5},            // crown
    {"film.fill", 0xF381},             // movie
    {"hammer.fill", 0xF5B7},           // wrench
    {"megaphone.fill", 0xF0E6},        // bullhorn
    {"music.mic", 0xF370},             // microphone-variant
    {"pencil.line", 0xF3EB},           // pencil
    {"person.2.wave.2.fill", 0xF00F},  // account-multiple-outline
    {"person.3.fill", 0xF00E},         // account-multiple
    {"person.badge.plus", 0xF014},     // account-plus
    {"quote.bubble.fill", 0xF27E},     // format-quote
    {"record.circle", 0xF44A},         // record
    {"scale.3d", 0xF1A7},              // cube-outline
    {"shippingbox.fill", 0xF3D6},      // package-variant
    {"ticket.fill", 0xF516},           // ticket
    {"circle", 0xF130},                // checkbox-blank-circle-outline
    // Desk, sheets and Settings.
    {"checklist", 0xF14C},                 // clipboard-check
    {"chevron.down", 0xF140},              // chevron-down
    {"doc.on.doc", 0xF18F},                // content-copy
    {"exclamationmark.triangle", 0xF02A},  // alert-outline
    {"hand.raised.fill", 0xF64C},          // human-handsup
    {"iphone.gen3", 0xF120},               // cellphone-iphone
    {"link", 0xF337},                      // link
    {"message.badge.filled.fill", 0xF362}, // message-alert
    {"text.bubble", 0xF36A},               // message-text-outline
    {"waveform", 0xF430},                  // pulse
    {"pencil", 0xF3EB},                    // pencil
    {"eye", 0xF208},                       // eye
    {"brain.head.profile", 0xF335},        // lightbulb
    {"arrow.up.right", 0xF05C},            // arrow-top-right
    // List sheets.
    {"arrow.up.right.square", 0xF3CC},             // open-in-new
    {"trash", 0xF1C0},                             // delete
    {"person.crop.circle.badge.plus", 0xF014},     // account-plus
    {"line.3.horizontal.decrease.circle", 0xF232}, // filter
    {"camera.fill", 0xF100},                       // camera
    {"banknote.fill", 0xF114},                     // cash
    {"graduationcap.fill", 0xF474},                // school
    {"house.fill", 0xF2DC},                        // home
    {"airplane", 0xF01D},                          // airplane
    {"leaf.fill", 0xF32A},                         // leaf
    {"music.note", 0xF387},                        // music-note
    {"cross.case.fill", 0xF2E0},                   // hospital
    {"book.fill", 0xF0BA},                         // book
    {"gamecontroller.fill", 0xF297},               // gamepad-variant
    {"clock.arrow.circlepath", 0xF2DA},            // history
    {"square.and.pencil", 0xF3ED},                 // pencil-box-outline
    {"exclamationmark.circle", 0xF5D6},            // alert-circle-outline
    {"bell.badge", 0xF09F},                        // bell-ring-outline
    {"hand.raised", 0xF499},                       // shield-outline
    {"stop.fill", 0xF4DB},                         // stop
    {"arrow.up", 0xF05D},                          // arrow-up
    // Person and list pages.
    {"ellipsis.circle", 0xF1D8},         // dots-horizontal
    {"minus.circle", 0xF377},            // minus-circle-outline
    {"sparkle.magnifyingglass", 0xF349}, // magnify
    // Documents.
    {"square.and.arrow.up", 0xF497},  // share-variant
    {"arrow.up.circle.fill", 0xF05F}, // arrow-up-bold-circle
}};

// The names whose glyph points one way along the line: a right-to-left layout points them the
// other way. Clocks, refresh and up or down arrows keep their drawing.
constexpr std::array kAlongTheLine{"chevron.right", "arrow.up.right", "arrow.up.right.square"};

} // namespace

KivSymbol::KivSymbol(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The implicit size starts from the default of 14 here because setPointSize, which otherwise
    // keeps it in step, returns early when given that same 14.
    setImplicitWidth(m_pointSize);
    setImplicitHeight(m_pointSize);
    // The signal reports later changes, so the direct call below picks up a direction set before
    // this item existed. m_name is still empty then, so that call stores the flag without asking
    // for a repaint.
    connect(qGuiApp, &QGuiApplication::layoutDirectionChanged, this, &KivSymbol::directionChanged);
    directionChanged();
}

std::optional<char32_t> KivSymbol::codepoint(const QString &name) {
    // A linear search that returns the first match, so a duplicate name further down would never
    // be reached. The array size has to equal the number of entries: a spare slot would hold a
    // null name, which equals an empty one, and an unnamed symbol would get code point 0 instead
    // of none.
    for (const auto &[symbol, glyph] : kGlyphs)
        if (name == QLatin1String(symbol)) return glyph;
    return std::nullopt;
}

QString KivSymbol::fontFamily() {
    // The lambda runs once, on the first call, and its result is kept for the process. A failure
    // is kept as well: a font installed later is not noticed until a restart.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
        // addApplicationFont returns -1 on failure; value(0) on the empty list then gives an empty
        // string, where first() would be invalid.
        const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
        return families.value(0);
    }();
    return family;
}

bool KivSymbol::pointsAlongTheLine(const QString &name) {
    return std::any_of(kAlongTheLine.begin(), kAlongTheLine.end(),
                       [&](const char *symbol) { return name == QLatin1String(symbol); });
}

void KivSymbol::directionChanged() {
    const bool mirrored = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    if (mirrored == m_mirrored) return;
    // The flag is stored for symbols that do not mirror too, because a later setName may turn this
    // item into one that does; just the repaint is limited to names that look different.
    m_mirrored = mirrored;
    if (pointsAlongTheLine(m_name)) update();
}

void KivSymbol::paint(QPainter *painter) {
    const auto glyph = codepoint(m_name);
    const QString family = fontFamily();
    // An empty family would make Qt choose another font, whose character at this code point, if it
    // has one, is not the icon.
    if (!glyph || family.isEmpty()) return;
    QFont font(family);
    // QFont needs a pixel size above zero: 14.4 rounds to 14, while 0.3 rounds to 0 and is raised
    // to 1.
    font.setPixelSize(qMax(1, qRound(m_pointSize)));
    painter->setFont(font);
    painter->setPen(m_color);
    if (m_mirrored && pointsAlongTheLine(m_name)) {
        // Together these map x to width - x: in an item 14 wide, x = 3 lands on 11. The
        // translation has to come first; with the scale first, the same point would land on -17,
        // outside the item.
        painter->translate(width(), 0);
        painter->scale(-1, 1);
    }
    // One code point without a terminating zero, hence the explicit length of 1 given to fromUcs4.
    const char32_t text[] = {*glyph};
    painter->drawText(boundingRect(), Qt::AlignCenter, QString::fromUcs4(text, 1));
}

void KivSymbol::setName(const QString &name) {
    if (m_name == name) return;
    m_name = name;
    emit changed();
    update();
}

void KivSymbol::setColor(const QColor &color) {
    if (m_color == color) return;
    m_color = color;
    emit changed();
    update();
}

void KivSymbol::setPointSize(qreal size) {
    // The comparison is relative, about one part in 10^12, so rounding noise from a binding does
    // not cause a new layout and repaint.
    if (qFuzzyCompare(m_pointSize, size)) return;
    m_pointSize = size;
    setImplicitWidth(size);
    setImplicitHeight(size);
    emit changed();
    update();
}
