#pragma once
// Where one launch keeps its files and keys, decided once, here. The user's own workspace: the
// folders of the environment, the desktop keyring and the instance lock of that home. The sample
// workspace: a throwaway folder made for this launch and removed with it, and a keyring in memory,
// so nothing it does can reach a file or a key of the user's; it takes no lock and runs beside
// the user's copy. Every store and service of the launch takes its folders and keys from here.
#include "LumoraKivApp/platform/Keychain.hpp"
#include "LumoraKivApp/platform/KivInstanceLock.hpp"

#include "Brevane/foundation/Files.hpp"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace lumora {

class KivAppHome {
  public:
    explicit KivAppHome(bool sample);
    KivAppHome(const KivAppHome &) = delete;
    KivAppHome &operator=(const KivAppHome &) = delete;

    // False when the sample workspace's throwaway folder could not be made: nothing may run then.
    bool isValid() const { return !m_throwaway || m_throwaway->isValid(); }
    bool isSample() const { return m_throwaway != nullptr; }
    const brevane::PlatformPaths &paths() const { return m_paths; }
    Keychain &keychain() { return *m_keychain; }
    // How the instance lock went; none for the sample workspace.
    std::optional<KivInstanceLock::Outcome> lockOutcome() const;
    // Tries the lock again (the copy that held it may have ended); the new outcome.
    std::optional<KivInstanceLock::Outcome> retryLock();
    // The copy holding the lock: where later launches reach it, written beside the lock.
    void recordHandover(const std::string &name) const;

  private:
    void takeLock();

    std::unique_ptr<QTemporaryDir> m_throwaway; // the sample workspace's, removed with this
    brevane::PlatformPaths m_paths;
    std::unique_ptr<Keychain> m_keychain;
    std::optional<KivInstanceLock> m_lock;
};

} // namespace lumora
