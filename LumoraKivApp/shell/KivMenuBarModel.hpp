#pragma once
// The entries of the menu-bar item's menu, from a snapshot of what they show: whether Ostrel is
// watching, when the desk was updated, what is watched for later, the phone block and one line
// per capability. Built afresh each time the menu opens (KivTray) and, without a tray host, in
// the window's application menu. Pure: no display needed; any thread.
#include "LumoraKivApp/platform/KivHost.hpp"
#include "LumoraKivApp/state/KivAppStateTypes.hpp"

#include "Brevane/foundation/Date.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace lumora {

class KivMenuBarModel {
  public:
    enum class Calendar { none, off, denied, noAccounts, connected };

    struct Inputs {
        bool demo = false;
        bool watcherPaused = false;
        bool watcherWatching = false;
        bool refreshing = false;
        bool analyzingWork = false;
        std::optional<brevane::Date> lastUpdated = std::nullopt;
        int watchListCount = 0;
        bool phoneChannel = false; // "--enable-phone-channel"
        bool selfThreadKnown = false;
        std::optional<QString> selfThreadTestResult = std::nullopt;
        bool needsAccess = false;
        bool relayAvailable = false;
        KivAppStateTypes::WhatsAppIntegrationStatus whatsapp =
            KivAppStateTypes::WhatsAppIntegrationStatus::off;
        Calendar calendar = Calendar::none; // none: no calendar store attached
        KivHost host = KivHost::running();  // a Mac names its Full Disk Access pane
    };

    enum class Kind { button, line, check, separator };
    enum class Action { none, openWindow, togglePause, refresh, sendSelfTest, quit };

    struct Entry {
        Kind kind = Kind::line;
        QString text;
        Action action = Action::none;
        bool checked = false; // the pause entry's mark
        bool operator==(const Entry &) const = default;
    };

    static std::vector<Entry> entries(const Inputs &in);
    static QString watchLine(const Inputs &in);
    static std::vector<QString> capabilityLines(const Inputs &in);
    // "Watching 1 thing for later", "Watching 12 things for later"; none at 0.
    static std::optional<QString> watchListLine(int count);
    // The update time in the locale's short time format, local time zone.
    static QString deskUpdatedLine(brevane::Date lastUpdated);
};

} // namespace lumora
