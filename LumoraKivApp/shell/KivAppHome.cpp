/*
 * Settles a launch's folders and keyring in the constructor and, for the user's own workspace,
 * takes the instance lock. Whether a lock object exists then steers the rest: without one,
 * lockOutcome and retryLock answer nothing and recordHandover does nothing. Holding the lock, at
 * launch or after a retry, also clears leftover temporaries from the home.
 */
#include "LumoraKivApp/shell/KivAppHome.hpp"

#include "LumoraKivApp/platform/KeychainInMemory.hpp"
#include "LumoraKivApp/platform/KeychainLibsecret.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QDir>

namespace lumora {

KivAppHome::KivAppHome(bool sample) {
    if (!sample) {
        m_paths = brevane::PlatformPaths::fromEnvironment();
        m_keychain = std::make_unique<KeychainLibsecret>();
        takeLock();
        return;
    }
    m_throwaway =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumora-kiv-sample-XXXXXX"));
    m_keychain = std::make_unique<KeychainInMemory>();
    // If the folder could not be made, m_paths stays default-constructed and isValid() answers
    // false.
    if (m_throwaway->isValid()) m_paths = brevane::PlatformPaths::rootedAt(m_throwaway->path().toStdString());
}

std::optional<KivInstanceLock::Outcome> KivAppHome::lockOutcome() const {
    if (!m_lock) return std::nullopt;
    return m_lock->outcome();
}

std::optional<KivInstanceLock::Outcome> KivAppHome::retryLock() {
    if (!m_lock) return std::nullopt;
    m_lock.reset();
    takeLock();
    return m_lock->outcome();
}

void KivAppHome::takeLock() {
    m_lock.emplace(m_paths);
    // The home's only copy: whatever temporary of ours its folders hold, no write uses it.
    if (m_lock->outcome() == KivInstanceLock::Outcome::held)
        KivAppState::removeLeftoverTemporaries(m_paths, true);
}

void KivAppHome::recordHandover(const std::string &name) const {
    if (m_lock) m_lock->recordHandover(name);
}

} // namespace lumora
