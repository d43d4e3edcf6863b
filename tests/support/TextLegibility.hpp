#pragma once
// Reads a rendered window the way a reader would: each visible text item's ink against what is
// drawn behind it, measured from the window's pixels, and how right-to-left names sit in their
// lines. Used by the page harness; main thread only.
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QStringList>

#include <vector>

namespace lumora::test {

struct InkReading {
    QColor ink;        // the drawn pixel farthest from the background
    QColor background; // the most common pixel under the text's glyph box
    double ratio = 1;  // their contrast ratio, 1 to 21
};

// The ink and background drawn in `deviceRect` of `image` (ratio 1 when the rect is empty).
InkReading readInk(const QImage &image, const QRect &deviceRect);

// One line per visible text item of `items` whose drawn ink falls below 4.5:1 against its
// background (3:1 for large text: 24 px, or 18.5 px bold). Not read: texts of disabled controls,
// of pictures hidden from accessibility, behind an open modal popup or under a filled sheet.
QStringList contrastBreaches(QQuickWindow &window, const std::vector<QQuickItem *> &items);

// The popups of `items` (declared in them, or open in the overlay), each once.
std::vector<QObject *> popupsOf(const std::vector<QQuickItem *> &items);
// One line per popup of `items` not made from the kit's (KivPopup, KivMenu, KivDialog,
// KivToolTip): the style's own draws its light box under the kit's ink in the dark theme.
QStringList offKitPopups(const std::vector<QQuickItem *> &items);
// One line per visible button, field, box or slider of `items` made from the style's own control
// rather than the kit's (KivButton, KivIconButton, KivTextField, ...) or a bare template (an
// AbstractButton drawn by the page), and per visible text that can be selected whose selection is
// not the kit's accent under its ink: the style's draws its own colours, hover and selection
// (white on a fixed blue) whatever the theme.
QStringList offKitControls(const std::vector<QQuickItem *> &items);

// One line per visible text item that shows one of `names` inside a longer line without
// isolating it (U+2068 ... U+2069), or that shows just the name but draws it away from its
// item's leading edge (a right-to-left name flipped to the far side of a left-aligned text).
QStringList directionBreaches(const std::vector<QQuickItem *> &items, const QStringList &names);

// One line per visible text item that holds one of `names` (as given, or without its direction
// controls) in a longer line of ours whose own characters, read in the order they are drawn (a
// left-to-right line), are no longer in the order they were written: the name has turned our
// words around.
QStringList orderBreaches(const std::vector<QQuickItem *> &items, const QStringList &names);
// Whether `line`, drawn, keeps every character outside `from`..`from + length` and outside its
// isolates in its written order (bidi controls aside).
bool keepsItsOrderAround(const QString &line, qsizetype from, qsizetype length);

} // namespace lumora::test
