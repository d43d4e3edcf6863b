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

// One line per visible text item that shows one of `names` inside a longer line without
// isolating it (U+2068 ... U+2069), or that shows just the name but draws it away from its
// item's leading edge (a right-to-left name flipped to the far side of a left-aligned text).
QStringList directionBreaches(const std::vector<QQuickItem *> &items, const QStringList &names);

} // namespace lumora::test
