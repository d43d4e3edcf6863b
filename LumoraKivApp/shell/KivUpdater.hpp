#pragma once
// "Check for Updates…": offered only when the bundle names an update feed, and it opens that
// address in the browser when it is an https address. Nothing is downloaded or run.
// Main thread only.
#include "LumoraKivApp/platform/BundleInfo.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>
#include <string>

class KivUpdater : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by main from the bundle's feed key")
    Q_PROPERTY(bool available READ available CONSTANT)

  public:
    static constexpr const char *kFeedKey = "LumoraUpdateFeedURL";

    // Offered when the bundle has the feed key, whatever its value.
    explicit KivUpdater(const lumora::BundleInfo &bundle, QObject *parent = nullptr);

    bool available() const { return m_available; }
    Q_INVOKABLE void checkForUpdates() const;

  private:
    bool m_available = false;
    std::optional<std::string> m_feed; // the key's value when it is a text
};
