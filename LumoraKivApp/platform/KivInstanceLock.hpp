#pragma once
// One copy of the application per home: an exclusive flock() on a file in the support folder and
// on one in the settings folder, each wherever it can be opened, so a copy that could only lock one
// of them while a folder refused writes still keeps out a copy that later locks the other. The kernel drops
// the lock with its process, so a copy that was killed leaves nothing that blocks the next launch.
//
// The copy that holds the lock listens on a local socket named after the support folder, so the
// copies of two homes never meet; a later launch asks it there to show its window. The socket
// lies in a private folder of this user's, never in a shared one such as /tmp. Where that folder
// is depends on the copy's environment (its runtime folder), so the copy writes the socket's path
// into its lock files, and a later launch started with another environment still finds it.
#include "Brevane/foundation/Files.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

class KivInstanceLock {
  public:
    enum class Outcome {
        held,          // this process is the home's copy
        heldElsewhere, // another running copy holds it
        unavailable,   // no lock file could be opened: the copy runs unguarded
    };

    // Tries once, without waiting.
    explicit KivInstanceLock(const brevane::PlatformPaths &paths);
    ~KivInstanceLock();
    KivInstanceLock(const KivInstanceLock &) = delete;
    KivInstanceLock &operator=(const KivInstanceLock &) = delete;

    Outcome outcome() const { return m_outcome; }

    static constexpr const char *kFileName = ".instance.lock";
    static constexpr const char *kHandoverFolder = ".handover";
    // The places for this home's local socket, first choice first: in the runtime folder when
    // there is one, in the support folder, in the settings folder, and in a folder of ours under
    // /tmp named by the user and the home. A path too long for a socket is left out. Nothing is
    // made.
    static std::vector<std::string> handoverCandidates(const brevane::PlatformPaths &paths);
    // Readies a place's folder for listening: one only this user may enter (made 0700 when
    // missing). False when it cannot be had.
    static bool preparePlace(const std::string &name);
    // The first place whose folder can be had; none when there is none.
    static std::optional<std::string> handoverName(const brevane::PlatformPaths &paths);
    // The copy holding the lock writes where it listens into its lock files.
    void recordHandover(const std::string &name) const;
    // Where a later launch asks: the names the running copy wrote into the home's lock files, then
    // `own` (this launch's handoverCandidates, for a copy that wrote none yet).
    static std::vector<std::string> handoverNames(const brevane::PlatformPaths &paths,
                                                  const std::vector<std::string> &own);

  private:
    std::vector<int> m_fds; // the lock files opened, each held while this copy runs
    Outcome m_outcome = Outcome::unavailable;
};

} // namespace lumora
