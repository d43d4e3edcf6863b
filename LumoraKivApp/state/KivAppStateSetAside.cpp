// Stored files the app could not read whole: set aside at launch (or by the first save when the
// folder refused the move) and told with where each is kept, in the decisions notice. The
// temporary files of writes a killed launch left behind. The settings' refused writes, kept and
// said like every other store's. A launch left without the instance lock, told the same way. A
// corpus made again, and a sync the corpus refused.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/support/KivErrorText.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"

#include <QMetaObject>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <utility>

namespace {

// What each stored file holds, in the words of the notice; the first whose name fits.
struct Held {
    std::string_view fileName; // or, starting with ".", the extension
    std::string_view sentence;
};
constexpr std::array kHeld{
    Held{"defaults.json", "Ostrel couldn\u2019t read its settings, so it started with the defaults."},
    Held{KivAppState::kScheduledTasksFileName,
         "Ostrel couldn\u2019t read your standing tasks, so it started without them."},
    Held{KivAppState::kSelfThreadLedgerFileName,
         "Ostrel couldn\u2019t read the record of your private channel\u2019s test messages, so it "
         "started without it."},
    Held{".md", "Ostrel couldn\u2019t read all of an agent memory note; the note keeps what could be "
                "read, with \uFFFD where a character could not."},
};

std::string setAsideSentence(const std::filesystem::path &original, const std::filesystem::path &kept) {
    std::string_view head = "Ostrel couldn\u2019t read one of its files.";
    for (const auto &held : kHeld) {
        const bool fits = held.fileName.front() == '.' ? original.extension() == held.fileName
                                                       : original.filename() == held.fileName;
        if (fits) {
            head = held.sentence;
            break;
        }
    }
    return std::string(head) + " The unreadable file is kept at " + kept.string() + ".";
}

// How deep below the support folder our own sub-folders go (agent-memory/people).
constexpr int kSupportFolderDepth = 3;

// A write of another home's copy (sharing the cache or home folder) may be under way this long.
constexpr std::chrono::seconds kWriteUnderWay{60};

// The home folder is everyone's: only the temporaries of our own hidden recovery files go, once
// no write can still be under way.
void removeRecoveryTemporariesInHome(const std::filesystem::path &home) {
    constexpr std::string_view kStart = "lumora-kiv-"; // after the dots of a hidden file's temporary
    constexpr std::string_view kMark = ".tmp-";
    constexpr std::size_t kSuffix = 16;
    std::error_code error;
    for (std::filesystem::directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto mark = name.rfind(kMark);
        const auto dots = name.find_first_not_of('.');
        struct stat info {};
        if (dots == std::string::npos || dots < 2 || name.compare(dots, kStart.size(), kStart) != 0 ||
            mark == std::string::npos || name.size() - mark != kMark.size() + kSuffix ||
            ::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            brevane::files::changedRecently(info.st_mtime, kWriteUnderWay))
            continue;
        ::unlink(it->path().c_str());
    }
}

} // namespace

void KivAppState::removeLeftoverTemporaries(const brevane::PlatformPaths &paths, bool soleCopy) {
    // The home's own folders: with the instance lock held no other copy writes there, so every
    // temporary found is a leftover, whatever its time says.
    const auto own = soleCopy ? std::chrono::seconds(0) : kWriteUnderWay;
    brevane::files::removeLeftoverTemporaries(paths.supportFolder, kSupportFolderDepth, own);
    brevane::files::removeLeftoverTemporaries(paths.configFolder, 0, own);
    // Recovery files may go to the cache folder and, hidden, to the home folder too; a copy of
    // another home may share those.
    if (!paths.tempBase.empty())
        brevane::files::removeLeftoverTemporaries(paths.tempBase.parent_path(), 0, kWriteUnderWay);
    removeRecoveryTemporariesInHome(paths.home);
}

void KivAppState::setAsideUnreadableFiles() {
    if (m_flags.isDemoMode) return;
    // The temporary files of writes a killed launch left half done.
    removeLeftoverTemporaries(m_paths, false);

    const auto setAside = [this](const std::filesystem::path &original, const auto &move) {
        std::filesystem::path kept = original;
        try {
            if (auto moved = move()) kept = std::move(*moved);
        } catch (const std::exception &) {
            // Still where it was: the first save moves it, and the notice follows it there.
        }
        noteSetAside(original, setAsideSentence(original, kept));
    };
    for (brevane::StoredFile *file : {&m_tasksFile, &m_selfThreadLedgerFile})
        if (file->wasUnreadable()) setAside(file->path(), [file] { return file->setAside(); });
    if (m_services.telemetry && m_services.telemetry->defaults().wasUnreadable()) {
        auto &defaults = m_services.telemetry->defaults();
        setAside(defaults.file(), [&defaults] { return defaults.setAsideUnreadable(); });
    }
}

void KivAppState::noteSetAside(const std::filesystem::path &original, std::string sentence) {
    SetAsideFile file{original, std::move(sentence)};
    auto same = std::find_if(m_setAsideFiles.begin(), m_setAsideFiles.end(),
                             [&original](const SetAsideFile &f) { return f.original == original; });
    if (same == m_setAsideFiles.end())
        m_setAsideFiles.push_back(std::move(file));
    else if (*same == file)
        return;
    else
        *same = std::move(file);
    emit decisionsFileStatusChanged();
}

void KivAppState::noteUnguarded(const std::filesystem::path &lockFile) {
    noteSetAside(lockFile, "Ostrel couldn\u2019t make sure it is the only copy open on this home folder: " +
                               lockFile.parent_path().string() +
                               " doesn\u2019t take its lock file. If Ostrel is open twice, one copy\u2019s "
                               "changes can overwrite the other\u2019s.");
}

void KivAppState::noteMovedAside(const std::filesystem::path &original, const std::filesystem::path &kept) {
    noteSetAside(original, setAsideSentence(original, kept));
}

void KivAppState::noteCorpusRebuilt(const brevane::CorpusRebuild::Outcome &outcome) {
    std::string sentence =
        "Ostrel couldn\u2019t read its archive of your messages, so it built it again from "
        "your messages. The unreadable file is kept at " +
        outcome.keptAt.string() + ".";
    if (!outcome.mergesRead)
        sentence += " Not every merge of people you accepted could be read from it: accept them again when "
                    "they are proposed.";
    if (!outcome.sourceSwitchesRead)
        sentence += " Whether WhatsApp was switched on could not be read from it: switch it on again in "
                    "Settings if you use it.";
    noteSetAside(brevane::MessageCorpus::defaultArchiveURL(m_paths), std::move(sentence));
}

void KivAppState::noteSyncFailure(const std::exception_ptr &failure) {
    // Told under the Messages database's name: the corpus's own notice is another.
    const std::filesystem::path original = m_chatDBPath;
    if (!failure) {
        const auto erased = std::erase_if(
            m_setAsideFiles, [&original](const SetAsideFile &file) { return file.original == original; });
        if (erased > 0) emit decisionsFileStatusChanged();
        return;
    }
    noteSetAside(original,
                 "Ostrel couldn\u2019t bring in your newest messages, so it shows the ones it had. " +
                     lumora::KivErrorText::describe(failure).toStdString());
}

void KivAppState::noteMemorySetAside() {
    for (const auto &moved : m_agentMemory->takeSetAside())
        noteMovedAside(moved.note, moved.kept);
}

void KivAppState::watchSettingsWrites() {
    if (!m_services.telemetry) return;
    // Settings are written from any thread (a relay call stores its device id): the state hears
    // of each write on its own thread. The destructor removes this before the state goes.
    m_services.telemetry->defaults().setOnWrite([this](bool) {
        QMetaObject::invokeMethod(
            this, [this] { settingsWritten(); }, Qt::QueuedConnection);
    });
}

void KivAppState::settingsWritten() {
    if (!m_services.telemetry) return;
    auto &defaults = m_services.telemetry->defaults();
    if (auto moved = defaults.takeMovedAside()) noteMovedAside(defaults.file(), *moved);
    // Read now rather than when the write happened: a later write may have gone through since.
    if (defaults.hasUnsaved())
        keepUnsaved(Store::settings);
    else
        unsavedSaved(Store::settings);
}
