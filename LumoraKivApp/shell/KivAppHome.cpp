#include "LumoraKivApp/shell/KivAppHome.hpp"

#include "LumoraKivApp/platform/KeychainInMemory.hpp"
#include "LumoraKivApp/platform/KeychainLibsecret.hpp"

#include <QDir>

namespace lumora {

KivAppHome::KivAppHome(bool sample) {
    if (!sample) {
        m_paths = brevane::PlatformPaths::fromEnvironment();
        m_keychain = std::make_unique<KeychainLibsecret>();
        m_lock.emplace(m_paths);
        return;
    }
    m_throwaway =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumora-kiv-sample-XXXXXX"));
    m_keychain = std::make_unique<KeychainInMemory>();
    if (m_throwaway->isValid()) m_paths = brevane::PlatformPaths::rootedAt(m_throwaway->path().toStdString());
}

std::optional<KivInstanceLock::Outcome> KivAppHome::lockOutcome() const {
    if (!m_lock) return std::nullopt;
    return m_lock->outcome();
}

std::optional<KivInstanceLock::Outcome> KivAppHome::retryLock() {
    if (!m_lock) return std::nullopt;
    m_lock.reset();
    m_lock.emplace(m_paths);
    return m_lock->outcome();
}

} // namespace lumora
