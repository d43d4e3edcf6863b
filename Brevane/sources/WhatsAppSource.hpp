#pragma once
// The WhatsApp desktop application's databases as the source "whatsapp": chat sessions become
// conversations, messages and calls become source messages. Reads only private copies made by
// DatabaseCopier, opened read-only; never writes WhatsApp's files. Holds no connection between
// reads; one object per analysis run, used by one thread at a time.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/sources/MessageSource.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace brevane {

class WhatsAppSource : public MessageSource {
  public:
    // The read cursor: primary keys of the message table and the call table. Text form
    // "m<message mark>c<call mark>", for example "m1520c37".
    struct CombinedWatermark {
        std::int64_t messageMark = 0;
        std::int64_t callMark = 0;

        static std::optional<CombinedWatermark> parse(std::string_view text);
        std::string text() const;
        bool operator==(const CombinedWatermark &) const = default;
    };

    // lookback: seconds before `now` whose messages are read again below the watermark.
    // temporaryDirectory: where the private copies go (empty: the copier's default).
    WhatsAppSource(std::filesystem::path containerURL, double lookback, Date now,
                   std::filesystem::path temporaryDirectory = {});

    SourceID id() const override { return SourceID::whatsapp; }
    std::string displayName() const override { return "WhatsApp"; }
    // Throws SQLiteError or the copier's file error; copies are removed on every way out.
    SourceBatch read(const std::optional<Watermark> &since) override;

    // WhatsApp's shared group container under the user's home.
    static std::filesystem::path defaultContainerURL(const PlatformPaths &paths);
    // True when "ChatStorage.sqlite" exists in the container.
    static bool isInstalled(const std::filesystem::path &containerURL);
    // An individual JID -> "+" and the digits of its user part; a LID JID -> itself; else none.
    static std::optional<std::string> alias(std::string_view jid);
    // "whatsapp://send?phone=<digits>[&text=<body>]" for phone handles; none for anything else.
    static std::optional<std::string> sendURL(std::string_view handle, std::string_view body);

  private:
    struct ChatRead {
        std::vector<SourceConversation> conversations;
        std::vector<SourceMessage> messages;
        std::int64_t messageMark = 0;
    };
    struct CallRead {
        std::vector<SourceConversation> conversations;
        std::vector<SourceMessage> messages;
        std::int64_t callMark = 0;
    };

    SourceBatch readCopies(const std::optional<Watermark> &since);
    ChatRead readChatStorage(const std::string &snapshotPath,
                             const std::optional<CombinedWatermark> &since) const;
    CallRead readCallHistory(const std::string &snapshotPath, const std::optional<CombinedWatermark> &since,
                             const std::set<std::string> &knownConversationIDs) const;

    std::filesystem::path m_containerURL;
    double m_lookback; // seconds
    Date m_now;
    std::filesystem::path m_temporaryDirectory; // empty: the copier's default
};

} // namespace brevane
