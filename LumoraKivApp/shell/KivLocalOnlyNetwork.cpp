/*
 * Tests the scheme of a request before the base manager sees it and swaps a refused address, so
 * the caller still gets a reply object.
 */
#include "LumoraKivApp/shell/KivLocalOnlyNetwork.hpp"

#include <QNetworkRequest>

bool KivLocalOnlyNetwork::isAllowed(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    // A relative address has no scheme and passes; "http" matches none of these and is refused.
    return scheme == QLatin1String("qrc") || scheme == QLatin1String("file") ||
           scheme == QLatin1String("data") || scheme.isEmpty();
}

QNetworkReply *KivLocalOnlyNetwork::createRequest(Operation op, const QNetworkRequest &request,
                                                  QIODevice *data) {
    if (isAllowed(request.url())) return QNetworkAccessManager::createRequest(op, request, data);
    // An unsupported scheme makes the manager answer with a failed reply and no connection.
    QNetworkRequest refused(request);
    refused.setUrl(QUrl(QStringLiteral("refused:")));
    return QNetworkAccessManager::createRequest(op, refused, data);
}
