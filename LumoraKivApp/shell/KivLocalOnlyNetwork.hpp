#pragma once
// Network access for the QML engine that serves only local resources (qrc:, file:, data:).
// Text from messages or the model must never make the views fetch a remote image.
#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

class KivLocalOnlyNetwork : public QNetworkAccessManager {
    Q_OBJECT
  public:
    explicit KivLocalOnlyNetwork(QObject *parent = nullptr) : QNetworkAccessManager(parent) {}
    static bool isAllowed(const QUrl &url);

  protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override;
};

class KivLocalOnlyNetworkFactory : public QQmlNetworkAccessManagerFactory {
  public:
    QNetworkAccessManager *create(QObject *parent) override { return new KivLocalOnlyNetwork(parent); }
};
