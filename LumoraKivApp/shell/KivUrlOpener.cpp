#include "LumoraKivApp/shell/KivUrlOpener.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace lumora::KivUrlOpener {

bool isAllowed(const std::string &link) {
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("sms") ||
           scheme == QLatin1String("whatsapp") || scheme == QLatin1String("x-apple.systempreferences");
}

void open(const std::string &link) {
    if (!isAllowed(link)) return;
    QDesktopServices::openUrl(QUrl(QString::fromStdString(link), QUrl::StrictMode));
}

} // namespace lumora::KivUrlOpener
