/*
 * Picks between two wordings for the integrations pane by testing host.isMac, one for a Mac and
 * one for any other computer. Each call builds its result afresh from its arguments and keeps
 * nothing, so the functions can be called in any order. Some texts quote a button that another
 * function here labels, so the wordings have to change together. Two inputs go beyond the flag:
 * the computer's name in the WhatsApp body and the folder paths in the WhatsApp steps.
 */
#include "LumoraKivApp/shell/KivIntegrationsTexts.hpp"

#include "LumoraKivApp/shell/KivShellModel.hpp"

namespace lumora::KivIntegrationsTexts {

QString whatsappOffBody(const KivHost &host) {
    // The two-argument arg() fills both places in one pass, the history phrase first and the
    // computer's name second. Chained single calls would scan the first inserted text again for
    // place markers.
    return QStringLiteral("Reads the WhatsApp %1 this %2, locally. Turn it off any time \u2014 WhatsApp "
                          "conversations, names, and search vanish from Ostrel the moment you do.")
        .arg(host.isMac ? QStringLiteral("app\u2019s history already on")
                        : QStringLiteral("history copied to"),
             QLatin1String(host.computer()));
}

// Only the branch for other computers reads paths; on a Mac their contents make no difference to
// the result.
QStringList whatsappSteps(const KivHost &host, const brevane::PlatformPaths &paths) {
    if (host.isMac)
        return {
            QStringLiteral("Install the WhatsApp desktop app from whatsapp.com/download."),
            QStringLiteral(
                "Open it and link this Mac to your phone (Settings \u2192 Linked Devices on your phone)."),
            QStringLiteral("Give it a minute to sync, then come back here and press Connect.")};
    // The destination comes from paths.whatsappContainer instead of being written out, so the step
    // follows the configured folder. The "there" path is literal text about the other Mac and is
    // not looked up here.
    return {QStringLiteral("On a Mac whose WhatsApp desktop app is linked to your phone, quit WhatsApp."),
            QStringLiteral("Copy ChatStorage.sqlite and ContactsV2.sqlite from "
                           "~/Library/Group Containers/group.net.whatsapp.WhatsApp.shared there to %1 here.")
                .arg(KivShellModel::shownPath(paths.whatsappContainer, paths.home)),
            QStringLiteral("Come back here and press Check again.")};
}

QString whatsappFootnote(const KivHost &host) {
    // This is a null QString, for which isEmpty() is also true.
    if (!host.isMac) return {};
    return QStringLiteral(
        "Ostrel already has the disk access it needs \u2014 the same permission that lets it read Messages.");
}

bool offersWhatsAppDownload(const KivHost &host) { return host.isMac; }

QString calendarOffBody(const KivHost &host) {
    const QString where =
        host.isMac ? QStringLiteral("Reads the calendars already on this Mac \u2014 Google, Outlook, "
                                    "iCloud, or Exchange \u2014 locally through macOS.")
                   : QStringLiteral("Reads the .ics calendar files in a folder you choose, locally.");
    // The leading space separates this shared sentence from either opening, as both end in a full
    // stop without one.
    return where +
           QStringLiteral(" Connecting Calendar does not create another cloud calendar or upload your "
                          "full calendar archive.");
}

QStringList calendarDeniedSteps(const KivHost &host) {
    if (host.isMac)
        return {QStringLiteral("Open System Settings \u2192 Privacy & Security \u2192 Calendars."),
                QStringLiteral("Turn on access for Ostrel Dev."),
                QStringLiteral("Come back here \u2014 Ostrel picks it up automatically.")};
    // The second step quotes the label calendarDeniedAction returns for this kind of computer;
    // renaming one alone would send the user to a button that is not there.
    return {
        QStringLiteral("Export your calendars as .ics files into one folder (your calendar app or its web "
                       "page offers an export)."),
        QStringLiteral("Press Choose Folder\u2026 and pick that folder."),
        QStringLiteral("Ostrel reads the calendars from there and picks up new files by itself.")};
}

QString calendarDeniedAction(const KivHost &host) {
    return host.isMac ? QStringLiteral("Open Privacy Settings") : QStringLiteral("Choose Folder\u2026");
}

QString calendarDeniedStepAction(const KivHost &host) {
    // Off a Mac the steps already name the trailing button.
    return host.isMac ? QStringLiteral("Open Privacy Settings") : QString();
}

QStringList calendarNoAccountsSteps(const KivHost &host) {
    if (host.isMac)
        return {
            QStringLiteral("Open System Settings \u2192 Internet Accounts and add your Google, Outlook, or "
                           "Exchange account."),
            QStringLiteral("Turn on Calendars for that account."),
            QStringLiteral("Come back here \u2014 Ostrel picks it up automatically.")};
    // Two steps here against three on a Mac, so a caller has to go by the list's size.
    return {QStringLiteral("Put your calendars as .ics files in the folder you chose."),
            QStringLiteral("Come back here \u2014 Ostrel picks them up automatically.")};
}

QString calendarNoAccountsAction(const KivHost &host) {
    return host.isMac ? QStringLiteral("Open Internet Accounts") : QStringLiteral("Open Folder");
}

QString selfThreadFound(const KivHost &host) {
    // Left without a full stop because the ending differs: a plain "." elsewhere, or a dash and a
    // further clause on a Mac.
    const QString found = QStringLiteral("Thread found. Send a test to confirm the channel");
    if (!host.isMac) return found + QLatin1Char('.');
    return found + QStringLiteral(" \u2014 macOS will ask once to let Ostrel control Messages.");
}

} // namespace lumora::KivIntegrationsTexts
