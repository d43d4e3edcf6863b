#include "LumoraKivApp/shell/KivLaunchOptions.hpp"

#include <QCoreApplication>

namespace {
const QStringList kDemoFlags = {
    QStringLiteral("--demo"),          QStringLiteral("--demo-agent"), QStringLiteral("--demo-relationships"),
    QStringLiteral("--demo-contacts"), QStringLiteral("--demo-film"),  QStringLiteral("--demo-draft")};
}

KivLaunchOptions *KivLaunchOptions::instance() {
    static KivLaunchOptions *options = [] {
        auto *o = new KivLaunchOptions(QCoreApplication::instance());
        QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
        return o;
    }();
    return options;
}

KivLaunchOptions *KivLaunchOptions::create(QQmlEngine *, QJSEngine *) { return instance(); }

void KivLaunchOptions::parse(const QStringList &arguments) {
    m_flags = arguments.mid(1);
    m_demo = false;
    for (const auto &flag : kDemoFlags)
        if (m_flags.contains(flag)) m_demo = true;
}
