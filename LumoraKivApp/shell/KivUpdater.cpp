#include "LumoraKivApp/shell/KivUpdater.hpp"

#include <QDesktopServices>
#include <QUrl>

KivUpdater::KivUpdater(const lumora::BundleInfo &bundle, QObject *parent)
    : QObject(parent), m_available(bundle.contains(kFeedKey)), m_feed(bundle.string(kFeedKey)) {}

void KivUpdater::checkForUpdates() const {
    if (!m_feed) return;
    const QUrl url(QString::fromStdString(*m_feed), QUrl::StrictMode);
    // Only a web page: the feed value must never make the desktop open a file or run a handler.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) return;
    QDesktopServices::openUrl(url);
}
