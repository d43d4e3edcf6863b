/*
 * Filters a link by scheme, checks that something on the desktop handles it, then passes it to
 * QDesktopServices. open runs isAllowed first and returns false at the first step that declines,
 * so a refused link never starts the xdg-mime query.
 */
#include "LumoraKivApp/shell/KivUrlOpener.hpp"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace lumora::KivUrlOpener {

namespace {

bool isWebOrMail(const QString &scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

} // namespace

bool isAllowed(const std::string &link) {
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("sms") ||
           scheme == QLatin1String("whatsapp") || scheme == QLatin1String("x-apple.systempreferences");
}

bool desktopHandles(const std::string &scheme) {
    const QString name = QString::fromStdString(scheme).toLower();
    if (isWebOrMail(name)) return true;
#ifdef __APPLE__
    return true; // Launch Services answers the open itself
#else
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty()) return true;
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/") + name});
    // A failed start, ten seconds without an exit, or a crash leaves the answer unknown, which
    // counts as handled. The calling thread blocks while it waits.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        return true;
    }
    // xdg-mime prints the default application's name, so blank output means that none is
    // registered.
    return !process.readAllStandardOutput().trimmed().isEmpty();
#endif
}

bool open(const std::string &link, const std::function<bool(const std::string &scheme)> &handles) {
    if (!isAllowed(link)) return false;
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    // An empty `handles` skips this check.
    if (handles && !handles(url.scheme().toLower().toStdString())) return false;
    return QDesktopServices::openUrl(url);
}

bool open(const std::string &link) { return open(link, desktopHandles); }

} // namespace lumora::KivUrlOpener
