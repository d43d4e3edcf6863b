/*
 * Derives a monogram's letters from a name, on each read and without a cache, so nameChanged can
 * announce both properties.
 */
#include "LumoraKivApp/shell/KivMonogram.hpp"

#include <QStringView>
#include <QTextBoundaryFinder>

namespace {

// The first user-perceived character of `word` that starts with a letter.
QString firstLetter(const QString &word) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    qsizetype start = 0;
    while (start < word.size()) {
        graphemes.setPosition(start);
        qsizetype end = graphemes.toNextBoundary();
        if (end < 0) end = word.size();
        // Decoded to a code point so that a letter outside the BMP, a surrogate pair, is
        // recognised. The whole grapheme is returned, which keeps combining accents.
        const char32_t first = QStringView(word).mid(start, end - start).toUcs4().value(0);
        if (QChar::isLetter(first)) return word.mid(start, end - start);
        start = end;
    }
    return {};
}

} // namespace

KivMonogram::KivMonogram(QObject *parent) : QObject(parent) {}

QString KivMonogram::initials(const QString &name) {
    QString letters;
    int found = 0;
    for (const QString &word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString letter = firstLetter(word);
        if (letter.isEmpty()) continue;
        letters += letter;
        // Counts words, not string length, since one letter may take several code units. "Anna 42
        // Lee" skips "42" and gives "AL".
        if (++found == 2) break;
    }
    return letters.toUpper();
}

void KivMonogram::setName(const QString &name) {
    if (m_name == name) return;
    m_name = name;
    emit nameChanged();
}
