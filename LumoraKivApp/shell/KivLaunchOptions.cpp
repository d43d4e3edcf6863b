#include "LumoraKivApp/shell/KivLaunchOptions.hpp"

#include <algorithm>

namespace {
const QStringList kDemoFlags = {
    QStringLiteral("--demo"),          QStringLiteral("--demo-agent"), QStringLiteral("--demo-relationships"),
    QStringLiteral("--demo-contacts"), QStringLiteral("--demo-film"),  QStringLiteral("--demo-draft")};
}

KivLaunchOptions::KivLaunchOptions(const QStringList &arguments, QObject *parent)
    : QObject(parent), m_flags(arguments.mid(1)) {
    m_demo = std::any_of(kDemoFlags.begin(), kDemoFlags.end(),
                         [this](const QString &flag) { return m_flags.contains(flag); });
}
