// Outside text set into a line of ours keeps to its isolate: each explicit direction control a
// name may carry is dropped before it is wrapped, so none closes the isolate early or leaves one
// open after it, and our words keep their order around it. The marks, harmless inside the
// isolate, stay.
#include "LumoraKivApp/support/KivBidi.hpp"

#include "tests/support/TextLegibility.hpp"

#include <gtest/gtest.h>

#include <QString>

namespace {

struct Control {
    const char *name;
    const char *utf8;
};

const Control kControls[] = {
    {"LRE", "\u202A"}, {"RLE", "\u202B"}, {"PDF", "\u202C"}, {"LRO", "\u202D"}, {"RLO", "\u202E"},
    {"LRI", "\u2066"}, {"RLI", "\u2067"}, {"FSI", "\u2068"}, {"PDI", "\u2069"},
};

// Our line around a name, as the Documents and Desk rows make theirs.
QString line(const std::string &name) {
    return QString::fromStdString(lumora::bidi::isolated(name) + " \u00B7 50 minutes ago");
}

} // namespace

TEST(Bidi, EveryDirectionControlInANameStaysInsideItsIsolate) {
    const std::string arabic = "\u0639\u0644\u064A";
    for (const Control &c : kControls) {
        SCOPED_TRACE(c.name);
        // The control alone at either end, in the middle, and after a PDI that would close our
        // isolate, in a Latin and an Arabic name; and between the halves of its own bytes, a
        // stray lead byte before it and its tail after it, which joined once it went.
        const std::string control = c.utf8;
        for (const std::string &name :
             {"Mallory" + control, control + "Mallory", "Mal" + control + "lory",
              "Mal\u2069" + control + "lory", arabic + control, "\u2069\u2069" + arabic + control,
              "Mal" + control.substr(0, 1) + control + control.substr(1) + "lory"}) {
            const QString shown = line(name);
            SCOPED_TRACE(shown.toStdString());
            // One isolate, holding the name's letters and nothing that steers.
            EXPECT_EQ(shown.count(QChar(0x2068)), 1);
            EXPECT_EQ(shown.count(QChar(0x2069)), 1);
            for (const Control &other : kControls)
                if (QString::fromUtf8(other.utf8) != QStringLiteral("\u2068") &&
                    QString::fromUtf8(other.utf8) != QStringLiteral("\u2069")) {
                    EXPECT_FALSE(shown.contains(QString::fromUtf8(other.utf8))) << other.name;
                }
            const qsizetype open = shown.indexOf(QChar(0x2068));
            EXPECT_TRUE(
                lumora::test::keepsItsOrderAround(shown, open, shown.indexOf(QChar(0x2069)) - open + 1))
                << "our words keep their order";
        }
    }
}

TEST(Bidi, WithoutTheNeutraliserANameTurnsTheLineAround) {
    // The check above can fail: the old wrapping of "Mal<PDI><RLO>lory" reversed our text.
    const QString raw = QString::fromStdString("\u2068Mal\u2069\u202Elory\u2069 \u00B7 6:33 AM today");
    EXPECT_FALSE(lumora::test::keepsItsOrderAround(raw, 0, 11));
}

TEST(Bidi, MarksAndOtherTextStay) {
    for (const std::string &name :
         {std::string("Dana\u200F"), std::string("\u200EAli"), std::string("\u061C\u0639"),
          std::string("Zo\u00EB \u2014 \u05D3\u05E0\u05D4"), std::string()}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lumora::bidi::isolated(name), "\u2068" + name + "\u2069");
    }
    // A sequence cut short at the end of the text is not a control: it reads as a replacement.
    EXPECT_EQ(lumora::bidi::withoutDirectionControls("ab\xE2\x80"), "ab\uFFFD");
}
