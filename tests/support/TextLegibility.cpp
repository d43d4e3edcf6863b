/*
 * Judges the text of a rendered Qt Quick window from a list of its items, and returns one line for
 * each breach found. Contrast is read from the pixels of a window grab: each text's visible glyph
 * box is worked out in scene coordinates, scaled to the image and searched for background and ink.
 * The other checks read item properties and class names, to find popups, controls and selections
 * not made from the kit, and names that upset the direction or order of a line. The items must
 * come depth first, as a later place in the list is taken to mean painted later.
 */
#include "tests/support/TextLegibility.hpp"

#include "LumoraKivApp/shell/KivTheme.hpp"

#include <unicode/ubidi.h>

#include <QFont>
#include <QHash>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <memory>

namespace lumora::test {

namespace {

// Lowest contrast ratio for ordinary text; the one below is for text that isLarge accepts.
constexpr double kFloor = 4.5;
constexpr double kLargeFloor = 3.0;

// Matched by class name, which also holds for QML types derived from these. The other helpers can
// then read properties such as text, font and contentWidth by name.
bool isText(const QQuickItem *item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") ||
           item->inherits("QQuickTextInput");
}

bool effectivelyShown(const QQuickItem *item) {
    // Opacity is not passed down in the property itself, so a text at full opacity inside a
    // faded-out parent is found only by walking up.
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isVisible() || p->opacity() <= 0) return false;
    return item->width() > 0 && item->height() > 0;
}

// A disabled control's text is dimmed on purpose and is not read.
bool insideDisabled(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (!p->isEnabled()) return true;
    return false;
}

// A picture that holds letters (the calendar tile) is hidden from accessibility; not read.
bool insidePicture(const QQuickItem *item) {
    // The attached accessibility object is a plain QObject child of its item, not an item itself,
    // hence the search through children(). One ignored ancestor is enough to leave the text out.
    for (const QQuickItem *p = item; p; p = p->parentItem())
        for (const QObject *child : p->children())
            if (child->inherits("QQuickAccessibleAttached") && child->property("ignored").toBool())
                return true;
    return false;
}

// A filled rectangle painted after the text (later in the tree, not inside it) that covers it:
// a sheet or an overlay over the page.
bool covered(const QRectF &box, std::size_t at, const std::vector<QQuickItem *> &items) {
    const QQuickItem *text = items[at];
    for (std::size_t j = at + 1; j < items.size(); ++j) {
        const QQuickItem *other = items[j];
        if (!other->inherits("QQuickRectangle") || !effectivelyShown(other) || text->isAncestorOf(other))
            continue;
        const QColor fill = other->property("color").value<QColor>();
        // The fill's alpha is multiplied by the opacity of the rectangle and of every item above
        // it. A fill of alpha 0.8 in a layer at 0.7 comes to 0.56, under the 0.6 needed, so the
        // text behind it is still read.
        qreal opacity = fill.alphaF();
        for (const QQuickItem *p = other; p; p = p->parentItem())
            opacity *= p->opacity();
        // The rectangle has to contain the whole box; a text that is only partly overlapped is
        // still read.
        if (opacity >= 0.6 &&
            other->mapRectToScene(QRectF(0, 0, other->width(), other->height())).contains(box))
            return true;
    }
    return false;
}

// Gives the nearest popup item around the given one, or null for text that belongs to the page
// itself.
const QQuickItem *popupItemOf(const QQuickItem *item) {
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p->inherits("QQuickPopupItem")) return p;
    return nullptr;
}

// The popup items on screen whose popup dims or blocks what lies behind it.
std::vector<const QQuickItem *> modalPopups(const std::vector<QQuickItem *> &items) {
    std::vector<const QQuickItem *> out;
    for (const QQuickItem *item : items) {
        if (!item->inherits("QQuickPopupItem") || !effectivelyShown(item)) continue;
        // The popup object is the QObject parent of its item, and it is the one that holds the
        // modal and dim properties.
        const QObject *popup = item->parent();
        if (popup && (popup->property("modal").toBool() || popup->property("dim").toBool()))
            out.push_back(item);
    }
    return out;
}

QString describe(const QQuickItem *item) {
    QString name = item->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(item->metaObject()->className());
    QString text = item->property("text").toString();
    if (text.size() > 40) text = text.left(40) + QStringLiteral("\u2026");
    return name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

// The box the glyphs are drawn in, in item coordinates, within the item.
QRectF glyphBox(const QQuickItem *item) {
    const QRectF own(0, 0, item->width(), item->height());
    const qreal cw = item->property("contentWidth").toReal();
    const qreal ch = item->property("contentHeight").toReal();
    // Without a content size the whole item is taken as the box.
    if (cw <= 0 || ch <= 0) return own;
    qreal x = 0;
    qreal y = 0;
    // The effective alignment is used because it already accounts for mirroring. With content 60
    // wide in an item 100 wide, x is 40 when right-aligned and 20 when centred.
    const int h = item->property("effectiveHorizontalAlignment").toInt();
    if (h & Qt::AlignRight)
        x = item->width() - cw;
    else if (h & Qt::AlignHCenter)
        x = (item->width() - cw) / 2;
    if (item->inherits("QQuickText")) {
        const int v = item->property("verticalAlignment").toInt();
        if (v & Qt::AlignBottom)
            y = item->height() - ch;
        else if (v & Qt::AlignVCenter)
            y = (item->height() - ch) / 2;
    }
    // Content larger than the item would start at a negative offset; the intersection cuts it back
    // to the item.
    return QRectF(x, y, cw, ch).intersected(own);
}

// The part of the item's glyph box that the window shows: inside every clipping ancestor.
QRectF visibleSceneBox(const QQuickItem *item, const QQuickWindow &window) {
    QRectF box = item->mapRectToScene(glyphBox(item));
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        if (p->clip()) box = box.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
    return box.intersected(QRectF(0, 0, window.width(), window.height()));
}

bool isLarge(const QQuickItem *item) {
    const QFont font = item->property("font").value<QFont>();
    // A font set in points has no pixel size, so it is converted at 96 dots per inch: 18 pt is 24
    // px, large at any weight, and 14 pt is about 18.7 px, large only when bold.
    const qreal px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return px >= 24 || (px >= 18.5 && font.weight() >= QFont::Bold);
}

} // namespace

// Takes the most frequent colour in the rectangle as the background, then the colour with the
// highest contrast against it as the ink. This holds as long as the background fills more pixels
// than any single ink colour, so the rectangle should fit the text closely.
InkReading readInk(const QImage &image, const QRect &deviceRect) {
    const QRect rect = deviceRect.intersected(image.rect());
    InkReading reading;
    if (rect.isEmpty()) return reading;
    QHash<QRgb, int> counts;
    // Alpha is forced to opaque so that pixels differing only in alpha count as one colour.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000U];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    reading.background = QColor::fromRgb(background);
    // Ink starts out as the background, so a rectangle where nothing stands out reports the same
    // colour twice.
    reading.ink = reading.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = KivTheme::contrast(QColor::fromRgb(it.key()), reading.background);
        if (ratio > reading.ratio) {
            reading.ratio = ratio;
            reading.ink = QColor::fromRgb(it.key());
        }
    }
    return reading;
}

QStringList contrastBreaches(QQuickWindow &window, const std::vector<QQuickItem *> &items) {
    QStringList breaches;
    const QImage image = window.grabWindow();
    // A failed grab is returned as a breach, so a test cannot pass because nothing was read.
    if (image.isNull() || window.width() <= 0) return {QStringLiteral("the window could not be grabbed")};
    // Image pixels for each window unit: a window 1180 wide grabbed at 2360 pixels gives 2.
    const qreal scale = qreal(image.width()) / window.width();
    const auto modals = modalPopups(items);
    for (std::size_t at = 0; at < items.size(); ++at) {
        const QQuickItem *item = items[at];
        if (!isText(item) || !effectivelyShown(item) || insideDisabled(item) || insidePicture(item)) continue;
        if (item->property("text").toString().trimmed().isEmpty()) continue;
        // While a modal or dimming popup is up, only texts inside such a popup are read; the page
        // behind it is dimmed or blocked.
        if (!modals.empty() && std::find(modals.begin(), modals.end(), popupItemOf(item)) == modals.end())
            continue;
        const QRectF box = visibleSceneBox(item, window);
        if (covered(box, at, items)) continue;
        // Edges are rounded inwards to leave out pixels shared with neighbours, and the last pixel
        // is one less because QRect's corners are inclusive. At scale 1.5 a box from 10.3 to 50.6
        // spans 15.45 to 75.9, which gives pixels 16 to 74.
        const QRect device(
            QPoint(int(std::ceil(box.left() * scale)), int(std::ceil(box.top() * scale))),
            QPoint(int(std::floor(box.right() * scale)) - 1, int(std::floor(box.bottom() * scale)) - 1));
        if (device.width() < 3 || device.height() < 3) continue; // scrolled or clipped away
        const InkReading reading = readInk(image, device);
        const double floor = isLarge(item) ? kLargeFloor : kFloor;
        // Anti-aliasing leaves small glyphs without a fully inked pixel, so the reading falls a
        // little short of the text's colour: a reading within 10% of the floor passes when that
        // colour itself clears it against the drawn background. Dimmed or faded text does not.
        const QColor declared = item->property("color").value<QColor>();
        // For ordinary text the margin starts at 4.05: a reading of 4.2 passes if the opaque
        // declared colour reaches 4.5, while 4.0 fails whatever the colour.
        const bool thinned = reading.ratio >= 0.9 * floor && declared.alphaF() >= 1.0 &&
                             KivTheme::contrast(declared, reading.background) >= floor;
        if (reading.ratio < floor && !thinned)
            breaches << QStringLiteral("%1: %2 on %3 is %4:1, below %5:1")
                            .arg(describe(item), reading.ink.name(), reading.background.name())
                            .arg(reading.ratio, 0, 'f', 2)
                            .arg(floor, 0, 'f', 1);
    }
    return breaches;
}

// Popups are found in two ways: through the popup items in the list, and as children of the items
// that declare them, which also catches closed ones. A popup met both ways is listed once.
std::vector<QObject *> popupsOf(const std::vector<QQuickItem *> &items) {
    std::vector<QObject *> out;
    const auto add = [&](QObject *popup) {
        if (popup && popup->inherits("QQuickPopup") && std::find(out.begin(), out.end(), popup) == out.end())
            out.push_back(popup);
    };
    for (QQuickItem *item : items) {
        if (item->inherits("QQuickPopupItem")) add(item->parent());
        for (QObject *child : item->children())
            add(child);
    }
    return out;
}

QStringList offKitPopups(const std::vector<QQuickItem *> &items) {
    static const char *const kKit[] = {"KivPopup_", "KivMenu_", "KivDialog_", "KivToolTip_"};
    QStringList breaches;
    for (const QObject *popup : popupsOf(items)) {
        bool kit = false;
        // The whole line of base types is searched, so a page's own type built on a kit popup
        // counts as the kit's.
        for (const QMetaObject *meta = popup->metaObject(); meta && !kit; meta = meta->superClass())
            for (const char *name : kKit)
                kit = kit || QByteArray(meta->className()).startsWith(name);
        if (!kit)
            breaches << QStringLiteral("not the kit's popup: %1 (%2)")
                            .arg(popup->objectName(), QString::fromLatin1(popup->metaObject()->className()));
    }
    return breaches;
}

QStringList offKitControls(const std::vector<QQuickItem *> &items) {
    static const char *const kControls[] = {"QQuickAbstractButton", "QQuickTextField", "QQuickTextArea",
                                            "QQuickComboBox",       "QQuickSpinBox",   "QQuickSlider"};
    const KivTheme &theme = KivTheme::instance();
    QStringList breaches;
    for (const QQuickItem *item : items) {
        if (!effectivelyShown(item)) continue;
        const bool control = std::any_of(std::begin(kControls), std::end(kControls),
                                         [&](const char *t) { return item->inherits(t); });
        if (control) {
            // The style's controls are QML types of its own ("Button_QMLTYPE_3"); the kit's carry
            // its name somewhere in their line, and a bare template draws only what the page gives.
            bool kit = false;
            bool styled = false;
            // Both flags are gathered over the full line before judging, since a kit control may
            // itself derive from a styled one. Only a styled line with no kit type in it is a
            // breach.
            for (const QMetaObject *meta = item->metaObject(); meta; meta = meta->superClass()) {
                const QByteArray name(meta->className());
                kit = kit || name.startsWith("Kiv");
                // Qt's AbstractButton is a bare template: it draws nothing of its own.
                styled = styled || (name.contains("_QMLTYPE_") && !name.startsWith("AbstractButton_"));
            }
            if (styled && !kit)
                breaches << QStringLiteral("not the kit's control: ") + describe(item) +
                                QStringLiteral(" (") + QString::fromLatin1(item->metaObject()->className()) +
                                QLatin1Char(')');
        }
        const bool text = item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        // Read-only text counts only if the mouse can select it, as otherwise its selection
        // colours do not matter.
        const bool selectable =
            !item->property("readOnly").toBool() || item->property("selectByMouse").toBool();
        if (text && selectable && item->isEnabled() &&
            (item->property("selectionColor").value<QColor>() != theme.accent() ||
             item->property("selectedTextColor").value<QColor>() != theme.onAccent()))
            breaches << QStringLiteral("not the kit's selection: %1 (%2 on %3)")
                            .arg(describe(item), item->property("selectedTextColor").value<QColor>().name(),
                                 item->property("selectionColor").value<QColor>().name());
    }
    return breaches;
}

QStringList directionBreaches(const std::vector<QQuickItem *> &items, const QStringList &names) {
    QStringList breaches;
    for (const QQuickItem *item : items) {
        if (!isText(item) || !effectivelyShown(item)) continue;
        const QString text = item->property("text").toString();
        for (const QString &name : names) {
            if (!text.contains(name)) continue;
            if (text.trimmed() != name) {
                // Inside a longer text the name must sit directly between U+2068 and U+2069, the
                // marks that open and close an isolate. One such occurrence is enough for the text
                // to pass.
                if (!text.contains(QChar(0x2068) + name + QChar(0x2069)))
                    breaches << QStringLiteral("not isolated: ") + describe(item);
                continue;
            }
            // Just the name: a text left to find its own direction flips a right-to-left name to
            // its far edge, away from the icon or monogram before it. A field being typed in
            // follows what is typed.
            if (!item->inherits("QQuickText") && !item->property("readOnly").toBool()) continue;
            const int effective = item->property("effectiveHorizontalAlignment").toInt();
            // The free width beside the name. A name 80 wide, aligned right in an item 200 wide,
            // is reported as 120 px from its edge; up to 2 px passes.
            const qreal gap = item->width() - item->property("contentWidth").toReal();
            if ((effective & Qt::AlignRight) && gap > 2)
                breaches << QStringLiteral("drawn %1 px from its leading edge: ").arg(gap, 0, 'f', 0) +
                                describe(item);
        }
    }
    return breaches;
}

// Tells whether the characters around the name still read in their logical order once the line is
// laid out. If ICU fails the answer is false, so the line is reported and not passed over.
bool keepsItsOrderAround(const QString &line, qsizetype from, qsizetype length) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
    const auto size = static_cast<int32_t>(line.size());
    // The paragraph takes its direction from its first strong character, left-to-right when it has
    // none. ICU keeps a pointer to the text without copying it, so `line` must stay unchanged
    // until the map is made.
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar *>(line.utf16()), size, UBIDI_DEFAULT_LTR, nullptr,
                  &status);
    if (U_FAILURE(status)) return false;
    std::vector<int32_t> map(static_cast<std::size_t>(size));
    ubidi_getVisualMap(bidi.get(), map.data(), &status);
    if (U_FAILURE(status)) return false;
    const auto control = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F ||
               u == 0x061C;
    };
    // Ours: outside the name and outside every isolate (other names keep their own order there).
    std::vector<bool> ours(static_cast<std::size_t>(size), true);
    int depth = 0;
    // Depth rises before a character is marked and falls after it, so the opening and closing
    // marks both count as inside the isolate. A closing mark without an opening one leaves the
    // depth at 0.
    for (int32_t i = 0; i < size; ++i) {
        const char16_t u = line.at(i).unicode();
        if (u >= 0x2066 && u <= 0x2068) ++depth;
        ours[static_cast<std::size_t>(i)] =
            depth == 0 && !(i >= from && i < from + length) && !control(line.at(i));
        if (u == 0x2069 && depth > 0) --depth;
    }
    int32_t last = -1;
    // The map lists logical indexes from left to right on screen, and ours must only rise. Take "x
    // NAME 5" with a four-letter Hebrew name and no isolate: the 5 is drawn before the name, the
    // order is 0, 1, 7, 6 and so on, and 6 after 7 fails.
    for (const int32_t logical : map) {
        if (logical < 0 || !ours[static_cast<std::size_t>(logical)]) continue;
        if (logical < last) return false;
        last = logical;
    }
    return true;
}

QStringList orderBreaches(const std::vector<QQuickItem *> &items, const QStringList &names) {
    QStringList breaches;
    for (const QQuickItem *item : items) {
        if (!isText(item) || !effectivelyShown(item)) continue;
        const QString text = item->property("text").toString();
        for (const QString &name : names) {
            // As given, or as a line of ours holds it: without its own direction controls.
            QString bare = name;
            bare.removeIf([](QChar c) {
                return (c.unicode() >= 0x202A && c.unicode() <= 0x202E) ||
                       (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
            });
            for (const QString &form : {name, bare}) {
                const qsizetype at = text.indexOf(form);
                // A text that is nothing but the name holds no characters of ours to be moved.
                if (at < 0 || text.trimmed() == form) continue;
                if (!keepsItsOrderAround(text, at, form.size()))
                    breaches << QStringLiteral("turned around by a name: ") + describe(item);
                // The first form found settles it, so a name without controls, whose two forms are
                // equal, is not reported twice.
                break;
            }
        }
    }
    return breaches;
}

} // namespace lumora::test
