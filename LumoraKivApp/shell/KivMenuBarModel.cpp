/*
 * Turns one Inputs snapshot into the menu's ordered entries. entries() fixes the order and the
 * separators and takes its state texts from the other functions: watchLine and capabilityLines
 * always contribute, while the update time and the watch list appear only when there is something
 * to tell. Nothing is kept between calls, so a new state shows only when the list is built again.
 */
#include "LumoraKivApp/shell/KivMenuBarModel.hpp"

#include "LumoraKivApp/support/KivDates.hpp"

namespace lumora {

// The first matching state wins, so the order of the tests is a priority: a paused watcher reads
// as paused even while a refresh runs, and demo mode hides both.
QString KivMenuBarModel::watchLine(const Inputs &in) {
    if (in.demo) return QStringLiteral("Demo mode");
    if (in.watcherPaused) return QStringLiteral("Watching paused");
    if (in.refreshing || in.analyzingWork) return QStringLiteral("Analyzing\u2026");
    if (in.watcherWatching) return QStringLiteral("Watching Messages");
    return QStringLiteral("Not watching");
}

std::vector<QString> KivMenuBarModel::capabilityLines(const Inputs &in) {
    std::vector<QString> lines;
    if (!in.needsAccess)
        lines.push_back(QStringLiteral("\u2713 Messages"));
    else
        lines.push_back(in.host.isMac ? QStringLiteral("\u2715 Full Disk Access needed")
                                      : QStringLiteral("\u2715 No Messages database to read"));
    lines.push_back(in.relayAvailable ? QStringLiteral("\u2713 Intelligence relay")
                                      : QStringLiteral("\u2715 Intelligence relay not configured"));
    using WhatsApp = KivAppStateTypes::WhatsAppIntegrationStatus;
    // Off and on are the only statuses with a line; any other adds nothing.
    if (in.whatsapp == WhatsApp::off) lines.push_back(QStringLiteral("\u25CB WhatsApp off"));
    if (in.whatsapp == WhatsApp::on) lines.push_back(QStringLiteral("\u2713 WhatsApp"));
    switch (in.calendar) {
    case Calendar::denied:
        lines.push_back(QStringLiteral("\u2715 Calendar access denied"));
        break;
    case Calendar::connected:
        lines.push_back(QStringLiteral("\u2713 Calendar"));
        break;
    // These three cases share one neutral line; only a denial gets the cross.
    case Calendar::none:
    case Calendar::off:
    case Calendar::noAccounts:
        lines.push_back(QStringLiteral("\u25CB Calendar off"));
        break;
    }
    return lines;
}

std::optional<QString> KivMenuBarModel::watchListLine(int count) {
    if (count < 1) return std::nullopt;
    return QStringLiteral("Watching %1 thing%2 for later")
        .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"));
}

QString KivMenuBarModel::deskUpdatedLine(brevane::Date lastUpdated) {
    using Style = KivDates::Style;
    // Style::none leaves the date out, so only the time follows the words.
    return QStringLiteral("Desk updated ") +
           QString::fromStdString(KivDates::formatStyle(lastUpdated, Style::none, Style::shortTime));
}

// Positions matter, because KivMenuBarMenu::trigger takes an index into this list and lines and
// separators count too. With default Inputs "Pause watching" is at 3; an update time and a watch
// list of one or more move it to 5.
std::vector<KivMenuBarModel::Entry> KivMenuBarModel::entries(const Inputs &in) {
    std::vector<Entry> out;
    const auto line = [&out](QString text) {
        out.push_back({Kind::line, std::move(text), Action::none, false});
    };
    const auto separator = [&out] { out.push_back({Kind::separator, {}, Action::none, false}); };
    out.push_back({Kind::button, QStringLiteral("Open Ostrel"), Action::openWindow, false});
    separator();
    line(watchLine(in));
    if (in.lastUpdated) line(deskUpdatedLine(*in.lastUpdated));
    if (auto watching = watchListLine(in.watchListCount)) line(*watching);
    out.push_back({Kind::check, QStringLiteral("Pause watching"), Action::togglePause, in.watcherPaused});
    out.push_back({Kind::button, QStringLiteral("Refresh now"), Action::refresh, false});
    if (in.phoneChannel) {
        separator();
        // A test result shows only under the test button, so without a known thread it stays
        // hidden. Demo mode leaves out the hint to connect.
        if (in.selfThreadKnown) {
            out.push_back(
                {Kind::button, QStringLiteral("Send test message to yourself"), Action::sendSelfTest, false});
            if (in.selfThreadTestResult) line(*in.selfThreadTestResult);
        } else if (!in.demo) {
            line(QStringLiteral("Text yourself twice to connect your phone"));
        }
    }
    separator();
    // The loop keeps the returned vector alive to its end, so its strings can be moved out.
    for (QString &capability : capabilityLines(in))
        line(std::move(capability));
    separator();
    out.push_back({Kind::button, QStringLiteral("Quit Ostrel"), Action::quit, false});
    return out;
}

} // namespace lumora
